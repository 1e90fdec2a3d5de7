// perfTimer on the fine clock and on the millisecond fallback.
#include "core/perftimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A scripted clock: each reading takes the next value of its list (the last one repeats).
struct fakeClock
{
    // Ticks per second that FakeFrequency reports; SetCoarse leaves it at zero, and every timer
    // built on such a clock reports IsHighResolution false and reads only the millisecond list.
    int64_t frequency = 0;
    std::vector<int64_t> counts;
    std::vector<uint32_t> millis;
    // Read positions into counts and millis; once past the end they stop advancing, so the last
    // value repeats, which needs each list to hold at least one value.
    size_t nextCount = 0;
    size_t nextMilli = 0;
    // How many times each reading function ran, so a test can show which clock the timer used and
    // that it read once at construction and once per Elapsed.
    int counterReads = 0;
    int milliReads = 0;
};

// The reading functions take no arguments, so the script they play lives in this one
// namespace-scope object, and tests using it must set it up afresh.
fakeClock fake;

int64_t FakeFrequency() { return fake.frequency; }

int64_t FakeCounter()
{
    ++fake.counterReads;
    // Example: counts {42, 42} give 42 (index 0, next 1), 42 (index 1, next 2), then 42 again from
    // the last index for any further reading.
    const size_t n = fake.nextCount < fake.counts.size() ? fake.nextCount++ : fake.counts.size() - 1;
    return fake.counts[n];
}

uint32_t FakeMilliseconds()
{
    ++fake.milliReads;
    const size_t n = fake.nextMilli < fake.millis.size() ? fake.nextMilli++ : fake.millis.size() - 1;
    return fake.millis[n];
}

// The order given here is frequency, fine counter, millisecond clock; perfTimer reads only through
// these three functions.
const perfTimerClock fakeTimerClock{FakeFrequency, FakeCounter, FakeMilliseconds};

// Resets the read counts too; millis holds a single zero so the millisecond reader always has a
// value to return, while milliReads stays checkable.
void SetFine(int64_t frequency, std::vector<int64_t> counts)
{
    fake = fakeClock{};
    fake.frequency = frequency;
    fake.counts = std::move(counts);
    fake.millis = {0};
}

// A frequency of zero selects the fallback; counts holds a single zero so the counter reader
// always has a value to return.
void SetCoarse(std::vector<uint32_t> millis)
{
    fake = fakeClock{};
    fake.frequency = 0;
    fake.counts = {0};
    fake.millis = std::move(millis);
}

// Compared byte for byte with captured stdout, so it has no trailing newline.
const char* const fallbackMessage = "High performance timer not supported on this system, using regular";
} // namespace

TEST(PerfTimer, SystemClockIsFineOnLinux)
{
    perfTimer timer;
    EXPECT_TRUE(timer.IsHighResolution());
}

TEST(PerfTimer, SystemClockPrintsNothing)
{
    testing::internal::CaptureStdout();
    perfTimer timer;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(PerfTimer, QuickSuccessionGivesSmallNonNegativeInterval)
{
    perfTimer timer;
    timer.Elapsed();
    const double dt = timer.Elapsed();
    EXPECT_GE(dt, 0.0);
    EXPECT_LT(dt, 0.5);
}

TEST(PerfTimer, FirstCallMeasuresFromConstruction)
{
    perfTimer timer;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double first = timer.Elapsed();
    EXPECT_GE(first, 0.030);
    EXPECT_LT(first, 5.0);
    // The call restarts the measurement.
    const double second = timer.Elapsed();
    EXPECT_LT(second, first);
}

TEST(PerfTimer, SystemMillisecondClockAdvances)
{
    const perfTimerClock& clock = SystemTimerClock();
    const uint32_t before = clock.milliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32_t after = clock.milliseconds();
    EXPECT_GE(uint32_t(after - before), 19u);
    EXPECT_EQ(clock.frequency(), 1000000000);
}

struct fineCase
{
    const char* what;
    int64_t frequency;
    std::vector<int64_t> counts; // construction, then one reading per Elapsed
    std::vector<double> expected;
};

TEST(PerfTimer, FineClockIntervals)
{
    // Each interval is the difference from the previous reading divided by frequency: nanoseconds
    // gives 500 / 1e9 = 500e-9, then 1000000000 / 1e9 = 1.0; the microsecond case gives 0.25, a
    // repeated reading 0, then 1.0; the backwards case gives (4000 - 5000) / 1000 = -1.0, kept
    // negative.
    const std::vector<fineCase> cases = {
        {"nanoseconds", 1000000000, {1000, 1500, 1000001500}, {500e-9, 1.0}},
        {"microsecond counter", 1000000, {0, 250000, 250000, 1250000}, {0.25, 0.0, 1.0}},
        {"large readings", 1000000000, {INT64_C(9000000000000000000), INT64_C(9000000002000000000)}, {2.0}},
        {"counter going back", 1000, {5000, 4000}, {-1.0}},
    };
    for (const fineCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetFine(c.frequency, c.counts);
        testing::internal::CaptureStdout();
        perfTimer timer(fakeTimerClock);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(timer.IsHighResolution());
        // The relative part scales with the expected value, and the tiny absolute part lets an
        // expected 0.0 pass.
        for (double e : c.expected)
            EXPECT_NEAR(timer.Elapsed(), e, std::fabs(e) * 1e-12 + 1e-15);
        EXPECT_EQ(fake.milliReads, 0);
        // One counter read at construction plus one per Elapsed equals the length of the scripted
        // list.
        EXPECT_EQ(fake.counterReads, int(c.counts.size()));
    }
}

TEST(PerfTimer, FallbackPrintsItsMessageWithoutLineEnd)
{
    SetCoarse({100});
    testing::internal::CaptureStdout();
    perfTimer timer(fakeTimerClock);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), fallbackMessage);
    EXPECT_FALSE(timer.IsHighResolution());
}

