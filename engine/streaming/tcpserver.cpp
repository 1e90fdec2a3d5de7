#include "streaming/tcpserver.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/perftimer.h"
#include "net/tcpsocket.h"

namespace
{
constexpr int LISTEN_BACKLOG = 5;
constexpr int PACKET_PAUSE_MS = 33;
// A client that takes no byte of a packet for this long is closed, so the next one is served;
// the small send buffer makes a client that stops reading block the send within a second.
constexpr int SEND_TIMEOUT_MS = 3000;
constexpr int SEND_BUFFER_PACKETS = 16;
// Without a listener nothing can be accepted; the port may come free later (the program that
// held it ended), so the listener is tried again after this pause.
constexpr int LISTEN_RETRY_PAUSE_MS = 3000;
// A failed accept with a listener (a client that vanished first, or no descriptors left):
// short pause so a lasting failure cannot spin the thread.
constexpr int FAILED_ACCEPT_PAUSE_MS = 10;

// The factors are single-precision constants; each product is formed in double precision.
constexpr float CENTIMETRES_PER_MILLIMETRE = 0.1f;
constexpr float DEGREES_PER_RADIAN = 57.29578f;

// The default pose, in centimetres, kept until the first filled packet.
constexpr double DEFAULT_POSE[PACKET_JOINTS][3] = {
    {0, 90, 0},    {0, 105, 0},  {0, 125, 0},  {0, 150, 0},  {-15, 125, 0}, {-55, 125, 0},
    {-85, 125, 0}, {15, 125, 0}, {55, 125, 0}, {85, 125, 0}, {-10, 85, 0},  {-10, 40, 0},
    {-10, 0, 0},   {10, 85, 0},  {10, 40, 0},  {10, 0, 0},
};

// The order in which FillPacket writes the records.
constexpr int FILL_ORDER[PACKET_JOINTS] = {0, 1, 2, 3, 7, 8, 4, 5, 13, 14, 15, 10, 11, 12, 9, 6};

double CounterNanoseconds()
{
    static const double factor = []
    {
        const int64_t frequency = SystemTimerClock().frequency();
        return frequency > 0 ? 1e9 / double(frequency) : 0.0;
    }();
    return factor == 0.0 ? 0.0 : double(SystemTimerClock().counter()) * factor;
}
} // namespace

TCPserver::TCPserver(QObject* parent, uint16_t port)
    : QThread(parent), requestedPort(port), listenSocket(net::NO_SOCKET), skeleton(InitialSkeletonData())
{
    // The skeleton starts as "update in progress", so the default pose goes out until the
    // capture thread hands over its first skeleton.
    InitPacket();
    printf("TCPServer\t\t\t");
    int error = 0;
    listenSocket = InitServer(port, error);
    if (listenSocket != net::NO_SOCKET)
    {
        listeningPort = net::LocalPort(listenSocket);
        printf("started on port %d\n", int(listeningPort.load()));
    }
    else
    {
        printf("cannot listen on port %d: %s\n", int(port), std::generic_category().message(error).c_str());
    }
    fflush(stdout);
    quit = false;
    start(QThread::InheritPriority);
}

TCPserver::~TCPserver()
{
    Stop();
    net::Close(listenSocket);
}

int TCPserver::InitServer(uint16_t port, int& error)
{
    return net::ListenTcp(port, LISTEN_BACKLOG, &error);
}

void TCPserver::RetryListen()
{
    int error = 0;
    listenSocket = InitServer(requestedPort, error);
    if (listenSocket == net::NO_SOCKET)
        return; // the reason was given once, at start-up
    listeningPort = net::LocalPort(listenSocket);
    printf("TCPServer\t\t\tstarted on port %d\n", int(listeningPort.load()));
    fflush(stdout);
}

void TCPserver::InitPacket()
{
    memset(&packet, 0, sizeof packet);
    for (int k = 0; k < PACKET_JOINTS; ++k)
    {
        double* record = packet.records[k];
        record[0] = DEFAULT_POSE[k][0];
        record[1] = DEFAULT_POSE[k][1];
        record[2] = DEFAULT_POSE[k][2];
        record[3] = record[4] = record[5] = 0.0;
        record[6] = 1.0;
    }
}

