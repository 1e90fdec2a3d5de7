// The 3D view as a user sees it: pixels read back from a real widget under Xvfb.
#include <gtest/gtest.h>

#include <vector>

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

    // Colour of the plane quadrant that is drawn at the point (x, y) of the plane.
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

} // namespace
