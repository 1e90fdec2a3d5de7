// What the user-tracking tests expect of the console and the cues: the cue files the user events
// ask for, and lines that must appear in order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline const std::string kRequestCue = "sound/newuser_requestcalibration.wav";
inline const std::string kStartPoseCue = "sound/newuser_startposedetection.wav";
inline const std::string kPoseCue = "sound/pose_detected.wav";
inline const std::string kCalibrationStartCue = "sound/calibration_start.wav";
inline const std::string kSucceededCue = "sound/calibration_succeeded.wav";
inline const std::string kFailedCue = "sound/calibration_failed.wav";
inline const std::string kLostCue = "sound/user_lost.wav";

// Each line appears after the one before it; the message names the first one missing.
inline ::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines)
{
    std::size_t at = 0;
    for (const std::string& line : lines)
    {
        const std::size_t found = text.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing or out of order: \"" << line << "\" in\n"
                                                 << text;
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}
