/*
 * Holds the colour format table (FreeImage format, save flags and extension per format number) and
 * the four depth names. File names are built from these through numberedName. Each writer fills a
 * FreeImage bitmap with the frame's bottom row first. Save then encodes the bitmap in memory and
 * hands the bytes to OutputFile, which is abandoned on any failure, so no partial file is left.
 * ColorImageNames and DepthImageNames each build their list once, on first use.
 */
#include "export/imagefiles.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include <FreeImage.h>

#include "capture/frameformat.h"
#include "formats/outputfile.h"
#include "pointcloud/pixelposition.h"

namespace
{
struct colorFormat
{
    FREE_IMAGE_FORMAT fif;
    int flags;
    const char* extension; // with its dot
};

// The index is the format number. Entry 0 (None) is never used by a writer, because formats below
// 1 are rejected first. Formats that share an extension, such as 1 and 2 (.bmp), give the same
// file name.
const colorFormat kColorFormats[COLOR_FORMAT_COUNT] = {
    {FIF_UNKNOWN, 0, ""},
    {FIF_BMP, 0, ".bmp"},
    {FIF_BMP, BMP_SAVE_RLE, ".bmp"},
    {FIF_JPEG, JPEG_QUALITYGOOD, ".jpg"},
    {FIF_JPEG, JPEG_QUALITYSUPERB, ".jpg"},
    {FIF_PNG, PNG_Z_NO_COMPRESSION, ".png"},
    {FIF_PNG, PNG_Z_BEST_SPEED, ".png"},
    {FIF_PNG, PNG_Z_BEST_COMPRESSION, ".png"},
    {FIF_TARGA, 0, ".tga"},
    {FIF_TARGA, TARGA_SAVE_RLE, ".tga"},
    {FIF_TIFF, TIFF_NONE, ".tiff"},
    {FIF_TIFF, TIFF_LZW, ".tiff"},
};

const char* const kColorPrefix = "color_";

// Formats 1 to 4 in order.
const formats::numberedName kDepthNames[DEPTH_FORMAT_COUNT - 1] = {
    {"depth_grey_", ".exr", 1},
    {"depth_rgbxyz_", ".exr", 1},
    {"depth_grey_", ".tif", 1},
    {"depth_rgbxyz_", ".tif", 1},
};

const char* const kColorDoneLine = "Exporting color image \"%s\" done (took %.4f secs)\n";
const char* const kDepthDoneLine = "Exporting depth image \"%s\" done (took %.4f secs)\n";

// failedLine takes the file name and the reason passed to Abandon.
formats::ExportConsole ImageConsole(const char* doneLine)
{
    formats::ExportConsole console;
    console.doneLine = doneLine;
    console.failedLine = "Error saving FreeImage bitmap! %s (%s)\n";
    return console;
}

// Encodes in memory and writes the bytes through OutputFile: some of FreeImage's encoders (TIFF)
// report a failed file write only on standard error and still return success.
bool Save(FREE_IMAGE_FORMAT fif, FIBITMAP* bitmap, int flags, formats::OutputFile& out)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    BYTE* data = nullptr;
    DWORD size = 0;
    // The three steps short-circuit: if any one fails, encoded is false and the later steps are
    // not run.
    const bool encoded = memory && FreeImage_SaveToMemory(fif, bitmap, memory, flags) &&
                         FreeImage_AcquireMemory(memory, &data, &size);
    // Save takes ownership of the bitmap. It is unloaded here whether encoding worked or not, so
    // callers must not use it afterwards.
    FreeImage_Unload(bitmap);
    bool whole = false;
    if (!encoded)
        out.Abandon("the image could not be encoded");
    else if (out.Open())
    {
        // data points into the memory stream, so it is written out before CloseMemory below frees
        // it.
        out.Write(data, size);
        whole = out.Finish();
    }
    if (memory)
        FreeImage_CloseMemory(memory);
    return whole;
}
} // namespace

QString ColorImageFileName(int format, const QString& prefix, int fileNumber)
{
    // A format outside 1 to 11 gets a lone "." as its extension.
    const char* extension =
        format >= 1 && format < COLOR_FORMAT_COUNT ? kColorFormats[format].extension : ".";
    return prefix +
           QString::fromLatin1(formats::numberedName{kColorPrefix, extension, 1}.Of(fileNumber).c_str());
}

QString DepthImageFileName(int format, const QString& prefix, int fileNumber)
{
    if (format < DEPTH_EXR_GREY || format >= DEPTH_FORMAT_COUNT)
        return QString();
    // The format was checked to be 1 to 4, so format - 1 indexes the table. For example, format 3
    // gives "depth_grey_" with ".tif".
    const formats::numberedName& name = kDepthNames[format - 1];
    return prefix + QString::fromLatin1(name.Of(fileNumber).c_str());
}