void TCPserver::SetUserGenerator(XnNodeHandle handle)
{
    if (!filling)
        userGenerator = handle;
}

void TCPserver::SetUsers(const QVector<userInfo>& list)
{
    // The capture thread never waits here: a fill in progress means this frame is skipped.
    if (filling || !packetMutex.try_lock())
        return;
    users = list;
    packetMutex.unlock();
}

void TCPserver::SetSkeleton(const skeletonData& data)
{
    if (filling || !packetMutex.try_lock())
        return;
    skeleton = data;
    packetMutex.unlock();
}

void TCPserver::SetJoint(int k, const vec3& position, const quat& rotation, float confidence)
{
    const mat3 m = QuatToMatrix(rotation);
    float a1 = 0, a2 = 0, a3 = 0;
    MatrixToEuler(m, 0, 0.0001f, a1, a2, a3);
    double* record = packet.records[k];
    record[0] = double(position.x) * double(CENTIMETRES_PER_MILLIMETRE);
    record[1] = double(position.y) * double(CENTIMETRES_PER_MILLIMETRE);
    record[2] = double(position.z) * double(CENTIMETRES_PER_MILLIMETRE);
    record[3] = double(a1) * double(DEGREES_PER_RADIAN);
    record[4] = double(a2) * double(DEGREES_PER_RADIAN);
    record[5] = double(a3) * double(DEGREES_PER_RADIAN);
    record[6] = double(confidence);
}

void TCPserver::FillPacket()
{
    filling = true;
    packetMutex.lock();
    // The updating flag is read under the lock: the capture thread may be copying the record.
    if (!skeleton.updating)
    {
        const bool wrists = doWrists;
        for (int k : FILL_ORDER)
        {
            const int s = wrists ? PACKET_SLOTS[k].wristSlot : PACKET_SLOTS[k].slot;
            vec3 position = skeleton.joints[s].localPosition;
            if (k == 0)
                position.y += skeleton.hipHeight;
            // The confidence of the tracker reading this slot's transform came from.
            const float confidence = skeleton.confidence[SkeletonSlot(s).mirrorSlot];
            SetJoint(k, position, skeleton.rotations[s].localRotation, confidence);
        }
    }
    packetMutex.unlock();
    filling = false;
}

void TCPserver::Stop()
{
    quit = true;
    stopSignal.Signal();
    wait();
    std::lock_guard<std::mutex> ended(runEndMutex);
}

void TCPserver::run()
{
    while (!quit)
    {
        if (listenSocket == net::NO_SOCKET)
        {
            if (!stopSignal.Wait(LISTEN_RETRY_PAUSE_MS))
                RetryListen();
            continue;
        }
        int connection = net::NO_SOCKET;
        const net::acceptResult result = net::Accept(listenSocket, stopSignal, connection);
        if (result == net::acceptResult::Woken)
            break;
        if (result == net::acceptResult::Failed)
        {
            stopSignal.Wait(FAILED_ACCEPT_PAUSE_MS);
            continue;
        }
        if (net::LocalPort(connection) == 0)
        {
            // The connection is unusable; drop it and keep serving.
            net::Close(connection);
            continue;
        }
        Serve(connection);
    }
    std::lock_guard<std::mutex> ended(runEndMutex);
}

void TCPserver::Serve(int connection)
{
    printf("Connection established\n");
    fflush(stdout);
    connectionStart = CounterNanoseconds();
    net::LimitSendBuffer(connection, SEND_BUFFER_PACKETS * int(sizeof packet));
    for (;;)
    {
        FillPacket();
        // Only this thread writes the packet, so it is sent without the lock.
        if (net::SendAll(connection, &packet, sizeof packet, stopSignal, SEND_TIMEOUT_MS) !=
            net::sendResult::Sent)
            break;
        // A client that went away frees the streamer at once, not at the next send.
        if (net::PauseConnection(connection, stopSignal, PACKET_PAUSE_MS) != net::pauseResult::Elapsed)
            break;
    }
    net::Shutdown(connection);
    net::Close(connection);
    printf("Connection closed, connection time = %f s\n", (CounterNanoseconds() - connectionStart) * 1e-9);
    fflush(stdout);
    streamedUser = -1;
}
