// The 3D view's overlays as drawn: joints, bones, wrist spheres and user labels, read back.
#include <gtest/gtest.h>

#include <memory>

#include "views/pointcloud.h"
#include "viewtest.h"

namespace
{

// One joint of the test figure: a skeleton slot and its position in the plane. Figure fixes the
// depth at -2000 mm for every joint.
struct at
{
    int slot;
    float x, y; // millimetres, in the plane 2 m in front of the sensor
};

// A standing figure facing the sensor; the wrists lie above the elbow-hand lines.
const at kFigure[] = {
    {SLOT_WAIST, 0, -100},     {SLOT_TORSO, 0, 100},         {SLOT_NECK, 0, 300},
    {SLOT_HEAD, 0, 450},       {SLOT_SHOULDER_L, -200, 300}, {SLOT_ELBOW_L, -400, 300},
    {SLOT_WRIST_L, -500, 450}, {SLOT_HAND_L, -600, 300},     {SLOT_SHOULDER_R, 200, 300},
    {SLOT_ELBOW_R, 400, 300},  {SLOT_WRIST_R, 500, 450},     {SLOT_HAND_R, 600, 300},
    {SLOT_HIP_L, -150, -150},  {SLOT_KNEE_L, -150, -450},    {SLOT_FOOT_L, -150, -700},
    {SLOT_HIP_R, 150, -150},   {SLOT_KNEE_R, 150, -450},     {SLOT_FOOT_R, 150, -700},
};

// The figure, tracking, with identity rotations and parent-relative positions for the given
// wrist setting.
skeletonData Figure(bool wrists)
{
    // Starts from InitialSkeletonData, so slots not listed in kFigure keep their initial values.
    // Every confidence is then set to 1, so only a test's own changes can turn a joint red.
    skeletonData s = InitialSkeletonData();
    s.userId = 1;
    s.tracking = true;
    for (float& c : s.confidence)
        c = 1.0f;
    // All global positions are written before the loop below. That way every parent's position is
    // in place, whatever order kFigure lists the joints in.
    for (const at& j : kFigure)
        s.joints[j.slot].position = vec3{j.x, j.y, -2000.0f};
    for (const at& j : kFigure)
    {
        // The parent comes from the table that matches the wrist setting, so the local positions
        // agree with the bones the view builds in that mode. A negative parent marks a root, which
        // is measured from the origin.
        const int parent = wrists ? SkeletonSlot(j.slot).parentWithWrist : SkeletonSlot(j.slot).parent;
        const vec3 p = s.joints[j.slot].position;
        const vec3 base = parent < 0 ? vec3{0, 0, 0} : s.joints[parent].position;
        // Child minus parent, per axis; for example, a joint at (-500, 450) under a parent at
        // (-400, 300) gets local (-100, 150, 0).
        s.joints[j.slot].localPosition = vec3{p.x - base.x, p.y - base.y, p.z - base.z};
    }
    return s;
}

class PointCloudViewOverlays : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GuiApp();
        view.reset(new pointCloud(nullptr));
        ShowAt(*view, 640, 480);
        // The camera rotation is zeroed so the view looks straight along the axis, which Pixel's
        // projection assumes. Local bones start off, so a test sees bones only when it turns them
        // on.
        view->camRotate[0] = view->camRotate[1] = 0;
        view->showBonesLocal = false;
    }

    // Window pixel of a point (mm) in the plane 2 m out, camera straight on at 3 m.
    QPoint Pixel(float xMm, float yMm) const
    {
        // Perspective scale for a 45-degree vertical field of view (half-angle 22.5) at 3 m.
        // Worked at 640x480: f ≈ 0.805, and (-500, 450) gives nx ≈ -0.302 and ny ≈ 0.362, so pixel
        // (223, 153).
        const double f = 1.0 / std::tan(22.5 * M_PI / 180.0) / 3.0;
        const double aspect = double(view->width()) / view->height();
        const double nx = f / aspect * xMm * 0.001, ny = f * yMm * 0.001;
        // Normalised coordinates to window pixels, with y flipped because window rows grow
        // downward; int() truncates.
        return QPoint(int((nx + 1) * 0.5 * view->width()), int((1 - ny) * 0.5 * view->height()));
    }
    QPoint JointPixel(const skeletonData& s, int slot) const
    {
        return Pixel(s.joints[slot].position.x, s.joints[slot].position.y);
    }

    std::unique_ptr<pointCloud> view;
};

