// quietConsole: the console lines of the code a benchmark drives stay out of its table while one
// lives (standard output goes to /dev/null); with DC_BENCH_CONSOLE=1 they stay. Main thread.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

struct quietConsole
{
    quietConsole()
    {
        if (std::getenv("DC_BENCH_CONSOLE"))
            return;
        fflush(stdout);
        saved = dup(1);
        FILE* sink = fopen("/dev/null", "w");
        dup2(fileno(sink), 1);
        fclose(sink);
    }
    ~quietConsole()
    {
        if (saved < 0)
            return;
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    quietConsole(const quietConsole&) = delete;
    quietConsole& operator=(const quietConsole&) = delete;

    int saved = -1;
};
