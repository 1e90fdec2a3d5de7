/*
 * Tests the image exporter, which writes colour and depth frames posted through RequestColor and
 * RequestDepth and answers each request with one ExportDone. The fixture counts those answers with
 * signalCounter and WaitDone, then loads the written files back with FreeImage through loadedImage
 * and compares sample pixels with the synthetic frames from TestColorFrame and TestDepthFrame.
 * Colour and depth exporters share one captureNumbering, as the fixture builds it. The tests cover
 * file names, numbering past earlier captures in a folder, one-line error reports on stdout, and
 * the write functions called directly under a file size limit.
 */
#include "export/imageexporter.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <FreeImage.h>
#include "signalcounter.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "capture/frameformat.h"
#include "capturefolder.h"
#include "filesizelimit.h"
#include "export/imagefiles.h"
#include "qtapp.h"

namespace
{
// Passed to every RequestDepth; the RGBXYZ test derives metres per millimetre per pixel step from
// them: 0.4168 * 0.001 / 120 ≈ 3.473e-6.
constexpr uint64_t kZPD = 120;
constexpr double kPixelSize = 0.4168;

// Red is the column and green the row, each cut to a byte, so a loaded pixel shows where it came
// from; pixel (100, 7) has red 100 and green 7. Blue is i * 7 cut to a byte.
std::vector<uint8_t> TestColorFrame()
{
    std::vector<uint8_t> rgb(COLOR_FRAME_BYTES);
    for (int i = 0; i < FRAME_PIXELS; ++i)
    {
        rgb[3 * i] = uint8_t(i % FRAME_WIDTH);     // red: column
        rgb[3 * i + 1] = uint8_t(i / FRAME_WIDTH); // green: row
        rgb[3 * i + 2] = uint8_t(i * 7);
    }
    return rgb;
}

// Every eleventh pixel (i = 0, 11, 22, ...) has no depth; the rest get 500 + i mod 4000. For
// example, i = 641, which is column 1 of row 1, gives 1141. Column 5 of row 0 is then set to 1500,
// so both depth tests have a known value there.
std::vector<uint16_t> TestDepthFrame()
{
    std::vector<uint16_t> depth(FRAME_PIXELS);
    for (int i = 0; i < FRAME_PIXELS; ++i)
        depth[i] = uint16_t(i % 11 == 0 ? 0 : 500 + i % 4000);
    depth[0 * FRAME_WIDTH + 5] = 1500;
    return depth;
}

// Pixel (column c, row r, row 0 at the top) of a loaded picture.
struct loadedImage
{
    // Null when FreeImage cannot load the file; the tests assert on this before reading pixels.
    FIBITMAP* bitmap;
    explicit loadedImage(const QString& file)
        : bitmap(FreeImage_Load(FreeImage_GetFileType(file.toLocal8Bit().constData()),
                                file.toLocal8Bit().constData()))
    {
    }
    ~loadedImage() { FreeImage_Unload(bitmap); }
    const BYTE* Pixel(int c, int r) const
    {
        return FreeImage_GetScanLine(bitmap, FRAME_HEIGHT - 1 - r) + c * (FreeImage_GetBPP(bitmap) / 8);
    }
};

class ImageExporter : public ::testing::Test
{
  protected:
    void SetUp() override { TestApp(); }

    // After the count is reached, events run for another 20 ms and the count must then be exact,
    // so a second ExportDone for the same request fails the test.
    void WaitDone(signalCounter& done, int count)
    {
        ASSERT_TRUE(WaitFor([&] { return done.count() >= count; }));
        ProcessEventsFor(20);
        ASSERT_EQ(done.count(), count);
    }

