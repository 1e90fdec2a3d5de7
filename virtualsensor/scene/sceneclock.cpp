/*
 * Runs the clock thread's loop and the subscription bookkeeping it shares with callers under one
 * mutex. The thread waits for a first subscriber and stamps that moment as frame 0. It then
 * publishes each frame number atomically and fires every subscription while holding the lock.
 * RealTime advances by wall-clock period. Delivered advances by m_step and also waits until each
 * subscriber's taken() reaches the frame.
 */
#include "sceneclock.h"

#include "camera.h"

#include <algorithm>
#include <chrono>

namespace vsensor
{

// Speed is clamped to [0.01, 1000]; e.g. speed 2.5 gives a period of 1/(2.5·kFps) s and, when
// Delivered, a step of 2 scene frames. m_thread is declared last, so the thread starts only after
// every member it reads is built.
SceneClock::SceneClock(double speed, ClockPace pace)
    : m_speed(std::clamp(speed, 0.01, 1000.0)), m_pace(pace),
      m_step(pace == ClockPace::Delivered ? std::max<std::int64_t>(1, std::int64_t(m_speed)) : 1),
      m_period(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(1.0 / (kFps * m_speed)))),
      m_thread([this] { run(); })
{
}

std::int64_t SceneClock::latestFrame() const
{
    // The acquire pairs with the release store in run(); m_startTicks is stored before the first
    // publish, so seeing a frame of 0 or more also means seeing the start.
    const std::int64_t published = m_latest.load(std::memory_order_acquire);
    if (m_pace != ClockPace::RealTime || published < 0)
        return published;
    const auto start = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(m_startTicks.load(std::memory_order_relaxed)));
    // The frame is elapsed time divided by the period, truncated. A reader asking late thus gets
    // the current frame before the thread publishes it, and never less than the published one.
    return std::max(published, std::int64_t((std::chrono::steady_clock::now() - start) / m_period));
}

SceneClock::~SceneClock()
{
    {
        // Set under the lock so the thread's wait predicates cannot miss it between check and
        // sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

int SceneClock::subscribe(Notify notify, void* cookie, std::int64_t taken)
{
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_nextId++;
        m_subscriptions.push_back({id, notify, cookie, taken});
    }
    // Wakes run() if it is still waiting for its first subscriber.
    m_wake.notify_all();
    return id;
}

void SceneClock::unsubscribe(int id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_subscriptions.erase(std::remove_if(m_subscriptions.begin(), m_subscriptions.end(),
                                             [id](const Subscription& s) { return s.id == id; }),
                              m_subscriptions.end());
    }
    // A paced clock may have been waiting for this one.
    m_wake.notify_all();
}

void SceneClock::taken(int id, std::int64_t frame)
{
    if (m_pace != ClockPace::Delivered)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Subscription& s : m_subscriptions)
            if (s.id == id)
                s.taken = std::max(s.taken, frame);
    }
    m_wake.notify_all();
}

bool SceneClock::everyoneHolds(std::int64_t frame) const
{
    // With nobody subscribed, a paced clock stays on its frame.
    return !m_subscriptions.empty() &&
           std::all_of(m_subscriptions.begin(), m_subscriptions.end(),
                       [frame](const Subscription& s) { return s.taken >= frame; });
}

void SceneClock::run()
{
    using Clock = std::chrono::steady_clock;
    const auto period = m_period;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Frame 0 is the moment the first generator starts.
    m_wake.wait(lock, [this] { return m_stop || !m_subscriptions.empty(); });
    const auto start = Clock::now();
    m_startTicks.store(start.time_since_epoch().count(), std::memory_order_relaxed);
    if (m_pace == ClockPace::RealTime)
    {
        // A clock thread that ran late goes on from the frame of the moment, as readers do.
        for (std::int64_t frame = 0; !m_stop; frame = std::max(frame + 1, latestFrame()))
        {
            m_latest.store(frame, std::memory_order_release);
            for (const Subscription& s : m_subscriptions)
                s.notify(s.cookie);
            // The deadline is absolute, from start, so late wake-ups do not add up. A notify from
            // subscribe or taken finds m_stop false and goes back to waiting.
            m_wake.wait_until(lock, start + period * (frame + 1), [this] { return m_stop; });
        }
        return;
    }
    auto due = start;
    for (std::int64_t frame = 0; !m_stop; frame += m_step)
    {
        m_latest.store(frame, std::memory_order_release);
        for (const Subscription& s : m_subscriptions)
            s.notify(s.cookie);
        // E.g. at speed 3 each step of 3 frames is due 3 periods later, which is one nominal frame
        // interval.
        due += period * m_step;
        m_wake.wait_until(lock, due, [this] { return m_stop; });
        // The wait releases m_mutex, so taken and unsubscribe can run and then wake it.
        m_wake.wait(lock, [&] { return m_stop || everyoneHolds(frame); });
        // A frame that waited for its client starts the count afresh: no burst to catch up.
        due = std::max(due, Clock::now());
    }
}

} // namespace vsensor
