// Codec speed on one thread: a full point-cloud frame (about 12% of its points without depth)
// and a frame without any depth (all zero bytes). The rate counts uncompressed bytes, 10^6 a MB.
#include "quicklz/quicklz.h"
#include "vectorinputs.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

const std::vector<unsigned char>& frame(int kind)
{
    static const std::vector<unsigned char> cloud = makePointCloud();
    static const std::vector<unsigned char> empty(640 * 480 * 12, 0);
    return kind == 0 ? cloud : empty;
}

void report(benchmark::State& state, size_t bytes, size_t blockSize)
{
    // Printed as "MB=<rate>/s".
    state.counters["MB"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ratio"] = static_cast<double>(blockSize) / static_cast<double>(bytes);
}

void BM_Compress(benchmark::State& state)
{
    const auto& input = frame(static_cast<int>(state.range(0)));
    std::vector<char> block(input.size() + 400);
    auto scratch = std::make_unique<qlz_state_compress>();
    size_t length = 0;
    for (auto _ : state)
    {
        length = qlz_compress(input.data(), block.data(), input.size(), scratch.get());
        benchmark::DoNotOptimize(block.data());
    }
    report(state, input.size(), length);
}

void BM_Decompress(benchmark::State& state)
{
    const auto& input = frame(static_cast<int>(state.range(0)));
    std::vector<char> block(input.size() + 400);
    auto compressScratch = std::make_unique<qlz_state_compress>();
    block.resize(qlz_compress(input.data(), block.data(), input.size(), compressScratch.get()));
    std::vector<unsigned char> output(input.size());
    qlz_state_decompress scratch;
    for (auto _ : state)
    {
        const size_t n =
            qlz_decompress_bounded(block.data(), block.size(), output.data(), output.size(), &scratch);
        if (n != input.size())
        {
            state.SkipWithError("block did not decode");
            break;
        }
        benchmark::DoNotOptimize(output.data());
    }
    report(state, input.size(), block.size());
}

} // namespace

// Argument 0: f_pointcloud, 1: frame without depth.
BENCHMARK(BM_Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
