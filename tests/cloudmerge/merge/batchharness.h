// Runs the worker headless: one QCoreApplication for the suite, a batch started and awaited
// with the GUI thread's event loop turning, the worker's signals recorded in arrival order.
#pragma once

#include "merge/processor.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

#include <functional>

namespace fixtures
{

inline QCoreApplication& Application()
{
    static int argc = 1;
    static char name[] = "cloudmerge_core_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// "H path", "S text", "N path", "A path", "D" for the five signals, as the GUI thread receives
// them.
class signalLog : public QObject
{
public:
    explicit signalLog(processor& worker)
    {
        connect(&worker, &processor::HighlightFile, this, [this](QString p) { lines << "H " + p; });
        connect(&worker, &processor::SetStatusMessage, this, [this](QString t) { lines << "S " + t; });
        connect(&worker, &processor::FileNotRead, this, [this](QString p) { lines << "N " + p; });
        connect(&worker, &processor::AdvanceProgress, this, [this](QString p) { lines << "A " + p; });
        connect(&worker, &processor::DoneProcessing, this, [this]() { lines << "D"; });
    }
    QStringList lines;
};

// Starts the batch and turns the event loop until the thread has ended and the last export is
// done; idle() runs on the GUI thread between turns.
inline bool RunBatch(processor& worker, const QVector<QString>& paths, const std::function<void()>& idle = {})
{
    Application();
    worker.StartProcessing(paths);
    for (int turn = 0; turn < 60000; ++turn)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (idle)
            idle();
        if (worker.RunEnded() && !worker.exporting)
        {
            worker.wait();
            QCoreApplication::processEvents();
            return true;
        }
        QThread::msleep(5);
    }
    return false;
}

} // namespace fixtures
