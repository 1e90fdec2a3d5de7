// The user side of the capture thread: the user generator's set-up, the five user events with
// their console lines, LED codes and sound cues, and the stored calibration (memory slot 0 or
// the file "user_calibration") that every later user receives.
#include <cstdio>
#include <cstring>

#include <QFile>

#include "capture/capturehooks.h"
#include "capture/capturethread.h"
#include "capture/usertrackingswitches.h"
#include "skeleton/calibrationflags.h"

namespace
{
constexpr XnUInt32 CALIBRATION_SLOT = 0;

constexpr int LED_TRACKED = 1;
constexpr int LED_LOST = 2;
constexpr int LED_CALIBRATING = 3;

hOpenNI* Self(void* cookie)
{
    return static_cast<hOpenNI*>(cookie);
}
} // namespace

bool hOpenNI::InitUserGenerator()
{
    XnStatus status = xnCreateUserGenerator(context, &userGenerator, nullptr, nullptr);
    if (status != XN_STATUS_OK)
    {
        printf("\nError initializing NITE production node: %s\n", xnGetStatusString(status));
        printf("  Did you install NITE, and use the provided license key during the install?\n");
        userGenerator = nullptr;
        return false;
    }
    callbackUserGenerator = userGenerator;
    if (!xnIsCapabilitySupported(userGenerator, XN_CAPABILITY_SKELETON))
    {
        printf("Supplied user generator doesn't support skeleton\n");
        return false;
    }
    xnRegisterUserCallbacks(userGenerator, OnNewUser, OnLostUser, this, &userCallbacks);
    // The start/end pair gives the calibration's outcome as a plain success flag.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#pragma GCC diagnostic ignored "-Wattribute-warning"
    xnRegisterCalibrationCallbacks(userGenerator, OnCalibrationStart, OnCalibrationEnd, this,
                                   &calibrationCallbacks);
#pragma GCC diagnostic pop
    if (xnNeedPoseForSkeletonCalibration(userGenerator))
    {
        needPose = true;
        if (!xnIsCapabilitySupported(userGenerator, XN_CAPABILITY_POSE_DETECTION))
        {
            printf("Pose required, but not supported\n");
            return false;
        }
        xnRegisterToPoseDetected(userGenerator, OnPoseDetected, this, &poseCallbacks);
        // The call takes no length: it gets room for any OpenNI name, then the field its part.
        char pose[XN_MAX_NAME_LENGTH + 1] = {};
        xnGetSkeletonCalibrationPose(userGenerator, pose);
        pose[XN_MAX_NAME_LENGTH] = '\0';
        if (std::strlen(pose) >= sizeof(calibrationPose))
            printf("Calibration pose name too long, cut short: %s\n", pose);
        std::strncpy(calibrationPose, pose, sizeof(calibrationPose) - 1);
        calibrationPose[sizeof(calibrationPose) - 1] = '\0';
    }
    xnSetSkeletonProfile(userGenerator, XN_SKEL_PROFILE_ALL);
    status = xnStartGenerating(userGenerator);
    if (status != XN_STATUS_OK)
    {
        printf("\nError starting up user production node: %s\n", xnGetStatusString(status));
        return false;
    }
    return true;
}

void hOpenNI::UnregisterUserEvents()
{
    if (!userGenerator)
        return;
    if (userCallbacks)
        xnUnregisterUserCallbacks(userGenerator, userCallbacks);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#pragma GCC diagnostic ignored "-Wattribute-warning"
    if (calibrationCallbacks)
        xnUnregisterCalibrationCallbacks(userGenerator, calibrationCallbacks);
#pragma GCC diagnostic pop
    if (poseCallbacks)
        xnUnregisterFromPoseDetected(userGenerator, poseCallbacks);
    userCallbacks = calibrationCallbacks = poseCallbacks = nullptr;
}

void XN_CALLBACK_TYPE hOpenNI::OnNewUser(XnNodeHandle, XnUserID user, void* cookie)
{
    Self(cookie)->NewUser(user);
}

