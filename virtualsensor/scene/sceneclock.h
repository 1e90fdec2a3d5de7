// The scene clock: one thread that advances the frame number at 30 frames per second
// (times a speed factor for tests) from the first subscription on, and tells subscribers
// that new data exists. It renders
// nothing; the nodes render in their update on the client's thread.
// Threads: the clock thread runs the loop and fires the subscriptions under m_mutex;
// subscribe/unsubscribe and latestFrame are called from any thread. After unsubscribe
// returns, that subscription is never fired again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vsensor
{

class SceneClock
{
public:
    using Notify = void (*)(void* cookie);

    explicit SceneClock(double speed);
    ~SceneClock();
    SceneClock(const SceneClock&) = delete;
    SceneClock& operator=(const SceneClock&) = delete;

    // The newest frame number, or -1 before the first tick.
    std::int64_t latestFrame() const { return m_latest.load(std::memory_order_acquire); }

    int subscribe(Notify notify, void* cookie);
    void unsubscribe(int id);

private:
    void run();

    struct Subscription
    {
        int id;
        Notify notify;
        void* cookie;
    };

    const double m_speed;
    std::atomic<std::int64_t> m_latest{-1};
    std::mutex m_mutex; // guards m_subscriptions, m_nextId, m_stop; held while firing
    std::condition_variable m_wake;
    std::vector<Subscription> m_subscriptions;
    int m_nextId = 1;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace vsensor
