// Replays a fuzz target without libFuzzer, so every build's ctest runs it: each file of the
// corpus folders given on the command line, then deterministic mutations of them.
//   NAME_replay [--mutations=N] corpus-folder...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{

using Input = std::vector<uint8_t>;

// Runs one input from a heap buffer of exactly its size, so over-reads are caught.
void runOne(const Input& input)
{
    // An empty input still gets a one-byte allocation, so the target receives a real pointer
    // together with size 0.
    auto copy = std::make_unique<uint8_t[]>(input.size() + (input.empty() ? 1 : 0));
    std::copy(input.begin(), input.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), input.size());
}

// Shift-and-xor generator with a fixed seed, so every run makes the same mutation sequence and a
// failure can be replayed.
struct Random
{
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Returns 0 for n == 0 instead of dividing by zero; otherwise a value in [0, n).
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

void mutate(Input& in, const std::vector<Input>& corpus, Random& r)
{
    static const uint8_t interesting[] = {0x00, 0x01, 0x02, 0x03, 0x0F, 0x10, 0x44,
                                          0x45, 0x46, 0x47, 0x7F, 0x80, 0xFF};
    // One to four edits are applied to the copy.
    const int edits = 1 + static_cast<int>(r.below(4));
    for (int e = 0; e < edits; ++e)
    {
        // The position may equal the size, so byte edits skip it, while truncation, erasure and
        // insertion act at the end.
        const size_t at = r.below(in.size() + 1);
        switch (r.below(7))
        {
        case 0:
            if (at < in.size())
                in[at] ^= static_cast<uint8_t>(1u << r.below(8));
            break;
        case 1:
            if (at < in.size())
                in[at] = interesting[r.below(sizeof interesting)];
            break;
        case 2:
            if (at < in.size())
                in[at] = static_cast<uint8_t>(r.next());
            break;
        case 3:
            // Truncates at the position; when it equals the size, the input is unchanged.
            in.resize(at);
            break;
        case 4:
            // Erases 1 to 16 bytes, clamped to the end: for a 10-byte input with at 8, at most 2
            // go.
            in.erase(in.begin() + static_cast<std::ptrdiff_t>(at),
                     in.begin() + static_cast<std::ptrdiff_t>(std::min(in.size(), at + 1 + r.below(16))));
            break;
        case 5:
            // Inserts 1 to 8 copies of one random byte.
            in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), 1 + r.below(8),
                      static_cast<uint8_t>(r.next()));
            break;
        default:
        {
            // Splice: the head of this input with the tail of another.
            const Input& other = corpus[r.below(corpus.size())];
            const size_t from = r.below(other.size() + 1);
            in.resize(at);
            in.insert(in.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    long mutations = 4000;
    std::vector<std::filesystem::path> files;
    for (int a = 1; a < argc; ++a)
    {
        // A value that is not a number parses as 0, leaving only the plain corpus run.
        if (std::strncmp(argv[a], "--mutations=", 12) == 0)
        {
            mutations = std::strtol(argv[a] + 12, nullptr, 10);
            continue;
        }
        std::error_code error;
        // The error_code overload reports an unreadable folder instead of throwing, and the other
        // folders still run.
        for (const auto& entry : std::filesystem::directory_iterator(argv[a], error))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        if (error)
            std::printf("Cannot read corpus folder %s: %s\n", argv[a], error.message().c_str());
    }
    // Sorting fixes the corpus order, so each mutation index starts from the same file on every
    // run.
    std::sort(files.begin(), files.end());
    std::vector<Input> corpus;
    for (const auto& path : files)
    {
        std::ifstream in(path, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (corpus.empty())
    {
        std::printf("No corpus files given\n");
        return 1;
    }

    // Each file runs once unmutated before any mutation.
    for (const Input& input : corpus)
        runOne(input);
    Random random;
    for (long m = 0; m < mutations; ++m)
    {
        // Base inputs cycle through the corpus: with 3 files, m = 4 starts from corpus[1].
        Input input = corpus[static_cast<size_t>(m) % corpus.size()];
        mutate(input, corpus, random);
        runOne(input);
    }
    std::printf("Replayed %zu corpus files and %ld mutations\n", corpus.size(), mutations);
    return 0;
}
