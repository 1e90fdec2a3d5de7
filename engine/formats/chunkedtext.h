// Formats the lines of a text section in parallel chunks (TBB worker threads) and writes the
// chunks in their order through the caller's OutputFile, so the bytes equal a serial write.
// Called on the writer's thread; the format function runs on TBB workers and must only read
// shared data.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <tbb/parallel_pipeline.h>

#include "formats/outputfile.h"

// The system's TBB library is not built for the thread sanitizer, which then cannot see the
// hand-offs inside TBB and reports every pipeline as racy. Sanitizer builds format the same
// chunks in order on the calling thread instead.
#if defined(__SANITIZE_THREAD__)
#define DC_FORMATS_SERIAL_TEXT 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DC_FORMATS_SERIAL_TEXT 1
#endif
#endif

namespace formats
{

// Items per chunk: a few hundred kilobytes of text, enough to keep the workers busy.
constexpr int64_t kTextChunkItems = 4096;
// Consecutive chunks go to the file in one call once this much text (or this many chunks) is
// pending: the page cache takes writes of a megabyte markedly faster than a chunk at a time.
constexpr size_t kTextWriteBytes = size_t(1) << 20;
constexpr size_t kTextWriteChunks = 8;

struct TextChunk
{
    int64_t begin = 0;
    int64_t end = 0;
    char* text = nullptr;
    size_t length = 0;
};

// format(begin, end, out) writes the lines of items [begin, end) starting at out and returns
// the end; out holds (end - begin) * maxItemChars characters.
template <class Format>
bool WriteTextChunks(OutputFile& out, int64_t count, size_t maxItemChars, Format format)
{
    if (count <= 0)
        return out.Ok();
    // Chunk buffers are sized for the longest possible lines but neither cleared nor
    // reallocated per chunk, so only the pages the text lands on are ever touched.
    const size_t chunkChars = size_t(kTextChunkItems) * maxItemChars;
#ifdef DC_FORMATS_SERIAL_TEXT
    const std::unique_ptr<char[]> text(new char[chunkChars]);
    for (int64_t begin = 0; begin < count && out.Ok(); begin += kTextChunkItems)
    {
        const int64_t end = std::min(count, begin + kTextChunkItems);
        char* last = format(begin, end, text.get());
        out.Write(text.get(), size_t(last - text.get()));
    }
    return out.Ok();
#else
    // One buffer per chunk in flight or waiting to be written: chunk k takes slot k % slots, which
    // the writer has released by then (at most `tokens` chunks are in flight, fewer than
    // kTextWriteChunks wait, and they are written in order).
    const size_t tokens = 16;
    const int64_t chunkCount = (count + kTextChunkItems - 1) / kTextChunkItems;
    const size_t slots = size_t(std::min<int64_t>(int64_t(tokens + kTextWriteChunks), chunkCount));
    const std::unique_ptr<char[]> pool(new char[slots * chunkChars]);
    std::vector<TextChunk> chunks(slots);
    size_t created = 0;
    int64_t next = 0;
    iovec waiting[kTextWriteChunks];
    size_t waitingChunks = 0;
    size_t waitingBytes = 0;
    std::atomic<bool> failed{!out.Ok()};
    tbb::parallel_pipeline(
        tokens,
        tbb::make_filter<void, TextChunk*>(tbb::filter_mode::serial_in_order,
                                           [&](tbb::flow_control& control) -> TextChunk*
                                           {
                                               if (next >= count || failed.load(std::memory_order_relaxed))
                                               {
                                                   control.stop();
                                                   return nullptr;
                                               }
                                               const size_t slot = created++ % slots;
                                               TextChunk* chunk = &chunks[slot];
                                               chunk->text = pool.get() + slot * chunkChars;
                                               chunk->begin = next;
                                               chunk->end = std::min(count, next + kTextChunkItems);
                                               next = chunk->end;
                                               return chunk;
                                           }) &
            tbb::make_filter<TextChunk*, TextChunk*>(tbb::filter_mode::parallel,
                                                     [&](TextChunk* chunk)
                                                     {
                                                         char* end =
                                                             format(chunk->begin, chunk->end, chunk->text);
                                                         chunk->length = size_t(end - chunk->text);
                                                         return chunk;
                                                     }) &
            tbb::make_filter<TextChunk*, void>(tbb::filter_mode::serial_in_order,
                                               [&](TextChunk* chunk)
                                               {
                                                   waiting[waitingChunks++] = {chunk->text, chunk->length};
                                                   waitingBytes += chunk->length;
                                                   if (waitingBytes < kTextWriteBytes &&
                                                       waitingChunks < kTextWriteChunks && chunk->end < count)
                                                       return;
                                                   if (!out.Write(waiting, waitingChunks))
                                                       failed.store(true, std::memory_order_relaxed);
                                                   waitingChunks = 0;
                                                   waitingBytes = 0;
                                               }));
    return out.Ok();
#endif
}

} // namespace formats
