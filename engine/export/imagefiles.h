// Colour and depth images through FreeImage: the format tables, the file names and the writers.
// Plain functions with no state, called on the image exporter threads (any thread may call them
// for different files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "formats/numberedfiles.h"
#include "formats/outputtarget.h"

constexpr int COLOR_FORMAT_COUNT = 12; // 0 None, 1 to 11
constexpr int DEPTH_FORMAT_COUNT = 5;  // 0 None, 1 to 4

enum depthImageFormat
{
    DEPTH_NONE = 0,
    DEPTH_EXR_GREY = 1,
    DEPTH_EXR_RGBXYZ = 2,
    DEPTH_TIFF_GREY = 3,
    DEPTH_TIFF_RGBXYZ = 4,
};

// "%1color_%2." plus the format's extension ("" for a format outside 1 to 11).
QString ColorImageFileName(int format, const QString& prefix, int fileNumber);
// "%1depth_grey_%2.exr" and the others; "" for a format outside 1 to 4.
QString DepthImageFileName(int format, const QString& prefix, int fileNumber);

// Every name the colour writer, and every name the depth writer gives its files.
const std::vector<formats::numberedName>& ColorImageNames();
const std::vector<formats::numberedName>& DepthImageNames();

// Saves the 640 x 480 RGB frame upright and prints one line: "Exporting color image ... done"
// or "Error saving FreeImage bitmap! <file> (<reason>)", leaving no file then. A format outside
// 1 to 11 saves nothing and prints nothing. Returns whether the file was saved whole.
bool WriteColorImage(const uint8_t* rgb, int format, const formats::outputTarget& fileName);

// Grey formats: the depth in millimetres * 0.0001 (10 m gives 1.0). RGBXYZ formats: the pixel's
// point-buffer position (metres, z negative in front), (0, 0, 0) without depth. The same lines,
// "Exporting depth image ... done" on success.
bool WriteDepthImage(const uint16_t* depth, int format, uint64_t ZPD, double pixelSize,
                     const formats::outputTarget& fileName);
