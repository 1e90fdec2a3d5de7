// A take opened while a long take that an earlier run left (about 70 MB, some three hours with
// positions) waits in the capture folder: how long the new take's first motion line takes, and
// the slowest frame of the seconds that follow, at 30 frames per second, while the left take is
// finished. The left take is recorded by the recorder itself and left as a crash leaves it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "benchtakeframe.h"
#include "fixtures.h"
#include "skeleton/bvhrecorder.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kLeftTakeFrames = 163000;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The template take, recorded once for every run (repetitions too) into a folder that lasts as
// long as the process: a recorder destroyed mid-take leaves it as a crash would.
const std::string& TemplateTake()
{
    static const tempFolder folder;
    static const std::string path = []
    {
        {
            bvhRecorder recorder;
            recorder.StartBVH(QString::fromStdString(folder.path), true);
            for (int i = 0; i < kLeftTakeFrames; ++i)
                recorder.WriteFrame(BenchTakeFrame(i), 0, false);
        }
        const std::string kept = folder.File("template.bvh");
        std::filesystem::rename(folder.File("capturing.bvh"), kept);
        return kept;
    }();
    return path;
}

void CopyFile(const std::string& from, const std::string& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void FirstLineBesideALeftTake(benchmark::State& state)
{
    const std::string& take = TemplateTake();
    double slowest = 0, finish = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        tempFolder folder;
        const QString captures = QString::fromStdString(folder.path);
        CopyFile(take, folder.File("capturing_0000.bvh"));
        bvhRecorder recorder;
        const skeletonData frame = BenchTakeFrame(1);
        std::fflush(stdout);
        state.ResumeTiming();

        const Clock::time_point start = Clock::now();
        recorder.StartBVH(captures, false);
        recorder.WriteFrame(frame, 0, false);
        const Clock::time_point first = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(first - start).count());

        state.PauseTiming();
        // Frames at 30 a second until the left take is finished.
        Clock::time_point due = first;
        double worst = 0;
        while (std::filesystem::exists(folder.File("capturing_0000.bvh")))
        {
            due += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(due);
            const Clock::time_point before = Clock::now();
            recorder.WriteFrame(frame, 0, false);
            worst = std::max(worst, Milliseconds(Clock::now() - before));
        }
        finish += Milliseconds(Clock::now() - start);
        slowest = std::max(slowest, worst);
        recorder.FinishBVH();
        state.ResumeTiming();
    }
    state.counters["slowest_frame_ms"] = slowest;
    state.counters["left_take_done_ms"] = benchmark::Counter(finish, benchmark::Counter::kAvgIterations);
    state.counters["left_take_MB"] = double(std::filesystem::file_size(take)) / 1e6;
}
} // namespace

BENCHMARK(FirstLineBesideALeftTake)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
