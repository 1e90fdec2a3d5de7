#include "skeleton/takefinisher.h"

#include <chrono>

takeFinisher::~takeFinisher()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void takeFinisher::Watch(const QString& where)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        folder = where;
        asked = true;
        ++asks;
        if (!thread.joinable())
            thread = std::thread(&takeFinisher::Run, this);
    }
    wake.notify_all();
}

bool takeFinisher::WaitForPass(int seconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    const int asked = asks;
    return passed.wait_for(lock, std::chrono::seconds(seconds), [&] { return answered >= asked; });
}

void takeFinisher::Run()
{
    saidLines said;
    QString lastFolder;
    std::unique_lock<std::mutex> lock(mutex);
    while (!quit)
    {
        const QString here = folder;
        const int seen = asks;
        asked = false;
        lock.unlock();
        // A line of a folder left is said again should the folder come back.
        if (here != lastFolder)
            said.clear();
        lastFolder = here;
        const int waiting = here.isEmpty() ? 0 : FinishUnfinishedTakes(here, false, &said);
        // Nothing stays: a take that comes to stay later is said anew.
        if (waiting == 0)
            said.clear();
        lock.lock();
        answered = seen;
        passed.notify_all();
        if (asked || quit)
            continue;
        if (waiting > 0)
            wake.wait_for(lock, std::chrono::seconds(kRetrySeconds), [&] { return asked || quit; });
        else
            wake.wait(lock, [&] { return asked || quit; });
    }
}
