/*
 * Exercises the net TCP helpers on real loopback connections: listening on a free port, accepting,
 * sending whole buffers, pausing a connection, and ending each blocking call through a wakeupPipe.
 * The connectedPair fixture builds a listener, a client made with plain socket calls and the
 * accepted server end. Each test drives the library on the server side and checks the result from
 * the client with ordinary socket calls. Blocking calls run on std::async threads and are bounded
 * by wait_for, so a hang fails the test instead of stalling the suite. slowReaderPair shrinks the
 * client's receive buffer so that large sends stall.
 */
#include "net/tcpsocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
int ConnectLoopback(uint16_t port, int receiveBuffer = 0)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    // The buffer size is set before connect so it is already in force when the connection is set
    // up; 0 keeps the system default.
    if (receiveBuffer > 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        close(s);
        return -1;
    }
    return s;
}

// A listener on a free port with one accepted connection.
struct connectedPair : ::testing::Test
{
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, which LocalPort then reads back for the
        // client.
        listener = net::ListenTcp(0, 5);
        ASSERT_NE(listener, net::NO_SOCKET);
        port = net::LocalPort(listener);
        ASSERT_NE(port, 0);
        // receiveBuffer is read here, so a derived fixture must set it in its constructor, which
        // runs before SetUp.
        client = ConnectLoopback(port, receiveBuffer);
        ASSERT_GE(client, 0);
        // The client's connect has already completed, so a connection is waiting and Accept need
        // not block.
        ASSERT_EQ(net::Accept(listener, wake, server), net::acceptResult::Accepted);
        ASSERT_GE(server, 0);
    }
    void TearDown() override
    {
        net::Close(server);
        // Tests that close the client themselves set it to -1 so it is not closed a second time
        // here.
        if (client >= 0)
            close(client);
        net::Close(listener);
    }

    int receiveBuffer = 0;
    net::wakeupPipe wake;
    int listener = net::NO_SOCKET;
    uint16_t port = 0;
    int client = -1;
    int server = net::NO_SOCKET;
};

struct slowReaderPair : connectedPair
{
    // A 4096-byte receive buffer on a peer that never reads lets the 64 MiB sends below fill the
    // path and block.
    slowReaderPair() { receiveBuffer = 4096; }
};
} // namespace

