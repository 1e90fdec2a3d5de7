// The fixture of the tests of left takes: a capture folder, what is said while takes in it are
// finished, and the texts of takes and of their final files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QString>

#include "fixtures.h"
#include "skeleton/bvhformat.h"
#include "skeleton/bvhtakefiles.h"

class LeftTakes : public ::testing::Test
{
  protected:
    std::string Finish(saidLines* said = nullptr)
    {
        testing::internal::CaptureStdout();
        FinishUnfinishedTakes(Folder(), true, said);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    QString Folder() const { return QString::fromStdString(dir); }
    std::string File(const std::string& name) const { return dir + "/" + name; }
    std::vector<std::string> FolderFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The header of a take, the same with its real frame count, and a motion line.
    std::string Header() const { return BVHHeaderText(record, 0, false); }
    std::string FinalText(int frames, int from = 0) const
    {
        std::string text = Header();
        text.replace(text.find("Frames:\t1\n"), 10, "Frames:\t" + std::to_string(frames) + "\n");
        return text + Lines(from, frames);
    }
    std::string Line(int i) const
    {
        skeletonData frame = record;
        frame.joints[SLOT_WAIST].localPosition.x = float(i) + 0.5f;
        return BVHMotionLine(frame, false, false) + "\n";
    }
    std::string Lines(int from, int count) const
    {
        std::string text;
        for (int i = from; i < from + count; ++i)
            text += Line(i);
        return text;
    }

    tempFolder folder;
    std::string dir = folder.path; // the capture folder
    skeletonData record = InitialSkeletonData();
};
