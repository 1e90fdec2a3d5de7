#include "skeleton/takefinisher.h"

#include <chrono>
#include <utility>

#include "skeleton/takewaits.h"

takeFinisher::takeFinisher(std::function<void()> step) : step(std::move(step)) {}

takeFinisher::~takeFinisher()
{
    Stop();
    if (thread.joinable())
        thread.join();
}

void takeFinisher::Watch(const QString& where)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (quit)
            return;
        // Before the pass that looks at it.
        if (!folder.isEmpty() && where != folder)
            ForgetTakeWaits(where);
        folder = where;
        asked = true;
        ++asks;
        if (!thread.joinable())
            thread = std::thread(&takeFinisher::Run, this);
    }
    wake.notify_all();
}

void takeFinisher::AlreadySaid(const QString& where, const saidLines& lines)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (saidIn != where)
        saidBefore.clear();
    saidIn = where;
    saidBefore.insert(lines.begin(), lines.end());
}

void takeFinisher::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
        stopping.store(true, std::memory_order_relaxed);
    }
    wake.notify_all();
}

void takeFinisher::StopWhen(std::function<bool()> when)
{
    std::lock_guard<std::mutex> lock(mutex);
    quitting = std::move(when);
}

bool takeFinisher::WaitForPass(int seconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    const int asked = asks;
    return passed.wait_for(lock, std::chrono::seconds(seconds), [&] { return answered >= asked; });
}

void takeFinisher::Run()
{
    std::function<bool()> quittingNow; // taken for each pass
    const takeStop stop = [&]
    {
        if (step)
            step();
        if (quittingNow && quittingNow())
            Stop();
        return stopping.load(std::memory_order_relaxed);
    };
    saidLines said;
    QString lastFolder;
    std::unique_lock<std::mutex> lock(mutex);
    while (!quit)
    {
        const QString here = folder;
        const int seen = asks;
        asked = false;
        saidLines before;
        if (saidIn == here)
            before.swap(saidBefore);
        quittingNow = quitting;
        lock.unlock();
        // A line of a folder left is said again should the folder come back.
        if (here != lastFolder)
            said.clear();
        lastFolder = here;
        said.insert(before.begin(), before.end());
        const int waiting = here.isEmpty() ? 0 : FinishUnfinishedTakes(here, false, &said, stop);
        // Nothing stays: a take that comes to stay later is said anew.
        if (waiting == 0)
            said.clear();
        lock.lock();
        answered = seen;
        passed.notify_all();
        if (asked || quit)
            continue;
        // The takes that wait are looked at again now and then: seeing whether what they wait
        // for has come reads none of them.
        if (waiting > 0)
            wake.wait_for(lock, std::chrono::seconds(kRetrySeconds), [&] { return asked || quit; });
        else
            wake.wait(lock, [&] { return asked || quit; });
    }
}
