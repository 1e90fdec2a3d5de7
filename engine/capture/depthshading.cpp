/*
 * Turns a depth frame into a shaded RGB view: a cumulative histogram gives each depth a brightness
 * that falls with distance, and each pixel's user label tints it.
 */
#include "capture/depthshading.h"

#include "capture/frameformat.h"

const float userColors[10][3] = {
    {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f},
    {1.0f, 0.5f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.0f, 0.5f, 1.0f}, {0.5f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.5f},
};

void BuildShadeTable(const uint16_t* depth, float* shade)
{
    for (int d = 0; d < DEPTH_HISTOGRAM_SIZE; ++d)
        shade[d] = 0.0f;
    unsigned int n = 0;
    for (int i = 0; i < FRAME_PIXELS; ++i)
    {
        const unsigned int d = depth[i];
        if (d != 0 && d < unsigned(DEPTH_HISTOGRAM_SIZE))
        {
            shade[d] += 1.0f;
            ++n;
        }
    }
    // Running sum: shade[d] becomes the count of valid pixels at depth d or nearer.
    for (int d = 1; d < DEPTH_HISTOGRAM_SIZE; ++d)
        shade[d] += shade[d - 1];
    // With no valid pixel, every count stays zero, so the whole view renders black.
    if (n == 0)
        return;
    for (int d = 1; d < DEPTH_HISTOGRAM_SIZE; ++d)
        shade[d] = float(unsigned(256.0f * (1.0f - shade[d] / float(n))));
}

void RenderShadedDepth(const uint16_t* depth, const uint16_t* labels, const float* shade, uint8_t* rgb)
{
    for (int i = 0; i < FRAME_PIXELS; ++i)
    {
        const unsigned int d = depth[i];
        const unsigned int v = d < unsigned(DEPTH_HISTOGRAM_SIZE) ? unsigned(shade[d]) & 0xFF : 0;
        // A null labels pointer, or a label of 10, 20 and so on, takes grey entry 0.
        const float* colour = userColors[labels ? labels[i] % 10 : 0];
        rgb[3 * i] = uint8_t(unsigned(float(v) * colour[0]));
        rgb[3 * i + 1] = uint8_t(unsigned(float(v) * colour[1]));
        rgb[3 * i + 2] = uint8_t(unsigned(float(v) * colour[2]));
    }
}

void ShadeDepth(const uint16_t* depth, const uint16_t* labels, uint8_t* rgb)
{
    float shade[DEPTH_HISTOGRAM_SIZE];
    BuildShadeTable(depth, shade);
    RenderShadedDepth(depth, labels, shade, rgb);
}
