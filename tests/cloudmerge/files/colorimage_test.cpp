// Colour images beside a BIN file: the name, the order of candidates, sizes and bit depths, and
// the line that says why an image is not used.
#include <FreeImage.h>
#include <QRegularExpression>

#include "files/colorimage.h"
#include "../../engine/formats/formatstestutil.h"

namespace
{

// A 640 x 480 (or other) image with pixel (column c, row r from the top) = (c, r, c ^ r) & 0xFF,
// and the top-left pixel pure red.
FIBITMAP* TestImage(unsigned width = 640, unsigned height = 480)
{
    FIBITMAP* image = FreeImage_Allocate(int(width), int(height), 24);
    for (unsigned y = 0; y < height; ++y)
    {
        BYTE* line = FreeImage_GetScanLine(image, int(y));
        const unsigned r = height - 1 - y;
        for (unsigned c = 0; c < width; ++c, line += 3)
        {
            const bool topLeft = c == 0 && r == 0;
            line[FI_RGBA_RED] = BYTE(topLeft ? 255 : c);
            line[FI_RGBA_GREEN] = BYTE(topLeft ? 0 : r);
            line[FI_RGBA_BLUE] = BYTE(topLeft ? 0 : c ^ r);
        }
    }
    return image;
}

void Save(FIBITMAP* image, FREE_IMAGE_FORMAT format, const std::string& file)
{
    ASSERT_TRUE(FreeImage_Save(format, image, file.c_str(), 0)) << file;
    FreeImage_Unload(image);
}

class ColorImage : public ::testing::Test
{
  protected:
    ColorImage() : colors(size_t(kFramePoints) * 3, 7) {}
    bool Load(const std::string& binName)
    {
        testing::internal::CaptureStdout();
        const bool copied =
            cloudfiles::LoadColorImage(QString::fromStdString(folder.File(binName)), colors.data());
        console = testing::internal::GetCapturedStdout();
        return copied;
    }
    const uint8_t* Colour(int c, int r) const { return colors.data() + 3 * (640 * r + c); }
    TempFolder folder;
    std::vector<uint8_t> colors;
    std::string console;
};

TEST_F(ColorImage, NameFollowsTheBinFile)
{
    EXPECT_EQ(cloudfiles::ColorImageBase("/data/a.bin.dir/POINTCLOUD_0007.BIN"),
              "/data/a.bin.dir/color_0007.BIN");
}

// A folder whose name holds ".bin" is the image's folder too; only the file's suffix changes.
TEST_F(ColorImage, OnlyTheFileNamesSuffixBecomesTheImageExtension)
{
    ASSERT_TRUE(std::filesystem::create_directory(folder.File("set.bin.d")));
    Save(TestImage(), FIF_PNG, folder.File("set.bin.d/color_0003.png"));
    Save(TestImage(), FIF_BMP, folder.File("set.bin.d/bin.bin_color_0004.bmp"));
    for (const char* bin : {"set.bin.d/pointCloud_0003.bin", "set.bin.d/pointCloud_0003.BIN",
                            "set.bin.d/bin.bin_pointCloud_0004.bin"})
    {
        SCOPED_TRACE(bin);
        std::fill(colors.begin(), colors.end(), 7);
        ASSERT_TRUE(Load(bin));
        EXPECT_EQ(Colour(0, 0)[0], 255);
        EXPECT_EQ(Colour(5, 9)[1], 9);
    }
}

TEST_F(ColorImage, PixelsLandInGridOrder)
{
    Save(TestImage(), FIF_PNG, folder.File("color_0003.png"));
    ASSERT_TRUE(Load("pointCloud_0003.bin"));
    EXPECT_EQ(Colour(0, 0)[0], 255);
    EXPECT_EQ(Colour(0, 0)[1], 0);
    EXPECT_EQ(Colour(0, 0)[2], 0);
    for (int r = 0; r < 480; r += 37)
        for (int c = 1; c < 640; c += 53)
        {
            ASSERT_EQ(Colour(c, r)[0], c & 0xFF);
            ASSERT_EQ(Colour(c, r)[1], r & 0xFF);
            ASSERT_EQ(Colour(c, r)[2], (c ^ r) & 0xFF);
        }
    EXPECT_EQ(console, ""); // found before the .tga candidate
}

TEST_F(ColorImage, FirstExistingCandidateWins)
{
    FIBITMAP* blue = FreeImage_Allocate(640, 480, 24);
    RGBQUAD b{255, 0, 0, 0};
    FreeImage_FillBackground(blue, &b);
    Save(blue, FIF_JPEG, folder.File("color_0007.jpg"));
    Save(TestImage(), FIF_PNG, folder.File("color_0007.png"));
    ASSERT_TRUE(Load("pointCloud_0007.bin"));
    EXPECT_GT(Colour(0, 0)[2], 200); // the blue jpg, not the png with its red corner
    EXPECT_LT(Colour(0, 0)[0], 50);
    EXPECT_EQ(console, ""); // found before the .tga candidate

    Save(TestImage(), FIF_TIFF, folder.File("color_0008.tiff"));
    ASSERT_TRUE(Load("pointCloud_0008.bin"));
    EXPECT_EQ(console, folder.File("color_0008.bin") + "\n");
    EXPECT_EQ(Colour(0, 0)[0], 255);
}

// The first half of a saved image: the file a capture cut short leaves.
void SaveCut(FIBITMAP* image, FREE_IMAGE_FORMAT format, const std::string& file)
{
    Save(image, format, file);
    const std::string whole = ReadBytes(file);
    WriteBytes(file, whole.substr(0, whole.size() / 2));
}

struct unusableCase
{
    const char* label;
    std::function<void(const std::string& file)> write; // nothing for no image at all
    const char* image;                                  // the file the line names
    const char* says;                                   // the line after that name
};

// An image that cannot be used leaves the colours as they are and says so in one line, naming
// the image with its own extension and why; the decoder's reason, where it gives one, follows
// in brackets.
TEST_F(ColorImage, AnImageThatCannotBeUsedKeepsTheColoursAndSaysWhichAndWhy)
{
    const unusableCase cases[] = {
        {"none",
         {},
         "color_0001.bmp",
         " not found (nor .jpg, .png, .tga, .tiff), the points keep their grey shades\n"},
        {"other size", [](const std::string& f) { Save(TestImage(800, 600), FIF_BMP, f); }, "color_0002.bmp",
         " is not 640x480, skipping it!"},
        {"empty", [](const std::string& f) { WriteBytes(f, ""); }, "color_0003.png",
         " is empty, skipping it!\n"},
        {"not an image", [](const std::string& f) { WriteBytes(f, "not an image"); }, "color_0004.bmp",
         " cannot be read as BMP"},
        {"cut short", [](const std::string& f) { SaveCut(TestImage(), FIF_PNG, f); }, "color_0005.png",
         " cannot be read as PNG"},
        {"another format", [](const std::string& f) { Save(TestImage(), FIF_PNG, f); }, "color_0006.jpg",
         " cannot be read as JPEG"},
    };
    for (const unusableCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string image = folder.File(c.image);
        if (c.write)
            c.write(image);
        std::fill(colors.begin(), colors.end(), 7);
        const std::string number = std::string(c.image).substr(6, 4);
        EXPECT_FALSE(Load("pointCloud_" + number + ".bin"));
        EXPECT_TRUE(std::all_of(colors.begin(), colors.end(), [](uint8_t v) { return v == 7; }));
        const std::string line = "Image file: " + image + c.says;
        if (line.back() == '\n' || line.back() == '!')
        {
            EXPECT_EQ(console, line);
            continue;
        }
        // The decoder's reason, where it gives one, in brackets; then the end of the one line.
        const QRegularExpression expected("^" + QRegularExpression::escape(QString::fromStdString(line)) +
                                          "( \\([^\n]+\\))?, skipping it!\n$");
        EXPECT_TRUE(expected.match(QString::fromStdString(console)).hasMatch()) << console;
    }
}

// A JPEG cut short still decodes: what it holds is used, and the damage is said.
TEST_F(ColorImage, ADamagedImageThatDecodesIsUsedAndSaidToBeDamaged)
{
    SaveCut(TestImage(), FIF_JPEG, folder.File("color_0009.jpg"));
    EXPECT_TRUE(Load("pointCloud_0009.bin"));
    const std::string line = "Image file: " + folder.File("color_0009.jpg") + " is damaged (";
    EXPECT_EQ(console.substr(0, line.size()), line);
    EXPECT_EQ(console.find('\n'), console.size() - 1) << console;
    // The rows it holds, as read (a JPEG's colours come back close, not exact).
    EXPECT_NEAR(Colour(100, 5)[0], 100, 30);
    EXPECT_NEAR(Colour(100, 5)[1], 5, 30);
}

TEST_F(ColorImage, LowBitDepthsAreConvertedFirst)
{
    struct Case
    {
        const char* label;
        std::function<FIBITMAP*()> make;
        FREE_IMAGE_FORMAT format;
        const char* extension;
    };
    const Case cases[] = {
        {"8-bit greys",
         []
         {
             FIBITMAP* i = TestImage();
             FIBITMAP* g = FreeImage_ConvertToGreyscale(i);
             FreeImage_Unload(i);
             return g;
         },
         FIF_PNG, "png"},
        {"16-bit 565",
         []
         {
             FIBITMAP* i = TestImage();
             FIBITMAP* g = FreeImage_ConvertTo16Bits565(i);
             FreeImage_Unload(i);
             return g;
         },
         FIF_BMP, "bmp"},
        {"16-bit greys",
         []
         {
             FIBITMAP* i = TestImage();
             FIBITMAP* grey = FreeImage_ConvertToGreyscale(i);
             FIBITMAP* g = FreeImage_ConvertToType(grey, FIT_UINT16);
             FreeImage_Unload(grey);
             FreeImage_Unload(i);
             return g;
         },
         FIF_PNG, "png"},
        {"32-bit",
         []
         {
             FIBITMAP* i = TestImage();
             FIBITMAP* g = FreeImage_ConvertTo32Bits(i);
             FreeImage_Unload(i);
             return g;
         },
         FIF_PNG, "png"},
    };
    int n = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        FIBITMAP* image = c.make();
        ASSERT_NE(image, nullptr);
        const std::string number = std::to_string(n++);
        Save(image, c.format, folder.File("color_00" + number + "." + c.extension));
        std::fill(colors.begin(), colors.end(), uint8_t(7));
        ASSERT_TRUE(Load("pointCloud_00" + number + ".bin"));
        // Top-left stays the brightest red-ish value; the bottom-right pixel differs from the fill.
        EXPECT_NE(Colour(0, 0)[0], 7);
        EXPECT_NE(Colour(639, 479)[1], 7);
    }
}

} // namespace
