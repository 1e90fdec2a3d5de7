// TCPserver: streams the tracked user's skeleton to one TCP client at a time, one
// skeletonPacket every 33 ms until the client goes away, independently of the frame rate.
// Threads: the streamer thread runs run(), FillPacket() and SetJoint(); the capture thread calls
// SetUserGenerator(), SetUsers() and SetSkeleton(), which never wait for the socket; the GUI thread
// writes doWrists and reads streamedUser. The owner's thread calls Stop() (the destructor does too).
// Locks: packetMutex, taken by the capture thread (possibly under its frameMutex) and the fill;
// runEndMutex, only at the end of run() and of Stop(). Neither is held while the other is taken.
#pragma once

#include <QThread>
#include <QVector>

#include <atomic>
#include <mutex>
#include <cstdint>

#include "core/skeletondata.h"
#include "core/userinfo.h"
#include "net/wakeuppipe.h"
#include "streaming/skeletonpacket.h"

// OpenNI's node handle, spelled as its C interface does, so the streamer needs no OpenNI headers.
typedef struct XnInternalNodeData* XnNodeHandle;

constexpr uint16_t SKELETON_STREAM_PORT = 8884;

class TCPserver : public QThread
{
    Q_OBJECT

  public:
    // Sets up the listener on 0.0.0.0:port and starts the thread. When the port cannot be had
    // (another program holds it) the console says why and the thread tries again every few
    // seconds, saying so once it listens.
    explicit TCPserver(QObject* parent = nullptr, uint16_t port = SKELETON_STREAM_PORT);
    ~TCPserver() override;

    // Capture thread, during its construction.
    void SetUserGenerator(XnNodeHandle handle);
    // Capture thread, every frame with user tracking; skipped while a packet is being filled.
    void SetUsers(const QVector<userInfo>& list);
    void SetSkeleton(const skeletonData& data);

    // Ends the thread: a blocked accept returns, a running connection (even one whose client
    // stopped reading) is closed, and the call waits for the thread. Idempotent.
    void Stop();

    // The port actually listened on, 0 while there is no listener.
    uint16_t ListeningPort() const { return listeningPort.load(); }

    // Streamed user id, -1 = none; read by the main window.
    std::atomic<int32_t> streamedUser{-1};
    // Packet records 6 and 9 carry the wrist slots instead of the hands; written by the GUI.
    std::atomic<bool> doWrists{false};

  protected:
    void run() override;

  private:
    // The listening socket, or net::NO_SOCKET with the failing call's errno in error.
    int InitServer(uint16_t port, int& error);
    // Streamer thread: another attempt at the listener while there is none.
    void RetryListen();
    void InitPacket();
    void FillPacket();
    void SetJoint(int k, const vec3& position, const quat& rotation, float confidence);
    void Serve(int connection);

    const uint16_t requestedPort;
    int listenSocket; // net::NO_SOCKET while there is no listener; the streamer thread retries
    std::atomic<uint16_t> listeningPort{0};
    double connectionStart = 0; // nanoseconds of the monotonic counter
    std::atomic<bool> quit{false};
    skeletonPacket packet; // written and sent by the streamer thread only
    std::atomic<bool> filling{false};
    std::mutex packetMutex; // a pthread mutex: visible to the thread sanitizer, unlike QMutex
    // Released as run() ends and taken after wait(): QThread::wait() orders the thread's work
    // before the caller through Qt's futex mutex, which the thread sanitizer cannot see.
    std::mutex runEndMutex;
    std::atomic<XnNodeHandle> userGenerator{nullptr};
    QVector<userInfo> users;
    skeletonData skeleton;
    net::wakeupPipe stopSignal;
};
