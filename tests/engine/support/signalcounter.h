// signalCounter: counts a signal's emissions on the thread that made the counter. Unlike a
// QSignalSpy (a direct connection, so it records on the emitting thread), emissions from worker
// threads arrive queued, so the count is read without a data race.
#pragma once

#include <vector>

#include <QObject>

// A receiver that drops its connection by hand before its QObject part goes. A QObject's own
// teardown, meeting an emission that another thread is queuing at that moment, leaves the slot
// object behind (24 bytes, which LeakSanitizer reports); a disconnect first does not.
class disconnectingReceiver : public QObject
{
  public:
    ~disconnectingReceiver() override { QObject::disconnect(connection); }

  protected:
    QMetaObject::Connection connection;
};

class signalCounter : public disconnectingReceiver
{
  public:
    template <typename Sender, typename Signal> signalCounter(const Sender* sender, Signal signal)
    {
        connection = QObject::connect(sender, signal, this, [this] { ++n; });
    }
    int count() const { return n; }
    void clear() { n = 0; }

  private:
    int n = 0;
};

// The arguments of a completion signal (a bool: whether the file was written), in the order
// they arrived, queued as with signalCounter.
class completionRecorder : public disconnectingReceiver
{
  public:
    template <typename Sender, typename Signal> completionRecorder(const Sender* sender, Signal signal)
    {
        connection =
            QObject::connect(sender, signal, this, [this](bool written) { values.push_back(written); });
    }
    std::vector<bool> values;
};