    // Shared as the program shares it between its exporters.
    std::shared_ptr<captureNumbering> numbering = std::make_shared<captureNumbering>();
    std::unique_ptr<imageExporter> exporter{new imageExporter(nullptr, numbering)};
    captureFolder folder;
};

TEST_F(ImageExporter, EveryColourFormatWritesItsFileUpright)
{
    const std::vector<uint8_t> rgb = TestColorFrame();
    signalCounter done(exporter.get(), &imageExporter::ExportDone);
    // Format numbers match the request count, so WaitDone(done, format) waits for this request
    // alone; each file takes the next number in request order.
    for (int format = 1; format <= 11; ++format)
    {
        exporter->format = format;
        exporter->RequestColor(folder.Path(), rgb.data());
        WaitDone(done, format);
    }
    EXPECT_EQ(folder.Files(),
              QStringList({"color_0000.bmp", "color_0001.bmp", "color_0002.jpg", "color_0003.jpg",
                           "color_0004.png", "color_0005.png", "color_0006.png", "color_0007.tga",
                           "color_0008.tga", "color_0009.tiff", "color_0010.tiff"}));
    // Indices 2 and 3 are the JPEG files, which are skipped because they are lossy; every other
    // file must match the source exactly at corner, edge and centre samples.
    const bool lossless[] = {true, true, false, false, true, true, true, true, true, true, true};
    for (int n = 0; n < 11; ++n)
    {
        if (!lossless[n])
            continue;
        const QString name = folder.File(folder.Files()[n]);
        loadedImage image(name);
        ASSERT_NE(image.bitmap, nullptr) << name.toStdString();
        ASSERT_EQ(FreeImage_GetWidth(image.bitmap), unsigned(FRAME_WIDTH));
        for (int r : {0, 1, 240, 479})
            for (int c : {0, 1, 320, 639})
            {
                const uint8_t* want = rgb.data() + 3 * (r * FRAME_WIDTH + c);
                const BYTE* got = image.Pixel(c, r);
                ASSERT_EQ(got[FI_RGBA_RED], want[0]) << name.toStdString() << " " << c << "," << r;
                ASSERT_EQ(got[FI_RGBA_GREEN], want[1]);
                ASSERT_EQ(got[FI_RGBA_BLUE], want[2]);
            }
    }
}

TEST_F(ImageExporter, WritesTheFrameOfTheRequestNotTheLaterBuffer)
{
    std::vector<uint8_t> rgb = TestColorFrame();
    exporter->format = 5;
    signalCounter done(exporter.get(), &imageExporter::ExportDone);
    exporter->RequestColor(folder.Path(), rgb.data());
    // The buffer is cleared after the request, so the file still holds the frame only if the
    // exporter used the frame as it was when requested.
    std::fill(rgb.begin(), rgb.end(), 0); // the capture thread's next frame
    WaitDone(done, 1);
    loadedImage image(folder.File("color_0000.png"));
    ASSERT_NE(image.bitmap, nullptr);
    EXPECT_EQ(image.Pixel(100, 7)[FI_RGBA_RED], 100);
    EXPECT_EQ(image.Pixel(100, 7)[FI_RGBA_GREEN], 7);
}

// A grey depth pixel is the depth in millimetres times 0.0001, so 1500 mm reads back as 0.15.
TEST_F(ImageExporter, GreyDepthIsTenThousandthsOfAMillimetreUpright)
{
    const std::vector<uint16_t> depth = TestDepthFrame();
    signalCounter done(exporter.get(), &imageExporter::ExportDone);
    int answers = 0;
    for (int format : {int(DEPTH_EXR_GREY), int(DEPTH_TIFF_GREY)})
    {
        exporter->format = format;
        exporter->RequestDepth(folder.Path(), depth.data(), kZPD, kPixelSize);
        WaitDone(done, ++answers);
    }
    EXPECT_EQ(folder.Files(), QStringList({"depth_grey_0000.exr", "depth_grey_0001.tif"}));
    for (const QString& name : folder.Files())
    {
        loadedImage image(folder.File(name));
        ASSERT_NE(image.bitmap, nullptr) << name.toStdString();
        ASSERT_EQ(FreeImage_GetImageType(image.bitmap), FIT_FLOAT);
        // Reads the single float of a FIT_FLOAT pixel.
        auto value = [&](int c, int r) { return reinterpret_cast<const float*>(image.Pixel(c, r))[0]; };
        // EXR saved with flags 0 holds half floats: within one half-float step.
        const float step = name.endsWith(".exr") ? 1.0f / 1024 : 0.0f;
        // The tolerance is relative to the value; for TIFF the step is 0, so the match must be
        // exact.
        EXPECT_NEAR(value(5, 0), 1500.0f * 0.0001f, step * 0.15f) << name.toStdString();
        EXPECT_EQ(value(0, 0), 0.0f);
        // Column 638 of row 479, with depth 500 + 307198 mod 4000 = 3698, so the expected value is
        // 0.3698.
        const int last = FRAME_PIXELS - 2;
        const float want = float(depth[last]) * 0.0001f;
        EXPECT_NEAR(value(last % FRAME_WIDTH, last / FRAME_WIDTH), want, step * want);
    }
}

// x = d·(c−320)·m and y = −d·(r−240)·m, where m is metres per step; z = −d/1000, with y pointing
// up and z pointing away from the viewer.
TEST_F(ImageExporter, RGBXYZDepthHoldsThePointBufferPositions)
{
    const std::vector<uint16_t> depth = TestDepthFrame();
    signalCounter done(exporter.get(), &imageExporter::ExportDone);
    int answers = 0;
    for (int format : {int(DEPTH_EXR_RGBXYZ), int(DEPTH_TIFF_RGBXYZ)})
    {
        exporter->format = format;
        exporter->RequestDepth(folder.Path(), depth.data(), kZPD, kPixelSize);
        WaitDone(done, ++answers);
    }
    EXPECT_EQ(folder.Files(), QStringList({"depth_rgbxyz_0000.exr", "depth_rgbxyz_0001.tif"}));
    for (const QString& name : folder.Files())
    {
        loadedImage image(folder.File(name));
        ASSERT_NE(image.bitmap, nullptr);
        ASSERT_EQ(FreeImage_GetImageType(image.bitmap), FIT_RGBF) << name.toStdString();
        // EXR saved with flags 0 holds half floats: within one half-float step.
        const float tolerance = name.endsWith(".exr") ? 1.0f / 1024 : 2e-7f;
        auto expectPixel = [&](int c, int r, float x, float y, float z)
        {
            const FIRGBF* got = reinterpret_cast<const FIRGBF*>(image.Pixel(c, r));
            EXPECT_NEAR(got->red, x, tolerance * std::abs(x) + 1e-7f)
                << name.toStdString() << " " << c << "," << r;
            EXPECT_NEAR(got->green, y, tolerance * std::abs(y) + 1e-7f)
                << name.toStdString() << " " << c << "," << r;
            EXPECT_NEAR(got->blue, z, tolerance * std::abs(z) + 1e-7f)
                << name.toStdString() << " " << c << "," << r;
        };
        // Worked by hand: metres per millimetre and pixel = 0.4168 * 0.001 / 120.
        expectPixel(5, 0, -1.64115f, 1.2504f, -1.5f);              // d 1500
        // i = 641 gives d = 1141; x = 1141 · (−319) · m ≈ −1.2642 and y = −1141 · (−239) · m ≈
        // 0.9472.
        expectPixel(1, 1, -1.26422036f, 0.947174549f, -1.141f);    // d 1141
        expectPixel(639, 479, 4.09846735f, -3.07063866f, -3.699f); // d 3699
        expectPixel(320, 240, 0.0f, 0.0f, -2.42f);                 // d 2420, on the axis
        expectPixel(0, 0, 0.0f, 0.0f, 0.0f);                       // no depth
        // A sample of the rest against the equation written out here.
        const double metresPerStep = kPixelSize * 0.001 / double(kZPD);
        // Every 37th pixel is checked, which covers rows, columns and the zero-depth pixels
        // without visiting all 307200.
        for (int i = 0; i < FRAME_PIXELS; i += 37)
        {
            const int c = i % FRAME_WIDTH, r = i / FRAME_WIDTH;
            const double d = depth[i];
            expectPixel(c, r, float(d * (c - 320) * metresPerStep), float(-d * (r - 240) * metresPerStep),
                        float(-d / 1000.0));
        }
    }
}

// The fixture's exporter writing TGA colour images beside a second one writing grey TIFF depth
// images, each with its completions counted, and a frame of each.
struct colourAndDepth
{
    // depthExporter is declared before the two counters, so it already exists when depthDone
    // connects to it. The colour side is set to format 9 (TGA) and the depth side to grey TIFF;
    // both use the same numbering.
    colourAndDepth(imageExporter& colour, std::shared_ptr<captureNumbering> numbering)
        : depthExporter(nullptr, std::move(numbering)), colourDone(&colour, &imageExporter::ExportDone),
          depthDone(&depthExporter, &imageExporter::ExportDone)
    {
        colour.format = 9;
        depthExporter.format = DEPTH_TIFF_GREY;
    }
    imageExporter depthExporter;
    signalCounter colourDone;
    signalCounter depthDone;
    const std::vector<uint8_t> rgb = TestColorFrame();
    const std::vector<uint16_t> depth = TestDepthFrame();
};

// In an empty folder, colour and depth each count from 0000. Two rounds give 0000 and 0001 for
// each, and the TIFF request then continues colour at 0002.
TEST_F(ImageExporter, CountersAndNamesOfColourAndDepthInstancesAreIndependent)
{
    colourAndDepth pair(*exporter, numbering);
    for (int n = 0; n < 2; ++n)
    {
        exporter->RequestColor(folder.Path(), pair.rgb.data());
        pair.depthExporter.RequestDepth(folder.Path(), pair.depth.data(), kZPD, kPixelSize);
        ASSERT_TRUE(
            WaitFor([&] { return pair.colourDone.count() == n + 1 && pair.depthDone.count() == n + 1; }));
    }
    exporter->format = 10;
    exporter->RequestColor(folder.Path(), pair.rgb.data());
    ASSERT_TRUE(WaitFor([&] { return pair.colourDone.count() == 3; }));
    EXPECT_EQ(folder.Files(), QStringList({"color_0000.tga", "color_0001.tga", "color_0002.tiff",
                                           "depth_grey_0000.tif", "depth_grey_0001.tif"}));
}

// Earlier captures in the folder stay: colour and depth start from one number, past the highest
// number any capture name has in the folder, whatever stands under it (a link, a folder), then
// pass a file that comes later under their next name, and start again from 0000 in a folder
// without captures.
TEST_F(ImageExporter, AFolderOfEarlierCapturesIsNumberedPastItsHighestFileAndKeepsEveryOne)
{
    // The highest capture number present is 0500, from the link added below, so colour and depth
    // both start at 0501. The notes file is not a capture name and does not count.
    const QStringList earlier = {"color_0000.tga", "color_0001.tga",      "color_0004.jpg",
                                 "color_12.tga",   "depth_grey_0000.tif", "pointCloud_0006.bin",
                                 "notes_0009.txt"};
    for (const QString& name : earlier)
    {
        QFile file(folder.File(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    // The link counts toward the highest number like a file does, and it must survive the run
    // still pointing at color_0000.tga.
    ASSERT_TRUE(QFile::link(folder.File("color_0000.tga"), folder.File("color_0500.tga")));
    // The folder named like a depth capture also counts, but 0300 is below 0500.
    ASSERT_TRUE(QDir(folder.Path()).mkdir("depth_grey_0300.tif"));
    colourAndDepth pair(*exporter, numbering);
    exporter->RequestColor(folder.Path(), pair.rgb.data());
    WaitDone(pair.colourDone, 1);
    pair.depthExporter.RequestDepth(folder.Path(), pair.depth.data(), kZPD, kPixelSize);
    WaitDone(pair.depthDone, 1);
    // This file is created under colour's next name between requests; the exporter must pass it,
    // writing 0503, and leave its contents untouched.
    QFile later(folder.File("color_0502.tga"));
    ASSERT_TRUE(later.open(QIODevice::WriteOnly));
    later.write("later");
    later.close();
    exporter->RequestColor(folder.Path(), pair.rgb.data());
    WaitDone(pair.colourDone, 2);
    captureFolder other;
    // A folder without captures starts colour again from 0000.
    exporter->RequestColor(other.Path(), pair.rgb.data());
    WaitDone(pair.colourDone, 3);

    QStringList expected = earlier;
    expected << "color_0501.tga"
             << "depth_grey_0501.tif"
             << "color_0502.tga"
             << "color_0503.tga"
             << "color_0500.tga";
    expected.sort();
    EXPECT_EQ(folder.Files(), expected);
    EXPECT_EQ(other.Files(), QStringList{"color_0000.tga"});
    for (const QString& name : earlier)
    {
        QFile file(folder.File(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), name.toUtf8());
    }
    ASSERT_TRUE(later.open(QIODevice::ReadOnly));
    EXPECT_EQ(later.readAll(), "later");
    EXPECT_EQ(QFileInfo(folder.File("color_0500.tga")).symLinkTarget(), folder.File("color_0000.tga"));
    // Red 5 at column 5 confirms that 0501 holds the frame and not one of the placeholder files.
    EXPECT_EQ(loadedImage(folder.File("color_0501.tga")).Pixel(5, 3)[FI_RGBA_RED], 5);
}

// Before any folder was given the names have none: both images land in the working directory.
TEST_F(ImageExporter, NoFolderYetWritesTheBareNameInTheWorkingDirectory)
{
    const QString previous = QDir::currentPath();
    // With no folder given, names are bare, so the working directory is switched to the capture
    // folder to collect the files.
    ASSERT_TRUE(QDir::setCurrent(folder.Path()));
    const std::vector<uint8_t> rgb = TestColorFrame();
    const std::vector<uint16_t> depth = TestDepthFrame();
    signalCounter done(exporter.get(), &imageExporter::ExportDone);
    exporter->format = 5;
    exporter->RequestColor("", rgb.data());
    WaitDone(done, 1);
    imageExporter depthExporter(nullptr, numbering);
    signalCounter depthDone(&depthExporter, &imageExporter::ExportDone);
    depthExporter.format = DEPTH_TIFF_GREY;
    depthExporter.RequestDepth("", depth.data(), kZPD, kPixelSize);
    WaitDone(depthDone, 1);
    QDir::setCurrent(previous);
    EXPECT_EQ(folder.Files(), QStringList({"color_0000.png", "depth_grey_0000.tif"}));
}

// A failed save prints exactly one line naming the file and never "done". Format 0 writes nothing
// and does not take a number, so fileCounter ends at 1, used by the failed request.
TEST_F(ImageExporter, UnwritableFolderAndFormatNoneAnswerOnce)
{
    const std::vector<uint8_t> rgb = TestColorFrame();
    signalCounter done(exporter.get(), &imageExporter::ExportDone);
    completionRecorder written(exporter.get(), &imageExporter::ExportDone);
    exporter->format = 6;
    {
        stdoutCapture out;
        exporter->RequestColor(UnwritableFolder(), rgb.data());
        WaitDone(done, 1);
        const std::string text = out.Text();
        // rfind at position 0 checks that the text starts with this prefix; the system's reason
        // follows in parentheses.
        EXPECT_EQ(text.rfind("Error saving FreeImage bitmap! /proc/dc_no_such_folder/color_0000.png (", 0),
                  0u)
            << text;
        EXPECT_EQ(text.find("done"), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    exporter->format = 0;
    exporter->RequestColor(folder.Path(), rgb.data());
    WaitDone(done, 2);
    EXPECT_TRUE(folder.Files().isEmpty());
    EXPECT_EQ(exporter->fileCounter.load(), 1);
    // The failed file is said to the capture; None asked for no file.
    EXPECT_EQ(written.values, (std::vector<bool>{false, true}));
}

// A format none of the list (a stored index no combo box has) writes nothing, says so once and
// never "done", uses no file number, and the request still completes once.
TEST_F(ImageExporter, FormatsOutsideTheListWriteNothingAndSaySo)
{
    const std::vector<uint8_t> rgb = TestColorFrame();
    const std::vector<uint16_t> depth = TestDepthFrame();
    // Both counts are included because each is the first value past its list: 12 for colour and 5
    // for depth.
    const struct
    {
        bool color;
        int format;
        const char* line;
    } cases[] = {
        {true, 100, "Color image not exported: 100 is not a color export format\n"},
        {true, COLOR_FORMAT_COUNT, "Color image not exported: 12 is not a color export format\n"},
        {true, -1, "Color image not exported: -1 is not a color export format\n"},
        {false, -3, "Depth image not exported: -3 is not a depth export format\n"},
        {false, DEPTH_FORMAT_COUNT, "Depth image not exported: 5 is not a depth export format\n"},
        {false, 50, "Depth image not exported: 50 is not a depth export format\n"},
    };
    signalCounter done(exporter.get(), &imageExporter::ExportDone);
    int requests = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        exporter->format = c.format;
        stdoutCapture out;
        if (c.color)
            exporter->RequestColor(folder.Path(), rgb.data());
        else
            exporter->RequestDepth(folder.Path(), depth.data(), kZPD, kPixelSize);
        WaitDone(done, ++requests);
        EXPECT_EQ(out.Text(), c.line);
    }
    EXPECT_TRUE(folder.Files().isEmpty());
    // A rejected format uses no file number.
    EXPECT_EQ(exporter->fileCounter.load(), 0);
}

// A disk that fills during the write: every format says so once, naming the file, and leaves
// no file under the capture's name.
TEST(ImageWriteFailure, EveryFormatReportsOnceAndLeavesNoFile)
{
    // Noise, so that no format compresses the frame below the limit.
    std::vector<uint8_t> rgb(COLOR_FRAME_BYTES);
    // A linear congruential generator taking the top byte of each step gives the same noise on
    // every run.
    uint32_t seed = 12345;
    for (uint8_t& byte : rgb)
        byte = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    const std::vector<uint16_t> depth = TestDepthFrame();
    captureFolder folder;
    struct writer
    {
        bool color;
        int format;
    };
    std::vector<writer> writers;
    // Format 0 is skipped because it asks for no file.
    for (int format = 1; format < COLOR_FORMAT_COUNT; ++format)
        writers.push_back({true, format});
    for (int format = 1; format < DEPTH_FORMAT_COUNT; ++format)
        writers.push_back({false, format});
    for (const writer& w : writers)
    {
        // Number 1 gives the name the write will use, so the message can be matched exactly.
        const QString name = w.color ? ColorImageFileName(w.format, folder.Path() + "/", 1)
                                     : DepthImageFileName(w.format, folder.Path() + "/", 1);
        SCOPED_TRACE(name.toStdString());
        const std::string file = name.toStdString();
        stdoutCapture out;
        bool whole;
        {
            // The limit ends with the block, so the captured console output can still be read in
            // full afterwards.
            const fileSizeLimit limit(4096); // the console capture writes a file too
            whole = w.color ? WriteColorImage(rgb.data(), w.format, file)
                            : WriteDepthImage(depth.data(), w.format, kZPD, kPixelSize, file);
        }
        const std::string text = out.Text();
        EXPECT_FALSE(whole);
        // The exact text shows the failure was reported once, with the system's reason for the
        // full disk.
        EXPECT_EQ(text, "Error saving FreeImage bitmap! " + file + " (File too large)\n");
        EXPECT_TRUE(folder.Files().isEmpty()) << folder.Files().join(" ").toStdString();
    }
}

TEST(ImageFileNames, ColourAndDepthPatterns)
{
    EXPECT_EQ(ColorImageFileName(9, "captures/", 3), QString("captures/color_0003.tga"));
    EXPECT_EQ(ColorImageFileName(10, "captures/", 3), QString("captures/color_0003.tiff"));
    // Format 12 is past the colour list and gives the name with an empty extension; depth format 5
    // gives an empty string. Numbers are padded to four digits, but 12345 keeps all five.
    EXPECT_EQ(ColorImageFileName(12, "captures/", 3), QString("captures/color_0003."));
    EXPECT_EQ(DepthImageFileName(DEPTH_EXR_GREY, "", 12345), QString("depth_grey_12345.exr"));
    EXPECT_EQ(DepthImageFileName(DEPTH_TIFF_RGBXYZ, "d/", 0), QString("d/depth_rgbxyz_0000.tif"));
    EXPECT_EQ(DepthImageFileName(5, "d/", 0), QString());
}
} // namespace
