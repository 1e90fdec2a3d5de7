// The 3D view as a user sees it: pixels read back from a real widget under Xvfb.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QMouseEvent>
#include <QWheelEvent>

#include "views/pointcloud.h"
#include "capture/frameformat.h"
#include "pointcloud/depthtopoints.h"
#include "pointcloud/quadlist.h"
#include "viewtest.h"

namespace
{

// A plane of 640 x 480 points at 2 m in front of the sensor (the camera's turning point),
// halfWidth metres to each side, in pixel order (row 0 at the top), with a texture of four
// coloured quadrants.
struct plane
{
    std::vector<float> positions = std::vector<float>(3 * FRAME_PIXELS);
    std::vector<float> texCoords = std::vector<float>(2 * FRAME_PIXELS);
    std::vector<uint8_t> rgb = std::vector<uint8_t>(COLOR_FRAME_BYTES);
    std::vector<uint32_t> faces = std::vector<uint32_t>(4 * QUAD_TABLE_ENTRIES);
    int faceIndexCount = 0;

    explicit plane(float halfWidth)
    {
        const float halfHeight = halfWidth * 0.75f;
        for (int r = 0; r < FRAME_HEIGHT; ++r)
            for (int c = 0; c < FRAME_WIDTH; ++c)
            {
                const size_t i = size_t(r) * FRAME_WIDTH + c;
                positions[3 * i] = -halfWidth + 2 * halfWidth * c / (FRAME_WIDTH - 1);
                positions[3 * i + 1] = halfHeight - 2 * halfHeight * r / (FRAME_HEIGHT - 1);
                positions[3 * i + 2] = -2.0f;
                const bool right = c >= FRAME_WIDTH / 2, bottom = r >= FRAME_HEIGHT / 2;
                const uint8_t* colour = kQuadrants[(bottom ? 2 : 0) + (right ? 1 : 0)];
                for (int k = 0; k < 3; ++k)
                    rgb[3 * i + k] = colour[k];
            }
        FillTexCoords(texCoords.data());
        std::vector<uint32_t> table(4 * QUAD_TABLE_ENTRIES);
        BuildQuadIndices(table.data());
        faceIndexCount = BuildQuadList(table.data(), positions.data(), 0.0, faces.data());
    }

    void HandTo(pointCloud& view) const
    {
        view.SetPoints(positions.data(), FRAME_PIXELS);
        view.SetTexCoords(texCoords.data());
        view.SetColors(rgb.data());
        view.SetFaces(faces.data(), faceIndexCount);
        view.cloudPresent = true;
        view.updating = false;
    }

    static constexpr uint8_t kQuadrants[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
};

// Window pixel of a point seen by a camera with no rotation: the view turns the scene about
// 2 m in front of the sensor, then moves it by camTranslate.
QPointF Project(const pointCloud& view, float x, float y, float z)
{
    const double ex = x + view.camTranslate[0];
    const double ey = y + view.camTranslate[1];
    const double ez = z + 2.0 + view.camTranslate[2];
    const double f = 1.0 / std::tan(22.5 * M_PI / 180.0);
    const double aspect = double(view.width()) / view.height();
    const double nx = f / aspect * ex / -ez, ny = f * ey / -ez;
    return QPointF((nx + 1) * 0.5 * view.width(), (1 - ny) * 0.5 * view.height());
}

class PointCloudView : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GuiApp();
        view.reset(new pointCloud(nullptr));
        ShowAt(*view, 640, 480);
        // The default camera looks from above and from the side; the plane tests look straight on.
        view->camRotate[0] = view->camRotate[1] = 0;
    }

    std::unique_ptr<pointCloud> view;
};

TEST_F(PointCloudView, BeforeAnyDataOnlyTheClearColourShows)
{
    view->camRotate[0] = 15;
    view->camRotate[1] = 10;
    const QImage shot = Paint(*view);
    SaveFrame(shot, "pointcloud_empty");
    ASSERT_EQ(shot.size(), QSize(640, 480));
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ASSERT_TRUE(IsClear(shot.pixel(x, y))) << x << "," << y;
}

TEST_F(PointCloudView, HandedPlaneShowsItsTextureWhereTheCameraPutsIt)
{
    const plane p(0.5f);
    p.HandTo(*view);
    const QImage shot = Paint(*view);
    SaveFrame(shot, "pointcloud_plane_points");
    // Quadrant centres at (+-0.25, +-0.1875) m.
    const QPointF tl = Project(*view, -0.25f, 0.1875f, -2), br = Project(*view, 0.25f, -0.1875f, -2);
    EXPECT_TRUE(Near(shot.pixel(tl.toPoint()), 255, 0, 0)) << std::hex << shot.pixel(tl.toPoint());
    EXPECT_TRUE(Near(shot.pixel(QPoint(br.x(), tl.y())), 0, 255, 0));
    EXPECT_TRUE(Near(shot.pixel(QPoint(tl.x(), br.y())), 0, 0, 255));
    EXPECT_TRUE(Near(shot.pixel(br.toPoint()), 255, 255, 0));
    // Just outside the plane's corners: the clear colour.
    const QPointF outside = Project(*view, -0.52f, 0.4f, -2);
    EXPECT_TRUE(IsClear(shot.pixel(outside.toPoint())));
    const QPointF inside = Project(*view, -0.48f, 0.36f, -2);
    EXPECT_TRUE(Near(shot.pixel(inside.toPoint()), 255, 0, 0));
}

