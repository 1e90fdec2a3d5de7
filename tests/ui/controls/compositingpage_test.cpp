// The compositing help page ("How To - Get a pointcloud into Nuke") against the files the window
// writes: its formulas, applied as the page states them to the RGBXYZ depth images of a capture,
// give back the positions of the point cloud written in the same capture; its precisions and its
// field of view hold too.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <FreeImage.h>
#include <QTextDocumentFragment>

#include "controlswindow.h"

namespace
{
const char* const kPage = "docs/Getting a pointcloud into Nuke.html";

// The page's formulas and constants, as it states them; the test checks that it still does.
const char* const kPageStatements[] = {
    "red = x = m \u00d7 d \u00d7 (c - 320) / ZPD",
    "green = y = m \u00d7 d \u00d7 (240 - r) / ZPD",
    "blue = z = -0.001 \u00d7 d",
    "m is twice the sensor's zero-plane pixel size ZPPS (in millimetres) times 0.001",
    "ZPD = 120 and ZPPS = 0.1042, so m = 0.0002084",
    "a point 3.8 metres away has z = -3.80",
    "EXR RGBXYZ holds 16-bit half floats",
    "within 2 millimetres up to 8 metres",
    "TIFF RGBXYZ holds 32-bit floats",
    "about 58 degrees",
};
constexpr double kZPD = 120;
constexpr double kZPPS = 0.1042;
constexpr double kM = 2 * kZPPS * 0.001;

// x, y and z of the pixel (column c, row r) from its depth d, by the page.
void PagePosition(double d, int c, int r, double xyz[3])
{
    xyz[0] = kM * d * (c - 320) / kZPD;
    xyz[1] = kM * d * (240 - r) / kZPD;
    xyz[2] = -0.001 * d;
}

QString PlainText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QTextDocumentFragment::fromHtml(QString::fromUtf8(file.readAll())).toPlainText().simplified();
}

// The pixel type of each channel an EXR header lists (0 unsigned int, 1 half, 2 float).
std::map<std::string, int> ExrChannelTypes(const QByteArray& file)
{
    std::map<std::string, int> types;
    int at = 8; // magic number and version
    while (at < file.size() && file[at] != '\0')
    {
        const std::string name = file.constData() + at;
        at += int(name.size()) + 1;
        const std::string type = file.constData() + at;
        at += int(type.size()) + 1;
        int32_t size = 0;
        std::memcpy(&size, file.constData() + at, 4);
        at += 4;
        if (name == "channels" && type == "chlist")
            for (int c = at; c < at + size && file[c] != '\0';)
            {
                const std::string channel = file.constData() + c;
                c += int(channel.size()) + 1;
                int32_t pixelType = -1;
                std::memcpy(&pixelType, file.constData() + c, 4);
                types[channel] = pixelType;
                c += 16; // type, linear flag and reserved bytes, two samplings
            }
        at += size;
    }
    return types;
}

// A BIN v0.10 file: its constants and points.
struct binCloud
{
    uint64_t zpd = 0;
    double pixelSize = 0;
    std::vector<float> points;

    explicit binCloud(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        if (!bytes.startsWith("Halvid Kinect DepthProbe BIN file v0.10") || bytes.size() != 59 + 307200 * 12)
            return;
        std::memcpy(&zpd, bytes.constData() + 43, 8);
        std::memcpy(&pixelSize, bytes.constData() + 51, 8);
        points.resize(307200 * 3);
        std::memcpy(points.data(), bytes.constData() + 59, points.size() * 4);
    }
};

