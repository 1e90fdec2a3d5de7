#include "sceneclock.h"

#include "camera.h"

#include <algorithm>
#include <chrono>

namespace vsensor
{

SceneClock::SceneClock(double speed) : m_speed(std::clamp(speed, 0.01, 1000.0)), m_thread([this] { run(); }) {}

SceneClock::~SceneClock()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

int SceneClock::subscribe(Notify notify, void* cookie)
{
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_nextId++;
        m_subscriptions.push_back({id, notify, cookie});
    }
    m_wake.notify_all();
    return id;
}

void SceneClock::unsubscribe(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subscriptions.erase(std::remove_if(m_subscriptions.begin(), m_subscriptions.end(),
                                         [id](const Subscription& s) { return s.id == id; }),
                          m_subscriptions.end());
}

void SceneClock::run()
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / (kFps * m_speed)));
    std::unique_lock<std::mutex> lock(m_mutex);
    // Frame 0 is the moment the first generator starts.
    m_wake.wait(lock, [this] { return m_stop || !m_subscriptions.empty(); });
    const auto start = Clock::now();
    std::int64_t frame = 0;
    while (!m_stop)
    {
        m_latest.store(frame, std::memory_order_release);
        for (const Subscription& s : m_subscriptions)
            s.notify(s.cookie);
        ++frame;
        m_wake.wait_until(lock, start + period * frame, [this] { return m_stop; });
    }
}

} // namespace vsensor
