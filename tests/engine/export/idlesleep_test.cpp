#include "export/idlesleep.h"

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
