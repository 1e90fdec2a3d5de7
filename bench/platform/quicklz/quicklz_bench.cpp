// Codec speed on one thread, per point block: point blocks captured from the virtual sensor (a
// room with a person, a crowd, the empty room; see capturedblocks.h), the synthetic cloud of the
// reference vectors (every seventh row without depth) and a frame without any depth (all zero
// bytes). Each block is also copied with memcpy, the floor of any pass over its bytes. The rate
// counts uncompressed bytes, 10^6 a MB; ratio is the block's length over the input's.
// DC_BENCH_CAPTURES=n captures n blocks of each scenario (default 1), 30 scene frames apart.
#include "quicklz/quicklz.h"
#include "capturedblocks.h"
#include "vectorinputs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

void report(benchmark::State& state, size_t bytes, size_t blockSize)
{
    // Printed as "MB=<rate>/s".
    state.counters["MB"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ratio"] = static_cast<double>(blockSize) / static_cast<double>(bytes);
}

void Compress(benchmark::State& state, const std::vector<unsigned char>* input)
{
    std::vector<char> block(input->size() + 400);
    auto scratch = std::make_unique<qlz_state_compress>();
    size_t length = 0;
    for (auto _ : state)
    {
        length = qlz_compress(input->data(), block.data(), input->size(), scratch.get());
        benchmark::DoNotOptimize(block.data());
    }
    report(state, input->size(), length);
}

void Decompress(benchmark::State& state, const std::vector<unsigned char>* input)
{
    std::vector<char> block(input->size() + 400);
    auto compressScratch = std::make_unique<qlz_state_compress>();
    block.resize(qlz_compress(input->data(), block.data(), input->size(), compressScratch.get()));
    std::vector<unsigned char> output(input->size());
    qlz_state_decompress scratch;
    for (auto _ : state)
    {
        const size_t n =
            qlz_decompress_bounded(block.data(), block.size(), output.data(), output.size(), &scratch);
        if (n != input->size())
        {
            state.SkipWithError("block did not decode");
            break;
        }
        benchmark::DoNotOptimize(output.data());
    }
    if (output != *input)
        state.SkipWithError("the block decoded to other bytes");
    report(state, input->size(), block.size());
}

void Copy(benchmark::State& state, const std::vector<unsigned char>* input)
{
    std::vector<unsigned char> output(input->size());
    for (auto _ : state)
    {
        std::memcpy(output.data(), input->data(), input->size());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.counters["MB"] = benchmark::Counter(static_cast<double>(input->size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

int capturesPerScenario()
{
    const char* text = std::getenv("DC_BENCH_CAPTURES");
    const int n = text ? std::atoi(text) : 1;
    return n > 0 ? n : 1;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // Names and blocks live until the end: the benchmarks keep pointers to them.
    static std::vector<std::pair<std::string, std::vector<unsigned char>>> inputs;
    const int captures = capturesPerScenario();
    // The loop's person holds the Psi pose at scene frame 150; the crowd is in full view at once.
    const struct
    {
        const char* scenario;
        int firstFrame;
    } shots[] = {{"loop", 150}, {"crowd", 60}, {"empty", 30}};
    for (const auto& shot : shots)
        for (capturedBlock& block : CapturePointBlocks(shot.scenario, shot.firstFrame, captures, 30))
            inputs.emplace_back(block.name, std::move(block.points));
    inputs.emplace_back("synthetic", makePointCloud());
    inputs.emplace_back("zeros", std::vector<unsigned char>(640 * 480 * 12, 0));

    for (const auto& input : inputs)
    {
        const std::vector<unsigned char>* bytes = &input.second;
        const std::string& name = input.first;
        benchmark::RegisterBenchmark(("Compress/" + name).c_str(), Compress, bytes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decompress/" + name).c_str(), Decompress, bytes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Memcpy/" + name).c_str(), Copy, bytes)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
