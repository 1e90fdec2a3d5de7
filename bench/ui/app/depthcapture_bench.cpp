// The capture program's window over the virtual sensor with user tracking and every overlay on,
// the point cloud on or off: what the engine keeps up with and what each thread costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <XnOpenNI.h>

#include "app/halvidkinect.h"
#include "capture/capturethread.h"
#include "pointcloud/pointcloudprocessor.h"

namespace
{

// Created once, on the first call, and never deleted. argc and argv are static because
// QApplication keeps referring to them for as long as it lives.
QApplication* App()
{
    static int argc = 1;
    static char name[] = "ui_app_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Spins this thread's event loop for ms milliseconds of wall time, up to 10 ms of events per pass
// and a 1 ms sleep between passes. Queued signals from the engine's threads and the views' paints
// are delivered here, and the last pass can run past ms.
void RunFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// Processor seconds of each thread of this process, summed by thread name.
std::map<std::string, double> ThreadTimes()
{
    std::map<std::string, double> times;
    // Clock ticks per second: utime and stime are counted in ticks, so 250 ticks at 100 per second
    // is 2.5 s.
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile stat("/proc/self/task/" + task + "/stat");
        // A thread that ended between the listing and the open is skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        // The name may hold spaces or parentheses, so the last ')' ends it, and the fields start
        // two characters after it.
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        const std::string name = line.mid(open + 1, close - open - 1).toStdString();
        const QStringList fields = line.mid(close + 2).split(' ');
        // After the name: state is field 3 of stat, utime 14 and stime 15.
        times[name] += (fields.value(11).toDouble() + fields.value(12).toDouble()) / tick;
    }
    return times;
}

// Reads a line such as "VmRSS:  123456 kB", giving 123456 / 1024 ≈ 120.6 MB, or 0 when there is no
// such line.
double ResidentMegabytes()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Counts a view's paints and the time they take.
class paintMeter : public QObject
{
  public:
    // The filter stays on the view for as long as the meter lives. The benchmark makes its meters
    // inside the measured loop, so the counts start at zero there.
    explicit paintMeter(QWidget* view) : view(view) { view->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The re-sent paint arrives here with inside set, and returning false lets the view paint
        // it. Returning true from the outer call stops the original event, so each paint is drawn
        // once and timed once, as wall time.
        if (event->type() != QEvent::Paint || inside)
            return false;
        inside = true;
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::sendEvent(view, event); // through this filter again, let pass
        nanoseconds += clock.nsecsElapsed();
        ++paints;
        inside = false;
        return true;
    }
    QWidget* view;
    bool inside = false;
    int paints = 0;
    qint64 nanoseconds = 0;
};

// Empties the whole Halvid/Kinect store, then writes the mainWindow group. Each listed key is set
// to 2, "Do PointCloud" to 2 or 1 as asked, and "Sounds" to 1. It must run after QSettings points
// into the temporary home, as session arranges.
void StoreSettings(bool pointCloud)
{
    QSettings settings("Halvid", "Kinect");
    settings.clear();
    settings.beginGroup("mainWindow");
    for (const char* key : {"Do NITE", "Show PointCloud", "Show User Text", "Show User Status Text",
                            "Show Joints", "Show Bones Global", "Show Bones Local", "Show Axis",
                            "Show Search Radii", "Extensions Enable Wrists"})
        settings.setValue(key, 2);
    settings.setValue("Do PointCloud", pointCloud ? 2 : 1);
    settings.setValue("Sounds", 1);
    settings.endGroup();
}

// The order matters. HOME and the settings path move into the temporary directory before the
// settings are written and before the window is built, so the window reads these settings and not
// the user's. openNI stays null when the window has no hOpenNI child.
struct session
{
    explicit session(bool pointCloud)
    {
        App();
        setenv("HOME", qPrintable(home.path()), 1);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/.config");
        StoreSettings(pointCloud);
        window = new halvidKinect;
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            fprintf(stderr, "the window was not exposed\n");
        openNI = window->findChild<hOpenNI*>();
    }
    // The window is closed and deleted in the body, before home, a member, is destroyed and its
    // directory with it.
    ~session()
    {
        window->close();
        delete window;
    }
    QTemporaryDir home;
    halvidKinect* window = nullptr;
    hOpenNI* openNI = nullptr;
};

// Needs a positive integer, otherwise 60: "0", "-5" or "abc" give 60.
int Seconds()
{
    const char* s = getenv("DC_BENCH_SECONDS");
    return s && atoi(s) > 0 ? atoi(s) : 60;
}

void BM_WindowOnTheSensor(benchmark::State& state)
{
    // The range is 1 or 0 from Arg(1) and Arg(0).
    const bool pointCloud = state.range(0) != 0;
    session s(pointCloud);
    if (!s.openNI || !s.openNI->IsStarted())
    {
        state.SkipWithError("the engine did not start (OPEN_NI_INSTALL_PATH?)");
        return;
    }
    auto* cloud = s.window->findChild<QWidget*>("widget_pointCloud");
    auto* colour = s.window->findChild<QWidget*>("widget_color");
    auto* depth = s.window->findChild<QWidget*>("widget_depth");
    RunFor(5000); // a person walks in and is tracked
    for (auto _ : state)
    {
        paintMeter cloudPaints(cloud), colourPaints(colour), depthPaints(depth);
        const double rssStart = ResidentMegabytes();
        // Each engine counter is read before and after, and the figures are the differences.
        const XnUInt32 delivered0 = xnGetFrameID(s.openNI->depthGenerator);
        const int processed0 = s.openNI->depthFrameCount;
        const int passes0 = s.openNI->cloudProcessor->passCount;
        const auto times0 = ThreadTimes();
        QElapsedTimer clock;
        clock.start();
        RunFor(Seconds() * 1000);
        // The measured time, not Seconds(), because RunFor can run past its limit.
        const double seconds = clock.elapsed() / 1000.0;
        const auto times1 = ThreadTimes();
        const XnUInt32 delivered = xnGetFrameID(s.openNI->depthGenerator) - delivered0;
        const int processed = s.openNI->depthFrameCount - processed0;
        const int passes = s.openNI->cloudProcessor->passCount - passes0;
        const double rssEnd = ResidentMegabytes();

        state.counters["delivered"] = delivered;
        state.counters["processed"] = processed;
        // Computed in double, so it turns negative rather than wrapping when processed exceeds
        // delivered. For example, 1800 delivered and 1750 processed gives 50.
        state.counters["dropped"] = double(delivered) - processed;
        state.counters["cloud_passes"] = passes;
        state.counters["paint3D_per_s"] = cloudPaints.paints / seconds;
        state.counters["paintColor_per_s"] = colourPaints.paints / seconds;
        state.counters["paintDepth_per_s"] = depthPaints.paints / seconds;
        // Guarded so that zero paints gives 0 rather than dividing by zero.
        state.counters["paint3D_ms"] =
            cloudPaints.paints ? cloudPaints.nanoseconds / 1e6 / cloudPaints.paints : 0;
        state.counters["rss_start_MB"] = rssStart;
        state.counters["rss_end_MB"] = rssEnd;
        const double paintSeconds =
            (cloudPaints.nanoseconds + colourPaints.nanoseconds + depthPaints.nanoseconds) / 1e9;
        printf("\n%s, %.0f s: %u frames delivered, %d processed, %d cloud passes; paints/s 3D %.2f (%.1f ms "
               "each), "
               "colour %.2f (%.1f ms), depth %.2f (%.1f ms); RSS %.0f -> %.0f MB\n",
               pointCloud ? "point cloud on" : "point cloud off", seconds, delivered, processed, passes,
               cloudPaints.paints / seconds,
               cloudPaints.paints ? cloudPaints.nanoseconds / 1e6 / cloudPaints.paints : 0,
               colourPaints.paints / seconds,
               colourPaints.paints ? colourPaints.nanoseconds / 1e6 / colourPaints.paints : 0,
               depthPaints.paints / seconds,
               depthPaints.paints ? depthPaints.nanoseconds / 1e6 / depthPaints.paints : 0, rssStart, rssEnd);
        printf("processor time per thread, %% of one core:\n");
        double total = 0;
        // A thread that appears only in the end snapshot counts from 0. One that ended before the
        // end snapshot is not counted.
        for (const auto& [name, t] : times1)
        {
            const auto before = times0.find(name);
            const double used = t - (before == times0.end() ? 0.0 : before->second);
            total += used;
            // Below 0.5 % of the interval a thread is left out of the print but still counts in
            // total. At 60 s that cut is 0.3 s, and 30 s of processor time over 60 s prints 50.0.
            if (used > 0.005 * seconds)
                printf("  %-16s %6.1f\n", name.c_str(), 100.0 * used / seconds);
        }
        // Paint time is wall time: it includes the wait for the GL threads (llvmpipe) to finish.
        printf("  whole process    %6.1f\n  the views' paints take %.1f %% of the GUI thread's wall time\n",
               100.0 * total / seconds, 100.0 * paintSeconds / seconds);
        state.counters["cpu_process_pct"] = 100.0 * total / seconds;
        state.counters["paint_wall_pct"] = 100.0 * paintSeconds / seconds;
    }
}
// One run with the point cloud on and one with it off, one iteration each, in real time because
// the work happens on other threads.
BENCHMARK(BM_WindowOnTheSensor)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The engine alone over the same sensor and settings, no window: the frames it keeps up with on
// this machine as it is loaded now, to set the window's figures against.
void BM_EngineAlone(benchmark::State& state)
{
    // The application exists before the engine is built.
    App();
    hOpenNI openNI(nullptr, nullptr);
    if (!openNI.IsStarted())
    {
        state.SkipWithError("the engine did not start (OPEN_NI_INSTALL_PATH?)");
        return;
    }
    openNI.updateMethod = 0;
    RunFor(5000);
    for (auto _ : state)
    {
        const XnUInt32 delivered0 = xnGetFrameID(openNI.depthGenerator);
        const int processed0 = openNI.depthFrameCount;
        const auto times0 = ThreadTimes();
        QElapsedTimer clock;
        clock.start();
        RunFor(Seconds() * 1000);
        const double seconds = clock.elapsed() / 1000.0;
        const auto times1 = ThreadTimes();
        const XnUInt32 delivered = xnGetFrameID(openNI.depthGenerator) - delivered0;
        const int processed = openNI.depthFrameCount - processed0;
        // The sum of every thread not named "ui_app_bench".
        double engine = 0;
        for (const auto& [name, t] : times1)
            if (name != "ui_app_bench")
                engine += t - (times0.count(name) ? times0.at(name) : 0.0);
        printf(
            "\nengine alone, %.0f s: %u frames delivered, %d processed; engine threads %.1f %% of one core\n",
            seconds, delivered, processed, 100.0 * engine / seconds);
        state.counters["delivered"] = delivered;
        state.counters["processed"] = processed;
        state.counters["dropped"] = double(delivered) - processed;
        state.counters["cpu_engine_pct"] = 100.0 * engine / seconds;
    }
}
BENCHMARK(BM_EngineAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One 40 ms refresh and one of each image hand-off, with the engine running.
void BM_RefreshSlots(benchmark::State& state)
{
    // Indexed by range(0), which DenseRange(0, 2) keeps from 0 to 2.
    static const char* const names[] = {"UpdateGUI", "UpdateGUI_Color", "UpdateGUI_Depth"};
    const char* slot = names[state.range(0)];
    // Point cloud on, and three seconds for the engine to hand over frames so the slots have data
    // to work on.
    session s(true);
    RunFor(3000);
    for (auto _ : state)
        QMetaObject::invokeMethod(s.window, slot, Qt::DirectConnection);
    state.SetLabel(slot);
}
BENCHMARK(BM_RefreshSlots)->DenseRange(0, 2)->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace

// Each benchmark makes the QApplication through App on first use.
BENCHMARK_MAIN();
