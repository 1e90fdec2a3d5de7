#include "net/wakeuppipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace net
{

wakeupPipe::wakeupPipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        readFd = fds[0];
        writeFd = fds[1];
    }
}

wakeupPipe::~wakeupPipe()
{
    if (readFd >= 0)
        close(readFd);
    if (writeFd >= 0)
        close(writeFd);
}

void wakeupPipe::Signal()
{
    if (writeFd < 0)
        return;
    // Nothing ever drains the pipe, so one byte keeps it readable; a full pipe is signalled too.
    const char byte = 1;
    ssize_t written;
    do
        written = write(writeFd, &byte, 1);
    while (written < 0 && errno == EINTR);
}

bool wakeupPipe::IsSignalled() const
{
    return Wait(0);
}

bool wakeupPipe::Wait(int milliseconds) const
{
    pollfd p{readFd, POLLIN, 0};
    for (;;)
    {
        // A negative descriptor is ignored by poll, which then just sleeps.
        const int r = poll(&p, 1, milliseconds);
        if (r > 0)
            return (p.revents & POLLIN) != 0;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

} // namespace net
