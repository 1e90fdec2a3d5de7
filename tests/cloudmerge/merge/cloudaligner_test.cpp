// cloudAligner on rendered room scenes: known transformations recovered, edge cases of the
// caller's buffer, and the console lines the user tunes the parameters by.
#include "merge/cloudaligner.h"

#include "consolecapture.h"
#include "scenefixture.h"

#include <gtest/gtest.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cstdlib>
#include <cstring>

namespace
{
using fixtures::consoleCapture;

const Eigen::Affine3f kIdentity = Eigen::Affine3f::Identity();

// Small clouds for sanitizer builds: 3 cm voxels leave about ten thousand points.
void QuickSettings(cloudAligner& aligner)
{
    aligner.doDownsample = true;
    aligner.leafSize = 0.03f;
    aligner.maxIterations = 100;
    aligner.distanceThreshold = 0.1;
    aligner.epsilon = 1e-8;
}

// The transformation that moved the points, from a few valid points before and after.
Eigen::Matrix4f RecoveredTransformation(const std::vector<float>& before, const std::vector<float>& after)
{
    Eigen::Matrix3Xf a(3, 0), b(3, 0);
    // The stride is 997 points, and only points whose z was non-zero before alignment are kept.
    // Each one is paired with the same index afterwards, and Umeyama without scaling gives the
    // rigid motion between the two sets.
    for (size_t i = 0; i < before.size(); i += 3 * 997)
        if (before[i + 2] != 0.0f)
        {
            a.conservativeResize(3, a.cols() + 1);
            b.conservativeResize(3, b.cols() + 1);
            a.col(a.cols() - 1) = Eigen::Vector3f(&before[i]);
            b.col(b.cols() - 1) = Eigen::Vector3f(&after[i]);
        }
    return Eigen::umeyama(a, b, false);
}

struct icpCase
{
    const char* name;
    int type;
};
// Lets gtest show a case by its name in failure messages.
void PrintTo(const icpCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlignerRecovers : public ::testing::TestWithParam<icpCase>
{
};

TEST_P(AlignerRecovers, KnownPoseAndKeepsInvalidPointsAtOrigin)
{
    // The offset (0.04, -0.02, 0.03) is about 5.4 cm long, since sqrt(0.0029) ≈ 0.054.
    const Eigen::Affine3f poseB = fixtures::Pose(2.5f, {0.2f, 1.0f, 0.1f}, {0.04f, -0.02f, 0.03f});
    std::vector<float> target = fixtures::RenderScene(kIdentity, 7);
    std::vector<float> current = fixtures::RenderScene(poseB, 7);
    // A copy taken before registration, because Registration rewrites current in place.
    const std::vector<float> loaded = current;

    cloudAligner aligner;
    QuickSettings(aligner);
    aligner.SetTarget(fixtures::kGridPoints, target.data(), "target.bin");
    // The count goes in and out: it comes back as the whole grid here.
    unsigned count = fixtures::kGridPoints;
    consoleCapture console;
    ASSERT_TRUE(aligner.Registration(GetParam().type, &count, current.data()));
    const std::string text = console.Text();
    EXPECT_EQ(count, unsigned(fixtures::kGridPoints));

    double degrees = 0, metres = 0;
    // The motion that registration applied to the buffer must match poseB.
    fixtures::PoseError(RecoveredTransformation(loaded, current), poseB.matrix(), &degrees, &metres);
    // Point-to-point ICP on voxel centroids of partly overlapping views: well within a third
    // of the 2.5 degree, 5.4 cm offset, though not exact.
    EXPECT_LT(degrees, 0.8) << text;
    EXPECT_LT(metres, 0.015) << text;

    // Points that had no depth must come out all zero, not carried along by the transformation.
    // Requiring more than 10000 such points keeps the check meaningful.
    int invalid = 0;
    for (size_t i = 0; i < loaded.size(); i += 3)
        if (loaded[i + 2] == 0.0f)
        {
            ++invalid;
            ASSERT_EQ(current[i], 0.0f);
            ASSERT_EQ(current[i + 1], 0.0f);
            ASSERT_EQ(current[i + 2], 0.0f);
        }
    EXPECT_GT(invalid, 10000);

    // The lines the user reads come in a fixed order: the target name, then R, then t, then the
    // timing.
    EXPECT_NE(text.find("Registration\tMatching to:\ttarget.bin\n"), std::string::npos);
    const size_t rotation = text.find("\nR = | ");
    const size_t translation = text.find("t = < ");
    const size_t took = text.find("Registration took ");
    EXPECT_TRUE(rotation != std::string::npos && translation > rotation && took > translation) << text;
    EXPECT_EQ(text.find("NOT CONVERGED"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Methods, AlignerRecovers,
                         ::testing::Values(icpCase{"ICP", cloudAligner::ICP},
                                           icpCase{"NonLinearICP", cloudAligner::NonLinearICP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CloudAligner, SACIABringsALargeOffsetIntoICPsRange)
{
    // Seeds the C library's random numbers, so any sampling that draws from them repeats on every
    // run.
    std::srand(7);
    // A 12 degree turn with a shift of about 20 cm.
    const Eigen::Affine3f poseB = fixtures::Pose(12.0f, {0.2f, 1.0f, 0.1f}, {0.2f, -0.02f, 0.03f});
    std::vector<float> target = fixtures::RenderScene(kIdentity);
    std::vector<float> current = fixtures::RenderScene(poseB);

    cloudAligner aligner;
    QuickSettings(aligner);
    aligner.leafSize = 0.05f;
    aligner.searchRadius = 0.3;
    aligner.maxIterations = 300;
    aligner.verbose = false;
    aligner.SetTarget(fixtures::kGridPoints, target.data(), "target.bin");

    const std::vector<float> loaded = current;
    unsigned count = fixtures::kGridPoints;
    consoleCapture console;
    ASSERT_TRUE(aligner.Registration(cloudAligner::SACIA, &count, current.data()));
    const std::string text = console.Text();
    double degrees = 0, metres = 0;
    fixtures::PoseError(RecoveredTransformation(loaded, current), poseB.matrix(), &degrees, &metres);
    EXPECT_LT(degrees, 8.0) << text;
    EXPECT_LT(metres, 0.35) << text;

    // The five step lines, each closed by its own timing, even with verbose cleared.
    const char* steps[] = {"Normal estimation for current cloud:\t", "Normal estimation for target cloud:\t",
                           "FPFH estimation for current cloud:\t", "FPFH estimation for target cloud:\t",
                           "Sample Consensus Initial Alignment:\t"};
    size_t at = 0;
    for (const char* step : steps)
    {
        at = text.find(step, at);
        ASSERT_NE(at, std::string::npos) << step;
        at = text.find("OK (took: ", at);
        ASSERT_NE(at, std::string::npos) << step;
    }
    // Capture starts only after SetTarget, and no RemoveInvalids line comes from this registration
    // either.
    EXPECT_EQ(text.find("RemoveInvalids"), std::string::npos);

    // From there ICP finishes the job (from the raw 12 degree, 20 cm offset it stays ~10 cm off).
    aligner.maxIterations = 60;
    aligner.distanceThreshold = 0.15;
    // ICP continues from the SAC-IA result already in current, while the pose error is still
    // measured against the points as first loaded.
    ASSERT_TRUE(aligner.Registration(cloudAligner::ICP, &count, current.data()));
    fixtures::PoseError(RecoveredTransformation(loaded, current), poseB.matrix(), &degrees, &metres);
    EXPECT_LT(degrees, 1.5);
    EXPECT_LT(metres, 0.04);
}

TEST(CloudAligner, NotConvergedLeavesTheBufferAsItWas)
{
    // The target is the same scene moved 5 m along x, too far for ICP to converge.
    std::vector<float> target = fixtures::Transformed(fixtures::RenderScene(kIdentity, 7),
                                                      fixtures::Pose(0.0f, {0, 1, 0}, {5.0f, 0.0f, 0.0f}));
    std::vector<float> current = fixtures::RenderScene(kIdentity, 7);
    const std::vector<float> loaded = current;

    cloudAligner aligner;
    QuickSettings(aligner);
    aligner.SetTarget(fixtures::kGridPoints, target.data(), "far away");
    // A count of 1000, which must come back unchanged when registration fails.
    unsigned count = 1000;
    consoleCapture console;
    EXPECT_FALSE(aligner.Registration(cloudAligner::ICP, &count, current.data()));
    const std::string text = console.Text();
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(std::memcmp(loaded.data(), current.data(), loaded.size() * sizeof(float)), 0);
    EXPECT_NE(text.find("NOT CONVERGED!\t"), std::string::npos);
    EXPECT_EQ(text.find("R = |"), std::string::npos);
    EXPECT_EQ(text.find("Registration took"), std::string::npos);
}

TEST(CloudAligner, EmptyTargetRegistersNothing)
{
    std::vector<float> nothing(size_t(fixtures::kGridPoints) * 3, 0.0f);
    std::vector<float> current = fixtures::RenderScene(kIdentity, 7);
    const std::vector<float> loaded = current;

    cloudAligner aligner;
    QuickSettings(aligner);
    consoleCapture console;
    // An all-zero grid has no valid point, so the target cloud is empty after SetTarget.
    aligner.SetTarget(fixtures::kGridPoints, nothing.data(), "empty.bin");
    EXPECT_EQ(aligner.targetCloud->size(), 0u);
    EXPECT_EQ(aligner.GetTargetName(), QString("empty.bin"));

    for (int type : {cloudAligner::ICP, cloudAligner::NonLinearICP, cloudAligner::SACIA})
    {
        unsigned count = fixtures::kGridPoints;
        EXPECT_FALSE(aligner.Registration(type, &count, current.data())) << type;
        EXPECT_EQ(std::memcmp(loaded.data(), current.data(), loaded.size() * sizeof(float)), 0) << type;
    }
    const std::string text = console.Text();
    // One RemoveInvalids line and one Downsample line for the target, each with its count.
    EXPECT_EQ(text.find("RemoveInvalids\t\t\t(points: 0\t"), 0u) << text;
    EXPECT_NE(text.find("Downsample\t\t\t(points: 0\t"), std::string::npos);
    EXPECT_EQ(text.find("R = |"), std::string::npos);
}

TEST(CloudAligner, FewerPointsThanTheGridComeBackAsTheWholeGrid)
{
    std::vector<float> target = fixtures::RenderScene(kIdentity, 7);
    std::vector<float> current = target;
    cloudAligner aligner;
    QuickSettings(aligner);
    aligner.verbose = false;
    aligner.SetTarget(fixtures::kGridPoints, target.data(), "t");
    // The caller passes a count below the grid size, yet the whole grid comes back.
    unsigned count = 200000;
    consoleCapture console;
    ASSERT_TRUE(aligner.Registration(cloudAligner::ICP, &count, current.data()));
    EXPECT_EQ(count, unsigned(fixtures::kGridPoints));
    // The points past the caller's count were empty grid points.
    for (size_t i = 3 * 200000; i < current.size(); ++i)
        ASSERT_EQ(current[i], 0.0f);
}
} // namespace
