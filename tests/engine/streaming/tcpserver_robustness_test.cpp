// Clients that misbehave, a busy port and stopping: the streamer survives, never stalls the
// capture thread's hand-offs and always stops. Every wait is bounded.
#include "streaming/tcpserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <thread>

#include "net/tcpsocket.h"
#include "streamclient.h"

using namespace std::chrono_literals;

namespace
{
// A whole packet of the default pose: proof that the stream is alive and aligned.
void ExpectDefaultPosePacket(streamClient& client)
{
    decodedPacket p;
    ASSERT_TRUE(client.ReadPacket(p));
    for (uint8_t b : p.header)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(p.values[0][1], 90.0);
    EXPECT_EQ(p.values[15][0], 10.0);
    EXPECT_EQ(p.values[15][6], 1.0);
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The console between construction and Text(); shown again when the test has failed.
class consoleLines
{
  public:
    consoleLines() { testing::internal::CaptureStdout(); }
    ~consoleLines() { Text(); }
    std::string Text()
    {
        if (taken)
            return {};
        taken = true;
        std::string text = testing::internal::GetCapturedStdout();
        if (testing::Test::HasFailure())
            fputs(text.c_str(), stdout);
        return text;
    }

  private:
    bool taken = false;
};

// Stops the server on another thread; false when that does not finish in time.
bool StopsInTime(std::unique_ptr<TCPserver>& server)
{
    auto stopping = std::async(std::launch::async, [&] { server.reset(); });
    return stopping.wait_for(20s) == std::future_status::ready;
}
} // namespace

TEST(StreamerRobustness, SurvivesAThousandConnectAndDisconnectCycles)
{
    auto server = std::make_unique<TCPserver>(nullptr, 0);
    const uint16_t port = server->ListeningPort();
    ASSERT_NE(port, 0);
    for (int i = 0; i < 1000; ++i)
    {
        streamClient client;
        ASSERT_TRUE(client.Connect(port)) << "cycle " << i;
        // Waiting for the first bytes keeps the client from outrunning the backlog of five.
        ASSERT_TRUE(client.WaitReadable(10000)) << "cycle " << i;
        if (i % 100 == 0)
        {
            // Leave in the middle of a packet.
            char part[300];
            ASSERT_TRUE(client.ReadExact(part, sizeof part));
            client.Close();
        }
        else
        {
            client.Abort();
        }
    }
    // A few that leave before they were even accepted.
    for (int i = 0; i < 4; ++i)
    {
        streamClient client;
        ASSERT_TRUE(client.Connect(port));
        client.Abort();
    }
    streamClient last;
    ASSERT_TRUE(last.Connect(port));
    ExpectDefaultPosePacket(last);
    last.Close();
    EXPECT_TRUE(StopsInTime(server));
}

TEST(StreamerRobustness, ClientsLeavingMidPacketDoNotShiftTheNextStream)
{
    auto server = std::make_unique<TCPserver>(nullptr, 0);
    const uint16_t port = server->ListeningPort();
    for (size_t cut : {1u, 15u, 16u, 500u, 911u, 912u + 400u})
    {
        SCOPED_TRACE(cut);
        {
            streamClient client;
            ASSERT_TRUE(client.Connect(port));
            std::vector<char> part(cut);
            ASSERT_TRUE(client.ReadExact(part.data(), part.size()));
        }
        streamClient next;
        ASSERT_TRUE(next.Connect(port));
        ExpectDefaultPosePacket(next);
        ExpectDefaultPosePacket(next);
    }
    EXPECT_TRUE(StopsInTime(server));
}

// A client that stops reading holds the streamer only until its send times out: it is closed
// and the next client is served.
TEST(StreamerRobustness, ClientThatNeverReadsStallsOnlyTheStreamer)
{
    auto server = std::make_unique<TCPserver>(nullptr, 0);
    consoleLines console;
    streamClient client;
    ASSERT_TRUE(client.Connect(server->ListeningPort(), 4096));

    // Wait until the socket buffers are full: nothing more arrives for half a second.
    int pending = -1;
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limit)
    {
        std::this_thread::sleep_for(500ms);
        const int now = client.Pending();
        if (now > 0 && now == pending)
            break;
        pending = now;
    }

