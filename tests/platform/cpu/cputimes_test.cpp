// The machine's and the process's processor times, parsed and read from the host.
#include "cpu/cputimes.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace
{

struct parseCase
{
    const char* text;
    bool ok;
    uint64_t idle, kernel, user; // 100 ns units at 100 ticks per second (1 tick = 100000)
};

TEST(CpuTimes, ParsesTheSummaryLine)
{
    const parseCase cases[] = {
        // user nice system idle iowait irq softirq steal guest guest_nice
        {"cpu  10 2 3 40 5 6 7 8 9 1\ncpu0 1 1 1 1 1 1 1 1 0 0\n", true, 4500000, 6900000, 1200000},
        // an old kernel's four fields
        {"cpu 1 2 3 4\n", true, 400000, 700000, 300000},
        // the summary line after others
        {"intr 5\ncpu 0 0 0 1\n", true, 100000, 100000, 0},
        {"cpu0 1 2 3 4\ncpu1 1 2 3 4\n", false, 0, 0, 0},
        {"cpu 1 2\n", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const parseCase& c : cases)
    {
        cpu::systemTimes t;
        ASSERT_EQ(cpu::ParseSystemTimes(c.text, 100, t), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(t.idle, c.idle) << c.text;
        EXPECT_EQ(t.kernel, c.kernel) << c.text;
        EXPECT_EQ(t.user, c.user) << c.text;
    }
    cpu::systemTimes t;
    EXPECT_FALSE(cpu::ParseSystemTimes("cpu 1 2 3 4\n", 0, t));
}

TEST(CpuTimes, HostTimesAdvanceWithWork)
{
    cpu::systemTimes system0, system1;
    cpu::processTimes process0, process1;
    const uint32_t tick0 = cpu::GetTickCount();
    ASSERT_TRUE(cpu::GetSystemTimes(system0));
    ASSERT_TRUE(cpu::GetProcessTimes(process0));
    EXPECT_GE(system0.kernel, system0.idle);

    // Busy for 200 ms of this thread's own processor time, however loaded the machine is.
    const auto busyUntil = []
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1000000000LL + t.tv_nsec;
    };
    const long long start = busyUntil();
    volatile double sink = 0;
    while (busyUntil() - start < 200000000LL)
        sink = sink + 1.0;

    ASSERT_TRUE(cpu::GetSystemTimes(system1));
    ASSERT_TRUE(cpu::GetProcessTimes(process1));
    const uint32_t tick1 = cpu::GetTickCount();
    const uint64_t processDelta = (process1.user - process0.user) + (process1.kernel - process0.kernel);
    EXPECT_GE(processDelta, 1900000u) << "200 ms of work, in 100 ns units";
    EXPECT_GE(uint32_t(tick1 - tick0), 190u);
    // The whole machine ran at least as long as this process did.
    EXPECT_GE((system1.user - system0.user) + (system1.kernel - system0.kernel), processDelta * 9 / 10);
}

} // namespace