// Share of the pixels in the rectangle that show the clear colour.
double ClearShare(const QImage& shot, const QRect& r)
{
    int clear = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            clear += IsClear(shot.pixel(x, y)) ? 1 : 0;
    return double(clear) / (r.width() * r.height());
}

TEST_F(PointCloudView, QuadsModeFillsBetweenThePoints)
{
    const plane p(0.5f);
    p.HandTo(*view);
    // 0.2 m from the plane the points lie about 4.5 pixels apart.
    view->camTranslate[2] = -0.2f;
    const QRect middle(200, 150, 240, 180);
    const QImage points = Paint(*view);
    SaveFrame(points, "pointcloud_close_points");
    view->drawingMode = 1;
    const QImage quads = Paint(*view);
    SaveFrame(quads, "pointcloud_close_quads");
    EXPECT_GT(ClearShare(points, middle), 0.5) << "points leave gaps between them";
    EXPECT_EQ(ClearShare(quads, middle), 0.0) << "quads fill the gaps";
    EXPECT_TRUE(Near(quads.pixel(250, 180), 255, 0, 0));
    EXPECT_TRUE(Near(quads.pixel(390, 300), 255, 255, 0));

    // No quads handed over: no cloud.
    view->SetFaces(p.faces.data(), 0);
    EXPECT_EQ(ClearShare(Paint(*view), middle), 1.0);
}

TEST_F(PointCloudView, PaintDuringARewriteDrawsNothingAndLeavesTheLastFrame)
{
    const plane p(0.5f);
    p.HandTo(*view);
    const QPoint red = Project(*view, -0.25f, 0.1875f, -2).toPoint();
    ASSERT_TRUE(Near(Paint(*view).pixel(red), 255, 0, 0));
    const int paints = view->paintCount;
    const int cloudPaints = view->cloudPaints;

    view->updating = true;
    view->camTranslate[0] = 5; // would move the plane out of sight
    const QImage skipped = Paint(*view);
    EXPECT_EQ(view->paintCount, paints) << "the paint is skipped";
    EXPECT_FALSE(view->painting.load());
    EXPECT_TRUE(Near(skipped.pixel(red), 255, 0, 0)) << "the last frame stays on screen";
    EXPECT_FALSE(view->BeginPaint()) << "the engine's hand-off refuses the paint as well";

    // A rewrite while no cloud is delivered: the paint runs but keeps off the arrays.
    view->camTranslate[0] = 0;
    view->cloudPresent = false;
    const QImage overlaysOnly = Paint(*view);
    EXPECT_EQ(view->paintCount, paints + 1);
    EXPECT_EQ(view->cloudPaints, cloudPaints);
    EXPECT_TRUE(IsClear(overlaysOnly.pixel(red)));
    EXPECT_TRUE(view->BeginRewrite()) << "painting is clear again after the paint";
    view->EndRewrite();
}

