// Whether a file has been read since the last look, from the kernel's note of every read of it
// (inotify): opening, locking or looking at the file makes none. For tests that count what a
// finish costs.
#pragma once

#include <string>

#include <sys/inotify.h>
#include <unistd.h>

class readWatch
{
  public:
    explicit readWatch(const std::string& path) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watching = fd >= 0 && inotify_add_watch(fd, path.c_str(), IN_ACCESS) >= 0;
    }
    ~readWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    readWatch(const readWatch&) = delete;
    readWatch& operator=(const readWatch&) = delete;

    bool Watching() const { return watching; }
    // Whether the file was read since the last call (or since the watch began). A read is noted
    // before the read call returns, so what happened before the caller looks is all there.
    bool ReadSince()
    {
        bool read = false;
        alignas(inotify_event) char events[4096];
        for (;;)
        {
            const ssize_t length = ::read(fd, events, sizeof events);
            if (length <= 0)
                return read;
            for (ssize_t at = 0; at < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                read = read || (event->mask & IN_ACCESS) != 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int fd;
    bool watching = false;
};