    // The capture thread's hand-offs go on at full speed meanwhile.
    skeletonData s = InitialSkeletonData();
    s.updating = false;
    QVector<userInfo> users(3);
    auto handOffs = std::async(std::launch::async,
                               [&]
                               {
                                   for (int i = 0; i < 2000; ++i)
                                   {
                                       server->SetUsers(users);
                                       server->SetSkeleton(s);
                                   }
                               });
    ASSERT_EQ(handOffs.wait_for(20s), std::future_status::ready);

    streamClient next;
    ASSERT_TRUE(next.Connect(server->ListeningPort()));
    decodedPacket p;
    EXPECT_TRUE(next.ReadPacket(p, 30000)) << "the stuck client still holds the streamer";
    EXPECT_TRUE(next.ReadPacket(p, 10000));

    // Stopping ends the running connection too.
    EXPECT_TRUE(StopsInTime(server));
    const std::string out = console.Text();
    const size_t first = out.find("Connection closed, connection time = ");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("Connection closed, connection time = ", first + 1), std::string::npos) << out;
}

TEST(StreamerRobustness, ClientInTheBacklogIsServedAfterTheFirstLeaves)
{
    auto server = std::make_unique<TCPserver>(nullptr, 0);
    const uint16_t port = server->ListeningPort();
    auto first = std::make_unique<streamClient>();
    ASSERT_TRUE(first->Connect(port));
    ExpectDefaultPosePacket(*first);

    streamClient second;
    ASSERT_TRUE(second.Connect(port));
    // One client at a time: the second hears nothing while the first stays.
    EXPECT_FALSE(second.WaitReadable(300));
    ExpectDefaultPosePacket(*first);

    first.reset();
    ExpectDefaultPosePacket(second);
    EXPECT_TRUE(StopsInTime(server));
}

// A port another program holds: the start line says why, the streamer keeps trying without
// spinning, and once the port is free it listens, says so and serves a client as usual.
TEST(StreamerRobustness, TakenPortSaysWhyAndIsListenedOnOnceFree)
{
    int taken = net::ListenTcp(0, 5);
    ASSERT_NE(taken, net::NO_SOCKET);
    const uint16_t port = net::LocalPort(taken);

    consoleLines console;
    auto server = std::make_unique<TCPserver>(nullptr, port);
    EXPECT_EQ(server->ListeningPort(), 0);
    server->SetSkeleton(InitialSkeletonData());

    // A thread retrying the listener without a pause would use all of this window.
    const double cpuBefore = ProcessCpuSeconds();
    std::this_thread::sleep_for(600ms);
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.3);
    EXPECT_EQ(server->ListeningPort(), 0);

    net::Close(taken);
    taken = net::NO_SOCKET;
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (server->ListeningPort() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(server->ListeningPort(), port) << "still not listening once the port was free";
    streamClient client;
    ASSERT_TRUE(client.Connect(port));
    ExpectDefaultPosePacket(client);
    client.Close();

    EXPECT_TRUE(StopsInTime(server));
    const std::string p = std::to_string(port);
    const std::string text = console.Text();
    EXPECT_EQ(text.rfind("TCPServer\t\t\tcannot listen on port " + p + ": Address already in use\n" +
                             "TCPServer\t\t\tstarted on port " + p + "\nConnection established\n",
                         0),
              0u)
        << text;
}

TEST(StreamerRobustness, StopsWhileWaitingForAClientAndTwice)
{
    auto server = std::make_unique<TCPserver>(nullptr, 0);
    std::this_thread::sleep_for(50ms);
    server->Stop();
    EXPECT_TRUE(server->isFinished());
    server->Stop();
    EXPECT_TRUE(StopsInTime(server));
}
