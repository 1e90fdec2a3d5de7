/*
 * Tests sharedFrame, a fixed-size buffer that a producer fills with Publish and readers take
 * either as a pointer from Acquire or as a copy from CopyLatest. A pointer from Acquire keeps its
 * contents through later publishes until that reader acquires again.
 */
#include "capture/sharedframe.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(SharedFrame, NothingBeforeTheFirstPublish)
{
    sharedFrame frame(16);
    // Only out[0] is nonzero, so a CopyLatest that reports no frame must also leave the buffer
    // untouched.
    uint8_t out[16] = {7};
    EXPECT_EQ(frame.Acquire(), nullptr);
    EXPECT_FALSE(frame.CopyLatest(out));
    EXPECT_EQ(out[0], 7);
}

TEST(SharedFrame, ReaderKeepsItsFrameUntilItsNextAcquire)
{
    sharedFrame frame(4);
    const uint8_t a[4] = {1, 1, 1, 1}, b[4] = {2, 2, 2, 2}, c[4] = {3, 3, 3, 3};
    frame.Publish(a);
    const uint8_t* held = frame.Acquire();
    ASSERT_NE(held, nullptr);
    // Two publishes while the frame is held; neither may overwrite it.
    frame.Publish(b);
    frame.Publish(c);
    EXPECT_EQ(held[0], 1);
    uint8_t latest[4];
    ASSERT_TRUE(frame.CopyLatest(latest));
    EXPECT_EQ(latest[0], 3);
    EXPECT_EQ(frame.Acquire()[0], 3);
    EXPECT_EQ(frame.Acquire()[0], 3) << "no new frame: the same one again";
}

// Every frame a reader sees is whole: all bytes from one Publish (run under TSan too).
TEST(SharedFrame, ReadersNeverSeeAFrameBeingWritten)
{
    constexpr size_t bytes = 64 * 1024;
    sharedFrame frame(bytes);
    std::atomic<bool> done{false};
    std::thread producer(
        [&]
        {
            std::vector<uint8_t> f(bytes);
            for (int n = 1; n <= 300; ++n)
            {
                std::fill(f.begin(), f.end(), uint8_t(n));
                frame.Publish(f.data());
            }
            done = true;
        });
    std::thread copier(
        [&]
        {
            std::vector<uint8_t> out(bytes);
            while (!done)
            {
                if (frame.CopyLatest(out.data()))
                {
                    // Samples 16 bytes across the 64 KiB frame; a frame mixed from two publishes
                    // would show unequal bytes.
                    for (size_t i = 1; i < bytes; i += 4099)
                        ASSERT_EQ(out[i], out[0]);
                }
            }
        });
    // The test thread acts as a second reader, using Acquire while the copier uses CopyLatest.
    while (!done)
    {
        if (const uint8_t* p = frame.Acquire())
        {
            for (size_t i = 1; i < bytes; i += 4099)
                ASSERT_EQ(p[i], p[0]);
        }
    }
    producer.join();
    copier.join();
}
