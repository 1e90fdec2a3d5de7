// Recording and playback: OpenNI's recorder keeps "ZPD" and "ZPPS"; while a recording
// plays the module offers no live nodes and tracks users on the recorded depth.
#include "openni_fixture.h"

#include <XnCodecIDs.h>

#include <cstdio>
#include <string>

using VirtualRecording = OpenNITest;

TEST_F(VirtualRecording, ConstantsSurviveAndUsersFollowTheRecordedDepth)
{
    const std::string file = testing::TempDir() + "vsensor_recording.oni";
    std::remove(file.c_str());
    {
        Open("course");
        XnNodeHandle depth = Create([](XnContext* c, XnNodeHandle* n, XnNodeQuery* q, XnEnumerationErrors* e) {
            return xnCreateDepthGenerator(c, n, q, e);
        });
        ASSERT_TRUE(Ok(xnStartGenerating(depth)));
        // Record from the person standing in the room on.
        UpdateUntil(depth, 100);
        XnNodeHandle recorder = nullptr;
        ASSERT_TRUE(Ok(xnCreateRecorder(context, "oni", &recorder)));
        nodes.push_back(recorder);
        ASSERT_TRUE(Ok(xnSetRecorderDestination(recorder, XN_RECORD_MEDIUM_FILE, file.c_str())));
        ASSERT_TRUE(Ok(xnAddNodeToRecording(recorder, depth, XN_CODEC_16Z_EMB_TABLES)));
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(Ok(xnWaitOneUpdateAll(context, depth)));
        TearDown();
    }

    Open("course");
    XnNodeHandle player = nullptr;
    ASSERT_TRUE(Ok(xnContextOpenFileRecordingEx(context, file.c_str(), &player)));
    nodes.push_back(player);
    xnSetPlayerRepeat(player, FALSE);
    XnNodeHandle depth = nullptr;
    ASSERT_TRUE(Ok(xnFindExistingRefNodeByType(context, XN_NODE_TYPE_DEPTH, &depth)));
    nodes.push_back(depth);
    XnUInt64 zpd = 0;
    XnDouble zpps = 0;
    EXPECT_TRUE(Ok(xnGetIntProperty(depth, "ZPD", &zpd)));
    EXPECT_TRUE(Ok(xnGetRealProperty(depth, "ZPPS", &zpps)));
    EXPECT_EQ(zpd, 120u);
    EXPECT_DOUBLE_EQ(zpps, 0.1042);

    XnNodeHandle image = nullptr;
    EXPECT_FALSE(Ok(xnCreateImageGenerator(context, &image, nullptr, nullptr))) << "no live nodes in playback";
    XnNodeHandle user = Create([](XnContext* c, XnNodeHandle* n, XnNodeQuery* q, XnEnumerationErrors* e) {
        return xnCreateUserGenerator(c, n, q, e);
    });
    ASSERT_NE(user, nullptr);
    ASSERT_TRUE(Ok(xnStartGenerating(user)));
    for (int i = 0; i < 20 && !xnIsPlayerAtEOF(player); ++i)
        ASSERT_TRUE(Ok(xnWaitOneUpdateAll(context, depth)));
    EXPECT_EQ(xnGetNumberOfUsers(user), 1) << "the recorded person";
    EXPECT_EQ(xnGetFrameID(user), xnGetFrameID(depth));
    std::remove(file.c_str());
}
