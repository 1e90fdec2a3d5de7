// The user-tracking tests' fixture: each test runs in a folder of its own, where the calibration
// files go, with the window's switches as the program starts and a stand-in motor that records
// its LED codes; what a test changes (sounds, reuse, the virtual sensor's pose setting) is put
// back afterwards.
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

inline int CountOf(const std::vector<std::string>& cues, const std::string& cue)
{
    return int(std::count(cues.begin(), cues.end(), cue));
}

class userTrackingTest : public ::testing::Test
{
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

    // Starts a session on the scenario with frames flowing.
    void Start(const char* scenario, bool tracking = true, const char* clockSpeed = "4")
    {
        session.reset();
        SetScene(scenario, clockSpeed);
        session.reset(new captureSession(&usb));
        ASSERT_TRUE(session->openNI->IsStarted());
        session->openNI->doUserTracking = tracking;
        session->openNI->updateMethod = 0;
    }
    hOpenNI& OpenNI() { return *session->openNI; }

    bool WaitTracked(int timeoutMs = 60000)
    {
        return WaitFor([&] { return OpenNI().IsAnyUserTracked(); }, timeoutMs);
    }
    bool WaitCue(const std::string& cue, int count = 1, int timeoutMs = 90000)
    {
        return WaitFor([&] { return CountOf(session->hooks.Cues(), cue) >= count; }, timeoutMs);
    }

    QTemporaryDir folder;
    QString previousFolder;
    ledRecorderUsb usb;
    std::unique_ptr<captureSession> session;
};