struct coarseCase
{
    const char* what;
    std::vector<uint32_t> millis; // construction, then one reading per Elapsed
    std::vector<double> expected;
};

TEST(PerfTimer, FallbackIntervals)
{
    // Readings are in milliseconds: 1250 - 1000 = 250 gives 0.25; 0xFFFFFFFF - 0xFFFFFF00 = 255
    // gives 0.255; in the last case 0 - 4294967295 ms is -4294967.295 s, after which 5 - 0 gives
    // 0.005.
    const std::vector<coarseCase> cases = {
        {"first call from construction", {1000, 1250}, {0.25}},
        {"successive calls restart", {0, 10, 30, 1030}, {0.010, 0.020, 1.0}},
        {"near the top without wrap", {0xFFFFFF00u, 0xFFFFFFFFu}, {0.255}},
        // The readings are zero-extended: a wrap gives a large negative interval.
        {"wrap", {0xFFFFFFF0u, 0x10u}, {(16.0 - 4294967280.0) * 0.001}},
        {"wrap then normal", {0xFFFFFFFFu, 0u, 5u}, {-4294967.295, 0.005}},
    };
    for (const coarseCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetCoarse(c.millis);
        testing::internal::CaptureStdout();
        perfTimer timer(fakeTimerClock);
        // Discards the fallback message, which FallbackPrintsItsMessageWithoutLineEnd checks on
        // its own.
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(timer.IsHighResolution());
        for (double e : c.expected)
            EXPECT_NEAR(timer.Elapsed(), e, std::fabs(e) * 1e-12 + 1e-12);
        EXPECT_EQ(fake.counterReads, 0);
        EXPECT_EQ(fake.milliReads, int(c.millis.size()));
    }
}

TEST(PerfTimer, WrapGivesNegativeInterval)
{
    SetCoarse({0xFFFFFFFEu, 3u});
    testing::internal::CaptureStdout();
    perfTimer timer(fakeTimerClock);
    testing::internal::GetCapturedStdout();
    const double dt = timer.Elapsed();
    EXPECT_LT(dt, 0.0);
    // 3 - 4294967294 = -4294967291 ms, scaled by 0.001.
    EXPECT_DOUBLE_EQ(dt, (3.0 - 4294967294.0) * 0.001);
}

TEST(PerfTimer, SameTickGivesInfiniteRate)
{
    SetFine(1000000, {42, 42});
    perfTimer fine(fakeTimerClock);
    const double fineRate = 1.0 / fine.Elapsed();
    EXPECT_TRUE(std::isinf(fineRate));
    EXPECT_GT(fineRate, 0.0);

    SetCoarse({7, 7});
    testing::internal::CaptureStdout();
    perfTimer coarse(fakeTimerClock);
    testing::internal::GetCapturedStdout();
    const double coarseRate = 1.0 / coarse.Elapsed();
    EXPECT_TRUE(std::isinf(coarseRate));
    EXPECT_GT(coarseRate, 0.0);
}
