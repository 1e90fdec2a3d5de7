// The image view as a user sees it: the letterboxed frame, labels and joints, read back.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <XnOpenNI.h>

#include "views/texturewidget.h"
#include "capture/frameformat.h"
#include "viewtest.h"

namespace
{

// Four coloured quadrants (the first rows red and green, the left columns red and blue).
std::vector<uint8_t> Quadrants()
{
    // Colour index = (bottom half ? 2 : 0) + (right half ? 1 : 0): red top left, green top right,
    // blue bottom left, yellow bottom right.
    static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    // Three bytes per pixel, row-major, which is the buffer SetImage is given.
    std::vector<uint8_t> rgb(COLOR_FRAME_BYTES);
    for (int r = 0; r < FRAME_HEIGHT; ++r)
        for (int c = 0; c < FRAME_WIDTH; ++c)
        {
            const uint8_t* colour = colours[(r >= FRAME_HEIGHT / 2 ? 2 : 0) + (c >= FRAME_WIDTH / 2 ? 1 : 0)];
            for (int k = 0; k < 3; ++k)
                rgb[3 * (size_t(r) * FRAME_WIDTH + c) + k] = colour[k];
        }
    return rgb;
}

// Widget size and the expected image rectangle edges, in widget pixels.
struct letterboxCase
{
    int w, h;
    int left, top, right, bottom;
};

TEST(ImageView, LetterboxesTheFrameUnmirroredWithTheFirstRowAtTheTop)
{
    GuiApp();
    const std::vector<uint8_t> rgb = Quadrants();
    // The frame is scaled to fit and centred. At 1000x480 the height fits and the width is 640, so
    // left = (1000-640)/2 = 180 and right = 820. At 640x600 the width fits and the height is 480,
    // so top = 60 and bottom = 540.
    const letterboxCase cases[] = {
        {640, 480, 0, 0, 640, 480},
        {1000, 480, 180, 0, 820, 480},
        {640, 600, 0, 60, 640, 540},
    };
    for (const letterboxCase& c : cases)
    {
        // A fresh view per case, so no rectangle carries over from the previous size.
        textureWidget view(nullptr);
        ShowAt(view, c.w, c.h);
        view.SetImage(rgb.data());
        const QImage shot = Paint(view);
        SaveFrame(shot, QString("image_%1x%2").arg(c.w).arg(c.h));
        // imageRect holds left, top, right, bottom in that order, compared exactly.
        const float expected[4] = {float(c.left), float(c.top), float(c.right), float(c.bottom)};
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(view.imageRect[i], expected[i]) << c.w << "x" << c.h << " edge " << i;
        ASSERT_EQ(shot.size(), QSize(c.w, c.h));

        // The centre probes 10 px either side fall in the red and yellow quadrants. A flip in
        // either direction would change both colours.
        const int midX = (c.left + c.right) / 2, midY = (c.top + c.bottom) / 2;
        const struct
        {
            QPoint at;
            int r, g, b;
        } probes[] = {
            {{c.left + 1, c.top + 1}, 255, 0, 0},    // first row, first column: top left
            {{c.right - 2, c.top + 1}, 0, 255, 0},   // first row, last column: top right
            {{c.left + 1, c.bottom - 2}, 0, 0, 255}, // last row: bottom
            {{c.right - 2, c.bottom - 2}, 255, 255, 0}, {{midX - 10, midY - 10}, 255, 0, 0},
            {{midX + 10, midY + 10}, 255, 255, 0},
        };
        // Corner probes sit 1 to 2 px inside each edge, so rounding at the rectangle's border
        // cannot move them onto a bar.
        for (const auto& p : probes)
            EXPECT_TRUE(Near(shot.pixel(p.at), p.r, p.g, p.b))
                << c.w << "x" << c.h << " at " << p.at.x() << "," << p.at.y() << std::hex << " "
                << shot.pixel(p.at);
        // The bars are black, right up to the image.
        const QPoint bars[] = {{c.left - 1, midY}, {c.right, midY}, {midX, c.top - 1}, {midX, c.bottom}};
        for (const QPoint& b : bars)
        {
            // A bar probe outside the widget is skipped. At 640x480 all four are skipped; in the
            // letterbox cases only the two bars along the long side remain.
            if (b.x() >= 0 && b.x() < c.w && b.y() >= 0 && b.y() < c.h)
            {
                EXPECT_TRUE(Near(shot.pixel(b), 0, 0, 0))
                    << c.w << "x" << c.h << " bar at " << b.x() << "," << b.y();
            }
        }
    }
}

TEST(ImageView, WithoutAFramePaintsBlack)
{
    GuiApp();
    textureWidget view(nullptr);
    ShowAt(view, 320, 240);
    const QImage shot = Paint(view);
    // Every seventh pixel in each direction; ASSERT stops at the first miss instead of flooding
    // the output.
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            ASSERT_TRUE(Near(shot.pixel(x, y), 0, 0, 0)) << x << "," << y;
}

// An OpenNI context with the (virtual) depth generator, made once per test process.
struct depthSensor
{
    // A handle stays null when its creation call fails, which SetUp's assertions and the
    // destructor both rely on.
    XnContext* context = nullptr;
    XnNodeHandle depth = nullptr;
    XnNodeHandle user = nullptr;

