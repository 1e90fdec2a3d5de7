// A real main window for each test: shown in the X server, its file dialogs answered by the test,
// ray-cast room captures written as BIN files with solid colour images, a count of the worker
// thread's ends as the window sees them, and a gate that holds the worker at its first file.
#pragma once

#include "app/batch_cloudmerger.h"
#include "merge/processor.h"

#include "guiharness.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace windowtest
{

// Holds the worker thread at the start of its first file (its highlight, with the file in hand)
// until opened. Lock order: the gate's mutex only.
struct gate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> holdNext{true};
    std::atomic<int> held{0};

    void Arrive();
    void Open();
};

class WindowTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // A room frame seen from a pose turned by degrees (and moved along x) as folder/name, with a
    // colour image of one colour beside it (no image for an invalid colour).
    QString WriteCapture(const QString& subfolder, int frame, float degrees, QColor colour = QColor());

    // Lists paths through "Add File(s)", the dialog answering with them.
    void AddFiles(const QStringList& paths);
    void Click(QAbstractButton* button);
    QTableWidgetItem* Row(int row) const;
    QColor RowColour(int row) const;
    QString ButtonText() const;

    // The next batch's worker waits at its first file until hold opens (at the latest in
    // TearDown); hold.held counts it once it is there.
    void HoldFirstFile();

    // Waits until the worker thread of the running batch has ended, its last export is written
    // and the rows show the outcomes.
    bool WaitForBatchEnd(int finishedBefore);

    QTemporaryDir folder;
    std::unique_ptr<batch_cloudMerger> window;
    processor* worker = nullptr;
    int finished = 0; // worker thread ends seen by the window
    gate hold;
    QStringList dialogCalls;
    QStringList fileAnswer;
    QString folderAnswer;
};

} // namespace windowtest
