#include "export/idlesleep.h"

#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(IdleSleep, FollowsTheMaximumRate)
{
    struct Case
    {
        double fps;
        int ms;
    };
    for (const Case& c : {Case{30, 5}, Case{60, 5}, Case{29.9, 33}, Case{20, 50}, Case{10, 100},
                          Case{7.5, 133}, Case{1, 1000}, Case{0.1, 10000}, Case{0, 10000}, Case{-3, 10000}})
        EXPECT_EQ(IdleSleepMilliseconds(c.fps), c.ms) << c.fps;
}

// A tiny positive rate gives the longest sleep an int holds, never a wrapped (negative) one
// that would make the exporter poll without sleeping.
TEST(IdleSleep, TinyRatesSleepLongestWithoutOverflow)
{
    EXPECT_EQ(IdleSleepMilliseconds(1e-6), 1000000000);
    for (double fps : {4e-7, 1e-9, 1e-300, 5e-324})
        EXPECT_EQ(IdleSleepMilliseconds(fps), INT_MAX) << fps;
    EXPECT_EQ(IdleSleepMilliseconds(std::nan("")), 10000);
    EXPECT_EQ(IdleSleepMilliseconds(INFINITY), 5);
}

// The slowest rate sleeps 10 s; quit, set before or during the sleep, ends it within a slice.
// The bound is half the sleep, so a loaded machine cannot make it fail.
TEST(IdleSleep, EndsEarlyOnQuit)
{
    using namespace std::chrono;
    for (const bool setFirst : {true, false})
    {
        SCOPED_TRACE(setFirst ? "quit before" : "quit during");
        std::atomic<bool> quit{setFirst};
        const auto start = steady_clock::now();
        std::thread sleeper([&quit] { IdleSleep(0.0, quit); });
        std::this_thread::sleep_for(milliseconds(200));
        quit = true;
        sleeper.join();
        EXPECT_LT(steady_clock::now() - start, seconds(5));
    }
}
