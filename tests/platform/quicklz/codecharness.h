// Codec calls with buffers of exactly the needed size, so that any stray access is caught
// by the address sanitizer.
#pragma once

#include "vectorfiles.h"

// The block of input, in a destination of exactly input.size() + 400 bytes.
Bytes compressExact(const Bytes& input);
// Decodes the first sourceSize bytes of block (copied to a buffer of that size) into a
// destination of capacity bytes; returns the decoder's result and the output.
size_t decodeExact(const Bytes& block, size_t sourceSize, size_t capacity, Bytes* out = nullptr);
// Same with the whole block and a capacity of outputSize; empty when decoding fails.
Bytes decodeExact(const Bytes& block, size_t outputSize);
