// A program started as from a shell whose "ulimit -f" is the given number of bytes: every file
// it writes stops there (RLIMIT_FSIZE, set in the child before the program runs).
#pragma once

#include <algorithm>

#include <sys/resource.h>

#include <QProcess>

class limitedProcess : public QProcess
{
  public:
    explicit limitedProcess(rlim_t limit = RLIM_INFINITY) : limit(limit) {}

  protected:
    void setupChildProcess() override
    {
        rlimit size{};
        getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = std::min(limit, size.rlim_max);
        setrlimit(RLIMIT_FSIZE, &size);
    }

  private:
    const rlim_t limit;
};
