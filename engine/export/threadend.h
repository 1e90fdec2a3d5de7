// threadEnd: makes the end of a worker's run() visible to the thread that waited for it.
// QThread::wait() orders the two through Qt's futex-based primitives, which the thread sanitizer
// cannot see; this release/acquire flag states the same order in a form it can, so what the
// loop used may be freed once the waiter has joined. Mark: the worker, last thing in run().
// Started and Join: the owner's thread (Join after QThread::wait() returned).
#pragma once

#include <atomic>
#include <thread>

class threadEnd
{
  public:
    void Started() { started.store(true, std::memory_order_relaxed); }
    void Mark() { ended.store(true, std::memory_order_release); }
    void Join() const
    {
        if (!started.load(std::memory_order_relaxed))
            return;
        while (!ended.load(std::memory_order_acquire))
            std::this_thread::yield();
    }

  private:
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
};
