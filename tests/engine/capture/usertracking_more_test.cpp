// More user events over the virtual sensor: a calibration requested without a pose, every new
// user calibrating anew with reuse switched off, and of two tracked users only the first on
// the skeleton stream and in the BVH take.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../streaming/streamclient.h"
#include "capture/usertrackingswitches.h"
#include "capturefolder.h"
#include "usertrackingexpect.h"
#include "usertrackingfixture.h"
#include "net/tcpsocket.h"
#include "streaming/tcpserver.h"

namespace
{

// True when a listener could take the stream's port now.
bool StreamPortFree()
{
    const int s = net::ListenTcp(SKELETON_STREAM_PORT, 1);
    net::Close(s);
    return s != net::NO_SOCKET;
}

using MoreUserTracking = userTrackingTest;

TEST_F(MoreUserTracking, WithoutAPoseANewUserIsAskedForCalibrationWithItsCue)
{
    setenv("DC_VSENSOR_POSE", "off", 1);
    stdoutCapture out;
    Start("course");
    ASSERT_TRUE(WaitTracked());
    // A slow run may already be past the person's exit: the first three cues tell.
    std::vector<std::string> cues = session->hooks.Cues();
    cues.resize(std::min<std::size_t>(cues.size(), 3));
    EXPECT_EQ(cues, (std::vector<std::string>{kRequestCue, kCalibrationStartCue, kSucceededCue}));
    session.reset();
    const std::string text = out.Text();
    EXPECT_TRUE(InOrder(text, {"New User 1\n", "RequestCalibration\n", "Calibration started for user 1\n",
                               "Calibration complete, start tracking user 1\n",
                               "Storing calibration data in memory\n"}));
    for (const char* line : {"StartPoseDetection", "Pose Psi detected"})
        EXPECT_EQ(text.find(line), std::string::npos) << line;
}

TEST_F(MoreUserTracking, WithReuseOffAReturningUserCalibratesAnew)
{
    reuseCalibData = false;
    stdoutCapture out;
    Start("loop");
    ASSERT_TRUE(WaitTracked());
    ASSERT_TRUE(WaitCue(kLostCue, 1));
    ASSERT_TRUE(WaitCue(kSucceededCue, 2)) << "the returning person calibrates again";
    EXPECT_TRUE(WaitTracked());
    EXPECT_FALSE(OpenNI().haveCalibration.load()) << "nothing stored without reuse";
    // One pose detection per visit (a slow run may see the loop come round again).
    const std::vector<std::string> cues = session->hooks.Cues();
    EXPECT_GE(CountOf(cues, kStartPoseCue), 2);
    EXPECT_EQ(CountOf(cues, kPoseCue), CountOf(cues, kStartPoseCue));
    session.reset();
    const std::string text = out.Text();
    const std::size_t lost = text.find("Lost user 1\n");
    ASSERT_NE(lost, std::string::npos);
    EXPECT_TRUE(
        InOrder(text.substr(lost),
                {"New User 1\n", "StartPoseDetection\n", "Pose Psi detected for user 1\n",
                 "Calibration started for user 1\n", "Calibration complete, start tracking user 1\n"}));
    for (const char* line : {"Reusing calibration data", "Storing calibration data"})
        EXPECT_EQ(text.find(line), std::string::npos) << line;
}

TEST_F(MoreUserTracking, OfTwoTrackedUsersOnlyTheFirstIsStreamedAndRecorded)
{
    // The stream's port is the program's own; parallel tests' programs take it in turn, so the
    // session starts when the port is seen free. At eight scene frames a frame both people then
    // stay tracked for some forty-five frames.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            if (!StreamPortFree())
                return false;
            Start("two", true, "8");
            return OpenNI().tcpServer->ListeningPort() == SKELETON_STREAM_PORT;
        },
        280000));
    OpenNI().SetCaptureFolder(folder.path());
    const auto bothTracked = [&]
    {
        const QVector<userInfo> users = OpenNI().GetUsers();
        return users.size() == 2 && users[0].tracking && users[1].tracking;
    };
    // Held at the first frame with both tracked while the stream is read.
    sceneHold hold(OpenNI());
    ASSERT_TRUE(hold.WaitHeld(bothTracked));
    const QVector<userInfo> users = OpenNI().GetUsers();
    ASSERT_EQ(users.size(), 2);
    // The two stand 70 cm apart in depth: the first nearer.
    const double firstZ = users[0].centerOfMass[2], secondZ = users[1].centerOfMass[2];
    ASSERT_GT(std::fabs(firstZ - secondZ), 500.0);
    // The engine's z points out of the screen: a depth of d mm is a z of -d / 10 cm.
    const auto isFirst = [&](double zCm)
    {
        const double depth = -zCm * 10;
        return std::fabs(depth - firstZ) < 250.0 && std::fabs(depth - secondZ) > 400.0;
    };

    streamClient client;
    ASSERT_TRUE(client.Connect(SKELETON_STREAM_PORT));
    int streamed = 0;
    for (int k = 0; k < 10 && bothTracked(); ++k)
    {
        decodedPacket packet;
        ASSERT_TRUE(client.ReadPacket(packet));
        EXPECT_TRUE(isFirst(packet.values[0][2])) << "waist at z " << packet.values[0][2] << " cm";
        ++streamed;
    }
    EXPECT_GE(streamed, 3);
    client.Close();
    hold.Release();

    OpenNI().StartBVHCapture();
    ASSERT_TRUE(session->WaitFrames(10));
    const bool stillTwo = bothTracked();
    OpenNI().StopBVHCapture();
    QFile take(folder.filePath("capture_0000.bvh"));
    ASSERT_TRUE(take.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(take.readAll()).split('\n', Qt::SkipEmptyParts);
    const int motion = lines.indexOf(QRegularExpression("^Frame Time:\t.*")) + 1;
    ASSERT_GT(motion, 0);
    ASSERT_GT(lines.size(), motion);
    for (int i = motion; i < lines.size(); ++i)
    {
        const QStringList values = lines[i].split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        ASSERT_GE(values.size(), 3);
        EXPECT_TRUE(isFirst(values[2].toDouble())) << "root at z " << values[2].toStdString() << " cm";
    }
    EXPECT_TRUE(stillTwo) << "the second person left during the take";
}
} // namespace
