// The vector lanes of the sphere splat against its one-pixel-at-a-time path: the same depths,
// tags and rectangles for people anywhere on screen and cut by its borders.
#include "scene/camera.h"
#include "scene/scene.h"
#include "scene/splat.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vsensor;

namespace
{

// Depth starts at kNoPerson everywhere, which marks a pixel no sphere has covered.
struct Layer
{
    std::vector<std::uint16_t> z = std::vector<std::uint16_t>(kPixels, kNoPerson);
    std::vector<std::uint32_t> tag = std::vector<std::uint32_t>(kPixels, 0);
    std::vector<PixelRect> rects;
};

// All spheres go into one shared layer, in order. Each gets a second argument of 1 + i % 7, so
// sphere 0 gets 1, sphere 6 gets 7 and sphere 7 gets 1 again. The rectangle returned for each
// sphere is kept in order.
Layer splatAll(const std::vector<Sphere>& spheres, float cameraX, SplatLanes lanes)
{
    Layer layer;
    const PeopleLayer target{layer.z.data(), layer.tag.data()};
    for (std::size_t i = 0; i < spheres.size(); ++i)
        layer.rects.push_back(splatSphere(spheres[i], std::uint8_t(1 + i % 7), cameraX, target, lanes));
    return layer;
}

// Depth must match everywhere. Tags are compared only where a sphere wrote depth, because the two
// paths need not agree on tags under pixels nobody covered.
void expectSameLayers(const Layer& scalar, const Layer& vector)
{
    ASSERT_EQ(scalar.z, vector.z);
    for (std::size_t i = 0; i < std::size_t(kPixels); ++i)
    {
        if (scalar.z[i] != kNoPerson)
        {
            ASSERT_EQ(scalar.tag[i], vector.tag[i]) << "pixel " << i;
        }
    }
    ASSERT_EQ(scalar.rects.size(), vector.rects.size());
    for (std::size_t i = 0; i < scalar.rects.size(); ++i)
    {
        const PixelRect &a = scalar.rects[i], &b = vector.rects[i];
        // All four edges of each sphere's rectangle must match between the two paths.
        EXPECT_TRUE(a.c0 == b.c0 && a.c1 == b.c1 && a.r0 == b.r0 && a.r1 == b.r1) << "sphere " << i;
    }
}

} // namespace

TEST(Splat, VectorLanesGiveTheScalarPixels)
{
    // Without AVX2 there is no vector path to compare against.
    if (!vectorSplatAvailable())
        GTEST_SKIP() << "this processor has no AVX2: only the scalar path runs";
    struct Case
    {
        const char* what;
        ScenarioId scenario;
        std::uint64_t frame;
        float cameraX;
    };
    // The cases cover spheres cut by the right and left borders, the shifted colour viewpoint, and
    // many overlapping people.
    const Case cases[] = {
        {"walking in across the right border", ScenarioId::Loop, 50, 0},
        {"leaving across the left border", ScenarioId::Loop, 525, 0},
        {"holding Psi, colour camera", ScenarioId::Loop, 150, kColourCameraOffset},
        {"eighteen people overlapping", ScenarioId::Crowd, 0, 0},
        {"eighteen people, colour camera", ScenarioId::Crowd, 45, kColourCameraOffset},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<PersonState> people;
        Scene(c.scenario).peopleAt(c.frame, people);
        ASSERT_FALSE(people.empty());
        std::vector<Sphere> spheres;
        for (const PersonState& p : people)
            bodySpheres(p.skeleton, p.scale, spheres);
        expectSameLayers(splatAll(spheres, c.cameraX, SplatLanes::Scalar),
                         splatAll(spheres, c.cameraX, SplatLanes::Widest));
    }
    SCOPED_TRACE("near spheres cut by the four corners, one narrower than the lanes");
    // Spheres of radius 150 at 1 m stick out past the four corners. The radius-9 sphere at 3 m
    // covers only a few pixels, fewer than a lane holds.
    const std::vector<Sphere> corners = {
        {{-540, 400, 1000}, 150, BodyPart::Skin},   {{540, 400, 1000}, 150, BodyPart::Shirt},
        {{-540, -400, 1000}, 150, BodyPart::Shoes}, {{540, -400, 1000}, 150, BodyPart::Trousers},
        {{0, 0, 3000}, 9, BodyPart::Skin},
    };
    expectSameLayers(splatAll(corners, 0, SplatLanes::Scalar), splatAll(corners, 0, SplatLanes::Widest));
}
