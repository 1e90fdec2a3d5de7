// The progress bar once no batch runs: after a batch of one file (whose 0-to-0 range the bar
// draws as busy), of two files, and after a stop, it is idle (empty, not busy, and drawn without
// its chunk) whenever the button reads "Start Processing", and stays so until the worker has
// ended. A stop comes while the worker holds its first file, so that file's progress arrives
// after the stop every time.
#include "windowfixture.h"

#include "chunkpixels.h"
#include "consolecapture.h"

#include <QProgressBar>

namespace
{
using windowtest::WindowTest;

struct batchCase
{
    const char* name;
    int files;
    bool stopped; // Stop pressed while the worker holds its first file: it finishes that one only
};
// Test names stay the same from build to build.
void PrintTo(const batchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgressAfterABatch : public WindowTest, public ::testing::WithParamInterface<batchCase>
{
  protected:
    // The bar as a user sees it: "busy" for the animation of a 0-to-0 range, "empty" when reset
    // and drawn without a chunk.
    std::string Bar() const
    {
        QProgressBar* bar = window->ui.progressBar;
        if (bar->minimum() == bar->maximum())
            return "busy";
        if (bar->value() < bar->minimum())
        {
            const QImage shown = bar->grab().toImage();
            return ChunkPixels(shown, shown.rect()) == 0 ? "empty" : "empty, drawn with a chunk";
        }
        return std::to_string(bar->value()) + " of " + std::to_string(bar->minimum()) + " to " +
               std::to_string(bar->maximum());
    }

    // Whenever the window has handled one of the worker's reports and reads Start, the bar.
    void RecordBarWhileIdle()
    {
        const auto look = [this]()
        {
            if (ButtonText() == "Start Processing")
                whileIdle << QString::fromStdString(Bar());
        };
        QObject::connect(worker, &processor::AdvanceProgress, window.get(),
                         [this, look]()
                         {
                             ++advanced;
                             look();
                         });
        QObject::connect(worker, &processor::DoneProcessing, window.get(), look);
        QObject::connect(worker, &QThread::finished, window.get(), look);
    }

    QStringList whileIdle;
    int advanced = 0; // files whose progress the window has seen
};

TEST_P(ProgressAfterABatch, TheBarIsIdleOnceTheButtonReadsStart)
{
    const batchCase& c = GetParam();
    const std::string idle = "empty";
    ASSERT_EQ(Bar(), idle) << "at the first start";
    QStringList paths;
    for (int i = 0; i < c.files; ++i)
        paths << WriteCapture("a", i + 1, float(i));
    AddFiles(paths);
    RecordBarWhileIdle();
    if (c.stopped)
        HoldFirstFile();
    fixtures::consoleCapture console;

    Click(window->ui.pushButton_StartStop);
    ASSERT_EQ(ButtonText(), "Stop Processing");
    EXPECT_EQ(window->ui.progressBar->maximum(), c.files - 1) << "counts the files from 0";
    if (c.stopped)
    {
        ASSERT_TRUE(gui::WaitFor([&]() { return hold.held.load() == 1; }));
        Click(window->ui.pushButton_StartStop);
        EXPECT_EQ(ButtonText(), "Start Processing");
        EXPECT_EQ(Bar(), idle) << "at the stop";
        hold.Open();
    }
    ASSERT_TRUE(WaitForBatchEnd(0));
    console.Text();

    EXPECT_EQ(advanced, c.stopped ? 1 : c.files) << "the file in hand's progress came after the stop";
    EXPECT_EQ(ButtonText(), "Start Processing");
    EXPECT_EQ(Bar(), idle);
    EXPECT_FALSE(whileIdle.isEmpty());
    for (const QString& seen : whileIdle)
        EXPECT_EQ(seen.toStdString(), idle);
}

INSTANTIATE_TEST_SUITE_P(Window, ProgressAfterABatch,
                         ::testing::Values(batchCase{"OneFile", 1, false}, batchCase{"TwoFiles", 2, false},
                                           batchCase{"OneFileStopped", 1, true},
                                           batchCase{"TwoFilesStopped", 2, true}),
                         [](const ::testing::TestParamInfo<batchCase>& info) { return info.param.name; });
} // namespace
