// The finisher of left takes at its two costly moments. A quit while four long takes (about 70
// MB each, some three hours with positions) wait: how long the finisher takes to be gone, asked
// 50 ms after it set out, or once the first final file is being written. And a left take of
// about 20 MB whose final file a 1 MB file-size limit keeps from being written: what the
// finisher reads and writes in the 10 seconds after it first looks (one read is what the
// failure costs; every few seconds another was the fault). The takes are recorded by the
// recorder itself and left as a crash leaves them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "benchlefttakes.h"
#include "filesizelimit.h"
#include "skeleton/takefinisher.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kLongTakeFrames = 163000;
constexpr int kLimitedTakeFrames = 47500;

int TakesLeft(const tempFolder& folder)
{
    int left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        left += entry.path().filename().string().rfind("capturing_", 0) == 0;
    return left;
}

// Bytes the process has read and written through system calls so far.
std::pair<double, double> ProcessIO()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0, read = 0, written = 0;
    while (io >> key >> value)
    {
        if (key == "rchar:")
            read = value;
        else if (key == "wchar:")
            written = value;
    }
    return {read, written};
}

// range(0): 0 asks the quit 50 ms after the finisher set out, 1 once the first final file is
// being written.
void QuitWithFourLongLeftTakes(benchmark::State& state)
{
    const std::string& take = TemplateTake(kLongTakeFrames);
    double slowest = 0;
    int left = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        tempFolder folder;
        for (int n = 0; n < 4; ++n)
            CopyTake(take, folder.path, n);
        auto finisher = std::make_unique<takeFinisher>();
        std::fflush(stdout);
        finisher->Watch(QString::fromStdString(folder.path));
        if (state.range(0) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        else
            while (!std::filesystem::exists(folder.File("capture_0000.bvh.part")))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.ResumeTiming();

        const Clock::time_point start = Clock::now();
        finisher.reset();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds * 1000);
        left = TakesLeft(folder);
    }
    state.counters["slowest_quit_ms"] = slowest;
    state.counters["takes_left"] = left;
    state.counters["take_MB"] = double(std::filesystem::file_size(take)) / 1e6;
}

void LeftTakeUnderAFileSizeLimit(benchmark::State& state)
{
    const std::string& take = TemplateTake(kLimitedTakeFrames);
    double readMB = 0, writtenMB = 0;
    for (auto _ : state)
    {
        tempFolder folder;
        CopyTake(take, folder.path, 0);
        std::fflush(stdout);
        const fileSizeLimit limit(1000000);
        const std::pair<double, double> before = ProcessIO();
        {
            takeFinisher finisher;
            finisher.Watch(QString::fromStdString(folder.path));
            std::this_thread::sleep_for(std::chrono::seconds(10));
        }
        const std::pair<double, double> after = ProcessIO();
        readMB = (after.first - before.first) / 1e6;
        writtenMB = (after.second - before.second) / 1e6;
    }
    state.counters["read_MB"] = readMB;
    state.counters["written_MB"] = writtenMB;
    state.counters["take_MB"] = double(std::filesystem::file_size(take)) / 1e6;
}
} // namespace

BENCHMARK(QuitWithFourLongLeftTakes)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LeftTakeUnderAFileSizeLimit)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
