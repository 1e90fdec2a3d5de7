// Takes as a crash leaves them, for the benches of left takes: a template recorded once per
// length by the recorder itself, and copies of it that are each a take of their own.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "benchtakeframe.h"
#include "fixtures.h"
#include "skeleton/bvhrecorder.h"

// A take of frames frames with positions, recorded once per length into a folder that lasts as
// long as the process.
inline const std::string& TemplateTake(int frames)
{
    static const tempFolder folder;
    static std::map<int, std::string> takes;
    std::string& path = takes[frames];
    if (path.empty())
    {
        {
            bvhRecorder recorder;
            recorder.StartBVH(QString::fromStdString(folder.path), true);
            for (int i = 0; i < frames; ++i)
                recorder.WriteFrame(BenchTakeFrame(i), 0, false);
        }
        path = folder.File("template_" + std::to_string(frames) + ".bvh");
        std::filesystem::rename(folder.File("capturing.bvh"), path);
    }
    return path;
}

// "<folder>/capturing_NNNN.bvh", a frame longer per number, so that none is taken for a copy of
// a take already finished. Returns its path.
inline std::string CopyTake(const std::string& take, const std::string& folder, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "capturing_%04d.bvh", number);
    const std::string copy = folder + "/" + name;
    std::filesystem::copy_file(take, copy);
    std::ifstream in(take, std::ios::binary);
    in.seekg(-4096, std::ios::end);
    std::string tail(4096, '\0');
    in.read(tail.data(), std::streamsize(tail.size()));
    const std::string lastLine = tail.substr(tail.rfind('\n', tail.size() - 2) + 1);
    std::ofstream out(copy, std::ios::binary | std::ios::app);
    for (int i = 0; i < number; ++i)
        out << lastLine;
    return copy;
}
