// Readers of BIN point-cloud files (v0.10 and v0.15) into a cloud slot. Plain functions: the
// worker thread calls them for its current and master slots, the GUI thread for the preview
// slot; each call touches only the slot it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>

#include "files/cloudslot.h"

namespace cloudfiles
{

// Whether path is a regular file that opens for reading; otherwise prints why, one line:
// "Error, <path> is not a regular file" (a FIFO, a device, a folder: never opened, so never
// waited on) or "Error, cannot open BIN file <path> (<reason>)".
bool CheckBINFile(const QString& path);

// 0.1 for a v0.10 file, 0.15 for v0.15, 0 for anything else (also unreadable, short or not
// regular files).
float GetBINversion(const QString& path);
float GetBINversion(const void* data, size_t size);

// Clears the slot (points and colours to 0), prints the file's separator and "Loading BIN file"
// lines, reads count, zero-plane distance, pixel size and the points, and gives each point its
// grey colour from z. A count above 307200, a file that ends before its points, or (v0.15) a
// block that is corrupt, truncated or would restore more than 3686400 bytes is refused with a
// console line: the slot is left empty (count 0) and the result is false.
// The caller has checked the header text (GetBINversion).
bool LoadBIN(const QString& path, cloudSlot& slot);
bool LoadBINCompressed(const QString& path, cloudSlot& slot);

// The same readers over a whole file already in memory; name stands for the path in the lines.
bool LoadBIN(const void* data, size_t size, const char* name, cloudSlot& slot);
bool LoadBINCompressed(const void* data, size_t size, const char* name, cloudSlot& slot);

// Grey shade of a point from its z: the low eight bits of trunc(z / 10 * 255).
uint8_t GreyOfDepth(float z);

} // namespace cloudfiles
