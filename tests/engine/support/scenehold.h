// sceneHold: frame control for tests over the virtual sensor, whose clock (delivered, the tests'
// setting) moves on only as the capture loop takes frames. Armed with a condition on the engine,
// it stops the loop's intake (update method 2) right after the first depth frame that makes the
// condition true, checked on the capture thread as that frame is handed out, so the people stay
// where that frame shows them however slowly the test or the window gets to look; Release lets
// frames flow again with the update method the loop had. Release before the engine goes.
// Test thread: Arm, WaitHeld, Release; the condition runs on the capture thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>

#include "capture/capturethread.h"
#include "qtapp.h"

class sceneHold
{
  public:
    explicit sceneHold(hOpenNI& engine) : engine(engine) {}
    ~sceneHold() { Release(); }
    sceneHold(const sceneHold&) = delete;
    sceneHold& operator=(const sceneHold&) = delete;

    // From the next depth frame on, holds the scene at the first one after which condition()
    // is true. The condition reads the engine through its thread-safe getters.
    void Arm(std::function<bool()> condition)
    {
        Release();
        state = std::make_shared<holdState>();
        state->resumeMethod = engine.updateMethod.load();
        hOpenNI* target = &engine;
        const std::shared_ptr<holdState> hold = state;
        // Made and dropped under the lock the check takes first: the capture thread sees the
        // check's captures whole (Qt's own hand-over is invisible to the thread sanitizer).
        std::lock_guard<std::mutex> lock(Mutex());
        watch = QObject::connect(
            target, &hOpenNI::NewDepthFrameAvailable, target,
            [target, condition, hold]
            {
                std::lock_guard<std::mutex> lock(Mutex());
                if (hold->held || hold->released || !condition())
                    return;
                target->updateMethod = 2;
                hold->held = true;
            },
            Qt::DirectConnection);
    }
    // True once the armed hold holds the scene (false after the time-out).
    bool WaitHeld(int timeoutMs = 120000)
    {
        const std::shared_ptr<holdState> hold = state;
        return hold && WaitFor(
                           [&]
                           {
                               std::lock_guard<std::mutex> lock(Mutex());
                               return hold->held;
                           },
                           timeoutMs);
    }
    bool WaitHeld(std::function<bool()> condition, int timeoutMs = 120000)
    {
        Arm(std::move(condition));
        return WaitHeld(timeoutMs);
    }

    // Frames flow again (a hold that never came is called off).
    void Release()
    {
        if (!state)
            return;
        {
            // A check still running finishes first, and none acts after this.
            std::lock_guard<std::mutex> lock(Mutex());
            QObject::disconnect(watch);
            state->released = true;
            if (state->held)
                engine.updateMethod = state->resumeMethod;
        }
        state.reset();
    }

  private:
    struct holdState
    {
        bool held = false;
        bool released = false;
        int resumeMethod = 0;
    };

    // Guards every hold's state; taken before the condition's own reads of the engine.
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    hOpenNI& engine;
    QMetaObject::Connection watch;
    std::shared_ptr<holdState> state;
};
