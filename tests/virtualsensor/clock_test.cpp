// The scene clock: it advances, signals subscribers, and never signals after unsubscribe; paced by
// delivery it waits for every subscriber to take a frame, never running ahead of its rate.
#include "scene/sceneclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

using namespace vsensor;

namespace
{
void count(void* cookie)
{
    static_cast<std::atomic<int>*>(cookie)->fetch_add(1);
}

void waitFor(const SceneClock& clock, std::int64_t frame)
{
    while (clock.latestFrame() < frame)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A pause in which a clock that has no reason to move would show it moving.
void settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
}

using Clock = std::chrono::steady_clock;
} // namespace

// In real time the newest frame is the one of the moment, however late the clock's thread runs
// (it signals the newest frame, skipping those that went by); subscribers are signalled until they
// unsubscribe, never after.
TEST(SceneClock, FollowsTheTimeAndSignalsUntilUnsubscribed)
{
    SceneClock clock(20); // 600 frames per second
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clock.latestFrame(), -1) << "no frames before the first generator starts";
    std::atomic<int> calls{0};
    const int id = clock.subscribe(&count, &calls);
    waitFor(clock, 0);
    const std::int64_t first = clock.latestFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GE(clock.latestFrame(), first + 59) << "60 frames went by";
    while (calls.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clock.unsubscribe(id);
    const int afterUnsubscribe = calls.load();
    waitFor(clock, clock.latestFrame() + 5);
    settle();
    EXPECT_EQ(calls.load(), afterUnsubscribe);
}

TEST(SceneClock, StopsPromptlyEvenWhenSlow)
{
    const auto start = std::chrono::steady_clock::now();
    {
        SceneClock clock(0.01); // a frame every 3.3 s
        std::atomic<int> calls{0};
        clock.subscribe(&count, &calls);
        waitFor(clock, 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(SceneClock, DeliveredWaitsUntilEverySubscriberHasTakenTheFrame)
{
    SceneClock clock(1, ClockPace::Delivered);
    std::atomic<int> calls{0};
    const int a = clock.subscribe(&count, &calls);
    const int b = clock.subscribe(&count, &calls);
    waitFor(clock, 0);
    settle();
    EXPECT_EQ(clock.latestFrame(), 0) << "nobody took frame 0";
    clock.taken(a, 0);
    settle();
    EXPECT_EQ(clock.latestFrame(), 0) << "the second subscriber still holds it back";
    clock.taken(b, 0);
    waitFor(clock, 1);
    settle();
    EXPECT_EQ(clock.latestFrame(), 1);

    // A subscriber that leaves no longer holds the clock back.
    clock.unsubscribe(b);
    const int before = calls.load();
    for (std::int64_t frame = 1; frame <= 10; ++frame)
    {
        clock.taken(a, frame);
        waitFor(clock, frame + 1);
    }
    settle();
    EXPECT_EQ(clock.latestFrame(), 11);
    // Frame 11 waits for its taker, so no frame is signalled once the subscription has gone.
    clock.unsubscribe(a);
    EXPECT_EQ(calls.load() - before, 10) << "one signal per frame";

    // Nobody watching: the scene waits. A subscriber that already holds the newest frame lets
    // it go on.
    settle();
    EXPECT_EQ(clock.latestFrame(), 11);
    clock.subscribe(&count, &calls, 11);
    waitFor(clock, 12);
}

TEST(SceneClock, DeliveredNeverRunsAheadOfItsRateNorCatchesUpAfterAStall)
{
    constexpr double kPeriod = 1.0 / 30;
    SceneClock clock(1, ClockPace::Delivered);
    std::atomic<int> calls{0};
    const int id = clock.subscribe(&count, &calls);
    waitFor(clock, 0);
    // Frame 1 comes no earlier than frame 0 is taken; taken at once, nine more take nine periods.
    const auto start = Clock::now();
    for (std::int64_t frame = 0; frame < 10; ++frame)
    {
        clock.taken(id, frame);
        waitFor(clock, frame + 1);
    }
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 9 * kPeriod * 0.99);

    // A client that held a frame for a long while gets the next ones at the same spacing, not
    // in a burst.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto late = Clock::now();
    for (std::int64_t frame = 10; frame < 13; ++frame)
    {
        clock.taken(id, frame);
        waitFor(clock, frame + 1);
    }
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - late).count(), 2 * kPeriod * 0.99);
}

// Faster than the sensor, each frame taken moves the scene on by the speed's whole part, at the
// sensor's 30 frames a second: the scene keeps its pace while the client reads no more frames
// than a live sensor gives.
TEST(SceneClock, DeliveredAtASpeedMovesTheSceneOnBySeveralFramesAtATime)
{
    for (const auto& [speed, step] : {std::pair<double, std::int64_t>{4, 4}, {2.7, 2}, {0.5, 1}})
    {
        SCOPED_TRACE(speed);
        SceneClock clock(speed, ClockPace::Delivered);
        std::atomic<int> calls{0};
        const int id = clock.subscribe(&count, &calls);
        waitFor(clock, 0);
        for (std::int64_t frame = 0; frame < 3 * step; frame += step)
        {
            clock.taken(id, frame);
            waitFor(clock, frame + 1);
            EXPECT_EQ(clock.latestFrame(), frame + step);
        }
    }
}