TEST_F(PointCloudViewOverlays, JointsAreWhiteUnlessTheirPairedConfidenceIsBelowOneHalf)
{
    skeletonData s = Figure(true);
    s.confidence[SLOT_WAIST] = 0.4f; // trunk: own confidence
    s.confidence[SLOT_TORSO] = 0.5f; // exactly one half stays white
    s.confidence[11] = 0.49f;        // shoulder_l's confidence sits in the right shoulder's slot
    s.confidence[8] = 0.3f;          // hand_r's in the left hand's slot
    s.confidence[21] = 0.1f;         // knee_l's in the right knee's slot
    // Wrists are shown so that both wrist joints are drawn and checked with the rest.
    view->showWrists = true;
    view->SetSkeletonData(s);
    const QImage shot = Paint(*view);
    SaveFrame(shot, "overlays_joints");

    // Expected red: the waist by its own 0.4, and the three joints whose paired slot was lowered.
    // The torso at exactly 0.5 stays white, so the cut is strictly below one half.
    const int red[] = {SLOT_WAIST, SLOT_SHOULDER_L, SLOT_HAND_R, SLOT_KNEE_L};
    for (const at& j : kFigure)
    {
        const bool isRed = std::find(std::begin(red), std::end(red), j.slot) != std::end(red);
        const QRgb pixel = shot.pixel(JointPixel(s, j.slot));
        EXPECT_TRUE(isRed ? Near(pixel, 255, 0, 0) : Near(pixel, 255, 255, 255))
            << "slot " << j.slot << " shows " << std::hex << pixel;
    }
    // Pixel(0, 0) lies between the waist (y -100) and the torso (y 100), on the line a spine bone
    // would cover. No bone flag is set, so it must stay background.
    EXPECT_TRUE(IsClear(shot.pixel(Pixel(0, 0)))) << "between the joints: no bones asked for";

    // With tracking off no joint is drawn, even though the positions and confidences are
    // unchanged.
    s.tracking = false;
    view->SetSkeletonData(s);
    const QImage untracked = Paint(*view);
    for (const at& j : kFigure)
        EXPECT_TRUE(IsClear(untracked.pixel(JointPixel(s, j.slot)))) << "slot " << j.slot;
}

// One combination of wrist setting and bone mode, with a name for the failure messages.
struct wristCase
{
    const char* name;
    bool wrists;
    bool global; // else local bones
};

