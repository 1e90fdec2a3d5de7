// Image, IR and depth through OpenNI's C API: 30 fps frames, the depth constants, the
// viewpoint switch, Mirror, and the gate that hides the nodes.
#include "openni_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Copies the map so later updates cannot change what is compared; it assumes a 640 by 480 depth
// map, the mode these tests use.
std::vector<XnDepthPixel> depthCopy(XnNodeHandle depth)
{
    const XnDepthPixel* d = xnGetDepthMap(depth);
    return {d, d + 640 * 480};
}
} // namespace

using VirtualMaps = OpenNITest;

TEST_F(VirtualMaps, FramesAt30FpsWithTheirFormats)
{
    Open("loop");
    XnNodeHandle image = Create(createImage), ir = Create(createIr), depth = Create(createDepth);
    ASSERT_TRUE(image && ir && depth);
    const XnMapOutputMode vga{640, 480, 30};
    for (XnNodeHandle n : {image, ir, depth})
    {
        EXPECT_TRUE(Ok(xnSetMapOutputMode(n, &vga)));
        EXPECT_TRUE(Ok(xnStartGenerating(n)));
    }
    const XnMapOutputMode qvga{320, 240, 30};
    // Once generating at VGA, the depth node is expected to refuse 320x240 at 30 fps.
    EXPECT_FALSE(Ok(xnSetMapOutputMode(depth, &qvga)));
    EXPECT_EQ(xnGetPixelFormat(image), XN_PIXEL_FORMAT_RGB24);

    XnUInt64 lastStamp = 0;
    XnUInt32 lastId = 0;
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(Ok(xnWaitAndUpdateAll(context)));
        const XnUInt32 id = xnGetFrameID(depth);
        const XnUInt64 stamp = xnGetTimestamp(depth);
        EXPECT_GT(id, lastId);
        // The first timestamp may be 0, which is not greater than the initial lastStamp, so strict
        // growth is checked only from the second frame on.
        if (i > 0)
        {
            EXPECT_GT(stamp, lastStamp);
        }
        // Worked numbers: frame 1 is at 0 µs, frame 2 at 1000000/30 = 33333 µs with integer
        // division, frame 31 at exactly 1000000 µs.
        EXPECT_EQ(stamp, XnUInt64(id - 1) * 1000000 / 30) << "30 fps in microseconds";
        lastId = id;
        lastStamp = stamp;
    }
    XnDepthMetaData* md = xnAllocateDepthMetaData();
    xnGetDepthMetaData(depth, md);
    EXPECT_EQ(md->pMap->Res.X, 640u);
    EXPECT_EQ(md->pMap->Res.Y, 480u);
    EXPECT_EQ(md->pMap->nFPS, 30u);
    // Two bytes per depth pixel: 640 × 480 × 2 = 614400.
    EXPECT_EQ(md->pMap->pOutput->nDataSize, 640u * 480u * 2u);
    xnFreeDepthMetaData(md);
    EXPECT_EQ(xnGetDeviceMaxDepth(depth), 10000);

    const XnIRPixel* irMap = xnGetIRMap(ir);
    ASSERT_NE(irMap, nullptr);
    // A value above 255 shows the IR map uses more than 8 bits per pixel.
    EXPECT_GT(*std::max_element(irMap, irMap + 640 * 480), 255);
    const XnUInt8* rgb = xnGetImageMap(image);
    ASSERT_NE(rgb, nullptr);
    // The colour image must not be all black: fewer than all 921600 bytes may be zero.
    EXPECT_NE(std::count(rgb, rgb + 640 * 480 * 3, 0), 640 * 480 * 3);
}

// Paced by delivery (the tests' setting), a client that reads slowly still gets every frame in
// turn, or every n-th at n times the sensor's speed; in real time (a live sensor's pace) it skips
// as many as went by on the clock, also when the clock's thread gets no time to tick. Frame ids
// and timestamps stay those of 30 fps either way.
TEST_F(VirtualMaps, ASlowClientGetsEveryFrameWhenDeliveredAndSkipsFramesInRealTime)
{
    struct paceCase
    {
        const char* pace;
        const char* speed;
        XnUInt32 step; // from one frame to the next; 0: more than one, however many went by
    };
    for (const paceCase& c :
         {paceCase{"delivered", "1", 1}, paceCase{"delivered", "10", 10}, paceCase{"realtime", "1", 0}})
    {
        SCOPED_TRACE(std::string(c.pace) + " at speed " + c.speed);
        // Both variables are set before Open creates the context, and SetEnv restores them when
        // TearDown runs for this case.
        SetEnv("DC_VSENSOR_CLOCK", c.pace);
        SetEnv("DC_VSENSOR_CLOCK_SPEED", c.speed);
        Open("loop");
        XnNodeHandle depth = Create(createDepth);
        ASSERT_TRUE(Ok(xnStartGenerating(depth)));
        std::vector<XnUInt32> ids;
        for (int i = 0; i < 6; ++i)
        {
            // Three of the sensor's frame times.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The sleep lets frames go by on the clock before the client asks for the next one.
            ASSERT_TRUE(Ok(xnWaitAnyUpdateAll(context)));
            ids.push_back(xnGetFrameID(depth));
            EXPECT_EQ(xnGetTimestamp(depth), XnUInt64(ids.back() - 1) * 1000000 / 30);
        }
        if (c.step)
        {
            // Paced by delivery, the clock held frame 1 until the client took it, so the first id
            // read is 1 despite the 100 ms sleep.
            EXPECT_EQ(ids[0], 1u) << "the first frame waited for its client";
        }
        // Worked example: at speed 10 the ids go 1, 11, 21; in real time roughly three frames pass
        // in 100 ms, so each step must exceed 1.
        for (std::size_t i = 1; i < ids.size(); ++i)
        {
            if (c.step)
                EXPECT_EQ(ids[i], ids[i - 1] + c.step) << i;
            else
                EXPECT_GT(ids[i], ids[i - 1] + 1) << i;
        }
        // Each case needs a fresh context with its own clock setting; the fixture's final TearDown
        // then finds nothing left to release.
        TearDown();
    }
}