const std::vector<formats::numberedName>& ColorImageNames()
{
    // One name per extension; the formats that share one share the name.
    static const std::vector<formats::numberedName> names = []
    {
        std::vector<formats::numberedName> list;
        // Each format is compared only with the last name kept, so this dedupe relies on formats
        // with the same extension standing next to each other in the table. The format == 1 test
        // keeps back() from being called on the empty list. Formats 1 to 11 give five names: .bmp,
        // .jpg, .png, .tga and .tiff.
        for (int format = 1; format < COLOR_FORMAT_COUNT; ++format)
            if (format == 1 || std::strcmp(kColorFormats[format].extension, list.back().suffix) != 0)
                list.push_back({kColorPrefix, kColorFormats[format].extension, 1});
        return list;
    }();
    return names;
}

const std::vector<formats::numberedName>& DepthImageNames()
{
    static const std::vector<formats::numberedName> names(std::begin(kDepthNames), std::end(kDepthNames));
    return names;
}

bool WriteColorImage(const uint8_t* rgb, int format, const formats::outputTarget& fileName)
{
    // An out-of-range format returns before an OutputFile exists, so nothing is printed.
    if (format < 1 || format >= COLOR_FORMAT_COUNT)
        return false;
    formats::OutputFile out(fileName, ImageConsole(kColorDoneLine), kColorDoneLine);
    FIBITMAP* bitmap = FreeImage_Allocate(FRAME_WIDTH, FRAME_HEIGHT, 24, 0xFF0000, 0xFF00, 0xFF);
    if (!bitmap)
    {
        out.Abandon("no memory for the bitmap");
        return false;
    }
    // FreeImage_GetLine gives the row's width in bytes, 1920 / 640 = 3 here, so pixels are
    // addressed with FreeImage's own pixel size.
    const unsigned bytesPerPixel = FreeImage_GetLine(bitmap) / FreeImage_GetWidth(bitmap);
    // Scanline 0 is the picture's bottom row.
    for (int s = 0; s < FRAME_HEIGHT; ++s)
    {
        BYTE* line = FreeImage_GetScanLine(bitmap, s);
        // Scanline s is read from source row 479 - s, which flips the image so the saved picture
        // is upright. Each source row is 640 * 3 bytes.
        const uint8_t* src = rgb + size_t(FRAME_HEIGHT - 1 - s) * FRAME_WIDTH * 3;
        for (int k = 0; k < FRAME_WIDTH; ++k)
        {
            BYTE* px = line + k * bytesPerPixel;
            // The FI_RGBA_* offsets follow FreeImage's channel order on this platform, so red,
            // green and blue land in the right bytes.
            px[FI_RGBA_RED] = src[3 * k];
            px[FI_RGBA_GREEN] = src[3 * k + 1];
            px[FI_RGBA_BLUE] = src[3 * k + 2];
        }
    }
    return Save(kColorFormats[format].fif, bitmap, kColorFormats[format].flags, out);
}

bool WriteDepthImage(const uint16_t* depth, int format, uint64_t ZPD, double pixelSize,
                     const formats::outputTarget& fileName)
{
    const bool grey = format == DEPTH_EXR_GREY || format == DEPTH_TIFF_GREY;
    const bool xyz = format == DEPTH_EXR_RGBXYZ || format == DEPTH_TIFF_RGBXYZ;
    // Any other format returns false before a file or bitmap exists.
    if (!grey && !xyz)
        return false;
    formats::OutputFile out(fileName, ImageConsole(kDepthDoneLine), kDepthDoneLine);
    FIBITMAP* bitmap =
        FreeImage_AllocateT(grey ? FIT_FLOAT : FIT_RGBF, FRAME_WIDTH, FRAME_HEIGHT, 8, 0, 0, 0);
    if (!bitmap)
    {
        out.Abandon("no memory for the bitmap");
        return false;
    }
    for (int s = 0; s < FRAME_HEIGHT; ++s)
    {
        const int row = FRAME_HEIGHT - 1 - s;
        const uint16_t* src = depth + size_t(row) * FRAME_WIDTH;
        if (grey)
        {
            float* line = reinterpret_cast<float*>(FreeImage_GetScanLine(bitmap, s));
            for (int c = 0; c < FRAME_WIDTH; ++c)
                line[c] = float(src[c]) * 0.0001f;
            continue;
        }
        FIRGBF* line = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(bitmap, s));
        for (int c = 0; c < FRAME_WIDTH; ++c)
        {
            float xyzValue[3] = {0, 0, 0};
            // A pixel with no depth, or a ZPD of 0, stays (0, 0, 0) and PixelPosition is not
            // called.
            if (src[c] != 0 && ZPD != 0)
                PixelPosition(src[c], c, row, ZPD, pixelSize, xyzValue);
            line[c].red = xyzValue[0];
            line[c].green = xyzValue[1];
            line[c].blue = xyzValue[2];
        }
    }
    // Formats 1 and 2 are EXR and formats 3 and 4 are TIFF, both saved with flags 0.
    const FREE_IMAGE_FORMAT fif = format <= DEPTH_EXR_RGBXYZ ? FIF_EXR : FIF_TIFF;
    return Save(fif, bitmap, 0, out);
}