TEST_F(PointCloudViewOverlays, WithoutWristsArmsGoElbowToHandAndNoSpheresShow)
{
    const wristCase cases[] = {
        {"global, wrists off", false, true},
        {"local, wrists off", false, false},
        {"global, wrists on", true, true},
        {"local, wrists on", true, false},
    };
    // One view serves all four cases, so each case sets every flag it depends on instead of
    // relying on the previous case.
    for (const wristCase& c : cases)
    {
        const skeletonData s = Figure(c.wrists);
        view->showWrists = c.wrists;
        view->showBonesGlobal = c.global;
        view->showBonesLocal = !c.global;
        view->showSearchRadii = true;
        view->SetSkeletonData(s);
        // The sphere centres sit exactly on the figure's wrist joints. showSearchRadii is on in
        // every case, so only the wrist setting decides whether spheres appear.
        const float left[3] = {-500, 450, -2000}, right[3] = {500, 450, -2000};
        view->SetWristData(left, right, 0.1f);
        const QImage shot = Paint(*view);
        SaveFrame(shot, QString("overlays_bones_%1_%2")
                            .arg(c.global ? "global" : "local")
                            .arg(c.wrists ? "wrists" : "nowrists"));

        const QRgb spine = shot.pixel(Pixel(0, 200)); // torso to neck
        // (-500, 300) is midway between the elbow (x -400) and the hand (x -600) on y 300, so only
        // a straight elbow-to-hand bone covers it. (-500, 520) is 70 mm above the wrist: inside a
        // sphere, but off the joint and the bones.
        const QRgb straightArm = shot.pixel(Pixel(-500, 300)), straightArmR = shot.pixel(Pixel(500, 300));
        const QRgb wrist = shot.pixel(Pixel(-500, 450));
        const QRgb insideSphere = shot.pixel(Pixel(-500, 520)), insideSphereR = shot.pixel(Pixel(500, 520));
        // Expected bone colour: (0, 76, 255) for global bones, (255, 128, 0) for local ones.
        const int bone[3] = {c.global ? 0 : 255, c.global ? 76 : 128, c.global ? 255 : 0};
        EXPECT_TRUE(Near(spine, bone[0], bone[1], bone[2])) << c.name << std::hex << " spine " << spine;
        if (!c.wrists)
        {
            EXPECT_TRUE(Near(straightArm, bone[0], bone[1], bone[2]))
                << c.name << std::hex << " " << straightArm;
            EXPECT_TRUE(Near(straightArmR, bone[0], bone[1], bone[2])) << c.name;
            EXPECT_TRUE(IsClear(wrist)) << c.name << " no wrist joint";
            EXPECT_TRUE(IsClear(insideSphere)) << c.name << " no sphere";
            EXPECT_TRUE(IsClear(insideSphereR)) << c.name << " no sphere";
        }
        else
        {
            // With wrists the arm runs elbow, wrist, hand, rising to y 450, which leaves the y 300
            // midpoint bare.
            EXPECT_TRUE(IsClear(straightArm)) << c.name << " the arm bends at the wrist";
            EXPECT_TRUE(Near(wrist, 255, 255, 255)) << c.name << " wrist joint";
            for (QRgb sphere : {insideSphere, insideSphereR})
            {
                // Translucent violet added to the background.
                EXPECT_GT(qBlue(sphere), kClearB + 30) << c.name << std::hex << " " << sphere;
                // Blue raised by more than 30 and red by more than 10 over the background, with
                // green within 2, tells a translucent overlay apart from an opaque joint or bone
                // colour.
                EXPECT_GT(qRed(sphere), kClearR + 10) << c.name;
                EXPECT_LE(std::abs(qGreen(sphere) - kClearG), 2) << c.name;
            }
        }
    }
}

TEST_F(PointCloudViewOverlays, AxesFollowTheBoneOverlays)
{
    const skeletonData s = Figure(false);
    view->SetSkeletonData(s);
    view->showAxis = true;
    // 0.1 m red x axis from the head (global axes at every joint).
    const QPoint onHeadAxis = Pixel(50, 450);
    // showAxis alone draws nothing; axes appear only together with a bone overlay.
    EXPECT_TRUE(IsClear(Paint(*view).pixel(onHeadAxis))) << "no bones, no axes";
    view->showBonesGlobal = true;
    const QImage shot = Paint(*view);
    SaveFrame(shot, "overlays_axes");
    // Red 50 mm right of the head is halfway along the 0.1 m x axis. Green 50 mm above the head is
    // halfway along the y axis; neither axis is turned, since the figure's rotations are identity.
    EXPECT_TRUE(Near(shot.pixel(onHeadAxis), 255, 0, 0)) << std::hex << shot.pixel(onHeadAxis);
    EXPECT_TRUE(Near(shot.pixel(Pixel(0, 500)), 0, 255, 0)) << "y axis up from the head";
}

