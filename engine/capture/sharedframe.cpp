#include "capture/sharedframe.h"

#include <cstring>
#include <utility>

sharedFrame::sharedFrame(size_t bytes)
    : bytes(bytes), back(new uint8_t[bytes]()), middle(new uint8_t[bytes]()), front(new uint8_t[bytes]())
{
}

sharedFrame::~sharedFrame()
{
    delete[] back;
    delete[] middle;
    delete[] front;
}

void sharedFrame::Publish(const void* frame)
{
    // The producer alone touches back, so the copy runs outside the lock.
    std::memcpy(back, frame, bytes);
    std::unique_lock<std::mutex> lock(mutex);
    std::swap(back, middle);
    fresh = true;
    published = true;
}

const uint8_t* sharedFrame::Acquire()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!published)
        return nullptr;
    if (fresh)
    {
        std::swap(middle, front);
        fresh = false;
    }
    return front;
}

bool sharedFrame::CopyLatest(void* out)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!published)
        return false;
    // The producer never writes middle or front, and the reader only reads front.
    std::memcpy(out, fresh ? middle : front, bytes);
    return true;
}
