// What a client receives: the default pose, a known skeleton, the wrist switch, the rate.
#include "streaming/tcpserver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "streamclient.h"

using namespace std::chrono_literals;

namespace
{
// Skeleton slot of every packet record, without and with the wrist extension.
constexpr int HAND_SLOTS[16] = {0, 1, 2, 3, 11, 12, 14, 5, 6, 8, 20, 21, 23, 16, 17, 19};
constexpr int WRIST_SLOTS[16] = {0, 1, 2, 3, 11, 12, 13, 5, 6, 7, 20, 21, 23, 16, 17, 19};
// The confidence index that belongs to each slot's position (the tracker joint's side).
constexpr int CONFIDENCE_OF_SLOT[24] = {0, 1, 2, 3,  4,  11, 12, 13, 14, 9,  10, 5,
                                        6, 7, 8, 15, 20, 21, 18, 23, 16, 17, 22, 19};

// The scale is the float 0.1f widened to double, about 0.10000000149, so expected values reproduce
// the float factor: 100 cm of torso x becomes 10.000000149011612, as checked below.
const double F01 = double(0.1f);

// Each test gets its own streamer, created before any client connects.
struct streamerTest : ::testing::Test
{
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, read back with ListeningPort; zero there means
        // the streamer is not listening.
        server = std::make_unique<TCPserver>(nullptr, 0);
        port = server->ListeningPort();
        ASSERT_NE(port, 0);
    }

    std::unique_ptr<TCPserver> server;
    uint16_t port = 0;
};

// A tracked skeleton whose every slot has values of its own.
skeletonData DistinctSkeleton()
{
    // Only a skeleton that is not updating and is tracking is expected to reach the packet, so
    // these flags are set before the values.
    skeletonData s = InitialSkeletonData();
    s.updating = false;
    s.localsPending = false;
    s.tracking = true;
    s.userId = 1;
    // Slot i gets position (10i+1, -10i-2, 10i+3) and confidence (i+1)/100, so a value in a packet
    // names its slot: slot 5 gives (51, -52, 53) and 0.06.
    for (int i = 0; i < SKELETON_SLOTS; ++i)
    {
        s.confidence[i] = float(i + 1) / 100.0f;
        s.joints[i].localPosition = vec3{float(10 * i + 1), float(-10 * i - 2), float(10 * i + 3)};
    }
    return s;
}

// Rotation about one axis (0 x, 1 y, 2 z) as a quaternion.
quat AxisRotation(int axis, double angle)
{
    // Half-angle form: sin(angle/2) on the chosen axis and cos(angle/2) as w, in x, y, z, w order.
    double v[3] = {0, 0, 0};
    v[axis] = std::sin(angle / 2);
    return quat{float(v[0]), float(v[1]), float(v[2]), float(std::cos(angle / 2))};
}

quat Multiply(const quat& a, const quat& b)
{
    // Hamilton product a*b in x, y, z, w order, so Multiply(a, b) applies b first, then a.
    return quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
} // namespace

TEST_F(streamerTest, FreshStreamerSendsTheDefaultPose)
{
    // The expected default pose per record, as x, y, z; rotations are zero and confidence 1. Two
    // packets are read to show the pose repeats.
    const double pose[16][3] = {{0, 90, 0},    {0, 105, 0},   {0, 125, 0},   {0, 150, 0},
                                {-15, 125, 0}, {-55, 125, 0}, {-85, 125, 0}, {15, 125, 0},
                                {55, 125, 0},  {85, 125, 0},  {-10, 85, 0},  {-10, 40, 0},
                                {-10, 0, 0},   {10, 85, 0},   {10, 40, 0},   {10, 0, 0}};
    streamClient client;
    ASSERT_TRUE(client.Connect(port));
    for (int n = 0; n < 2; ++n)
    {
        decodedPacket p;
        ASSERT_TRUE(client.ReadPacket(p));
        for (uint8_t b : p.header)
            EXPECT_EQ(b, 0);
        for (int k = 0; k < 16; ++k)
        {
            SCOPED_TRACE(k);
            EXPECT_EQ(p.values[k][0], pose[k][0]);
            EXPECT_EQ(p.values[k][1], pose[k][1]);
            EXPECT_EQ(p.values[k][2], pose[k][2]);
            EXPECT_EQ(p.values[k][3], 0.0);
            EXPECT_EQ(p.values[k][4], 0.0);
            EXPECT_EQ(p.values[k][5], 0.0);
            EXPECT_EQ(p.values[k][6], 1.0);
        }
    }
}

