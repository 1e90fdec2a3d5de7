// depthcapture ended by SIGTERM while left takes wait in its capture folder: four takes of about
// 70 MB (some three hours with positions) that a crash left, against none. QuitAtStartUp: the
// signal comes as the start-up pass over the left takes begins (the OpenGL line is the last the
// console shows before it). QuitWhileTakesAreFinished: the takes are held by another program
// (this one) through the start, then let go; the signal comes as the finisher begins to read the
// first, or once it writes its final file (with no takes, two seconds after the start). Each run
// is a program of its own with a home of its own; its time is from the signal to the end of the
// process. Also counted: the lines that name the first take, and the takes left for the next
// start (DC_BENCH_CONSOLE=1 prints each run's console).
// Run: OPEN_NI_INSTALL_PATH=build/plain/openni DC_VSENSOR=on xvfb-run -a -s "-screen 0 1280x1024x24"
//        build/plain/bin/ui_quit_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "benchlefttakes.h"
#include "formats/regularfiles.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kLongTakeFrames = 163000;
const QString kProgram = DC_BINARY_DIR "/bin/depthcapture";

QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "ui_quit_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

// The program in a home of its own (fresh settings, the default capture folder in it).
class programRun
{
  public:
    programRun()
    {
        QDir().mkpath(Captures());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home.path());
    }
    ~programRun()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(-1);
    }

    QString Captures() const { return home.path() + "/Documents/Halvid_Kinect_Captures"; }
    void Start() { process.start(kProgram, QStringList()); }

    // Until the console shows text; false when the program ended before.
    bool WaitForLine(const QString& text)
    {
        while (!out.contains(text))
        {
            if (process.state() == QProcess::NotRunning && !process.waitForReadyRead(0))
                return false;
            process.waitForReadyRead(5);
            out += QString::fromLocal8Bit(process.readAllStandardOutput());
        }
        return true;
    }

    // SIGTERM, then the seconds until the process is gone.
    double QuitSeconds()
    {
        const Clock::time_point start = Clock::now();
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(-1);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        out += QString::fromLocal8Bit(process.readAllStandardOutput());
        return seconds;
    }

    QString out;

  private:
    QTemporaryDir home{QDir::tempPath() + "/dc_quitbench_XXXXXX"};
    QProcess process;
};

// Each iteration: range(0) long takes left in a fresh capture folder, the program started, and
// ready (the moment of the quit come, false when the program did not start) before SIGTERM.
void QuitWhen(benchmark::State& state,
              const std::function<bool(programRun&, const std::vector<std::string>& takes)>& ready)
{
    App();
    double slowest = 0;
    int said = 0, left = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        programRun run;
        std::vector<std::string> takes;
        for (int n = 0; n < state.range(0); ++n)
            takes.push_back(CopyTake(TemplateTake(kLongTakeFrames), run.Captures().toStdString(), n));
        if (!ready(run, takes))
        {
            state.SkipWithError("the program did not start");
            break;
        }
        state.ResumeTiming();
        const double seconds = run.QuitSeconds();
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
        said = takes.empty() ? 0 : int(run.out.count(QString::fromStdString(takes[0]) + " "));
        left = QDir(run.Captures()).entryList({"capturing_*.bvh"}, QDir::Files).size();
        if (std::getenv("DC_BENCH_CONSOLE"))
            std::fputs(qPrintable(run.out), stderr);
    }
    state.counters["slowest_quit_ms"] = slowest * 1000;
    state.counters["first_take_lines"] = said;
    state.counters["takes_left"] = left;
}

// range(0): the left takes, 0 or 4.
void QuitAtStartUp(benchmark::State& state)
{
    QuitWhen(state,
             [](programRun& run, const std::vector<std::string>&)
             {
                 run.Start();
                 return run.WaitForLine("OpenGL version supported up to:");
             });
}

// range(1): 0 signals as the finisher begins to read the first take, 1 once it writes its final
// file.
void QuitWhileTakesAreFinished(benchmark::State& state)
{
    QuitWhen(state,
             [&state](programRun& run, const std::vector<std::string>& takes)
             {
                 std::vector<int> held;
                 for (const std::string& take : takes)
                 {
                     held.push_back(::open(take.c_str(), O_RDWR | O_CLOEXEC));
                     formats::LockWholeFile(held.back(), true);
                 }
                 const int reads = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
                 if (!takes.empty())
                     inotify_add_watch(reads, takes[0].c_str(), IN_ACCESS);
                 run.Start();
                 const bool started = run.WaitForLine("User Calibration file:");
                 for (const int fd : held)
                     ::close(fd);
                 const std::string part = run.Captures().toStdString() + "/capture_0000.bvh.part";
                 const auto reached = [&]
                 {
                     if (takes.empty())
                         return false;
                     if (state.range(1) == 1)
                         return std::filesystem::exists(part);
                     char events[4096];
                     return ::read(reads, events, sizeof events) > 0;
                 };
                 // With no takes, as long as the finisher takes to come back to held takes.
                 const Clock::time_point due = Clock::now() + std::chrono::seconds(takes.empty() ? 2 : 60);
                 while (started && Clock::now() < due && !reached())
                     std::this_thread::sleep_for(std::chrono::microseconds(200));
                 ::close(reads);
                 return started;
             });
}
} // namespace

BENCHMARK(QuitAtStartUp)->Arg(0)->Arg(4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(QuitWhileTakesAreFinished)
    ->Args({0, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
