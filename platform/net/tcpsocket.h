// Small POSIX TCP calls for the skeleton streamer. A socket is a plain descriptor, -1 for none.
// Accept and SendAll block only the calling thread and return early once the given
// wakeupPipe is signalled (from any other thread), so a server thread can always be stopped.
// Writes never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/wakeuppipe.h"

namespace net
{

constexpr int NO_SOCKET = -1;

// A listening IPv4 socket on 0.0.0.0:port (port 0: any free port) with SO_REUSEADDR,
// or NO_SOCKET when socket, bind or listen fails; error (when given) then holds that call's errno.
int ListenTcp(uint16_t port, int backlog, int* error = nullptr);

// The local port of a bound socket, or 0 when it cannot be read.
uint16_t LocalPort(int socket);

enum class acceptResult
{
    Accepted,
    Woken,  // the wake-up pipe was signalled
    Failed, // the listener is gone, or this connection was dropped before it was taken
};

// Waits for the next connection on the listener; on Accepted, connection holds it.
acceptResult Accept(int listenSocket, const wakeupPipe& wake, int& connection);

enum class sendResult
{
    Sent,     // every byte is out
    Woken,    // the wake-up pipe was signalled before every byte was out
    Failed,   // the peer is gone or the connection broke
    TimedOut, // the peer took nothing for the whole time-out (it does not read)
};

// Sends all size bytes, looping on short sends and waiting while the peer's window is full, for
// at most timeoutMs in all (negative: no limit).
sendResult SendAll(int socket, const void* data, size_t size, const wakeupPipe& wake, int timeoutMs = -1);

enum class pauseResult
{
    Elapsed, // the time is up
    Woken,   // the wake-up pipe was signalled
    Broken,  // the connection was reset or failed meanwhile
};

// Waits at least milliseconds between sends, ending early when the connection breaks. Data or an orderly
// end from the peer does not end the pause (the peer may still read); the next send tells.
pauseResult PauseConnection(int socket, const wakeupPipe& wake, int milliseconds);

// Caps the connection's send buffer near bytes (the kernel would otherwise grow it to megabytes),
// so a peer that stops reading fills it soon and a send time-out can tell.
void LimitSendBuffer(int socket, int bytes);

// Shuts both directions of a connection down.
void Shutdown(int socket);
// Closes the descriptor; NO_SOCKET is ignored.
void Close(int socket);

} // namespace net
