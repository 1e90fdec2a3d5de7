// The synthetic scene: repeatable frames, the room's invalid regions, the projector shadow,
// infra-red above 255, people that follow their script, and drawings shared between maps.
#include "scene/body.h"
#include "scene/renderer.h"
#include "scene/scenario.h"
#include "scene/sharedviews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace vsensor;

namespace
{

// One buffer for each map a renderer composes, each kPixels long; the colour map holds three bytes
// per pixel, so it is kPixels * 3 bytes.
struct Maps
{
    std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(kPixels);
    std::vector<std::uint8_t> labels = std::vector<std::uint8_t>(kPixels);
    std::vector<std::uint16_t> ir = std::vector<std::uint16_t>(kPixels);
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(std::size_t(kPixels) * 3);
};

// Builds a new Scene and ViewRenderer on every call, so no state carries from one render to the
// next. The frame's people are drawn once, and that one drawing is then composed into all four
// maps. cameraX moves the viewpoint sideways: 0 is the depth camera and kColourCameraOffset is the
// colour camera.
Maps render(ScenarioId id, std::uint64_t frame, float cameraX = 0)
{
    Scene scene(id);
    ViewRenderer view(cameraX);
    std::vector<PersonState> people;
    scene.peopleAt(frame, people);
    view.drawPeople(people);
    Maps m;
    view.composeDepth(m.depth.data(), m.labels.data(), m.ir.data());
    view.composeColour(m.rgb.data());
    return m;
}

// Row-major indexing, one row after another: pixel (320, 240) is at 240 * kWidth + 320.
std::size_t index(int column, int row)
{
    return std::size_t(row) * kWidth + std::size_t(column);
}

} // namespace

// Two separate renders of frame 250 can match in every map only if a frame depends on nothing but
// the scenario and the frame number.
TEST(Scene, FramesAreFunctionsOfTheFrameNumber)
{
    const Maps a = render(ScenarioId::Loop, 250), b = render(ScenarioId::Loop, 250);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.labels, b.labels);
    EXPECT_EQ(a.ir, b.ir);
    EXPECT_EQ(a.rgb, b.rgb);
    const Maps later = render(ScenarioId::Loop, 251);
    EXPECT_NE(a.depth, later.depth) << "the person moves between frames";
    // The loop repeats after its period.
    EXPECT_EQ(render(ScenarioId::Loop, 250 + makeScenario(ScenarioId::Loop).period).depth, a.depth);
}

// Depth 0 marks pixels with no reading; the window and mirror regions must give 0, not a far
// value.
TEST(Scene, EmptyRoomHasWallFloorAndRegionsWithoutDepth)
{
    const Maps m = render(ScenarioId::Empty, 0);
    // The centre pixel hits the wall at exactly 3800. Row 470, near the bottom, hits the floor,
    // which must be nearer than the wall but still valid.
    EXPECT_EQ(m.depth[index(320, 240)], 3800) << "back wall straight ahead";
    EXPECT_GT(m.depth[index(320, 470)], 0);
    EXPECT_LT(m.depth[index(320, 470)], 3800) << "floor in the lower rows";
    EXPECT_EQ(m.depth[index(480, 150)], 0) << "open window: out of range";
    EXPECT_EQ(m.depth[index(200, 150)], 0) << "mirror: no return";
    // The empty scenario has no actors, so every label must stay 0.
    EXPECT_TRUE(std::all_of(m.labels.begin(), m.labels.end(), [](std::uint8_t l) { return l == 0; }));
    // Infra-red must go past the 8-bit range but never above kIrMax.
    EXPECT_GT(*std::max_element(m.ir.begin(), m.ir.end()), 255);
    EXPECT_LE(*std::max_element(m.ir.begin(), m.ir.end()), kIrMax);
}