TEST_F(VirtualMaps, DepthConstantsAndFieldOfView)
{
    Open("empty");
    XnNodeHandle depth = Create(createDepth), image = Create(createImage);
    XnUInt64 zpd = 0;
    XnDouble zpps = 0;
    EXPECT_TRUE(Ok(xnGetIntProperty(depth, "ZPD", &zpd)));
    EXPECT_TRUE(Ok(xnGetRealProperty(depth, "ZPPS", &zpps)));
    // These constants feed the projection check below: ZPD is a distance and ZPPS a pixel size at
    // that distance.
    EXPECT_EQ(zpd, 120u);
    EXPECT_DOUBLE_EQ(zpps, 0.1042);
    // Only the depth node carries the constants.
    EXPECT_FALSE(Ok(xnGetIntProperty(image, "ZPD", &zpd)));

    // OpenNI's projection with our field of view lands where the depth constants say.
    xnStartGenerating(depth);
    UpdateUntil(depth, 2);
    const XnPoint3D world{1000, -500, 2500};
    XnPoint3D projective;
    ASSERT_TRUE(Ok(xnConvertRealWorldToProjective(depth, 1, &world, &projective)));
    // Worked numbers: pixelSize = 0.2084, so X = 320 + 1000·120/(0.2084·2500) ≈ 550.3 and Y = 240
    // + 500·120/521 ≈ 355.2; a negative world Y lands below the centre row.
    const double pixelSize = 2 * zpps;
    EXPECT_NEAR(projective.X, 320 + 1000 * double(zpd) / (pixelSize * 2500), 0.5);
    EXPECT_NEAR(projective.Y, 240 + 500 * double(zpd) / (pixelSize * 2500), 0.5);
}

TEST_F(VirtualMaps, DepthCanTakeTheImageViewpointIrCannot)
{
    Open("empty");
    XnNodeHandle image = Create(createImage), ir = Create(createIr), depth = Create(createDepth);
    EXPECT_TRUE(xnIsCapabilitySupported(depth, XN_CAPABILITY_ALTERNATIVE_VIEW_POINT));
    EXPECT_FALSE(xnIsCapabilitySupported(ir, XN_CAPABILITY_ALTERNATIVE_VIEW_POINT));
    // Depth can take the image camera's viewpoint but not the IR one's, and setting it to IR must
    // fail.
    EXPECT_TRUE(xnIsViewPointSupported(depth, image));
    EXPECT_FALSE(xnIsViewPointSupported(depth, ir));
    EXPECT_FALSE(Ok(xnSetViewPoint(depth, ir)));

    xnStartGenerating(depth);
    UpdateUntil(depth, 2);
    const auto own = depthCopy(depth);
    ASSERT_TRUE(Ok(xnSetViewPoint(depth, image)));
    EXPECT_TRUE(xnIsViewPointAs(depth, image));
    // Waits for a frame made after the switch, so the copy reflects the new viewpoint.
    UpdateUntil(depth, xnGetFrameID(depth) + 1);
    const auto registered = depthCopy(depth);
    EXPECT_NE(own, registered) << "the colour camera sees the room from 25 mm aside";
    ASSERT_TRUE(Ok(xnResetViewPoint(depth)));
    EXPECT_FALSE(xnIsViewPointAs(depth, image));
    UpdateUntil(depth, xnGetFrameID(depth) + 1);
    // After the reset, a new frame must match the first copy exactly, since nothing moves in the
    // empty room.
    EXPECT_EQ(depthCopy(depth), own) << "the empty room does not change";
}

TEST_F(VirtualMaps, MirrorFlipsEveryRow)
{
    Open("empty");
    XnNodeHandle depth = Create(createDepth);
    ASSERT_TRUE(xnIsCapabilitySupported(depth, XN_CAPABILITY_MIRROR));
    xnStartGenerating(depth);
    UpdateUntil(depth, 2);
    const auto plain = depthCopy(depth);
    ASSERT_TRUE(Ok(xnSetMirror(depth, TRUE)));
    EXPECT_TRUE(xnIsMirrored(depth));
    UpdateUntil(depth, xnGetFrameID(depth) + 1);
    const auto mirrored = depthCopy(depth);
    // Samples every 37th row and 13th column; in a 640-wide row, column c mirrors to column 639 -
    // c.
    for (int r = 0; r < 480; r += 37)
        for (int c = 0; c < 640; c += 13)
            ASSERT_EQ(mirrored[std::size_t(r * 640 + c)], plain[std::size_t(r * 640 + 639 - c)])
                << r << "," << c;
}

TEST_F(VirtualMaps, GateOffHidesEveryNode)
{
    // The gate is set before Open, so the module already sees it when the context starts.
    SetEnv("DC_VSENSOR", "off");
    Open("loop");
    XnNodeHandle node = nullptr;
    const XnStatus status = xnCreateDepthGenerator(context, &node, nullptr, nullptr);
    EXPECT_EQ(std::string(xnGetStatusString(status)), "Can't create any node of the requested type!");
    // The user generator is hidden too, not only the map nodes.
    EXPECT_FALSE(Ok(xnCreateUserGenerator(context, &node, nullptr, nullptr)));
}