    depthSensor()
    {
        // Without a context nothing else can be made, so both handles stay null.
        if (xnInit(&context) != XN_STATUS_OK)
            return;
        if (xnCreateDepthGenerator(context, &depth, nullptr, nullptr) != XN_STATUS_OK)
            depth = nullptr;
        if (xnCreateUserGenerator(context, &user, nullptr, nullptr) != XN_STATUS_OK)
            user = nullptr;
        xnStartGeneratingAll(context);
    }
    // Releases the generators before the context they were created in, skipping any that was never
    // made.
    ~depthSensor()
    {
        if (user)
            xnProductionNodeRelease(user);
        if (depth)
            xnProductionNodeRelease(depth);
        if (context)
            xnContextRelease(context);
    }
};

class ImageViewDepth : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GuiApp();
        // Stops the test before the view is handed a null generator handle.
        ASSERT_NE(sensor.depth, nullptr) << "no depth generator";
        ASSERT_NE(sensor.user, nullptr) << "no user generator";
        // A uniform grey 100 frame, so any other colour inside the image is an overlay.
        std::fill(grey.begin(), grey.end(), uint8_t(100));
        skeleton = InitialSkeletonData();
        skeleton.userId = 1;
        skeleton.tracking = true;
        for (float& c : skeleton.confidence)
            c = 1.0f;
        // Every joint on the optical axis unless moved.
        for (auto& j : skeleton.joints)
            j.position = vec3{0, 0, -2000};
        // Head 0.5 m up, left hand 0.5 m to the left; every other joint stays at the centre, where
        // it draws one white spot.
        skeleton.joints[SLOT_HEAD].position = vec3{0, 500, -2000};
        skeleton.joints[SLOT_HAND_L].position = vec3{-500, 0, -2000};
        // Lowering this slot should turn the left hand red, which the red-column scan below relies
        // on.
        skeleton.confidence[SLOT_HAND_R] = 0.49f; // hand_l's confidence sits in the right hand's slot
        view.reset(new textureWidget(nullptr));
        // 1000x480 puts the image at 180..820 across, as in the letterbox test.
        ShowAt(*view, 1000, 480);
        view->SetImage(grey.data());
        view->SetSkeletonData(skeleton);
    }

    // Declared before view, so the view is destroyed before the sensor releases the handles it was
    // given.
    depthSensor sensor;
    std::vector<uint8_t> grey = std::vector<uint8_t>(COLOR_FRAME_BYTES);
    skeletonData skeleton;
    std::unique_ptr<textureWidget> view;
};

TEST_F(ImageViewDepth, JointsLandOnThePersonInTheLetterboxedImage)
{
    // The view gets the addresses of the sensor's handles; with both set it projects and draws
    // joints.
    view->userNode = &sensor.user;
    view->depthNode = &sensor.depth;
    const QImage shot = Paint(*view);
    SaveFrame(shot, "image_depth_joints");
    // The optical axis: the centre of the image rectangle (180..820 x 0..480).
    EXPECT_TRUE(Near(shot.pixel(500, 240), 255, 255, 255)) << std::hex << shot.pixel(500, 240);
    // The head half a metre up shows above the centre; the left hand half a metre to the
    // sensor's left, red by its paired confidence.
    int headRow = -1, handColumn = -1;
    // Keeps the last white row above row 230 and the last red column on the centre row; either
    // stays -1 when nothing matches.
    for (int y = 0; y < 230; ++y)
        if (Near(shot.pixel(500, y), 255, 255, 255))
            headRow = y;
    for (int x = 180; x < 820; ++x)
        if (Near(shot.pixel(x, 240), 255, 0, 0))
            handColumn = x;
    EXPECT_GT(headRow, 60) << "above the centre, inside the image";
    EXPECT_GE(handColumn, 180);
    EXPECT_NE(handColumn, -1) << "a red joint on the centre row";
    const int handSide = handColumn < 500 ? -1 : 1;
    // Cross-check with the generator's own projection of the unmirrored point.
    XnPoint3D hand = {-500, 0, 2000};
    ASSERT_EQ(xnConvertRealWorldToProjective(sensor.depth, 1, &hand, &hand), XN_STATUS_OK);
    EXPECT_EQ(handSide, hand.X < 320 ? -1 : 1);
    // The frame fills 480 rows, so projective columns map to widget columns at 180 + X, within 3
    // px.
    EXPECT_NEAR(handColumn, 180 + hand.X, 3);

    skeleton.tracking = false;
    view->SetSkeletonData(skeleton);
    // Grey 100 at the centre means nothing is drawn there.
    EXPECT_TRUE(Near(Paint(*view).pixel(500, 240), 100, 100, 100)) << "not tracking: no joints";
    skeleton.tracking = true;
    view->SetSkeletonData(skeleton);
    // showOverlays off hides the joints even while tracking.
    view->showOverlays = false;
    EXPECT_TRUE(Near(Paint(*view).pixel(500, 240), 100, 100, 100)) << "user tracking off: no joints";
}

