// A limit on the size of every file the process writes, for as long as the object lives: a
// write that would pass it is cut short, then refused (EFBIG), like a full disk.
#pragma once

#include <csignal>

#include <sys/resource.h>

class fileSizeLimit
{
  public:
    explicit fileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~fileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);
    }
    fileSizeLimit(const fileSizeLimit&) = delete;
    fileSizeLimit& operator=(const fileSizeLimit&) = delete;

  private:
    rlimit saved{};
    void (*savedSignal)(int) = nullptr;
};
