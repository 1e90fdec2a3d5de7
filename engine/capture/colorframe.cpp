/*
 * Fills the 640 x 480 RGB colour buffer from a visible-light frame, or from an infra-red one shown
 * as grey.
 */
#include "capture/colorframe.h"

#include <cstring>

#include "capture/frameformat.h"

void CopyColorFrame(const uint8_t* image, uint8_t* rgb)
{
    std::memcpy(rgb, image, COLOR_FRAME_BYTES);
}

void ConvertIRFrame(const uint16_t* ir, uint8_t* rgb)
{
    for (int i = 0; i < FRAME_PIXELS; ++i)
    {
        const uint8_t grey = uint8_t(ir[i] & 0xFF);
        // For example, sample 0x0123 writes 0x23 to all three channels.
        rgb[3 * i] = grey;
        rgb[3 * i + 1] = grey;
        rgb[3 * i + 2] = grey;
    }
}
