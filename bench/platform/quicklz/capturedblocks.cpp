/*
 * Captures point-cloud blocks from the virtual sensor for the codec benches. It points the sensor
 * at a scenario through environment variables and runs the engine inside a temporary folder. For
 * each target scene frame it starts a capture and waits until that capture's export has finished.
 * Afterwards it reads the exported BIN files back and keeps the point bytes that follow the
 * prefix.
 */
#include "capturedblocks.h"

#include "capture/capturethread.h"
#include "export/pointcloudexporter.h"
#include "formats/binfile.h"
#include "pointcloud/pointcloudprocessor.h"

#include "qtapp.h"
#include "quietconsole.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace
{

// Scene frames from one delivered frame to the next: the scene gets to the first capture in a
// few frames, and no capture waits long for the next.
constexpr int kSceneStep = 10;

} // namespace

std::vector<capturedBlock> CapturePointBlocks(const std::string& scenario, int sceneFrame, int captures,
                                              int spacing)
{
    TestApp();
    // The overwrite flag 0 keeps an install path that is already set; the sensor settings below
    // always replace theirs.
    setenv("OPEN_NI_INSTALL_PATH", DC_OPENNI_ROOT, 0);
    setenv("DC_VSENSOR", "on", 1);
    setenv("DC_VSENSOR_CLOCK", "delivered", 1);
    setenv("DC_VSENSOR_SCENARIO", scenario.c_str(), 1);
    setenv("DC_VSENSOR_CLOCK_SPEED", std::to_string(kSceneStep).c_str(), 1);

    std::vector<capturedBlock> blocks;
    QTemporaryDir folder(QDir::tempPath() + "/dc_codec_bench_XXXXXX");
    {
        // The engine writes its calibration files into the working folder.
        const QString workingFolder = QDir::currentPath();
        QDir::setCurrent(folder.path());
        // Its destructor restores the working folder on every exit from this block, including the
        // early return when the engine does not start.
        struct restoreFolder
        {
            QString path;
            ~restoreFolder() { QDir::setCurrent(path); }
        } restore{workingFolder};
        quietConsole quiet;
        hOpenNI engine(nullptr, nullptr);
        if (!engine.IsStarted())
            return blocks;
        engine.SetCaptureFolder(folder.path());
        engine.cloudProcessor->Exporter()->format = CLOUD_BIN;
        int done = 0;
        QObject::connect(&engine, &hOpenNI::ExportDone, &engine, [&done](bool) { ++done; });
        engine.updateMethod = 0;
        for (int k = 0; k < captures; ++k)
        {
            // With sceneFrame 30 and spacing 20, capture 1 targets scene frame 50. The wait below
            // ends once (depthFrameCount - 1) * 10 >= 50, that is after 6 delivered frames.
            const int target = sceneFrame + k * spacing;
            const bool captured =
                WaitFor([&] { return (engine.depthFrameCount.load() - 1) * kSceneStep >= target; }) &&
                engine.StartCapture() && WaitFor([&] { return done > k; });
            // A failed wait or capture stops all later captures; the blocks already exported are
            // still read.
            if (!captured)
                break;
        }
        engine.StopThread();
    }
    // Sorting by name lets each block's number follow the file order.
    const QStringList files = QDir(folder.path()).entryList({"pointCloud_*.bin"}, QDir::Files, QDir::Name);
    for (int k = 0; k < files.size(); ++k)
    {
        QFile file(folder.filePath(files[k]));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Only files of exactly prefix plus maximum point bytes are kept; any other size is
        // skipped.
        if (size_t(bytes.size()) != formats::kBINPrefixLength + formats::kBINMaxPointBytes)
            continue;
        blocks.push_back(
            {scenario + "_" + std::to_string(k + 1),
             std::vector<unsigned char>(bytes.begin() + formats::kBINPrefixLength, bytes.end())});
    }
    if (blocks.empty())
        fprintf(stderr, "no point blocks captured from the virtual sensor's \"%s\" scenario\n",
                scenario.c_str());
    return blocks;
}
