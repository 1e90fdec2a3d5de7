// sharedFrame: hands the frames one thread produces to the threads that show or save them,
// without a data race and without making the producer wait. Three buffers: the producer fills
// its own and publishes it; one reader takes the latest as its own and keeps it unchanged until
// its next Acquire; any thread may copy the latest. Its lock is a leaf (no other lock is taken
// while it is held).
#pragma once

#include <cstddef>
#include <cstdint>

#include <mutex>

class sharedFrame
{
  public:
    explicit sharedFrame(size_t bytes);
    ~sharedFrame();
    sharedFrame(const sharedFrame&) = delete;
    sharedFrame& operator=(const sharedFrame&) = delete;

    size_t Size() const { return bytes; }

    // Producer thread: copies frame into the free buffer and makes it the latest.
    void Publish(const void* frame);

    // The one reader thread (the GUI): the latest frame, which stays unchanged until this
    // reader's next Acquire. Null until the first Publish.
    const uint8_t* Acquire();

    // Any thread: copies the latest frame into out; false (out untouched) before the first Publish.
    bool CopyLatest(void* out);

    // Any thread: runs use with the latest frame (null before the first Publish) under the
    // frame's lock; use may take only leaf locks of its own.
    template <typename Use> void WithLatest(Use use)
    {
        std::unique_lock<std::mutex> lock(mutex);
        use(published ? (fresh ? middle : front) : static_cast<const uint8_t*>(nullptr));
    }

  private:
    size_t bytes;
    uint8_t* back;   // the producer's
    uint8_t* middle; // the latest when fresh
    uint8_t* front;  // the reader's
    bool fresh = false;
    bool published = false;
    std::mutex mutex;
};
