// wakeupPipe: a self-pipe that ends every wait of the socket calls in tcpsocket.h.
// Signal() may be called from any thread, any number of times; once signalled it stays so,
// and every present and later wait on it returns at once. The waits themselves read nothing.
#pragma once

namespace net
{

class wakeupPipe
{
  public:
    wakeupPipe();
    ~wakeupPipe();
    wakeupPipe(const wakeupPipe&) = delete;
    wakeupPipe& operator=(const wakeupPipe&) = delete;

    // False when the pipe could not be made; waits then only end by their own timeout.
    bool IsValid() const { return readFd >= 0; }
    void Signal();
    bool IsSignalled() const;
    // Waits up to milliseconds (negative: no limit); true when woken by Signal().
    bool Wait(int milliseconds) const;

    // The descriptor to poll for readability next to a socket; -1 when not valid.
    int ReadFd() const { return readFd; }

  private:
    int readFd = -1;
    int writeFd = -1;
};

} // namespace net
