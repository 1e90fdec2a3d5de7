// requestSlot: hands requests to one exporter thread and runs and stops that thread's loop. One
// request waits at a time and a post replaces the one waiting. The loop swaps the waiting request
// out whole before writing it, so a request posted during a write waits for the next pass.
// Any thread: Post. Exporter thread: Serve, as the whole of its run(). Owner's thread: Started
// before QThread::start, Stop and StopThread. One lock, a leaf: held while a post fills the slot
// and while the loop swaps it out.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include <QThread>

#include "export/idlesleep.h"
#include "export/threadend.h"

template <typename Request> class requestSlot
{
  public:
    void Started() { end.Started(); }

    // fill overwrites the waiting request (the previous one or one already taken) under the lock.
    template <typename Fill> void Post(Fill&& fill)
    {
        std::lock_guard<std::mutex> lock(mutex);
        fill(pending);
        waiting = true;
    }

    // Until Stop: hands each request taken to write, and between requests polls at the idle
    // interval of maxContinuousFPS.
    template <typename Write> void Serve(const std::atomic<double>& maxContinuousFPS, Write&& write)
    {
        while (!quit.load())
        {
            if (Take())
                write(current);
            else
                IdleSleep(maxContinuousFPS.load(), quit);
        }
        end.Mark();
    }

    // Waits for the write under way, if any; a request still waiting is not written. Returns at
    // once when the thread has stopped already.
    void Stop(QThread& worker)
    {
        quit = true;
        worker.wait();
        end.Join();
    }

    // Stop between "Waiting for <name> to quit...." and "OK" on stdout.
    void StopThread(QThread& worker, const char* name)
    {
        printf("Waiting for %s to quit....", name);
        fflush(stdout);
        Stop(worker);
        printf("OK\n");
        fflush(stdout);
    }

  private:
    bool Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!waiting)
            return false;
        std::swap(pending, current);
        waiting = false;
        return true;
    }

    std::atomic<bool> quit{false};
    threadEnd end;
    std::mutex mutex;
    bool waiting = false; // under mutex
    Request pending;      // under mutex
    Request current;      // exporter thread only
};
