// Finishes the BVH takes a run left unfinished in the capture folder on a thread of its own, so
// that no frame waits for it: when asked (the folder is chosen, a take opens, a take could not
// be finished) and, while a take there cannot be finished yet, again every few seconds; a take
// whose finish failed is read again only once what it waits for has come (takewaits.h). Stop
// ends the thread between takes, or drops the finish in hand (its take stays as it was, for the
// next start), so a quit never waits for long takes. Any thread: Watch, AlreadySaid, Stop,
// StopWhen, WaitForPass. The finisher thread only runs FinishUnfinishedTakes. Lock order: the
// finisher's lock before that of the waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <QString>

#include "skeleton/bvhtakefiles.h"

class takeFinisher
{
  public:
    // step, for tests: called on the finisher's thread before each take and at every line of a
    // finish, right before it looks whether it is to stop.
    explicit takeFinisher(std::function<void()> step = {});
    // Stops, then waits for the thread.
    ~takeFinisher();
    takeFinisher(const takeFinisher&) = delete;
    takeFinisher& operator=(const takeFinisher&) = delete;

    // Looks at folder's left takes as soon as it can (the thread starts at the first call). A
    // folder chosen again after another has each of its takes tried once more.
    void Watch(const QString& folder);
    // The lines another pass over folder said of its takes (the start-up pass, before the
    // finisher's first): its passes over folder say none of them again.
    void AlreadySaid(const QString& folder, const saidLines& lines);
    // Asks the thread to end as soon as it can and returns at once; nothing is looked at after.
    void Stop();
    // Stops as Stop does once quitting says so, asked wherever the thread looks whether to stop:
    // a quit that is known before anyone calls Stop (a quit signal, heard before the window is).
    void StopWhen(std::function<bool()> quitting);
    // Waits (at most seconds) until a pass over the folder that began after the latest Watch has
    // ended; false when none did in time. For tests, which wait for the state they check.
    bool WaitForPass(int seconds);

    static constexpr int kRetrySeconds = 2;

  private:
    void Run();

    const std::function<void()> step;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable passed;
    std::thread thread;
    QString folder;                 // under mutex
    bool asked = false;             // under mutex
    bool quit = false;              // under mutex
    int asks = 0;                   // Watch calls so far, under mutex
    int answered = 0;               // the asks that the last pass ended had seen, under mutex
    QString saidIn;                 // under mutex: the folder whose takes saidBefore was said of
    saidLines saidBefore;           // under mutex
    std::function<bool()> quitting; // under mutex
};
