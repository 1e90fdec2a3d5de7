#include "net/tcpsocket.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net
{

namespace
{
using clock = std::chrono::steady_clock;

// The whole milliseconds poll may wait without waking before the deadline (rounded up: poll
// sleeps at least that long), 0 once it has passed.
int MillisecondsLeft(clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left > 0 ? int(std::min<long long>(left, 1 << 30)) : 0;
}

// Waits until socket shows events or the pipe is signalled, at most until the deadline when
// there is one. Returns 1 for the socket, 0 for the pipe, -1 on a poll failure, -2 at the deadline.
int WaitReady(int socket, short events, const wakeupPipe& wake, const clock::time_point* deadline = nullptr)
{
    pollfd p[2] = {{socket, events, 0}, {wake.ReadFd(), POLLIN, 0}};
    for (;;)
    {
        const int r = poll(p, 2, deadline ? MillisecondsLeft(*deadline) : -1);
        if (r > 0)
        {
            // The stop request wins over pending work.
            if (p[1].revents & POLLIN)
                return 0;
            return 1;
        }
        if (r == 0 && deadline && clock::now() >= *deadline)
            return -2;
        if (r < 0 && errno != EINTR)
            return -1;
    }
}
} // namespace

int ListenTcp(uint16_t port, int backlog, int* error)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0)
    {
        if (error)
            *error = errno;
        return NO_SOCKET;
    }
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(s, backlog) != 0)
    {
        if (error)
            *error = errno;
        close(s);
        return NO_SOCKET;
    }
    return s;
}

uint16_t LocalPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

acceptResult Accept(int listenSocket, const wakeupPipe& wake, int& connection)
{
    connection = NO_SOCKET;
    if (listenSocket < 0)
        return wake.IsSignalled() ? acceptResult::Woken : acceptResult::Failed;
    for (;;)
    {
        const int ready = WaitReady(listenSocket, POLLIN, wake);
        if (ready == 0)
            return acceptResult::Woken;
        if (ready < 0)
            return acceptResult::Failed;
        // Non-blocking, so a connection that vanished between poll and accept cannot block us.
        const int c = accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c >= 0)
        {
            connection = c;
            return acceptResult::Accepted;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            continue;
        return acceptResult::Failed;
    }
}

sendResult SendAll(int socket, const void* data, size_t size, const wakeupPipe& wake, int timeoutMs)
{
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        if (wake.IsSignalled())
            return sendResult::Woken;
        const ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
        {
            bytes += sent;
            size -= size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            const int ready = WaitReady(socket, POLLOUT, wake, timeoutMs < 0 ? nullptr : &deadline);
            if (ready == 0)
                return sendResult::Woken;
            if (ready == -2)
                return sendResult::TimedOut;
            if (ready < 0)
                return sendResult::Failed;
            continue;
        }
        return sendResult::Failed;
    }
    return sendResult::Sent;
}

pauseResult PauseConnection(int socket, const wakeupPipe& wake, int milliseconds)
{
    // No events asked for the socket: poll still reports an error or a hang-up on it.
    pollfd p[2] = {{socket, 0, 0}, {wake.ReadFd(), POLLIN, 0}};
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        // A time-out may come a little early (poll's clock is not this one): look again.
        const int r = poll(p, 2, MillisecondsLeft(deadline));
        if (r == 0)
        {
            if (clock::now() >= deadline)
                return pauseResult::Elapsed;
            continue;
        }
        if (r > 0)
        {
            if (p[1].revents & POLLIN)
                return pauseResult::Woken;
            return pauseResult::Broken;
        }
        if (errno != EINTR)
            return pauseResult::Broken;
    }
}

void LimitSendBuffer(int socket, int bytes)
{
    if (socket >= 0)
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void Shutdown(int socket)
{
    if (socket >= 0)
        shutdown(socket, SHUT_RDWR);
}

void Close(int socket)
{
    if (socket >= 0)
        close(socket);
}

} // namespace net
