// Writers of a full 640 x 480 frame: OBJ/PLY points and quads against PCL's ASCII PLY writer on
// the same cloud, a printf line-by-line PLY as the plain baseline, BIN v0.10/v0.15 and PDC; for
// the quads files also the share of the disk (a raw write of their byte count beside them).
// Files go to a scratch folder under the system's temporary folder.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "formats/binfile.h"
#include "formats/objfile.h"
#include "formats/offfile.h"
#include "formats/pdcfile.h"
#include "formats/plyfile.h"
#include "formats/pointcloudtext.h"

#ifdef DC_WITH_PCL_IO
#include <pcl/io/ply_io.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#endif

namespace
{

constexpr int kPoints = 640 * 480;

struct Frame
{
    std::vector<float> points;
    std::vector<uint32_t> quads;
    std::string folder;

    Frame() : points(size_t(kPoints) * 3, 0.0f)
    {
        // A person-sized surface in front of a wall; a quarter of the pixels without depth.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-0.002f, 0.002f);
        for (int i = 0; i < kPoints; ++i)
        {
            const int c = i % 640, r = i / 640;
            if ((c * 7 + r * 13) % 4 == 0)
                continue;
            const float z = -(1.2f + 0.002f * float(c) + noise(random));
            points[3 * i] = 0.0017f * float(c - 320) * -z;
            points[3 * i + 1] = -0.0017f * float(r - 240) * -z;
            points[3 * i + 2] = z;
        }
        for (int r = 0; r < 479; ++r)
            for (int c = 0; c < 639; ++c)
            {
                const uint32_t p = uint32_t(640 * r + c);
                quads.insert(quads.end(), {p, p + 1, p + 641, p + 640});
            }
        folder = (std::filesystem::temp_directory_path() / "dc_formats_bench").string();
        std::filesystem::create_directories(folder);
    }
    std::string File(const char* name) const { return folder + "/" + name; }
};

// An empty done line keeps the benchmark table readable; failures still print.
const formats::ExportConsole kQuiet{"", nullptr};

const Frame& TheFrame()
{
    static Frame frame;
    return frame;
}

// A capture's file is a new one: the last iteration's goes, untimed, so that no write replaces
// it (a replacing write syncs its file first; BM_Quads_WriterIntoFile times that too).
void RemoveUntimed(benchmark::State& state, const std::string& file)
{
    state.PauseTiming();
    std::remove(file.c_str());
    state.ResumeTiming();
}

void Report(benchmark::State& state, const std::string& file)
{
    const auto bytes = std::filesystem::file_size(file);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["file_MB"] = double(bytes) / 1e6;
}

void BM_PLY_Points(benchmark::State& state)
{
    const Frame& f = TheFrame();
    const std::string file = f.File("points.ply");
    for (auto _ : state)
    {
        RemoveUntimed(state, file);
        benchmark::DoNotOptimize(
            formats::ExportPLY(file, f.points.data(), kPoints, nullptr, 0, false, kQuiet));
    }
    Report(state, file);
}

void BM_PLY_Quads(benchmark::State& state)
{
    const Frame& f = TheFrame();
    const std::string file = f.File("quads.ply");
    for (auto _ : state)
    {
        RemoveUntimed(state, file);
        benchmark::DoNotOptimize(formats::ExportPLY(file, f.points.data(), kPoints, f.quads.data(),
                                                    int(f.quads.size()), true, kQuiet));
    }
    Report(state, file);
}

void BM_OBJ_Points(benchmark::State& state)
{
    const Frame& f = TheFrame();
    const std::string file = f.File("points.obj");
    for (auto _ : state)
    {
        RemoveUntimed(state, file);
        benchmark::DoNotOptimize(
            formats::ExportOBJ(file, f.points.data(), kPoints, nullptr, 0, false, {}, kQuiet));
    }
    Report(state, file);
}

void BM_OBJ_Quads(benchmark::State& state)
{
    const Frame& f = TheFrame();
    const std::string file = f.File("quads.obj");
    for (auto _ : state)
    {
        RemoveUntimed(state, file);
        benchmark::DoNotOptimize(formats::ExportOBJ(file, f.points.data(), kPoints, f.quads.data(),
                                                    int(f.quads.size()), true, {}, kQuiet));
    }
    Report(state, file);
}

void BM_OFF_Quads(benchmark::State& state)
{
    const Frame& f = TheFrame();
    const std::string file = f.File("quads.off");
    for (auto _ : state)
    {
        RemoveUntimed(state, file);
        benchmark::DoNotOptimize(formats::ExportOFF(file, f.points.data(), kPoints, f.quads.data(),
                                                    int(f.quads.size()), true, kQuiet));
    }
    Report(state, file);
}

// Where the quads files' time goes: each writer into a file of the scratch folder, and one
// fwrite of as many bytes as it writes, to the same kind of file; the difference is the
// formatting.
bool ExportQuads(const Frame& f, bool obj, const std::string& file)
{
    return obj ? formats::ExportOBJ(file, f.points.data(), kPoints, f.quads.data(), int(f.quads.size()), true,
                                    {}, kQuiet)
               : formats::ExportPLY(file, f.points.data(), kPoints, f.quads.data(), int(f.quads.size()), true,
                                    kQuiet);
}

void BM_Quads_WriterIntoFile(benchmark::State& state)
{
    const Frame& f = TheFrame();
    const bool obj = state.range(0) == 1, replacing = state.range(1) == 1;
    state.SetLabel(std::string(obj ? "OBJ" : "PLY") + (replacing ? ", replacing the last" : ""));
    const std::string file = f.File(obj ? "writer.obj" : "writer.ply");
    for (auto _ : state)
    {
        if (!replacing)
            RemoveUntimed(state, file);
        if (!ExportQuads(f, obj, file))
        {
            state.SkipWithError("the writer refused the file");
            return;
        }
    }
    Report(state, file);
}

void BM_Quads_RawWriteOfSameBytes(benchmark::State& state)
{
    const Frame& f = TheFrame();
    const bool obj = state.range(0) == 1;
    state.SetLabel(obj ? "OBJ" : "PLY");
    const std::string sized = f.File(obj ? "sized.obj" : "sized.ply");
    ExportQuads(f, obj, sized);
    const std::vector<char> bytes(std::filesystem::file_size(sized), 'x');
    const std::string file = f.File(obj ? "raw_obj.bin" : "raw_ply.bin");
    for (auto _ : state)
    {
        RemoveUntimed(state, file);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        benchmark::DoNotOptimize(std::fwrite(bytes.data(), 1, bytes.size(), out));
        std::fclose(out);
    }
    Report(state, file);
}

// The plain way: one fprintf per point line, same bytes as the points-mode PLY body.
void BM_PLY_Points_fprintf(benchmark::State& state)
{
    const Frame& f = TheFrame();
    const std::string file = f.File("points_fprintf.ply");
    for (auto _ : state)
    {
        std::FILE* out = std::fopen(file.c_str(), "w");
        for (int i = 0; i < kPoints; ++i)
            std::fprintf(out, "%f %f %f %f %f\n", f.points[3 * i], f.points[3 * i + 1], f.points[3 * i + 2],
                         formats::TextureU(i), formats::TextureV(i));
        std::fclose(out);
    }
    Report(state, file);
}

#ifdef DC_WITH_PCL_IO
// PCL's ASCII PLY writer on the same cloud (x, y, z only, organised 640 x 480).
void BM_PCL_savePLYFileASCII(benchmark::State& state)
{
    const Frame& f = TheFrame();
    pcl::PointCloud<pcl::PointXYZ> cloud(640, 480);
    for (int i = 0; i < kPoints; ++i)
        cloud[size_t(i)] = pcl::PointXYZ(f.points[3 * i], f.points[3 * i + 1], f.points[3 * i + 2]);
    const std::string file = f.File("pcl.ply");
    for (auto _ : state)
        benchmark::DoNotOptimize(pcl::io::savePLYFileASCII(file, cloud));
    Report(state, file);
}
BENCHMARK(BM_PCL_savePLYFileASCII)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_BIN_V010(benchmark::State& state)
{
    const Frame& f = TheFrame();
    const std::string file = f.File("pointCloud_v010.bin");
    for (auto _ : state)
    {
        RemoveUntimed(state, file);
        benchmark::DoNotOptimize(formats::ExportBIN(file, f.points.data(), kPoints, 120, 0.2084, kQuiet));
    }
    Report(state, file);
}

void BM_BIN_V015(benchmark::State& state)
{
    const Frame& f = TheFrame();
    const std::string file = f.File("pointCloud_v015.bin");
    for (auto _ : state)
    {
        RemoveUntimed(state, file);
        benchmark::DoNotOptimize(
            formats::ExportBINCompressed(file, f.points.data(), kPoints, 120, 0.2084, kQuiet));
    }
    Report(state, file);
}

void BM_PDC(benchmark::State& state)
{
    const Frame& f = TheFrame();
    const std::string file = f.File("particleShape1.0000.pdc");
    for (auto _ : state)
    {
        RemoveUntimed(state, file);
        benchmark::DoNotOptimize(formats::ExportPDC(file, f.points.data(), kPoints, kQuiet));
    }
    Report(state, file);
}

BENCHMARK(BM_PLY_Points)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PLY_Quads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OBJ_Points)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OBJ_Quads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OFF_Quads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Quads_WriterIntoFile)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Quads_RawWriteOfSameBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PLY_Points_fprintf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BIN_V010)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BIN_V015)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PDC)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
