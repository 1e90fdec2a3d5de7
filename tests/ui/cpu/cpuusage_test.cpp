// The CPU meter over scripted times (caching, first call, wrapped tick, failures, re-entry) and
// over the host's times with one busy thread.
#include "cpu/cpuusage.h"

#include <atomic>
#include <thread>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

// The scripted host: the test sets the times and the tick before each call.
struct fakeHost
{
    cpu::systemTimes system;
    cpu::processTimes process;
    uint32_t tick = 1000;
    bool systemFails = false;
    int samples = 0;
    cpuUsage* reenter = nullptr; // called from inside the tick read
    int16_t reentered = 0;
} host;

const cpuTimesSource FAKE{[](cpu::systemTimes& t)
                          {
                              ++host.samples;
                              t = host.system;
                              return !host.systemFails;
                          },
                          [](cpu::processTimes& t)
                          {
                              t = host.process;
                              return true;
                          },
                          []
                          {
                              if (host.reenter)
                                  host.reentered = host.reenter->GetUsage();
                              return host.tick;
                          }};

// Advances the scripted machine: over `ms` milliseconds the whole machine (four processors)
// runs 4 * ms of processor time, of which this process uses `processMs`.
void Advance(uint32_t ms, uint64_t processMs)
{
    host.tick += ms;
    const uint64_t unitsPerMs = 10000;
    host.system.kernel += 2 * ms * unitsPerMs; // idle included
    host.system.user += 2 * ms * unitsPerMs;
    host.process.user += processMs * unitsPerMs;
}

class CpuUsageScripted : public ::testing::Test
{
  protected:
    void SetUp() override { host = fakeHost(); }
};

TEST_F(CpuUsageScripted, FirstSampleThenAShareOfAllProcessors)
{
    cpuUsage meter(FAKE);
    EXPECT_EQ(meter.GetUsage(), -1) << "the first call only samples";
    Advance(50, 50);
    EXPECT_EQ(meter.GetUsage(), -1) << "within 100 ms of the first sample";
    Advance(51, 51);
    EXPECT_EQ(meter.GetUsage(), 25) << "one busy processor of four";
    EXPECT_EQ(host.samples, 2);

    Advance(50, 200);
    EXPECT_EQ(meter.GetUsage(), 25) << "50 ms later: the cached value";
    Advance(50, 0);
    EXPECT_EQ(meter.GetUsage(), 25) << "exactly 100 ms after the sample is not due";
    EXPECT_EQ(host.samples, 2);
    Advance(1, 0);
    // 200 of 404 processor-milliseconds since the last sample.
    EXPECT_EQ(meter.GetUsage(), 49);

    Advance(200, 0);
    EXPECT_EQ(meter.GetUsage(), 0) << "an idle process";
}

TEST_F(CpuUsageScripted, WrappedTickSamplesAtOnce)
{
    host.tick = 0xFFFFFF00u;
    cpuUsage meter(FAKE);
    meter.GetUsage();
    Advance(300, 100); // the tick wraps past zero to 300 - 256
    ASSERT_EQ(host.tick, 44u);
    EXPECT_EQ(meter.GetUsage(), 8);
    EXPECT_EQ(host.samples, 2);
}

TEST_F(CpuUsageScripted, FailedReadsAndStillTimesKeepTheValue)
{
    cpuUsage meter(FAKE);
    meter.GetUsage();
    Advance(200, 400);
    EXPECT_EQ(meter.GetUsage(), 50);

    host.systemFails = true;
    Advance(200, 0);
    EXPECT_EQ(meter.GetUsage(), 50);
    host.systemFails = false;
    Advance(200, 400);
    // The failed read updated nothing: this sample spans both intervals.
    EXPECT_EQ(meter.GetUsage(), 25);

    host.tick += 500; // the machine's times did not advance
    EXPECT_EQ(meter.GetUsage(), 25);
    Advance(200, 800);
    EXPECT_EQ(meter.GetUsage(), 100) << "the still interval was still taken as a sample";
}

TEST_F(CpuUsageScripted, ACallFromInsideASampleGetsTheCachedValue)
{
    cpuUsage meter(FAKE);
    meter.GetUsage();
    Advance(200, 400);
    EXPECT_EQ(meter.GetUsage(), 50);
    host.reenter = &meter;
    Advance(200, 0);
    const int before = host.samples;
    EXPECT_EQ(meter.GetUsage(), 0);
    EXPECT_EQ(host.reentered, 50);
    EXPECT_EQ(host.samples, before + 1);
}

long long ThreadCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long MonotonicNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// One thread busy for 300 ms of its own processor time: the meter reads that share of all
// processors over the wall time it took (a loaded machine gives the thread less than a core).
TEST(CpuUsageHost, ReadsOneBusyThread)
{
    cpuUsage meter;
    EXPECT_EQ(meter.GetUsage(), -1);
    const long long wallStart = MonotonicNanoseconds();
    std::thread busy(
        []
        {
            const long long start = ThreadCpuNanoseconds();
            volatile double sink = 0;
            while (ThreadCpuNanoseconds() - start < 300000000LL)
                sink = sink + 1.0;
        });
    busy.join();
    const long long wall = MonotonicNanoseconds() - wallStart;
    const int usage = meter.GetUsage();
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const double expected = 300e6 * 100.0 / (double(wall) * double(processors));
    EXPECT_GE(usage, int(expected * 0.6)) << "expected about " << expected;
    EXPECT_LE(usage, int(expected * 1.4) + 2) << "expected about " << expected;
}

} // namespace