TEST(Scene, PersonCastsProjectorShadowOnItsLeft)
{
    // Frame 150 of the course: the person stands at x = 200 mm, 2.4 m away, holding Psi.
    const Maps m = render(ScenarioId::Course, 150);
    // Row 260 passes through the torso in frame 150. The scan records the first and last columns
    // labelled 1.
    const int row = 260; // across the torso
    // Both stay -1 if the row has no person pixel; the assertions below then fail.
    int left = -1, right = -1;
    for (int c = 0; c < kWidth; ++c)
    {
        if (m.labels[index(c, row)] == 1)
        {
            right = c;
            if (left < 0)
                left = c;
        }
    }
    // A 10-column margin keeps the leftward scan, left - 2 and right + 1 inside the image.
    ASSERT_GT(left, 10);
    ASSERT_LT(right, kWidth - 10);
    int shadow = 0;
    // Counts the zero-depth pixels in a row, starting just left of the person, until it reaches a
    // pixel with depth.
    for (int c = left - 1; c >= 0 && m.depth[index(c, row)] == 0; --c)
        ++shadow;
    // 75 mm baseline, person at ~2.25 m, wall at 3.8 m: a band of about 8 pixels.
    EXPECT_GE(shadow, 5);
    EXPECT_LE(shadow, 14);
    // The pixel just right of the person must see the wall at over 3 m: the shadow falls on one
    // side only.
    EXPECT_GT(m.depth[index(right + 1, row)], 3000) << "no shadow on the right side";
    // left - 2 lies inside the shadow band, since the band is at least 5 pixels wide.
    EXPECT_LT(m.ir[index(left - 2, row)], 30) << "the shadow is dark in infra-red";
}

TEST(Scene, ColourCameraSeesThePersonShifted)
{
    const Maps depthView = render(ScenarioId::Course, 150, 0);
    const Maps colourView = render(ScenarioId::Course, 150, kColourCameraOffset);
    // The two viewpoints must give different label maps for the same frame.
    EXPECT_NE(depthView.labels, colourView.labels);
    // The colour camera sits to the right, so the person appears further left.
    auto firstColumn = [](const Maps& m)
    {
        // Returns the first labelled column on row 260, or -1 if the row has none.
        for (int c = 0; c < kWidth; ++c)
            if (m.labels[index(c, 260)])
                return c;
        return -1;
    };
    EXPECT_LT(firstColumn(colourView), firstColumn(depthView));
}

// SharedViews lets several consumers compose from one drawing; each shared result is checked
// against a fresh render.
TEST(Scene, SharedDrawingsGiveTheMapsOfAFreshRenderer)
{
    // The nodes compose their maps from one drawing per viewpoint and frame, in any order,
    // and move between frames and viewpoints; each map must be what a renderer of its own gives.
    SharedViews views(ScenarioId::Loop);
    struct Step
    {
        Viewpoint viewpoint;
        std::uint64_t frame;
    };
    // The steps reuse a drawing (150 twice), switch viewpoint within one frame, advance one frame,
    // go back to frame 60, jump to 1050 (where the loop's room is empty) and return to 150.
    const Step steps[] = {{Viewpoint::DepthCamera, 150},  {Viewpoint::DepthCamera, 150},
                          {Viewpoint::ColourCamera, 150}, {Viewpoint::DepthCamera, 151},
                          {Viewpoint::ColourCamera, 60},  {Viewpoint::DepthCamera, 60},
                          {Viewpoint::DepthCamera, 1050}, {Viewpoint::DepthCamera, 150}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.frame);
        // Maps the viewpoint to the same camera offset that render() uses, so the fresh maps are
        // comparable.
        const float cameraX = step.viewpoint == Viewpoint::ColourCamera ? kColourCameraOffset : 0.0f;
        const Maps fresh = render(ScenarioId::Loop, step.frame, cameraX);
        Maps shared;
        // A separate depth buffer holds the result of the first composeDepth call, so both calls
        // can be checked.
        std::vector<std::uint16_t> depthWithIr(kPixels);
        views.compose(step.viewpoint, step.frame,
                      [&](ViewRenderer& view)
                      {
                          // composeDepth runs twice on one drawing, once with infra-red and no
                          // labels, then with labels and no infra-red. Both depths must equal the
                          // fresh one, so null outputs are skipped and composing leaves the
                          // drawing usable.
                          view.composeDepth(depthWithIr.data(), nullptr, shared.ir.data());
                          view.composeDepth(shared.depth.data(), shared.labels.data(), nullptr);
                          view.composeColour(shared.rgb.data());
                      });
        EXPECT_EQ(depthWithIr, fresh.depth);
        EXPECT_EQ(shared.depth, fresh.depth);
        EXPECT_EQ(shared.labels, fresh.labels);
        EXPECT_EQ(shared.ir, fresh.ir);
        EXPECT_EQ(shared.rgb, fresh.rgb);
    }
}