TEST_F(streamerTest, KnownSkeletonIsSentInCentimetresAndDegrees)
{
    skeletonData s = DistinctSkeleton();
    // Torso (100, -250, 33) comes out in record 1 as 100*0.1f, -250*0.1f and 33*0.1f, each rounded
    // through float.
    s.joints[SLOT_TORSO].localPosition = vec3{100, -250, 33};
    s.joints[SLOT_WAIST].localPosition = vec3{12, 50, -7};
    s.hipHeight = 850;
    // Rz(0.2) * Ry(0.3) * Rx(0.1) on the head.
    s.rotations[SLOT_HEAD].localRotation =
        Multiply(AxisRotation(2, 0.2), Multiply(AxisRotation(1, 0.3), AxisRotation(0, 0.1)));
    s.rotations[SLOT_NECK].localRotation = AxisRotation(2, 0.5);
    // Handed over while the streamer waits for a client, so the first packet carries it.
    server->SetSkeleton(s);

    streamClient client;
    ASSERT_TRUE(client.Connect(port));
    decodedPacket p;
    ASSERT_TRUE(client.ReadPacket(p));

    // 33 scaled as float gives 3.300000049173832, not 3.3.
    EXPECT_EQ(p.values[1][0], 10.000000149011612);
    EXPECT_EQ(p.values[1][1], -25.00000037252903);
    EXPECT_EQ(p.values[1][2], 3.300000049173832);
    // The hip height is added to the waist's y before scaling.
    EXPECT_EQ(p.values[0][0], 12.0 * F01);
    EXPECT_EQ(p.values[0][1], 900.0 * F01);
    EXPECT_EQ(p.values[0][2], -7.0 * F01);

    // Values 3 to 5 are angles about x, y and z in degrees (57.29578 per radian), so the head's
    // Rz*Ry*Rx splits back into 0.1, 0.3 and 0.2 radians; float quaternions need the tolerance.
    EXPECT_NEAR(p.values[3][3], 0.1 * 57.29578, 1e-3);
    EXPECT_NEAR(p.values[3][4], 0.3 * 57.29578, 1e-3);
    EXPECT_NEAR(p.values[3][5], 0.2 * 57.29578, 1e-3);
    EXPECT_NEAR(p.values[2][3], 0.0, 1e-4);
    EXPECT_NEAR(p.values[2][4], 0.0, 1e-4);
    EXPECT_NEAR(p.values[2][5], 0.5 * 57.29578, 1e-3);

    // Records 0 and 1 are checked above; records 2 and 3 carry the rotations set above, so only
    // their confidence is checked here.
    for (int k = 2; k < 16; ++k)
    {
        SCOPED_TRACE(k);
        const int slot = HAND_SLOTS[k];
        if (k != 2 && k != 3)
        {
            EXPECT_EQ(p.values[k][0], double(float(10 * slot + 1)) * F01);
            EXPECT_EQ(p.values[k][1], double(float(-10 * slot - 2)) * F01);
            EXPECT_EQ(p.values[k][2], double(float(10 * slot + 3)) * F01);
            EXPECT_EQ(p.values[k][3], 0.0);
            EXPECT_EQ(p.values[k][4], 0.0);
            EXPECT_EQ(p.values[k][5], 0.0);
        }
        // Record 4 is slot 11, whose confidence index is 5, so it expects (5+1)/100 = 0.06.
        EXPECT_EQ(p.values[k][6], double(float(CONFIDENCE_OF_SLOT[slot] + 1) / 100.0f));
    }
}

TEST_F(streamerTest, WristSwitchMovesRecordsSixAndNineToTheWrists)
{
    const skeletonData s = DistinctSkeleton();
    server->SetSkeleton(s);
    streamClient client;
    ASSERT_TRUE(client.Connect(port));

    // Hand-offs keep coming from another thread while the packets are filled.
    std::atomic<bool> done{false};
    std::thread capture(
        [&]
        {
            // Two default users and the same skeleton every 2 ms keep hand-offs racing with packet
            // filling.
            QVector<userInfo> users(2);
            while (!done)
            {
                server->SetUsers(users);
                server->SetSkeleton(s);
                std::this_thread::sleep_for(2ms);
            }
        });

    decodedPacket p;
    ASSERT_TRUE(client.ReadPacket(p));
    EXPECT_EQ(p.values[6][0], double(float(10 * SLOT_HAND_R + 1)) * F01);
    EXPECT_EQ(p.values[9][0], double(float(10 * SLOT_HAND_L + 1)) * F01);

    // The switch is set from the test thread and shows up at some later packet, so up to 100
    // packets are read for it.
    server->doWrists = true;
    bool switched = false;
    for (int n = 0; n < 100 && !switched; ++n)
    {
        ASSERT_TRUE(client.ReadPacket(p));
        // Before the switch record 6 holds slot 14 (x 141); after it, slot 13 (x 131).
        switched = p.values[6][0] != double(float(10 * SLOT_HAND_R + 1)) * F01;
    }
    done = true;
    capture.join();
    ASSERT_TRUE(switched);
    // After the switch every record must follow WRIST_SLOTS, checked through y and confidence.
    for (int k = 0; k < 16; ++k)
    {
        SCOPED_TRACE(k);
        const int slot = WRIST_SLOTS[k];
        EXPECT_EQ(p.values[k][1], double(float(-10 * slot - 2)) * F01);
        EXPECT_EQ(p.values[k][6], double(float(CONFIDENCE_OF_SLOT[slot] + 1) / 100.0f));
    }
}

