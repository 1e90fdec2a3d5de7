#include "export/requestslot.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using namespace std::chrono_literals;

struct probe
{
    int id = 0;
    std::vector<int> body = std::vector<int>(4096); // every element is id when the request is whole
};

// A worker that records the ids it writes; while held, the next write waits for Open.
class probeWorker : public QThread
{
  public:
    explicit probeWorker(double fps)
    {
        maxContinuousFPS = fps;
        slot.Started();
        start();
    }
    ~probeWorker() override { slot.Stop(*this); }

    void Post(int id)
    {
        slot.Post(
            [id](probe& p)
            {
                p.id = id;
                std::fill(p.body.begin(), p.body.end(), id);
            });
    }
    void Stop() { slot.Stop(*this); }

    void Hold()
    {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        held = false;
        changed.notify_all();
    }
    void WaitWriting(int id)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return writing == id; }));
    }
    std::vector<int> WaitWritten(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return written.size() >= count; }));
        return written;
    }

  protected:
    void run() override
    {
        slot.Serve(maxContinuousFPS,
                   [this](const probe& p)
                   {
                       std::unique_lock<std::mutex> lock(mutex);
                       writing = p.id;
                       changed.notify_all();
                       changed.wait(lock, [&] { return !held; });
                       const bool whole =
                           std::all_of(p.body.begin(), p.body.end(), [&](int v) { return v == p.id; });
                       written.push_back(whole ? p.id : -1);
                       changed.notify_all();
                   });
    }

  private:
    requestSlot<probe> slot;
    std::atomic<double> maxContinuousFPS{30.0};
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;        // under mutex
    int writing = 0;          // under mutex
    std::vector<int> written; // under mutex; -1 for a torn request
};

TEST(RequestSlot, PostDuringAWriteWaitsForTheNextPassAndTheNewestWins)
{
    probeWorker worker(30.0);
    worker.Hold();
    worker.Post(1);
    worker.WaitWriting(1);
    worker.Post(2);
    worker.Post(3); // replaces 2, still waiting
    worker.Open();
    EXPECT_EQ(worker.WaitWritten(2), (std::vector<int>{1, 3}));
    // Taken once: the next write is the next post, not 3 again.
    worker.Post(4);
    EXPECT_EQ(worker.WaitWritten(3), (std::vector<int>{1, 3, 4}));
}

// At the slowest rate an idle poll lasts 10 s; Stop must not wait it out.
TEST(RequestSlot, StopDuringAnIdlePollReturnsPromptly)
{
    for (bool requestWaiting : {false, true})
    {
        probeWorker worker(SLOWEST_CONTINUOUS_FPS);
        if (requestWaiting)
        {
            worker.Post(1);
            worker.WaitWritten(1);
        }
        std::this_thread::sleep_for(50ms); // into the idle poll
        if (requestWaiting)
            worker.Post(2);
        const auto begin = std::chrono::steady_clock::now();
        worker.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << requestWaiting;
    }
}
} // namespace