void XN_CALLBACK_TYPE hOpenNI::OnLostUser(XnNodeHandle, XnUserID user, void* cookie)
{
    Self(cookie)->LostUser(user);
}

void XN_CALLBACK_TYPE hOpenNI::OnCalibrationStart(XnNodeHandle, XnUserID user, void* cookie)
{
    Self(cookie)->CalibrationStart(user);
}

void XN_CALLBACK_TYPE hOpenNI::OnCalibrationEnd(XnNodeHandle, XnUserID user, XnBool success, void* cookie)
{
    Self(cookie)->CalibrationEnd(user, success != 0);
}

void XN_CALLBACK_TYPE hOpenNI::OnPoseDetected(XnNodeHandle, const XnChar* pose, XnUserID user, void* cookie)
{
    Self(cookie)->PoseDetected(pose, user);
}

// A new user is sent on its way (stored calibration, pose detection or calibration) even
// with tracking off; only the announcements depend on it.
void hOpenNI::NewUser(XnUserID user)
{
    const bool tracking = doUserTracking.load();
    if (tracking)
        printf("New User %d\n", int(user));
    if (reuseCalibData.load() && haveCalibration.load() && LoadStoredCalibration(user))
    {
        calibrationReused = true;
        PlayCue("sound/calibration_succeeded.wav");
        xnStartSkeletonTracking(callbackUserGenerator, user);
        SetSkeletonStatus(false, true);
        RequestLED(LED_TRACKED);
    }
    else if (needPose)
    {
        if (tracking)
        {
            printf("StartPoseDetection\n");
            PlayCue("sound/newuser_startposedetection.wav");
        }
        xnStartPoseDetection(callbackUserGenerator, calibrationPose, user);
        SetSkeletonStatus(true, false);
        RequestLED(LED_CALIBRATING);
    }
    else
    {
        if (tracking)
        {
            printf("RequestCalibration\n");
            PlayCue("sound/newuser_requestcalibration.wav");
        }
        xnRequestSkeletonCalibration(callbackUserGenerator, user, TRUE);
        SetSkeletonStatus(false, false);
        RequestLED(LED_CALIBRATING);
    }
}

// The stored calibration may not be where the switch now points (memory after storing to disk,
// or a file found at start-up that does not load): then the stored one is forgotten, so the user
// calibrates and that calibration is stored in its place.
bool hOpenNI::LoadStoredCalibration(XnUserID user)
{
    const bool disk = saveLoadCalibData.load();
    const XnStatus status =
        disk ? xnLoadSkeletonCalibrationDataFromFile(callbackUserGenerator, user, USER_CALIBRATION_FILE)
             : xnLoadSkeletonCalibrationData(callbackUserGenerator, user, CALIBRATION_SLOT);
    if (status == XN_STATUS_OK)
    {
        printf(disk ? "Reusing calibration data from disk\n" : "Reusing calibration data from memory\n");
        return true;
    }
    printf("No calibration data to reuse from %s (%s): user %d calibrates anew\n", disk ? "disk" : "memory",
           xnGetStatusString(status), int(user));
    haveCalibration = false;
    return false;
}

void hOpenNI::LostUser(XnUserID user)
{
    if (!doUserTracking.load())
        return;
    PlayCue("sound/user_lost.wav");
    printf("Lost user %d\n", int(user));
    SetSkeletonStatus(false, false);
    RequestLED(LED_LOST);
}

void hOpenNI::CalibrationStart(XnUserID user)
{
    if (!doUserTracking.load())
        return;
    PlayCue("sound/calibration_start.wav");
    printf("Calibration started for user %d\n", int(user));
    SetSkeletonCalibrating();
    RequestLED(LED_CALIBRATING);
}

void hOpenNI::PoseDetected(const char* pose, XnUserID user)
{
    if (!doUserTracking.load())
        return;
    PlayCue("sound/pose_detected.wav");
    printf("Pose %s detected for user %d\n", pose ? pose : "", int(user));
    xnStopPoseDetection(callbackUserGenerator, user);
    xnRequestSkeletonCalibration(callbackUserGenerator, user, TRUE);
}

