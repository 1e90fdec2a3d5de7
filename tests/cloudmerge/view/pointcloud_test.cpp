// The preview widget in a real X server with Mesa's software GL: what the screen shows before and
// after a hand-off, a paint that meets a hand-off, the camera under mouse and wheel, the far plane.
#include "view/pointcloud.h"

#include "guiharness.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <vector>

namespace
{
const QRgb kRed = qRgb(200, 30, 30);
const QRgb kGreen = qRgb(30, 200, 30);

// 640 x 480 points on a square of half-size `half` metres at depth z: the left half red, the
// right half green.
struct cloud
{
    std::vector<float> points = std::vector<float>(307200 * 3);
    std::vector<uint8_t> colors = std::vector<uint8_t>(307200 * 3);

    cloud(float half, float z)
    {
        for (int i = 0; i < 307200; ++i)
        {
            const float c = float(i % 640), r = float(i / 640);
            points[size_t(i) * 3] = (c / 639.0f * 2.0f - 1.0f) * half;
            points[size_t(i) * 3 + 1] = (1.0f - r / 479.0f * 2.0f) * half;
            points[size_t(i) * 3 + 2] = z;
            const QRgb colour = c < 320 ? kRed : kGreen;
            colors[size_t(i) * 3] = uint8_t(qRed(colour));
            colors[size_t(i) * 3 + 1] = uint8_t(qGreen(colour));
            colors[size_t(i) * 3 + 2] = uint8_t(qBlue(colour));
        }
    }
};

// Mean x of the pixels of one colour (-1 when there are none).
double MeanX(const QImage& image, QRgb colour)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
            {
                sum += x;
                ++n;
            }
    return n ? sum / n : -1.0;
}

class PreviewTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gui::Application();
        view.resize(320, 240);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(gui::WaitFor([&]() { return view.framesDrawn > 0; }));
    }

    // Asks for a paint and waits until it has been drawn.
    bool Repaint()
    {
        const int before = view.framesDrawn;
        view.update();
        return gui::WaitFor([&]() { return view.framesDrawn > before; });
    }

    gui::applicationFirst app;
    pointCloud view;
};

TEST_F(PreviewTest, BlackUntilAHandOffWithColoursThenTheCloudInItsColours)
{
    gui::Settle(200);
    const QImage empty = gui::Grab(view);
    gui::SaveFrame(empty, "preview_before_handoff");
    EXPECT_EQ(gui::CountNonBlack(empty), 0);

    cloud square(0.5f, -2.0f);
    // Points without colour bytes draw nothing.
    ASSERT_TRUE(view.HandOff(square.points.data(), 307200, square.colors.data(), 0));
    ASSERT_TRUE(Repaint());
    gui::Settle(200);
    const QImage uncoloured = gui::Grab(view);
    gui::SaveFrame(uncoloured, "preview_without_colours");
    EXPECT_EQ(gui::CountNonBlack(uncoloured), 0);

    ASSERT_TRUE(view.HandOff(square.points.data(), 307200, square.colors.data(), 307200 * 3));
    // The caller may overwrite its arrays at once: the view keeps its copy.
    std::fill(square.colors.begin(), square.colors.end(), 255);
    ASSERT_TRUE(Repaint());
    const QImage shown =
        gui::GrabWhen(view, [](const QImage& i)
                      { return gui::CountColour(i, kRed) > 4000 && gui::CountColour(i, kGreen) > 4000; });
    gui::SaveFrame(shown, "preview_red_green_square");
    EXPECT_GT(gui::CountColour(shown, kRed), 4000);
    EXPECT_GT(gui::CountColour(shown, kGreen), 4000);
    EXPECT_EQ(gui::CountColour(shown, qRgb(255, 255, 255)), 0);
    // Left half red, right half green, as the cloud lies before the camera.
    EXPECT_LT(MeanX(shown, kRed), MeanX(shown, kGreen));
    // Only the cloud's two colours and the black background: flat colours, no blending.
    EXPECT_EQ(gui::CountColour(shown, kRed) + gui::CountColour(shown, kGreen) +
                  gui::CountColour(shown, qRgb(0, 0, 0)),
              shown.width() * shown.height());
}