TEST_F(connectedPair, SendAllDeliversEveryByteInOrderThroughShortSends)
{
    // Far more than the socket buffers hold, so the send is cut short many times.
    std::vector<unsigned char> data(8 << 20);
    // Each byte depends on its position, so a lost, repeated or reordered piece makes the final
    // comparison fail.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>((i * 131) >> 3);

    // The reader runs concurrently because SendAll blocks once the buffers fill. It collects
    // everything until recv reports end of stream (0) or an error.
    auto reader = std::async(std::launch::async,
                             [&]
                             {
                                 std::vector<unsigned char> got;
                                 unsigned char chunk[65536];
                                 for (;;)
                                 {
                                     const ssize_t n = recv(client, chunk, sizeof chunk, 0);
                                     if (n <= 0)
                                         break;
                                     got.insert(got.end(), chunk, chunk + n);
                                 }
                                 return got;
                             });
    EXPECT_EQ(net::SendAll(server, data.data(), data.size(), wake), net::sendResult::Sent);
    // Without this end of stream the reader's recv would never return 0 and the future would time
    // out.
    net::Shutdown(server);
    ASSERT_EQ(reader.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(reader.get() == data);
}

TEST_F(connectedPair, SendToAClosedPeerFailsWithoutKillingTheProcess)
{
    // Once the client is closed, data reaching it is answered with a reset, so a later SendAll has
    // to fail.
    close(client);
    client = -1;
    const char block[912] = {};
    net::sendResult result = net::sendResult::Sent;
    // The first sends may still be queued before the peer's reset arrives.
    for (int i = 0; i < 100 && result == net::sendResult::Sent; ++i)
    {
        result = net::SendAll(server, block, sizeof block, wake);
        // The pause gives the peer's reset time to arrive between attempts; the loop allows up to
        // 100 of them.
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(result, net::sendResult::Failed);
}

TEST_F(slowReaderPair, SendToAPeerThatNeverReadsEndsWhenWoken)
{
    std::vector<char> data(64 << 20);
    auto sender =
        std::async(std::launch::async, [&] { return net::SendAll(server, data.data(), data.size(), wake); });
    // Still running after 300 ms shows the sender is blocked on the full path; only the Signal
    // below should end it, with Woken.
    EXPECT_EQ(sender.wait_for(300ms), std::future_status::timeout);
    wake.Signal();
    ASSERT_EQ(sender.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(sender.get(), net::sendResult::Woken);
}

TEST(TcpSocket, BlockedAcceptReturnsWhenWoken)
{
    net::wakeupPipe wake;
    const int listener = net::ListenTcp(0, 5);
    ASSERT_NE(listener, net::NO_SOCKET);
    // Starting from 0 rather than NO_SOCKET shows that Accept itself writes NO_SOCKET when it is
    // woken.
    int connection = 0;
    auto acceptor = std::async(std::launch::async, [&] { return net::Accept(listener, wake, connection); });
    EXPECT_EQ(acceptor.wait_for(100ms), std::future_status::timeout);
    wake.Signal();
    ASSERT_EQ(acceptor.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(acceptor.get(), net::acceptResult::Woken);
    EXPECT_EQ(connection, net::NO_SOCKET);
    net::Close(listener);
}

TEST(TcpSocket, ListenOnATakenPortFails)
{
    const int first = net::ListenTcp(0, 5);
    ASSERT_NE(first, net::NO_SOCKET);
    // The port is still held by the first listener, so a second bind to it must fail.
    EXPECT_EQ(net::ListenTcp(net::LocalPort(first), 5), net::NO_SOCKET);
    net::Close(first);
}

TEST(TcpSocket, ListenerAcceptsOnEveryLocalAddress)
{
    const int listener = net::ListenTcp(0, 5);
    ASSERT_NE(listener, net::NO_SOCKET);
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
    // The listener is bound to INADDR_ANY, not only to loopback.
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_ANY));
    net::Close(listener);
}

TEST(TcpSocket, AcceptWithoutAListenerFailsAtOnce)
{
    net::wakeupPipe wake;
    int connection = 0;
    // With no listener the call fails at once while unsignalled; once signalled, Woken is reported
    // in preference to the failure.
    EXPECT_EQ(net::Accept(net::NO_SOCKET, wake, connection), net::acceptResult::Failed);
    wake.Signal();
    EXPECT_EQ(net::Accept(net::NO_SOCKET, wake, connection), net::acceptResult::Woken);
}

TEST_F(connectedPair, PauseEndsEarlyOnlyWhenTheConnectionBreaksOrOnWake)
{
    // On an idle connection a 20 ms pause runs its full time.
    EXPECT_EQ(net::PauseConnection(server, wake, 20), net::pauseResult::Elapsed);

    // Data from the peer or its orderly end do not end the pause: it may still be reading.
    ASSERT_EQ(send(client, "x", 1, 0), 1);
    // The peer's byte and its half-close must not end the pause, because the peer may still be
    // reading.
    shutdown(client, SHUT_WR);
    EXPECT_EQ(net::PauseConnection(server, wake, 20), net::pauseResult::Elapsed);

    // A zero linger time makes close send a reset rather than an orderly end, and the pause must
    // report Broken long before its 10 s.
    linger l{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(client);
    client = -1;
    EXPECT_EQ(net::PauseConnection(server, wake, 10000), net::pauseResult::Broken);
}

TEST_F(connectedPair, PauseReturnsWhenWoken)
{
    // With a 60 s pause, only the wake can end it within the 10 s the test waits.
    auto pausing = std::async(std::launch::async, [&] { return net::PauseConnection(server, wake, 60000); });
    std::this_thread::sleep_for(50ms);
    wake.Signal();
    ASSERT_EQ(pausing.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(pausing.get(), net::pauseResult::Woken);
}

// The pause between packets is never shorter than asked: a wait cut to whole milliseconds, or
// a poll that wakes a little early, would make the stream faster than its rate.
TEST_F(connectedPair, PauseLastsAtLeastTheTimeAsked)
{
    for (int ms : {1, 5, 33, 33, 33, 33, 33, 33, 33, 33})
    {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(net::PauseConnection(server, wake, ms), net::pauseResult::Elapsed);
        const auto took = std::chrono::steady_clock::now() - start;
        // The elapsed time in microseconds must reach ms × 1000; 33 ms is repeated so that
        // rounding which only happens now and then is caught.
        EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(took).count(), 1000 * ms);
    }
}

TEST_F(slowReaderPair, SendToAPeerThatNeverReadsTimesOut)
{
    std::vector<char> data(64 << 20);
    const auto start = std::chrono::steady_clock::now();
    auto sender = std::async(std::launch::async,
                             [&] { return net::SendAll(server, data.data(), data.size(), wake, 500); });
    ASSERT_EQ(sender.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(sender.get(), net::sendResult::TimedOut);
    // SendAll must not report TimedOut before its 500 ms limit has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
}
