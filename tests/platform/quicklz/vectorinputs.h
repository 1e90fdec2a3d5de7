// The large reference inputs, rebuilt from their formulas instead of being stored.
// Used by the codec tests and the codec benchmark.
#pragma once

#include <vector>

// 65536 bytes of a linear congruential generator's top byte.
std::vector<unsigned char> makeRandom64k();
// A 640 x 480 frame of x, y, z float points, every seventh row without depth (3686400 bytes).
std::vector<unsigned char> makePointCloud();
// 1 MiB of alternating byte runs and short repeating patterns of varying length.
std::vector<unsigned char> makeRuns1m();
