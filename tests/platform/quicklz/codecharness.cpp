/*
 * Implements the exact-size codec helpers. compressExact trims its buffer to the length the
 * compressor returns. decodeExact copies the source into a fresh buffer of exactly sourceSize
 * bytes, so a read past the given length hits freshly bounded memory.
 */
#include "codecharness.h"

#include "quicklz/quicklz.h"

#include <algorithm>
#include <memory>

Bytes compressExact(const Bytes& input)
{
    Bytes out(input.size() + 400);
    auto state = std::make_unique<qlz_state_compress>();
    out.resize(qlz_compress(input.data(), reinterpret_cast<char*>(out.data()), input.size(), state.get()));
    return out;
}

size_t decodeExact(const Bytes& block, size_t sourceSize, size_t capacity, Bytes* out)
{
    auto source = std::make_unique<char[]>(sourceSize);
    std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(sourceSize), source.get());
    auto destination = std::make_unique<unsigned char[]>(capacity);
    qlz_state_decompress state;
    const size_t n = qlz_decompress_bounded(source.get(), sourceSize, destination.get(), capacity, &state);
    if (out)
        out->assign(destination.get(), destination.get() + (n <= capacity ? n : 0));
    return n;
}

Bytes decodeExact(const Bytes& block, size_t outputSize)
{
    Bytes out;
    if (decodeExact(block, block.size(), outputSize, &out) != outputSize)
        return {};
    return out;
}
