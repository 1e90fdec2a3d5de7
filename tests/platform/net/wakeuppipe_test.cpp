/*
 * Checks that a wakeupPipe stays signalled once Signal is called: a second Signal is harmless,
 * later waits of -1 and 0 both return true, and a Signal from another thread ends an unlimited
 * wait.
 */
#include "net/wakeuppipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;

TEST(WakeupPipe, StaysSignalledForEveryLaterWait)
{
    net::wakeupPipe wake;
    ASSERT_TRUE(wake.IsValid());
    EXPECT_FALSE(wake.IsSignalled());
    // Before any Signal, a 10 ms wait runs out and returns false.
    EXPECT_FALSE(wake.Wait(10));

    wake.Signal();
    wake.Signal();
    EXPECT_TRUE(wake.IsSignalled());
    EXPECT_TRUE(wake.Wait(-1));
    EXPECT_TRUE(wake.Wait(0));
}

TEST(WakeupPipe, SignalFromAnotherThreadEndsAnUnlimitedWait)
{
    net::wakeupPipe wake;
    auto waiter = std::async(std::launch::async, [&] { return wake.Wait(-1); });
    std::this_thread::sleep_for(50ms);
    wake.Signal();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}
