// A real main window for each test: shown in the X server, its file dialogs answered by the test,
// ray-cast room captures written as BIN files with solid colour images, and a record of what the
// worker reports as the window shows it.
#pragma once

#include "app/batch_cloudmerger.h"
#include "merge/processor.h"

#include "guiharness.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QTemporaryDir>

#include <memory>

namespace windowtest
{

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

    // Waits until the worker thread of the running batch has ended, its last export is written
    // and the rows show the outcomes.
    bool WaitForBatchEnd(int finishedBefore);

    QTemporaryDir folder;
    std::unique_ptr<batch_cloudMerger> window;
    processor* worker = nullptr;
    int finished = 0; // worker thread ends seen by the window
    QStringList dialogCalls;
    QStringList fileAnswer;
    QString folderAnswer;
};

} // namespace windowtest