void hOpenNI::CalibrationEnd(XnUserID user, bool success)
{
    if (!doUserTracking.load())
        return;
    if (!success)
    {
        PlayCue("sound/calibration_failed.wav");
        printf("Calibration failed for user %d\n", int(user));
        RestartCalibration(user);
        return;
    }
    PlayCue("sound/calibration_succeeded.wav");
    printf("Calibration complete, start tracking user %d\n", int(user));
    xnStartSkeletonTracking(callbackUserGenerator, user);
    calibrationComplete = true;
    // Only the first calibration is kept; later ones neither store nor replace it.
    if (reuseCalibData.load() && !haveCalibration.load())
    {
        if (saveLoadCalibData.load())
        {
            printf("Storing calibration data on disk\n");
            xnSaveSkeletonCalibrationDataToFile(callbackUserGenerator, user, USER_CALIBRATION_FILE);
        }
        else
        {
            printf("Storing calibration data in memory\n");
            xnSaveSkeletonCalibrationData(callbackUserGenerator, user, CALIBRATION_SLOT);
        }
        calibrationStored = true;
        haveCalibration = true;
    }
    SetSkeletonStatus(false, true);
    RequestLED(LED_TRACKED);
}

void hOpenNI::RestartCalibration(XnUserID user)
{
    if (needPose)
        xnStartPoseDetection(callbackUserGenerator, calibrationPose, user);
    else
        xnRequestSkeletonCalibration(callbackUserGenerator, user, TRUE);
}

void hOpenNI::PlayCue(const char* file)
{
    if (hooks && doSounds.load())
        hooks->PlayCue(QString::fromLatin1(file));
}

void hOpenNI::SetSkeletonStatus(bool calibrating, bool tracking)
{
    std::unique_lock<std::mutex> lock(lastSkeletonMutex);
    lastSkeletonData.calibrating = calibrating;
    lastSkeletonData.tracking = tracking;
}

void hOpenNI::SetSkeletonCalibrating()
{
    std::unique_lock<std::mutex> lock(lastSkeletonMutex);
    lastSkeletonData.calibrating = true;
}

void hOpenNI::StoreLastSkeleton(const skeletonData& data)
{
    std::unique_lock<std::mutex> lock(lastSkeletonMutex);
    lastSkeletonData = data;
}

skeletonData hOpenNI::CopyLastSkeleton()
{
    std::unique_lock<std::mutex> lock(lastSkeletonMutex);
    return lastSkeletonData;
}

void hOpenNI::SetDoSounds(bool on)
{
    doSounds = on;
}

// GUI thread. While the loop runs, the whole clear is one step of the capture thread, where the
// calibration events store: a calibration that succeeds meanwhile is stored and then cleared
// with the rest, never left flagged over an emptied slot.
void hOpenNI::ClearCalibData()
{
    printf("Clearing calibration data\n");
    fflush(stdout);
    if (userGenerator && isRunning())
        clearCalibrationRequest = true;
    else
        ClearCalibration();
}

void hOpenNI::ClearCalibration()
{
    if (saveLoadCalibData.load() && QFile::exists(USER_CALIBRATION_FILE))
        QFile::remove(USER_CALIBRATION_FILE);
    if (userGenerator)
    {
        xnClearSkeletonCalibrationData(callbackUserGenerator, CALIBRATION_SLOT);
        // Only this thread writes the list, so a copy is taken without the lock; the generator
        // is called with no lock held, as in the update call.
        const QVector<userInfo> listed = users;
        for (const userInfo& u : listed)
        {
            xnResetSkeleton(callbackUserGenerator, XnUserID(u.id));
            RestartCalibration(XnUserID(u.id));
        }
        std::unique_lock<std::mutex> lock(frameMutex);
        for (userInfo& u : users)
            u.tracking = u.calibrating = false;
    }
    haveCalibration = false;
    SetSkeletonStatus(false, false);
    RequestLED(LED_LOST);
}
