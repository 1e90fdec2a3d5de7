#include "export/idlesleep.h"

#include <climits>
#include <cmath>

#include <gtest/gtest.h>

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

TEST(IdleSleep, EndsEarlyOnQuit)
{
    std::atomic<bool> quit{true};
    IdleSleep(0.0, quit); // would be 10 s
    SUCCEED();
}
