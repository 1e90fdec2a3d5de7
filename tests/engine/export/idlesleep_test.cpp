#include "export/idlesleep.h"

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

TEST(IdleSleep, EndsEarlyOnQuit)
{
    std::atomic<bool> quit{true};
    IdleSleep(0.0, quit); // would be 10 s
    SUCCEED();
}
