// Test helpers: a temporary folder removed afterwards, whole-file reads, synthetic frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class TempFolder
{
  public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "dcformatsXXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }

  private:
    std::string path;
};

inline std::string ReadBytes(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& fileName, const std::string& bytes)
{
    std::ofstream(fileName, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

constexpr int kFramePoints = 640 * 480;

// A frame as the processor makes it: points on a sloped surface, every seventh pixel without
// depth (0, 0, 0), plus a few awkward values.
inline std::vector<float> SyntheticFrame(int points = kFramePoints, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
    std::vector<float> frame(size_t(points) * 3, 0.0f);
    for (int i = 0; i < points; ++i)
    {
        if (i % 7 == 3)
            continue;
        const float z = -1.5f - 0.001f * float(i % 640) + jitter(random);
        frame[3 * i] = 0.0017f * float(i % 640 - 320) * -z;
        frame[3 * i + 1] = -0.0017f * float(i / 640 - 240) * -z;
        frame[3 * i + 2] = z;
    }
    if (points > 2)
    {
        frame[0] = -0.0f;  // negative zero
        frame[4] = 1e-7f;  // rounds to 0.000000
        frame[5] = -3e-7f; // rounds to -0.000000
    }
    return frame;
}

// The grid quads of the processor for the first rows, with every fifth quad all-zero.
inline std::vector<uint32_t> SyntheticQuads(int quads)
{
    std::vector<uint32_t> faces;
    for (int q = 0; q < quads; ++q)
    {
        const uint32_t p = uint32_t(640 * (q / 639) + q % 639);
        if (q % 5 == 4)
            faces.insert(faces.end(), {0, 0, 0, 0});
        else
            faces.insert(faces.end(), {p, p + 1, p + 641, p + 640});
    }
    return faces;
}

inline std::string Format(const char* format, double a)
{
    char text[512];
    std::snprintf(text, sizeof text, format, a);
    return text;
}
