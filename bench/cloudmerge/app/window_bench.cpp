// Run under an X server (xvfb-run): the preview's paint of a full 307200-point room cloud on
// Mesa's software renderer, and a batch of room captures run from the window against the same
// batch run by the worker alone (same parameters: OBJ points export, no registration).
#include "app/batch_cloudmerger.h"
#include "merge/pointcloudexporter.h"
#include "merge/processor.h"
#include "view/pointcloud.h"

#include "files/binreader.h"
#include "files/colorimage.h"
#include "quietconsole.h"
#include "scenefixture.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>

#include <cstdio>

namespace
{
// Number of capture files written for the batches; the per-file counters divide by it, and each
// batch iteration processes all of them.
const int kFiles = 6;

// Creates one QApplication on first call and hands back the same object afterwards; every
// benchmark calls it first because widgets and the event loop need one. argc and argv are static
// because QApplication must be able to refer to them for its whole life.
QApplication& Application()
{
    static int argc = 1;
    static char name[] = "cloudmerge_app_bench";
    static char* argv[] = {name, nullptr};
    // Allocated once and never destroyed, so it stays alive until the process exits, after all
    // benchmarks have run.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Writes kFiles rendered room frames, each with a colour image, into a folder under the system's
// temporary folder; paths holds the .bin paths in order.
struct captures
{
    QString folder = QDir::tempPath() + "/cloudmerge_app_bench";
    QVector<QString> paths;

    captures()
    {
        QDir().mkpath(folder);
        for (int i = 0; i < kFiles; ++i)
        {
            // Four-digit, zero-padded number starting at 1: i = 0 gives "0001", i = 5 gives
            // "0006", so each pointCloud_NNNN.bin has a color_NNNN.bmp beside it.
            const QString number = QString("%1").arg(i + 1, 4, 10, QChar('0'));
            paths << folder + "/pointCloud_" + number + ".bin";
            // Pose's first argument and x offset grow with i, so each file sees the scene from a
            // different pose.
            const auto points = fixtures::RenderScene(
                fixtures::Pose(float(i), {0.2f, 1.0f, 0.1f}, {0.02f * float(i), 0, 0}), 7);
            // Odd i (1, 3, 5) passes true as WriteBIN's last argument, so the batch reads three
            // files of each setting.
            fixtures::WriteBIN(paths.last().toStdString(), points, i % 2 == 1);
            fixtures::WriteColorImage((folder + "/color_" + number + ".bmp").toStdString());
        }
    }
};

// Function-local static: the files are written once, by the first benchmark that asks, and reused
// by the others.
const captures& Captures()
{
    static captures c;
    return c;
}

// Turns the event loop until the worker's thread has ended and its last export is written.
void WaitForBatch(processor& worker)
{
    // Passes only when RunEnded reports the run over, the thread has stopped and no export is in
    // progress. processEvents waits at most 5 ms for events, so whatever the worker posts to this
    // thread is delivered while waiting and the flags are checked again at least that often.
    while (!(worker.RunEnded() && !worker.isRunning() && !worker.exporting))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void BM_PreviewPaint_FullCloud(benchmark::State& state)
{
    Application();
    // Loads the first capture with console output suppressed; the quiet scope ends before the view
    // is made.
    cloudSlot slot;
    {
        quietConsole quiet;
        const QString path = Captures().paths[0];
        cloudfiles::LoadBIN(path, slot);
        cloudfiles::LoadColorImage(path, slot);
    }
    pointCloud view;
    // range(0) and range(1) are width and height: 745 × 160 and 640 × 480, from the registration
    // below.
    view.resize(int(state.range(0)), int(state.range(1)));
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        state.SkipWithError("the view was not shown");
    // The first repaint, outside the loop, keeps the cost of the first draw of the handed-off
    // cloud out of the timings.
    view.HandOff(slot.points.data(), 307200, slot.colors.data(), 307200 * 3);
    view.repaint();
    for (auto _ : state)
    {
        // Turning the camera each iteration means every timed frame is drawn from a changed view.
        view.camRotate[1] += 1.0f;
        view.repaint();
        // glFinish acts on the current context, so the view's context is made current first.
        view.makeCurrent();
        glFinish(); // the software renderer may still be drawing after the swap call
    }
    view.makeCurrent();
    // Reports the GL renderer's name as the label, so the results show which implementation drew
    // the frames.
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    // kIsRate divides by elapsed time: points drawn per second.
    state.counters["points_per_s"] =
        benchmark::Counter(307200.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PreviewPaint_FullCloud)
    ->Args({745, 160})
    ->Args({640, 480})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Runs the processor with the values the window sets, no widgets involved, as the reference for
// BM_Batch_Window.
void BM_Batch_Headless(benchmark::State& state)
{
    Application();
    const captures& c = Captures();
    processor worker(nullptr);
    // The window's form values.
    worker.fillInvalids = false;
    worker.exportFormat = 1;
    worker.exportType = 0;
    worker.registrationType = 0;
    worker.alignTo = 1;
    worker.distanceThreshold = 5.0;
    quietConsole quiet;
    for (auto _ : state)
    {
        // Each iteration starts a batch over all six paths and waits for its last export, so
        // thread start and export are inside the timing.
        worker.StartProcessing(c.paths);
        WaitForBatch(worker);
    }
    // Inverted rate: elapsed time divided by kFiles × iterations, the time per file.
    state.counters["ms_per_file"] =
        benchmark::Counter(double(kFiles) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// A fixed five batches, 30 files in all.
BENCHMARK(BM_Batch_Headless)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Batch_Window(benchmark::State& state)
{
    Application();
    const captures& c = Captures();
    batch_cloudMerger window;
    QStringList list(c.paths.begin(), c.paths.end());
    // Replaces the file dialog with one that returns the capture list, so clicking Add Files adds
    // the six paths without a modal dialog.
    window.dialogs.openFileNames = [&](QWidget*, const QString&, const QString&, const QString&)
    { return list; };
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        state.SkipWithError("the window was not shown");
    // The list is filled once, before timing.
    QTest::mouseClick(window.ui.pushButton_addFiles, Qt::LeftButton);
    quietConsole quiet;
    for (auto _ : state)
    {
        // Each iteration checks all files, presses Start and waits on the window's own worker.
        QTest::mouseClick(window.ui.pushButton_CheckAll, Qt::LeftButton);
        QTest::mouseClick(window.ui.pushButton_StartStop, Qt::LeftButton);
        WaitForBatch(*window.worker);
    }
    state.counters["ms_per_file"] =
        benchmark::Counter(double(kFiles) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The preview widget's framesDrawn count, read after the last batch, is reported beside the
    // timing.
    state.counters["frames_drawn"] = window.ui.widget_pointCloud->framesDrawn;
}
BENCHMARK(BM_Batch_Window)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
} // namespace

// main comes from the macro; the QApplication gets its argc and argv from Application's statics
// instead.
BENCHMARK_MAIN();
