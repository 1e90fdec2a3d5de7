// One hOpenNI over the virtual sensor, with a recording 3D view and window hooks, and waits
// that run the event loop (the exporters' completions arrive queued). The tests' virtual sensor
// moves its scene on only as the loop takes frames (its clock is paced by delivery), so the
// depth frames counted tell how far the scene has got: a wait for frames is a wait for the
// people to get somewhere, however slow the machine.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "signalcounter.h"

#include "capture/capturehooks.h"
#include "capture/capturethread.h"
#include "ledrecorderusb.h"
#include "qtapp.h"
#include "recordingview.h"

class recordingHooks : public captureHooks
{
  public:
    void ShowSplash() override { ++splashShown; }
    void CloseSplash() override { ++splashClosed; }
    void PlayCue(const QString& file) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cues.push_back(file.toStdString());
        }
        if (onCue)
            onCue(file.toStdString());
    }
    std::vector<std::string> Cues()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return cues;
    }
    int splashShown = 0, splashClosed = 0;
    // Runs on the capture thread at every cue; set before frames flow.
    std::function<void(const std::string&)> onCue;

  private:
    std::mutex mutex;
    std::vector<std::string> cues; // capture thread
};

// Scenario and scene speed of the virtual sensor for the next session (read when OpenNI opens
// the device, before any engine thread runs).
inline void SetScene(const char* scenario, const char* clockSpeed)
{
    setenv("DC_VSENSOR_SCENARIO", scenario, 1);
    setenv("DC_VSENSOR_CLOCK_SPEED", clockSpeed, 1);
}

// The scene frames from one frame to the next at the clock speed the environment names (see
// the virtual sensor's README): the speed's whole part, at least 1.
inline int SceneFramesPerFrame()
{
    const char* speed = getenv("DC_VSENSOR_CLOCK_SPEED");
    return speed ? std::max(1, int(std::strtod(speed, nullptr))) : 1;
}

struct captureSession
{
    explicit captureSession(motorUsb* usb = nullptr) : sceneStep(SceneFramesPerFrame())
    {
        TestApp();
        openNI.reset(new hOpenNI(nullptr, &view, &hooks, usb));
        exportDone.reset(new signalCounter(openNI.get(), &hOpenNI::ExportDone));
    }

    // Waits for n more depth frames.
    bool WaitFrames(int n, int timeoutMs = 120000)
    {
        const int target = openNI->depthFrameCount.load() + n;
        return WaitFor([&] { return openNI->depthFrameCount.load() >= target; }, timeoutMs);
    }
    // The loop has taken a frame of scene frame n or later (its first frame is scene frame 0).
    // Any thread; with tracking on, the user list is that frame's.
    bool PastSceneFrame(int n) const { return (openNI->depthFrameCount.load() - 1) * sceneStep >= n; }
    bool WaitSceneFrame(int n, int timeoutMs = 120000)
    {
        return WaitFor([&] { return PastSceneFrame(n); }, timeoutMs);
    }
    // Waits until the capture loop has begun `passes` new passes: the frame it was working on
    // is then done, and a pass begun after an update-method change takes its frame (or none) by
    // the new method. Each pass starts by sending the LED code asked for last, so this needs the
    // stand-in motor the session was made with.
    bool WaitLoopPass(ledRecorderUsb& usb, int passes = 1, int timeoutMs = 60000)
    {
        static int marker = 1000; // codes no user event sends
        for (int pass = 0; pass < passes; ++pass)
        {
            const int code = ++marker;
            const auto sent = [&]
            {
                const std::vector<int> codes = usb.Codes();
                if (std::find(codes.begin(), codes.end(), code) != codes.end())
                    return true;
                openNI->RequestLED(code); // again, should another code have taken its place
                return false;
            };
            openNI->RequestLED(code);
            if (!WaitFor(sent, timeoutMs))
                return false;
        }
        return true;
    }
    bool WaitExportDone(int count, int timeoutMs = 120000)
    {
        return WaitFor([&] { return exportDone->count() >= count; }, timeoutMs);
    }

    const int sceneStep; // scene frames from one depth frame to the next
    recordingCloudView view;
    recordingHooks hooks;
    std::unique_ptr<hOpenNI> openNI;
    std::unique_ptr<signalCounter> exportDone;
};
