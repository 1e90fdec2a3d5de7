// The scene clock: it advances, signals subscribers, and never signals after unsubscribe.
#include "scene/sceneclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
} // namespace

TEST(SceneClock, SignalsEachFrameUntilUnsubscribed)
{
    SceneClock clock(20); // 600 frames per second
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clock.latestFrame(), -1) << "no frames before the first generator starts";
    std::atomic<int> calls{0};
    const int id = clock.subscribe(&count, &calls);
    const std::int64_t first = clock.latestFrame();
    waitFor(clock, first + 10);
    clock.unsubscribe(id);
    const int afterUnsubscribe = calls.load();
    EXPECT_GE(afterUnsubscribe, 9);
    waitFor(clock, clock.latestFrame() + 5);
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