// Pixels of exactly the given colour in the rectangle.
int Count(const QImage& shot, const QRect& box, int r, int g, int b)
{
    // The box is clamped to the image, so it may reach past the edges. Colours match within the 40
    // passed to Near.
    int n = 0;
    for (int y = std::max(0, box.top()); y <= std::min(shot.height() - 1, box.bottom()); ++y)
        for (int x = std::max(0, box.left()); x <= std::min(shot.width() - 1, box.right()); ++x)
            n += Near(shot.pixel(x, y), r, g, b, 40) ? 1 : 0;
    return n;
}

TEST_F(ImageViewDepth, LabelsScaleWithTheWidgetAndTheColourViewShowsNoOverlays)
{
    QVector<userInfo> users(2);
    users[0].id = 4;
    users[0].tracking = true;
    // Projective anchors in frame pixels, scaled by the whole widget (1000/640 across, 480/480
    // down). So (320, 120) lands at (500, 120) and (160, 360) at (250, 360), with no 180 letterbox
    // offset.
    users[0].centerOfMassProjective[0] = 320;
    users[0].centerOfMassProjective[1] = 120;
    users[1].id = 5;
    users[1].centerOfMassProjective[0] = 160;
    users[1].centerOfMassProjective[1] = 360;
    view->userNode = &sensor.user;
    view->depthNode = &sensor.depth;
    view->SetUsers(users);
    const QImage shot = Paint(*view);
    SaveFrame(shot, "image_depth_labels");
    // Anchors by the whole widget: (500, 120) and (250, 360).
    EXPECT_GT(Count(shot, QRect(440, 100, 120, 40), 0, 255, 0), 30) << "tracking: green";
    EXPECT_GT(Count(shot, QRect(150, 340, 200, 40), 255, 0, 0), 30) << "looking for the pose: red";
    EXPECT_EQ(Count(shot, QRect(150, 340, 200, 40), 0, 255, 0), 0);

    // The colour view: no users handed, no generator handles; the same menu flags and skeleton.
    textureWidget colour(nullptr);
    ShowAt(colour, 1000, 480);
    colour.SetImage(grey.data());
    colour.SetSkeletonData(skeleton);
    const QImage plain = Paint(colour);
    SaveFrame(plain, "image_color_no_overlays");
    // Every pixel of the image rectangle is still grey within 40: no joints and no labels.
    EXPECT_EQ(Count(plain, QRect(180, 0, 640, 480), 100, 100, 100), 640 * 480) << "the image only";
}

TEST_F(ImageViewDepth, ProjectsJointsWhileTheCaptureThreadUpdatesTheContext)
{
    view->userNode = &sensor.user;
    view->depthNode = &sensor.depth;
    std::atomic<bool> stop{false};
    std::atomic<int> updates{0};
    std::thread capture(
        [&]
        {
            while (!stop.load())
            {
                // Blocks until a generator has new data, then counts it; stop is checked only
                // between waits.
                xnWaitAnyUpdateAll(sensor.context);
                ++updates;
            }
        });
    QDeadlineTimer deadline(2000);
    int paints = 0;
    // Runs for 2 s and at least 5 paints, whichever ends later.
    while (!deadline.hasExpired() || paints < 5)
    {
        // updateGL paints at once; processEvents then lets queued events run between paints.
        view->updateGL();
        ++paints;
        QCoreApplication::processEvents();
    }
    // More than two updates must have arrived, so the thread really was updating the context.
    EXPECT_TRUE(WaitUntil([&] { return updates.load() > 2; }));
    stop = true;
    // Joined before the last paint, which must still show the centre joint white.
    capture.join();
    EXPECT_TRUE(Near(Paint(*view).pixel(500, 240), 255, 255, 255));
}

} // namespace
