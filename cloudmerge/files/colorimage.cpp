#include "files/colorimage.h"

#include "files/binpath.h"

#include <cstdio>
#include <iterator>
#include <string>

#include <FreeImage.h>
#include <QFile>
#include <QFileInfo>

namespace cloudfiles
{
namespace
{

constexpr unsigned kWidth = 640;
constexpr unsigned kHeight = 480;

struct Candidate
{
    const char* extension;
    FREE_IMAGE_FORMAT format;
    const char* name;
};

constexpr Candidate kCandidates[] = {
    {".bmp", FIF_BMP, "BMP"},   {".jpg", FIF_JPEG, "JPEG"},  {".png", FIF_PNG, "PNG"},
    {".tga", FIF_TARGA, "TGA"}, {".tiff", FIF_TIFF, "TIFF"},
};
// The base name (still ending in .bin) is printed before an image found from here on is read.
constexpr size_t kBaseLineBefore = 3;

// What FreeImage says while it decodes: why a load failed, or the damage in an image that loaded
// all the same. The handler is FreeImage's one for the process; each thread collects its own.
thread_local std::string decoderSays;

void CollectDecoderMessage(FREE_IMAGE_FORMAT, const char* message)
{
    if (!decoderSays.empty())
        decoderSays += "; ";
    decoderSays += message;
}

FIBITMAP* Load(FREE_IMAGE_FORMAT format, const QByteArray& path, std::string& says)
{
    static const bool collecting = []
    {
        FreeImage_SetOutputMessage(CollectDecoderMessage);
        return true;
    }();
    (void)collecting;
    decoderSays.clear();
    FIBITMAP* image = FreeImage_Load(format, path.constData(), 0);
    says.swap(decoderSays);
    return image;
}

// A 24- or 32-bit bitmap of the same picture; other depths and types are converted first, so
// the copy below never steps past a scanline. Null when FreeImage cannot convert it.
FIBITMAP* AsTrueColour(FIBITMAP* image)
{
    if (FreeImage_GetImageType(image) == FIT_BITMAP)
    {
        const unsigned bpp = FreeImage_GetBPP(image);
        if (bpp == 24 || bpp == 32)
            return image;
        return FreeImage_ConvertTo24Bits(image);
    }
    FIBITMAP* converted = FreeImage_ConvertTo24Bits(image);
    if (converted)
        return converted;
    // High-bit-depth greys and floats: scale to 8 bits first.
    FIBITMAP* standard = FreeImage_ConvertToStandardType(image, TRUE);
    if (!standard)
        return nullptr;
    converted = FreeImage_ConvertTo24Bits(standard);
    FreeImage_Unload(standard);
    return converted;
}

// Pixel (column c, row r from the top) becomes colour 640 r + c as R, G, B. FreeImage's
// scanline 0 is the bottom row.
void CopyColours(FIBITMAP* image, uint8_t* colors)
{
    const unsigned step = FreeImage_GetLine(image) / FreeImage_GetWidth(image);
    for (unsigned y = 0; y < kHeight; ++y)
    {
        const BYTE* line = FreeImage_GetScanLine(image, int(y));
        uint8_t* out = colors + size_t(kHeight - 1 - y) * kWidth * 3;
        for (unsigned c = 0; c < kWidth; ++c, line += step, out += 3)
        {
            out[0] = line[FI_RGBA_RED];
            out[1] = line[FI_RGBA_GREEN];
            out[2] = line[FI_RGBA_BLUE];
        }
    }
}

} // namespace

QString ColorImageBase(const QString& binPath)
{
    const QFileInfo info(binPath);
    QString name = info.fileName();
    name.replace(QStringLiteral("pointCloud_"), QStringLiteral("color_"), Qt::CaseInsensitive);
    return info.absolutePath() + QLatin1Char('/') + name;
}

bool LoadColorImage(const QString& binPath, uint8_t* colors)
{
    const QString base = ColorImageBase(binPath);
    const QByteArray localBase = base.toLocal8Bit();
    for (size_t k = 0; k < std::size(kCandidates); ++k)
    {
        const Candidate& candidate = kCandidates[k];
        const QString path = WithExtension(base, QLatin1String(candidate.extension));
        if (!QFile::exists(path))
            continue;
        if (k >= kBaseLineBefore)
            std::printf("%s\n", localBase.constData());

        // The first image that exists is the only one tried.
        const QByteArray localPath = path.toLocal8Bit();
        const QFileInfo info(path);
        if (!info.isFile())
        {
            // A FIFO would hold the loader in its open for good.
            std::printf("Image file: %s is not a regular file, skipping it!\n", localPath.constData());
            std::fflush(stdout);
            return false;
        }
        if (info.size() == 0)
        {
            std::printf("Image file: %s is empty, skipping it!\n", localPath.constData());
            std::fflush(stdout);
            return false;
        }
        std::string says;
        FIBITMAP* image = Load(candidate.format, localPath, says);
        if (!image)
        {
            const std::string why = says.empty() ? std::string() : " (" + says + ")";
            std::printf("Image file: %s cannot be read as %s%s, skipping it!\n", localPath.constData(),
                        candidate.name, why.c_str());
            std::fflush(stdout);
            return false;
        }
        bool copied = false;
        if (FreeImage_GetWidth(image) != kWidth || FreeImage_GetHeight(image) != kHeight)
        {
            std::printf("Image file: %s is not 640x480, skipping it!", localPath.constData());
        }
        else if (FIBITMAP* trueColour = AsTrueColour(image))
        {
            // A damaged image that still decodes (a JPEG cut short) gives what it holds.
            if (!says.empty())
                std::printf("Image file: %s is damaged (%s), its colours are used as read\n",
                            localPath.constData(), says.c_str());
            CopyColours(trueColour, colors);
            if (trueColour != image)
                FreeImage_Unload(trueColour);
            copied = true;
        }
        else
        {
            std::printf("Image file: %s cannot be read as RGB, skipping it!\n", localPath.constData());
        }
        FreeImage_Unload(image);
        std::fflush(stdout);
        return copied;
    }
    std::printf("Image file: %s not found (nor .jpg, .png, .tga, .tiff), the points keep their grey shades\n",
                WithExtension(base, QLatin1String(kCandidates[0].extension)).toLocal8Bit().constData());
    std::fflush(stdout);
    return false;
}

} // namespace cloudfiles
