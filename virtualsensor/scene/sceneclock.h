// The scene clock: one thread that advances the frame number at 30 frames per second
// (times a speed factor for tests) from the first subscription on, and tells subscribers
// that new data exists. It renders
// nothing; the nodes render in their update on the client's thread.
// Paced by delivery (tests), the next frame also waits until every subscriber has taken
// the last one, so the scene moves only as fast as the client reads it, never faster
// than the nominal rate; each frame then moves the scene on by the speed's whole part (at
// least one frame), at most 30 such frames a second at a speed of one or more. In real
// time (a live sensor) a slow client skips frames.
// Threads: the clock thread runs the loop and fires the subscriptions under m_mutex;
// subscribe/unsubscribe, taken and latestFrame are called from any thread. After
// unsubscribe returns, that subscription is never fired again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vsensor
{

enum class ClockPace
{
    RealTime,
    Delivered
};

class SceneClock
{
  public:
    using Notify = void (*)(void* cookie);

    explicit SceneClock(double speed, ClockPace pace = ClockPace::RealTime);
    ~SceneClock();
    SceneClock(const SceneClock&) = delete;
    SceneClock& operator=(const SceneClock&) = delete;

    // The newest frame number, or -1 before the first tick. In real time it is the frame of
    // the moment it is asked, as a live sensor's, however late the clock thread runs.
    std::int64_t latestFrame() const;

    // `taken`: the newest frame the subscriber already holds (a paced clock waits for none
    // up to there).
    int subscribe(Notify notify, void* cookie, std::int64_t taken = -1);
    void unsubscribe(int id);
    // The subscriber now holds `frame`; a paced clock may go on once everyone does.
    void taken(int id, std::int64_t frame);

  private:
    void run();
    // Paced: every subscriber holds `frame` (false while nobody subscribes). Under m_mutex.
    bool everyoneHolds(std::int64_t frame) const;

    struct Subscription
    {
        int id;
        Notify notify;
        void* cookie;
        std::int64_t taken;
    };

    const double m_speed;
    const ClockPace m_pace;
    const std::int64_t m_step; // scene frames from one frame to the next
    std::atomic<std::int64_t> m_latest{-1};
    // Real time: when frame 0 was, on the steady clock; set before frame 0 is published.
    std::atomic<std::int64_t> m_startTicks{0};
    std::chrono::steady_clock::duration m_period;
    std::mutex m_mutex; // guards m_subscriptions, m_nextId, m_stop; held while firing
    std::condition_variable m_wake;
    std::vector<Subscription> m_subscriptions;
    int m_nextId = 1;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace vsensor
