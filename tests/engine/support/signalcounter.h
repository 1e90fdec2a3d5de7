// signalCounter: counts a signal's emissions on the thread that made the counter. Unlike a
// QSignalSpy (a direct connection, so it records on the emitting thread), emissions from worker
// threads arrive queued, so the count is read without a data race.
#pragma once

#include <vector>

#include <QObject>

class signalCounter : public QObject
{
  public:
    template <typename Sender, typename Signal> signalCounter(const Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, this, [this] { ++n; });
    }
    int count() const { return n; }
    void clear() { n = 0; }

  private:
    int n = 0;
};

// The arguments of a completion signal (a bool: whether the file was written), in the order
// they arrived, queued as with signalCounter.
class completionRecorder : public QObject
{
  public:
    template <typename Sender, typename Signal> completionRecorder(const Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, this, [this](bool written) { values.push_back(written); });
    }
    std::vector<bool> values;
};
