// Block codec compatible with the QuickLZ 1.5.0 level-1 format (no streaming buffer).
// Pure functions over caller buffers; a state object per thread. The decoder is bounded:
// corrupt or hostile input yields 0, never an access outside the given buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#define QLZ_COMPRESSION_LEVEL 1
#define QLZ_STREAMING_BUFFER 0
#define QLZ_VERSION_MAJOR 1
#define QLZ_VERSION_MINOR 5
#define QLZ_VERSION_REVISION 0

// Scratch of the compressor: 4096 buckets, each the 4 bytes at a position and the position.
struct qlz_state_compress
{
    uint32_t bytes[4096];
    uint32_t position[4096];
};

// Scratch of the decompressor: 4096 positions.
struct qlz_state_decompress
{
    unsigned int position[4096];
    unsigned char filled[4096];
};

// Compresses size bytes of source into destination, which must hold size + 400 bytes.
// Returns the block length (0 for size 0).
size_t qlz_compress(const void* source, char* destination, size_t size, qlz_state_compress* state);

// Decompresses a whole block whose length is known only from its header. The caller
// guarantees that qlz_size_compressed(source) bytes are readable and that the destination
// holds qlz_size_decompressed(source) bytes. Returns the decompressed length, or 0 when the
// block is corrupt.
size_t qlz_decompress(const char* source, void* destination, qlz_state_decompress* state);

// The bounded form every reader of outside data uses: sourceSize bytes are available,
// destination holds destinationCapacity bytes. Returns the decompressed length, or 0 when the
// block is corrupt, truncated or larger than the destination.
size_t qlz_decompress_bounded(const char* source, size_t sourceSize, void* destination,
                              size_t destinationCapacity, qlz_state_decompress* state);

// Header fields; the source must hold at least 9 bytes (or 3 for a short header).
size_t qlz_size_decompressed(const char* source);
size_t qlz_size_compressed(const char* source);
// Header length of the block (3 or 9), 0 when the flag byte is not a level-1 block.
size_t qlz_size_header(const char* source);