// Pixels in the rectangle that look like the label colour (blended at 70 % over the background).
int LabelPixels(const QImage& shot, const QRect& box, bool r, bool g)
{
    // Classifies each pixel only by red and green being above 140 or below 80, with blue below 90.
    // Values from 80 to 140 count for neither; for example, (200, 190, 40) counts as yellow but
    // not as green, which needs red under 80. The box is not clipped, so callers keep it inside
    // the image.
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
        {
            const QRgb p = shot.pixel(x, y);
            const bool high[2] = {qRed(p) > 140, qGreen(p) > 140};
            const bool low[2] = {qRed(p) < 80, qGreen(p) < 80};
            if ((r ? high[0] : low[0]) && (g ? high[1] : low[1]) && qBlue(p) < 90)
                ++n;
        }
    return n;
}

TEST_F(PointCloudViewOverlays, EveryVisibleUserGetsLabelsInItsStateColour)
{
    QVector<userInfo> users(3);
    users[0].id = 1;
    users[0].calibrating = true;
    // User 1 must show the calibrating colour despite also tracking; user 3 has neither flag.
    users[0].tracking = true; // calibrating is tested first
    users[1].id = 2;
    users[1].tracking = true;
    users[2].id = 3;
    // The three anchors land about 75 px apart vertically, so the 44-px-high boxes around them do
    // not overlap.
    const float xs[3] = {-800, 0, 800}, ys[3] = {400, 0, -400};
    for (int i = 0; i < 3; ++i)
    {
        users[i].centerOfMass[0] = xs[i];
        users[i].centerOfMass[1] = ys[i];
        users[i].centerOfMass[2] = 2000; // real-world z is positive away from the sensor
    }
    view->SetUsers(users);
    // Not tracking: labels, but no joints.
    skeletonData s = Figure(false);
    // Not tracking, so the head probe at the end must stay clear while the labels still draw.
    s.tracking = false;
    view->SetSkeletonData(s);
    const QImage shot = Paint(*view);
    SaveFrame(shot, "overlays_labels");

    // Expected (red high, green high) per user: yellow for calibrating, green for tracking, red
    // for neither.
    const bool colour[3][2] = {{true, true}, {false, true}, {true, false}};
    for (int i = 0; i < 3; ++i)
    {
        const QPoint anchor = Pixel(xs[i], ys[i]);
        // A 220x44 box centred on the user's centre of mass, projected the same way as a joint.
        const QRect box(anchor.x() - 110, anchor.y() - 22, 220, 44);
        EXPECT_GT(LabelPixels(shot, box, colour[i][0], colour[i][1]), 30) << "user " << users[i].id;
        // No other state's colour (yellow contains both, so it is left out of this check).
        for (int other = 0; other < 3; ++other)
        {
            const bool yellow = (colour[other][0] && colour[other][1]) || (colour[i][0] && colour[i][1]);
            if (other != i && !yellow)
            {
                EXPECT_LT(LabelPixels(shot, box, colour[other][0], colour[other][1]), 5) << "user " << i;
            }
        }
    }
    EXPECT_TRUE(IsClear(shot.pixel(JointPixel(s, SLOT_HEAD))));

    // Names only, then no labels at all.
    view->showStatusText = false;
    const QImage names = Paint(*view);
    // With status text off, the name still shows green around user 2's anchor, while the box 84 mm
    // below it must hold no green.
    EXPECT_GT(LabelPixels(names, QRect(Pixel(0, 0) - QPoint(40, 20), QSize(80, 24)), false, true), 10);
    EXPECT_EQ(LabelPixels(names, QRect(Pixel(0, -84) - QPoint(60, 14), QSize(120, 16)), false, true), 0);
    view->showUserText = false;
    const QImage none = Paint(*view);
    // User 2's tracking green is the probe: none of it may appear anywhere with both texts off.
    EXPECT_EQ(LabelPixels(none, QRect(0, 0, 640, 480), false, true), 0);
    view->showUserText = view->showStatusText = true;
    view->showOverlays = false;
    // The texts are back on, but showOverlays off must still hide every label, so it overrides the
    // text flags.
    EXPECT_EQ(LabelPixels(Paint(*view), QRect(0, 0, 640, 480), false, true), 0) << "overlays off";
}

} // namespace
