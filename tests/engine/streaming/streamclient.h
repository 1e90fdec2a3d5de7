// A loopback test client of the skeleton stream: connects to 127.0.0.1, reads whole packets
// and decodes them byte for byte (little-endian IEEE doubles after the 16-byte header).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

struct decodedPacket
{
    uint8_t header[16];
    double values[16][7];
};

inline double DecodeLittleEndianDouble(const uint8_t* bytes)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | bytes[i];
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

class streamClient
{
  public:
    streamClient() = default;
    ~streamClient() { Close(); }
    streamClient(const streamClient&) = delete;
    streamClient& operator=(const streamClient&) = delete;

    // receiveBuffer > 0 shrinks the receive window (set before connecting).
    bool Connect(uint16_t port, int receiveBuffer = 0)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (receiveBuffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }

    // Reads exactly size bytes, false on end of stream or when timeoutMs passes first.
    bool ReadExact(void* buffer, size_t size, int timeoutMs = 10000)
    {
        auto* bytes = static_cast<uint8_t*>(buffer);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (size > 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitReadable(int(left.count())))
                return false;
            const ssize_t n = recv(fd, bytes, size, 0);
            if (n <= 0)
                return false;
            bytes += n;
            size -= size_t(n);
        }
        return true;
    }

    bool ReadPacket(decodedPacket& p, int timeoutMs = 10000)
    {
        uint8_t raw[912];
        if (!ReadExact(raw, sizeof raw, timeoutMs))
            return false;
        memcpy(p.header, raw, 16);
        for (int k = 0; k < 16; ++k)
            for (int v = 0; v < 7; ++v)
                p.values[k][v] = DecodeLittleEndianDouble(raw + 16 + 56 * k + 8 * v);
        return true;
    }

    bool WaitReadable(int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    }

    // Bytes received and not yet read.
    int Pending()
    {
        int n = 0;
        ioctl(fd, FIONREAD, &n);
        return n;
    }

    // A reset instead of the orderly end, as a crashing client gives.
    void Abort()
    {
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }

    void Close()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

  private:
    int fd = -1;
};
