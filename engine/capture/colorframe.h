// The colour step's copies: a visible-light RGB frame or an infra-red frame into the 640 x 480
// RGB colour buffer. Pure functions, called on the capture thread.
#pragma once

#include <cstdint>

void CopyColorFrame(const uint8_t* image, uint8_t* rgb);
// Each 16-bit sample shows as grey with R = G = B = its low byte (not scaled).
void ConvertIRFrame(const uint16_t* ir, uint8_t* rgb);