// The tracker sees its left shoulder (stored in slot 11, shoulder_r) at confidence 1 and its
// right shoulder (slot 5) at 0: each record carries the confidence of its own reading.
TEST_F(streamerTest, ShoulderConfidencesFollowTheTrackerReadings)
{
    skeletonData s = DistinctSkeleton();
    // Confidence index 5 is 1 and index 11 is 0; record 4 holds slot 11, whose position reads
    // confidence index 5, so it expects 1.0, and record 7 expects 0.
    s.confidence[5] = 1.0f;
    s.confidence[11] = 0.0f;
    server->SetSkeleton(s);
    streamClient client;
    ASSERT_TRUE(client.Connect(port));
    decodedPacket p;
    ASSERT_TRUE(client.ReadPacket(p));
    EXPECT_EQ(p.values[4][0], double(float(10 * SLOT_SHOULDER_R + 1)) * F01);
    EXPECT_EQ(p.values[4][6], 1.0);
    EXPECT_EQ(p.values[7][0], double(float(10 * SLOT_SHOULDER_L + 1)) * F01);
    EXPECT_EQ(p.values[7][6], 0.0);
}

TEST_F(streamerTest, SkeletonInUpdateLeavesThePacketAsItWas)
{
    skeletonData s = DistinctSkeleton();
    server->SetSkeleton(s);
    streamClient client;
    ASSERT_TRUE(client.Connect(port));
    decodedPacket first;
    ASSERT_TRUE(client.ReadPacket(first));

    // An updating skeleton is not taken: five more packets stay byte for byte equal to the first,
    // though the torso moved.
    s.updating = true;
    s.joints[SLOT_TORSO].localPosition = vec3{-1, -1, -1};
    for (int n = 0; n < 5; ++n)
    {
        server->SetSkeleton(s);
        decodedPacket p;
        ASSERT_TRUE(client.ReadPacket(p));
        EXPECT_EQ(memcmp(&p, &first, sizeof p), 0);
    }
}

TEST_F(streamerTest, SendsAboutThirtyRepeatedPacketsPerSecond)
{
    streamClient client;
    ASSERT_TRUE(client.Connect(port));
    decodedPacket first;
    ASSERT_TRUE(client.ReadPacket(first));
    int count = 0;
    // With no new skeleton, every packet for two seconds repeats the first one.
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end)
    {
        decodedPacket p;
        ASSERT_TRUE(client.ReadPacket(p));
        EXPECT_EQ(memcmp(&p, &first, sizeof p), 0);
        ++count;
    }
    // 33 ms pauses give at most 61 packets in two seconds; a loaded machine gives fewer.
    EXPECT_GE(count, 5);
    // The lower bound of five only shows that sending goes on.
    EXPECT_LE(count, 62);
}

TEST(StreamerConsole, LogsStartConnectionAndClose)
{
    // Stdout is captured before the server starts, so the start line is in the log.
    testing::internal::CaptureStdout();
    auto server = std::make_unique<TCPserver>(nullptr, 0);
    const uint16_t port = server->ListeningPort();
    {
        streamClient client;
        ASSERT_TRUE(client.Connect(port));
        decodedPacket p;
        ASSERT_TRUE(client.ReadPacket(p));
        // The streamer is still sending to this client when it is stopped.
        server->Stop();
    }
    // Stopping while a client is served leaves no streamed user.
    EXPECT_EQ(server->streamedUser, -1);
    server.reset();
    const std::string log = testing::internal::GetCapturedStdout();
    // The connection time is printed in seconds with six decimals; the regex matches the whole
    // log, so no other line may appear.
    EXPECT_THAT(log, testing::MatchesRegex("TCPServer\t\t\tstarted on port " + std::to_string(port) +
                                           "\nConnection established\n"
                                           "Connection closed, connection time = [0-9]+\\.[0-9]{6} s\n"));
}
