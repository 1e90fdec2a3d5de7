// One hOpenNI over the virtual sensor, with a recording 3D view and window hooks, and waits
// that run the event loop (the exporters' completions arrive queued).
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "signalcounter.h"

#include "capture/capturehooks.h"
#include "capture/capturethread.h"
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

struct captureSession
{
    explicit captureSession(motorUsb* usb = nullptr)
    {
        TestApp();
        openNI.reset(new hOpenNI(nullptr, &view, &hooks, usb));
        exportDone.reset(new signalCounter(openNI.get(), &hOpenNI::ExportDone));
    }

    // Waits for n more depth frames.
    bool WaitFrames(int n, int timeoutMs = 20000)
    {
        const int target = openNI->depthFrameCount.load() + n;
        return WaitFor([&] { return openNI->depthFrameCount.load() >= target; }, timeoutMs);
    }
    bool WaitExportDone(int count, int timeoutMs = 30000)
    {
        return WaitFor([&] { return exportDone->count() >= count; }, timeoutMs);
    }

    recordingCloudView view;
    recordingHooks hooks;
    std::unique_ptr<hOpenNI> openNI;
    std::unique_ptr<signalCounter> exportDone;
};
