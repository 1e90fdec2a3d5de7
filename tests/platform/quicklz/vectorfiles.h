// Access to the codec's reference vectors: the small ones are stored in tests/data/quicklz,
// the large inputs are rebuilt; SHA256SUMS lists the digest of every input and block.
#pragma once

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Whole file, or empty when it cannot be read.
Bytes readFile(const std::string& path);
// Path of a stored vector file, e.g. "alt_ptr32/x_pos0.qlz".
std::string vectorPath(const std::string& relative);
// Digest listed for a vector file ("" when not listed).
std::string listedDigest(const std::string& relative);
// The input NAME.raw: read when stored, rebuilt otherwise.
Bytes vectorInput(const std::string& name);
