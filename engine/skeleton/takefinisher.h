// Finishes the BVH takes a run left unfinished in the capture folder on a thread of its own, so
// that no frame waits for it: when asked (the folder is chosen, a take opens, a take could not
// be finished) and, while a take there cannot be finished yet (a full disk), again every few
// seconds, so it is finished soon after there is room. Any thread: Watch, WaitForPass. The
// finisher thread only runs FinishUnfinishedTakes; one lock, a leaf.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QString>

#include "skeleton/bvhtakefiles.h"

class takeFinisher
{
  public:
    takeFinisher() = default;
    // Waits for the finish in hand, if any.
    ~takeFinisher();
    takeFinisher(const takeFinisher&) = delete;
    takeFinisher& operator=(const takeFinisher&) = delete;

    // Looks at folder's left takes as soon as it can (the thread starts at the first call).
    void Watch(const QString& folder);
    // Waits (at most seconds) until a pass over the folder that began after the latest Watch has
    // ended; false when none did in time. For tests, which wait for the state they check.
    bool WaitForPass(int seconds);

    static constexpr int kRetrySeconds = 2;

  private:
    void Run();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable passed;
    std::thread thread;
    QString folder;     // under mutex
    bool asked = false; // under mutex
    bool quit = false;  // under mutex
    int asks = 0;       // Watch calls so far, under mutex
    int answered = 0;   // the asks that the last pass ended had seen, under mutex
};