// Sends a press, one move and a release with the given buttons held.
void Drag(QWidget& widget, Qt::MouseButtons buttons, QPoint from, QPoint to)
{
    const Qt::MouseButton first = (buttons & Qt::LeftButton)    ? Qt::LeftButton
                                  : (buttons & Qt::RightButton) ? Qt::RightButton
                                                                : Qt::MiddleButton;
    QMouseEvent press(QEvent::MouseButtonPress, from, first, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, first, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

void Wheel(QWidget& widget, int delta)
{
    const QPoint at(320, 240);
    QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
}

struct cameraCase
{
    const char* name;
    Qt::MouseButtons buttons; // none: a wheel notch of delta
    int delta;
    float rotate[3];
    float translate[3];
};

TEST_F(PointCloudView, MouseAndWheelMoveTheCamera)
{
    // A drag of (64, 48) pixels is a tenth of the 640 x 480 widget each way.
    const cameraCase cases[] = {
        {"left", Qt::LeftButton, 0, {33, 28, 0}, {0, 0, -3}},
        {"right", Qt::RightButton, 0, {15, 10, 0}, {0.5f, -0.5f, -3}},
        {"middle", Qt::MiddleButton, 0, {15, 10, 0}, {0, 0, -2.8f}},
        {"left and right rotate", Qt::LeftButton | Qt::RightButton, 0, {33, 28, 0}, {0, 0, -3}},
        {"right and middle pan", Qt::RightButton | Qt::MiddleButton, 0, {15, 10, 0}, {0.5f, -0.5f, -3}},
        {"wheel forward", Qt::NoButton, 120, {15, 10, 0}, {0, 0, -2.64f}},
        {"wheel back", Qt::NoButton, -120, {15, 10, 0}, {0, 0, -3.36f}},
    };
    for (const cameraCase& c : cases)
    {
        pointCloud fresh(nullptr);
        ShowAt(fresh, 640, 480);
        if (c.buttons == Qt::NoButton)
            Wheel(fresh, c.delta);
        else
            Drag(fresh, c.buttons, QPoint(100, 100), QPoint(164, 148));
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(fresh.camRotate[i], c.rotate[i], 1e-4) << c.name << " rotation " << i;
            EXPECT_NEAR(fresh.camTranslate[i], c.translate[i], 1e-4) << c.name << " translation " << i;
        }
        EXPECT_EQ(fresh.lastMousePos, c.buttons == Qt::NoButton ? QPoint(0, 0) : QPoint(164, 148)) << c.name;
    }

    // What a pan looks like: the plane moves with the camera.
    const plane p(0.5f);
    p.HandTo(*view);
    Drag(*view, Qt::RightButton, QPoint(100, 100), QPoint(164, 148));
    ASSERT_NEAR(view->camTranslate[0], 0.5f, 1e-5);
    const QImage shot = Paint(*view);
    SaveFrame(shot, "pointcloud_after_pan");
    const QPointF green = Project(*view, 0.25f, 0.1875f, -2), blue = Project(*view, -0.25f, -0.1875f, -2);
    EXPECT_GT(green.x(), 420) << "half a metre to the right";
    EXPECT_TRUE(Near(shot.pixel(green.toPoint()), 0, 255, 0));
    EXPECT_TRUE(Near(shot.pixel(blue.toPoint()), 0, 0, 255));
    EXPECT_TRUE(IsClear(shot.pixel(Project(*view, -0.6f, 0.0f, -2).toPoint())));
}

TEST_F(PointCloudView, AutomaticRotationSwingsAndFreezes)
{
    view->autoRotate = true;
    Paint(*view);
    EXPECT_NEAR(view->autoRotOffset[0], 0.0f, 1e-5);
    EXPECT_NEAR(view->autoRotOffset[1], 15.0f, 1e-5);
    Paint(*view);
    EXPECT_NEAR(view->autoRotOffset[0], 15 * std::sin(0.03f), 1e-4);
    EXPECT_NEAR(view->autoRotOffset[1], 15 * std::cos(0.03f), 1e-4);
    EXPECT_EQ(view->autoRotTick, 2u);
    EXPECT_GT(view->fps, 0.0) << "the paint rate";

    view->autoRotate = false;
    const float frozen = view->autoRotOffset[0];
    Paint(*view);
    EXPECT_EQ(view->autoRotOffset[0], frozen) << "off keeps the last offsets";
    view->autoRotate = true;
    view->autoRotSpeed = 0;
    Paint(*view);
    EXPECT_EQ(view->autoRotOffset[0], frozen) << "speed 0 changes nothing";
    EXPECT_EQ(view->autoRotTick, 2u);

    // The tick wraps; the phase is the unsigned tick times the speed.
    view->autoRotSpeed = 0.5f;
    view->autoRotTick = 0xffffffffu;
    Paint(*view);
    EXPECT_EQ(view->autoRotTick, 0u);
    EXPECT_NEAR(view->autoRotOffset[0], 15 * std::sin(float(0xffffffffu) / (1.0f / 0.5f)), 1e-3);
}

TEST_F(PointCloudView, FurthestDepthFollowsTheHandedPoints)
{
    const plane p(0.5f);
    view->SetPoints(p.positions.data(), FRAME_PIXELS);
    EXPECT_FLOAT_EQ(view->furthestDepth.load(), 2.0f);
    view->SetPoints(p.positions.data(), 0);
    EXPECT_FLOAT_EQ(view->furthestDepth.load(), 2.0f) << "no points keep the value";
    const std::vector<float> invalid(3 * FRAME_PIXELS, 0.0f);
    view->SetPoints(invalid.data(), FRAME_PIXELS);
    EXPECT_FLOAT_EQ(view->furthestDepth.load(), 0.0f);
}

// Counts the queued calls that reach a widget: a repaint request arrives as one, while the paints
// that other tests' windows cause by mapping over this one in the shared X server do not.
class queuedCallCounter : public QObject
{
  public:
    std::atomic<int> calls{0};

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
};

TEST_F(PointCloudView, RepaintRequestsFromAnotherThreadCoalesce)
{
    ASSERT_TRUE(WaitUntil([&] { return view->paintCount > 0; }));
    QCoreApplication::processEvents();
    queuedCallCounter counter;
    view->installEventFilter(&counter);
    const int before = view->paintCount;
    // The GUI thread waits for the requester, so all 200 come before any paint.
    std::thread requester(
        [&]
        {
            for (int i = 0; i < 200; ++i)
                view->RequestRepaint();
        });
    requester.join();
    ASSERT_TRUE(WaitUntil([&] { return view->paintCount > before; }));
    // Let every event that was posted arrive.
    for (int i = 0; i < 20; ++i)
    {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(counter.calls.load(), 1) << "200 requests, one repaint";
    // The paint cleared the mark: the next request is posted again.
    const int painted = view->paintCount;
    view->RequestRepaint();
    EXPECT_TRUE(WaitUntil([&] { return counter.calls.load() == 2 && view->paintCount > painted; }));
    view->removeEventFilter(&counter);
}

} // namespace