TEST_F(PreviewTest, APaintThatMeetsAHandOffDrawsNothingAndKeepsTheLastFrame)
{
    cloud square(0.5f, -2.0f);
    ASSERT_TRUE(view.HandOff(square.points.data(), 307200, square.colors.data(), 307200 * 3));
    ASSERT_TRUE(Repaint());
    const QImage before =
        gui::GrabWhen(view, [](const QImage& i) { return gui::CountColour(i, kRed) > 4000; });

    view.updating = true;
    const int frames = view.framesDrawn;
    view.camRotate[1] += 60.0f; // a drawn frame would look different
    view.repaint();
    EXPECT_EQ(view.framesDrawn, frames);
    EXPECT_FALSE(view.painting.load());
    gui::Settle(200);
    EXPECT_EQ(gui::Grab(view), before);

    // And a hand-off that meets a paint is skipped.
    view.updating = false;
    view.painting = true;
    cloud other(0.2f, -2.0f);
    EXPECT_FALSE(view.HandOff(other.points.data(), 307200, other.colors.data(), 307200 * 3));
    view.painting = false;
    EXPECT_EQ(view.positions[0], square.points[0]);
}

struct cameraCase
{
    const char* name;
    Qt::MouseButton button; // Qt::NoButton: a wheel turn of +120
    float rotate[3];
    float translate[3];
};

TEST_F(PreviewTest, DragsAndWheelTurnsMoveTheCameraAndRepaintAtOnce)
{
    cloud square(0.5f, -2.0f);
    ASSERT_TRUE(view.HandOff(square.points.data(), 307200, square.colors.data(), 307200 * 3));
    ASSERT_TRUE(Repaint());
    // A quarter of the widget right and down.
    const cameraCase cases[] = {
        {"left drag rotates", Qt::LeftButton, {45.0f, 45.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"right drag pans", Qt::RightButton, {0.0f, 0.0f, 0.0f}, {1.25f, -1.25f, 0.0f}},
        {"middle drag zooms", Qt::MiddleButton, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.5f}},
        {"wheel zooms", Qt::NoButton, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.36f}},
    };
    for (const cameraCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QImage before = gui::GrabWhen(view, [](const QImage& i) { return gui::CountNonBlack(i) > 0; });
        float rotate[3], translate[3];
        std::copy(view.camRotate, view.camRotate + 3, rotate);
        std::copy(view.camTranslate, view.camTranslate + 3, translate);
        const int frames = view.framesDrawn;
        const QPoint from(40, 40), to(40 + view.width() / 4, 40 + view.height() / 4);
        if (c.button == Qt::NoButton)
        {
            QWheelEvent wheel(QPointF(from), QPointF(view.mapToGlobal(from)), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&view, &wheel);
        }
        else
        {
            QTest::mousePress(&view, c.button, Qt::NoModifier, from);
            QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view.mapToGlobal(to)), Qt::NoButton,
                             c.button, Qt::NoModifier);
            QApplication::sendEvent(&view, &move);
            QTest::mouseRelease(&view, c.button, Qt::NoModifier, to);
        }
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(view.camRotate[k] - rotate[k], c.rotate[k], 1e-4) << k;
            EXPECT_NEAR(view.camTranslate[k] - translate[k], c.translate[k], 1e-4) << k;
        }
        // No timer runs here: the handlers ask for the paint themselves.
        ASSERT_TRUE(gui::WaitFor([&]() { return view.framesDrawn > frames; }));
        const QImage after = gui::GrabWhen(view, [&](const QImage& i) { return i != before; });
        EXPECT_NE(after, before);
        gui::SaveFrame(after, QString("preview_camera_%1").arg(&c - cases));
    }
}

TEST_F(PreviewTest, TheFarPlaneAt99MetresClipsWhatLiesBeyond)
{
    cloud near(20.0f, -60.0f);
    ASSERT_TRUE(view.HandOff(near.points.data(), 307200, near.colors.data(), 307200 * 3));
    ASSERT_TRUE(Repaint());
    const QImage shown = gui::GrabWhen(view, [](const QImage& i) { return gui::CountNonBlack(i) > 1000; });
    EXPECT_GT(gui::CountNonBlack(shown), 1000);

    cloud far(20.0f, -150.0f);
    ASSERT_TRUE(view.HandOff(far.points.data(), 307200, far.colors.data(), 307200 * 3));
    ASSERT_TRUE(Repaint());
    const QImage clipped = gui::GrabWhen(view, [](const QImage& i) { return gui::CountNonBlack(i) == 0; });
    gui::SaveFrame(clipped, "preview_beyond_far_plane");
    EXPECT_EQ(gui::CountNonBlack(clipped), 0);
}
} // namespace