TEST_F(ControlsTest, TheCompositingPagesFormulasTurnTheWrittenDepthImagesIntoTheWrittenPointCloud)
{
    const QString page = PlainText(kPage);
    ASSERT_FALSE(page.isEmpty()) << kPage;
    for (const char* statement : kPageStatements)
        EXPECT_TRUE(page.contains(QString::fromUtf8(statement))) << "the page states: " << statement;

    // The empty room stands still, so every capture sees the same depth frame.
    halvidKinectProbe w = Open("empty");
    Ui_Scanner& ui = w.ui();
    ui.comboBox_color_exportFormat->setCurrentIndex(0);
    ui.comboBox_pointCloud_exportFormat->setCurrentIndex(1); // Halvid Binary
    ASSERT_TRUE(WaitUntil([&] { return w.openNI()->depthFrameCount.load() > 3; }));
    struct capture
    {
        int depthFormat;
        const char* suffix;
        double tolerance; // relative, of the stored numbers
    };
    const capture kinds[] = {{2, ".exr", 1.0 / 1024}, {4, ".tif", 1e-6}};
    for (const capture& c : kinds)
    {
        SCOPED_TRACE(c.suffix);
        const int before = ui.spinBox_captureCount->value();
        ui.comboBox_depth_exportFormat->setCurrentIndex(c.depthFormat);
        QTest::mouseClick(ui.pushButton_capture, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return ui.spinBox_captureCount->value() == before + 1; }));
        const QStringList images = QDir(captures.path()).entryList({QString("depth_rgbxyz_*") + c.suffix});
        const QStringList clouds =
            QDir(captures.path()).entryList({"pointCloud_*.bin"}, QDir::Files, QDir::Name);
        ASSERT_EQ(images.size(), 1);
        ASSERT_EQ(clouds.size(), before + 1);
        const QString imagePath = captures.path() + "/" + images[0];

        // The BIN of the capture holds the page's constants, the pixel size doubled.
        const binCloud cloud(captures.path() + "/" + clouds.last());
        ASSERT_FALSE(cloud.points.empty());
        EXPECT_EQ(cloud.zpd, uint64_t(kZPD));
        EXPECT_DOUBLE_EQ(cloud.pixelSize, 2 * kZPPS);

        QFile raw(imagePath);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        if (QString(c.suffix) == ".exr")
        {
            EXPECT_EQ(ExrChannelTypes(raw.readAll()),
                      (std::map<std::string, int>{{"B", 1}, {"G", 1}, {"R", 1}}))
                << "half floats";
        }
        FIBITMAP* image = FreeImage_Load(FreeImage_GetFileType(imagePath.toLocal8Bit().constData()),
                                         imagePath.toLocal8Bit().constData());
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(FreeImage_GetImageType(image), FIT_RGBF);
        ASSERT_EQ(FreeImage_GetWidth(image), 640u);
        ASSERT_EQ(FreeImage_GetHeight(image), 480u);
        if (QString(c.suffix) == ".tif")
        {
            EXPECT_EQ(FreeImage_GetBPP(image), 96u) << "three 32-bit floats";
        }

        int withDepth = 0, mismatches = 0;
        double worstStored = 0;
        for (int r = 0; r < 480; ++r)
        {
            // FreeImage's scanline 0 is the bottom row; the page counts rows from the top.
            const FIRGBF* line = reinterpret_cast<const FIRGBF*>(FreeImage_GetScanLine(image, 479 - r));
            for (int col = 0; col < 640; ++col)
            {
                const FIRGBF& p = line[col];
                const float* point = &cloud.points[size_t(r * 640 + col) * 3];
                double page[3] = {0, 0, 0};
                if (p.blue != 0.0f)
                {
                    ++withDepth;
                    // The depth back from blue = -0.001 d, then red and green by the page.
                    PagePosition(-1000.0 * p.blue, col, r, page);
                }
                const double stored[3] = {p.red, p.green, p.blue};
                for (int k = 0; k < 3; ++k)
                {
                    const double bound = 2 * c.tolerance * std::abs(point[k]) + 1e-6;
                    // The page's positions from the image are the cloud's, and so is the image.
                    const bool fits =
                        std::abs(page[k] - point[k]) <= bound && std::abs(stored[k] - point[k]) <= bound;
                    if (!fits && ++mismatches <= 5)
                        ADD_FAILURE() << "pixel " << col << "," << r << " axis " << k << ": page " << page[k]
                                      << ", image " << stored[k] << ", cloud " << point[k];
                    worstStored = std::max(worstStored, std::abs(stored[k] - point[k]));
                }
            }
        }
        FreeImage_Unload(image);
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(withDepth, 307200 / 2) << "the room fills most of the picture";
        EXPECT_LE(worstStored, 0.002) << "within 2 millimetres";
    }

    // The field of view by the page, and as the cloud's leftmost column sees it.
    const double fov = 2 * std::atan(320 * kM * 1000 / kZPD) * 180 / M_PI;
    EXPECT_NEAR(fov, 58, 0.5);
    const binCloud cloud(
        captures.path() + "/" +
        QDir(captures.path()).entryList({"pointCloud_*.bin"}, QDir::Files, QDir::Name).last());
    for (int r = 0; r < 480; ++r)
    {
        const float* left = &cloud.points[size_t(r * 640) * 3];
        if (left[2] == 0.0f)
            continue;
        EXPECT_NEAR(2 * std::atan(left[0] / left[2]) * 180 / M_PI, fov, 1e-3) << "row " << r;
        break;
    }
}

} // namespace
