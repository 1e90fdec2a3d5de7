// Small SHA-256 for checking regenerated test inputs and codec output against listed digests.
#pragma once

#include <cstddef>
#include <string>

// Lower-case hex digest of size bytes at data.
std::string sha256Hex(const void* data, size_t size);
