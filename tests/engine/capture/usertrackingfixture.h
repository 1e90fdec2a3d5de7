// The user-tracking tests' fixture: each test runs in a folder of its own, where the calibration
// files go, with the window's switches as the program starts and a stand-in motor that records
// its LED codes; what a test changes (sounds, reuse, the virtual sensor's pose setting) is put
// back afterwards. The scripted people move on only as the loop takes frames: a test waits for
// a scene frame, an event's cue or a state of the engine, and holds the scene (sceneHold) where
// it must look at a passing state.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "capture/usertrackingswitches.h"
#include "capturesession.h"
#include "ledrecorderusb.h"
#include "scenehold.h"

inline int CountOf(const std::vector<std::string>& cues, const std::string& cue)
{
    return int(std::count(cues.begin(), cues.end(), cue));
}

class userTrackingTest : public ::testing::Test
{
  public:
    static constexpr const char* kCourseSpeed = "16";

  protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
        reuseCalibData = true;
        saveLoadCalibData = false;
        hOpenNI::SetDoSounds(true);
    }
    void TearDown() override
    {
        session.reset();
        unsetenv("DC_VSENSOR_POSE");
        hOpenNI::SetDoSounds(true);
        reuseCalibData = true;
        QDir::setCurrent(previousFolder);
    }

    // Starts a session on the scenario with frames flowing. At the default speed each frame
    // moves the scene on by sixteen: the people's events still come frame by frame of the scene,
    // in fewer frames for a sanitizer build to go through.
    void Start(const char* scenario, bool tracking = true, const char* clockSpeed = kCourseSpeed)
    {
        session.reset();
        SetScene(scenario, clockSpeed);
        session.reset(new captureSession(&usb));
        ASSERT_TRUE(session->openNI->IsStarted());
        session->openNI->doUserTracking = tracking;
        session->openNI->updateMethod = 0;
    }
    hOpenNI& OpenNI() { return *session->openNI; }

    bool WaitTracked(int timeoutMs = 120000)
    {
        return WaitFor([&] { return OpenNI().IsAnyUserTracked(); }, timeoutMs);
    }
    bool WaitCue(const std::string& cue, int count = 1, int timeoutMs = 180000)
    {
        return WaitFor([&] { return CountOf(session->hooks.Cues(), cue) >= count; }, timeoutMs);
    }
    // True once no user is tracked, seen at the frame it happens (the capture thread checks each
    // frame), however briefly it lasts; the scene holds there until this returns.
    bool WaitUntracked()
    {
        sceneHold hold(OpenNI());
        return hold.WaitHeld([this] { return !OpenNI().IsAnyUserTracked(); });
    }

    QTemporaryDir folder;
    QString previousFolder;
    ledRecorderUsb usb;
    std::unique_ptr<captureSession> session;
};
