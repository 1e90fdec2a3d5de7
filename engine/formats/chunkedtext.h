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

struct TextChunk
{
    int64_t begin = 0;
    int64_t end = 0;
    std::vector<char> text;
    size_t length = 0;
};

// format(begin, end, out) writes the lines of items [begin, end) starting at out and returns
// the end; out holds (end - begin) * maxItemChars characters.
template <class Format>
bool WriteTextChunks(OutputFile& out, int64_t count, size_t maxItemChars, Format format)
{
    if (count <= 0)
        return out.Ok();
#ifdef DC_FORMATS_SERIAL_TEXT
    TextChunk chunk;
    for (int64_t begin = 0; begin < count && out.Ok(); begin += kTextChunkItems)
    {
        const int64_t end = std::min(count, begin + kTextChunkItems);
        chunk.text.resize(size_t(end - begin) * maxItemChars);
        char* last = format(begin, end, chunk.text.data());
        out.Write(chunk.text.data(), size_t(last - chunk.text.data()));
    }
    return out.Ok();
#else
    int64_t next = 0;
    std::atomic<bool> failed{!out.Ok()};
    const size_t tokens = 16;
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
                                               auto* chunk = new TextChunk;
                                               chunk->begin = next;
                                               chunk->end = std::min(count, next + kTextChunkItems);
                                               next = chunk->end;
                                               return chunk;
                                           }) &
            tbb::make_filter<TextChunk*, TextChunk*>(
                tbb::filter_mode::parallel,
                [&](TextChunk* chunk)
                {
                    chunk->text.resize(size_t(chunk->end - chunk->begin) * maxItemChars);
                    char* end = format(chunk->begin, chunk->end, chunk->text.data());
                    chunk->length = size_t(end - chunk->text.data());
                    return chunk;
                }) &
            tbb::make_filter<TextChunk*, void>(tbb::filter_mode::serial_in_order,
                                               [&](TextChunk* chunk)
                                               {
                                                   std::unique_ptr<TextChunk> owned(chunk);
                                                   if (!out.Write(owned->text.data(), owned->length))
                                                       failed.store(true, std::memory_order_relaxed);
                                               }));
    return out.Ok();
#endif
}

} // namespace formats