TEST(Scenario, ScriptedCourse)
{
    const Scenario course = makeScenario(ScenarioId::Course);
    ASSERT_EQ(course.actors.size(), 1u);
    // poseAt gives an empty result while the actor is off stage.
    EXPECT_FALSE(poseAt(course, 0, 0)) << "the room is empty at first";
    const auto psi = poseAt(course, 0, 150);
    ASSERT_TRUE(psi);
    // The pose at frame 150 must solve to Psi; the one at frame 100 must not.
    EXPECT_TRUE(isPsiPose(solveSkeleton(*psi, 1)));
    EXPECT_FALSE(isPsiPose(solveSkeleton(*poseAt(course, 0, 100), 1)));
    EXPECT_FALSE(poseAt(course, 0, 600)) << "away between leaving and returning";
    // A frame far past the script's end still gives a pose, because the course ends with the
    // person staying.
    EXPECT_TRUE(poseAt(course, 0, 100000)) << "the course ends with the person staying";
    EXPECT_FALSE(poseAt(makeScenario(ScenarioId::Loop), 0, 1050)) << "the loop ends with an empty room";
    EXPECT_EQ(makeScenario(ScenarioId::Crowd).actors.size(), 18u);
    EXPECT_TRUE(makeScenario(ScenarioId::Empty).actors.empty());
}

TEST(Scenario, NamesParse)
{
    // Names are lower case and matched exactly, so "Loop" and "" are rejected.
    EXPECT_EQ(scenarioFromName("loop"), ScenarioId::Loop);
    EXPECT_EQ(scenarioFromName("calibfail"), ScenarioId::FailedCalibration);
    EXPECT_EQ(scenarioFromName("two"), ScenarioId::TwoPeople);
    EXPECT_FALSE(scenarioFromName("Loop"));
    EXPECT_FALSE(scenarioFromName(""));
}

TEST(Body, StandsOnTheFloorWithBonesOfFixedLength)
{
    BodyPose pose;
    // The body is 2.5 m in front of the camera. Below, the legs swing by opposite amounts.
    pose.position = {0, 0, 2500};
    for (float swing : {0.0f, 0.4f, -0.4f})
    {
        pose.leftLeg.swing = swing;
        pose.rightLeg.swing = -swing;
        const Skeleton s = solveSkeleton(pose, 1);
        const float lowest = std::min(s.position[kLeftFoot].y, s.position[kRightFoot].y);
        // Whatever the swing, the lower foot lands 70 above kFloorHeight, so the solver places the
        // body relative to the floor.
        EXPECT_NEAR(lowest, kFloorHeight + 70, 0.5f);
        // The upper arm stays 290 long and the thigh 440 long at every swing.
        EXPECT_NEAR(length(s.position[kLeftElbow] - s.position[kLeftShoulder]), 290, 0.5f);
        EXPECT_NEAR(length(s.position[kRightKnee] - s.position[kRightHip]), 440, 0.5f);
    }
    // Facing the sensor the person's left side is at +x, and orientations are rotations.
    const Skeleton s = solveSkeleton(pose, 1);
    EXPECT_GT(s.position[kLeftHand].x, s.position[kRightHand].x);
    for (int j : kTrackedJoints)
    {
        const Frame3& f = s.orientation[std::size_t(j)];
        // For a right-handed orthonormal frame, (x × y) · z is 1; a reflection would give -1.
        EXPECT_NEAR(dot(cross(f.x, f.y), f.z), 1.0f, 1e-4f) << "joint " << j;
    }
}
