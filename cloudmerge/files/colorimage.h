// The colour image that the capture program wrote beside a BIN file, read into a slot's colours.
// A plain function; called on the worker thread or (preview) the GUI thread, one slot per call.
#pragma once

#include <cstdint>

#include <QString>

#include "files/cloudslot.h"

namespace cloudfiles
{

// The colour image name for binPath without its extension: the absolute folder, "/", and the
// file name with every "pointCloud_" replaced by "color_" (letter case ignored).
QString ColorImageBase(const QString& binPath);

// Looks for base.bmp, .jpg, .png, .tga, .tiff (the base's ".bin" suffix replaced by the
// extension) and loads the first that exists. A 640 x 480 image of any bit depth overwrites the
// 921600 colour bytes (R, G, B, row 0 at the top); otherwise the colours stay as they are and one
// console line names the image and says why: none found, not a regular file, empty, not
// readable in its format (with the decoder's reason), or of another size. A damaged image that
// still decodes is used, and said to be damaged. Returns whether the colours were replaced.
bool LoadColorImage(const QString& binPath, uint8_t* colors);
inline bool LoadColorImage(const QString& binPath, cloudSlot& slot)
{
    return LoadColorImage(binPath, slot.colors.data());
}

} // namespace cloudfiles
