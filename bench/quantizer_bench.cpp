// Times one console run, piece by piece, on each image given: decoding, the
// quantizer's five stages one at a time, the whole QuantizeImage, and PNG
// encoding; then the nearest-colour search alone against a plain linear scan
// over the image's distinct colours.
//
//   quantizer_bench [benchmark flags] [image...]
//   PIGMO_BENCH_IMAGES="a.jpg:b.png" quantizer_bench
//   PIGMO_BENCH_SYNTHETIC="1024x1024,3840x2160" quantizer_bench
//
// With neither images nor sizes it runs on two synthetic pictures, which have
// no file to decode. A summary of the figures follows the benchmark table.
// The stages run on the program's thread count: PIGMO_THREADS=1 times them
// on one thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "bench/bench_support.h"
#include "bench/bitmap_stages.h"
#include "imaging/bitmap_handle.h"
#include "imaging/convert_to_32bpp_argb.h"
#include "imaging/create_bitmap.h"
#include "platform/gdiplus/image_codecs.h"
#include "quantizer/box.h"
#include "quantizer/box_palette.h"
#include "quantizer/box_splitting.h"
#include "quantizer/color_cache.h"
#include "quantizer/cell_histogram.h"
#include "quantizer/cumulative_moments.h"
#include "quantizer/histogram.h"
#include "programs/indexed_output.h"
#include "quantizer/nearest_color.h"
#include "quantizer/pixel_mapping.h"
#include "programs/quantize_image.h"
#include "quantizer/quantized_image.h"
#include "quantizer/scanned_pixel.h"
#include "adapters/source_pixels.h"
#include "platform/threads/parallel.h"
#include "adapters/platform_scope.h"
#include "programs/environment_settings.h"

using pigmo::adapters::PlatformScope;
using pigmo::adapters::SourcePixels;
using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::CreateBitmap;
using pigmo::quantizer::Box;
using pigmo::quantizer::BoxPalette;
using pigmo::quantizer::BuildBoxPalette;
using pigmo::quantizer::BuildHistogram;
using pigmo::quantizer::CellHistogram;
using pigmo::quantizer::CellPlanes;
using pigmo::quantizer::ComputeCumulativeMoments;
using pigmo::quantizer::kMostColors;
using pigmo::quantizer::MapPixels;
using pigmo::quantizer::NearestColor;
using pigmo::quantizer::OccupiedOpaqueCells;
using pigmo::quantizer::OffsetsOf;
using pigmo::quantizer::PartitionBoxes;
using pigmo::quantizer::PixelRows;
using pigmo::quantizer::PlanesFor;
using pigmo::quantizer::QuantizedImage;
using pigmo::quantizer::QuantizerSettings;
using pigmo::quantizer::ScannedPixel;
using pigmo::quantizer::ScanPixel;

using namespace Gdiplus;

const char* const bench::kProgram = "quantizer_bench";

using bench::BuildHistogram;
using bench::DecodeToArgb;
using bench::Fail;
using bench::LinearNearest;
using bench::MapPixels;
using bench::PlanesFor;
using bench::RecordingReporter;

namespace {

constexpr int kAlphaThreshold = kConsoleAlphaThreshold;

// The console program's job, as main reads it from the environment.
QuantizerSettings job;
unsigned Threads() { return job.threads; }

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---------------------------------------------------------------- images

std::uint32_t Mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

int Clamp255(int v) { return std::clamp(v, 0, 255); }

// Smooth gradients with a little grain, like a photograph: most pixels get a
// colour of their own, and a sixteenth of them are partly transparent.
BitmapOwner SyntheticImage(UINT width, UINT height) {
    BitmapOwner image = CreateBitmap(width, height, PixelFormat32bppARGB);
    if (!image || image->GetLastStatus() != Ok) Fail("cannot create a synthetic image");
    BitmapData data{};
    const Rect rect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (image->LockBits(rect, ImageLockModeWrite, PixelFormat32bppARGB, &data) != Ok)
        Fail("cannot lock a synthetic image");
    for (UINT y = 0; y < height; ++y) {
        auto* row = static_cast<BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(data.Stride) * y;
        for (UINT x = 0; x < width; ++x) {
            const std::uint32_t noise = Mix(y * width + x);
            const int grain = static_cast<int>(noise & 15) - 8;
            BYTE* p = row + 4 * std::size_t{x};
            p[0] = static_cast<BYTE>(Clamp255(static_cast<int>(255 * x / width) + grain));
            p[1] = static_cast<BYTE>(Clamp255(static_cast<int>(255 * y / height) + grain));
            p[2] = static_cast<BYTE>(Clamp255(static_cast<int>(255 * (x + y) / (width + height)) + grain));
            p[3] = (noise >> 8 & 15) == 0 ? static_cast<BYTE>(noise >> 16) : 255;
        }
    }
    if (image->UnlockBits(&data) != Ok) Fail("cannot unlock a synthetic image");
    return image;
}

// ---------------------------------------------------------------- fixtures

// One image and the state after each stage of one run, made once, so that
// every stage can be timed on its own input.
struct Photo {
    std::string name;
    std::string path;  // empty for a synthetic image
    BitmapOwner source;
    UINT width = 0;
    UINT height = 0;
    CellPlanes planes = CellPlanes::All;  // the cells its run keeps, as QuantizeRows chooses them

    std::unique_ptr<CellHistogram> histogram;   // after BuildHistogram
    std::unique_ptr<CellHistogram> cumulative;  // after ComputeCumulativeMoments
    std::vector<Box> boxes;
    std::uint32_t colorCount = 0;
    BitmapOwner indexed;                    // the written destination, for encoding

    std::vector<std::uint32_t> counted;     // counted pixels in scan order, as the mapping sees them
    std::vector<std::uint32_t> searched;    // distinct colours the mapping searches for
    std::vector<std::uint32_t> boxColors;   // the palette they are searched in
    std::size_t searches = 0;               // nearest-colour searches MapPixels makes
    double mapShare = 0;                    // of MapPixels in one staged run

    double Megapixels() const { return static_cast<double>(width) * height / 1e6; }
};

void CopyHistogram(CellHistogram& to, const CellHistogram& from) {
    to.cells = from.cells;
    to.pixelCount = from.pixelCount;
}

// The colours the mapping looks up: every counted pixel of the source in
// scan order, with the alpha it is counted with.
std::vector<std::uint32_t> CountedColors(BitmapHandle& source, std::uint64_t pixelCount) {
    std::vector<std::uint32_t> colors;
    const SourcePixels locked(source, source.GetWidth(), source.GetHeight());
    const PixelRows& pixels = locked.Rows();
    if (!pixels.Readable() || pixels.PixelCount() > pixelCount) return colors;
    colors.reserve(pixelCount);
    for (UINT y = 0; y < pixels.height; ++y)
        for (UINT x = 0; x < pixels.width; ++x) {
            const ScannedPixel p = ScanPixel(pixels.Row(y) + 4 * std::size_t{x}, OffsetsOf(pixels), kAlphaThreshold);
            if (p.counted) colors.push_back(p.color);
        }
    return colors;
}

std::vector<std::uint32_t> DistinctColors(std::vector<std::uint32_t> colors) {
    std::sort(colors.begin(), colors.end());
    colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
    return colors;
}

// The colour lookups of MapPixels alone: the cache in front of the nearest-
// colour search, over every counted pixel in scan order, on one thread.
// Gives the number of searches made.
std::size_t ReplayMappingSearch(const std::vector<std::uint32_t>& counted, const NearestColor& nearest) {
    // Every colour of the list is counted: no alpha is at or below -1.
    return bench::ReplayLookups(counted.data(), counted.data() + counted.size(), nearest, -1);
}

// Runs the stages once in order, keeping what each one leaves, and times
// them on the way for the share of the mapping.
void Prepare(Photo& photo) {
    photo.width = photo.source->GetWidth();
    photo.height = photo.source->GetHeight();
    double stageMs[5];

    auto start = Clock::now();
    photo.planes = PlanesFor(*photo.source, kAlphaThreshold, Threads());
    photo.histogram = std::make_unique<CellHistogram>(photo.width, photo.height, photo.planes);
    BuildHistogram(*photo.histogram, *photo.source, kAlphaThreshold, Threads());
    stageMs[0] = MillisecondsSince(start);

    photo.cumulative = std::make_unique<CellHistogram>(photo.width, photo.height, photo.planes);
    CopyHistogram(*photo.cumulative, *photo.histogram);
    start = Clock::now();
    ComputeCumulativeMoments(*photo.cumulative, Threads());
    stageMs[1] = MillisecondsSince(start);

    start = Clock::now();
    photo.boxes = PartitionBoxes(*photo.cumulative, kMostColors);
    photo.colorCount = static_cast<std::uint32_t>(photo.boxes.size());
    stageMs[2] = MillisecondsSince(start);

    CellHistogram mapped(photo.width, photo.height, photo.planes);
    CopyHistogram(mapped, *photo.cumulative);
    QuantizedImage quantized(mapped.pixelCount);
    start = Clock::now();
    MapPixels(photo.colorCount, quantized, mapped, photo.boxes, *photo.source, kAlphaThreshold, Threads(),
              OccupiedOpaqueCells(*photo.histogram));
    stageMs[3] = MillisecondsSince(start);

    photo.indexed = CreateBitmap(photo.width, photo.height, PixelFormat8bppIndexed);
    if (!photo.indexed) Fail("out of memory");
    start = Clock::now();
    if (!WriteIndexedImage(*photo.indexed, quantized)) Fail("cannot write " + photo.name);
    stageMs[4] = MillisecondsSince(start);

    double total = 0;
    for (double ms : stageMs) total += ms;
    photo.mapShare = total > 0 ? stageMs[3] / total : 0;

    BoxPalette boxPalette;
    BuildBoxPalette(boxPalette, photo.boxes, *photo.cumulative);
    photo.boxColors = boxPalette.colors;
    photo.counted = CountedColors(*photo.source, static_cast<std::uint64_t>(photo.width) * photo.height);
    photo.searched = DistinctColors(photo.counted);
    if (!photo.boxColors.empty()) photo.searches = ReplayMappingSearch(photo.counted, NearestColor(photo.boxColors));
}

void CheckNearestAgrees(const Photo& photo) {
    if (photo.boxColors.empty()) return;
    const NearestColor nearest(photo.boxColors);
    for (std::uint32_t c : photo.searched) {
        const int fast = nearest.Find(c);
        const int plain = LinearNearest(photo.boxColors, c);
        if (fast != plain) {
            std::fprintf(stderr, "quantizer_bench: %s: nearest colour of %08X is %d, the linear scan says %d\n",
                         photo.name.c_str(), c, fast, plain);
            std::abort();
        }
    }
}

// ---------------------------------------------------------------- benchmarks

std::string TempPngPath() {
    return (std::filesystem::temp_directory_path() / ("pigmo-bench-" + std::to_string(::getpid()) + ".png"))
        .string();
}

void SetImageCounters(benchmark::State& state, const Photo& photo) {
    state.counters["MP"] = photo.Megapixels();
    state.counters["colours"] = static_cast<double>(photo.searched.size());
    state.counters["threads"] = Threads();
}

void BenchDecode(benchmark::State& state, const Photo& photo) {
    std::string error;
    for (auto _ : state) {
        BitmapOwner image = DecodeToArgb(photo.path, error);
        if (!image) Fail(error);
        state.PauseTiming();
        image.reset();
        state.ResumeTiming();
    }
    SetImageCounters(state, photo);
}

// The records of a run, made and released as QuantizeImage does. Fresh
// memory has to be faulted in and zeroed, so this is most of what the run
// costs beyond its stages, which the other benchmarks time on warm memory.
void BenchRecords(benchmark::State& state, const Photo& photo) {
    for (auto _ : state) {
        auto histogram = std::make_unique<CellHistogram>(photo.width, photo.height, photo.planes);
        auto quantized = std::make_unique<QuantizedImage>(histogram->pixelCount);
        benchmark::DoNotOptimize(quantized->indices.data());
        quantized.reset();
        histogram.reset();
    }
    SetImageCounters(state, photo);
}

void BenchHistogram(benchmark::State& state, const Photo& photo) {
    for (auto _ : state) {
        state.PauseTiming();
        auto histogram = std::make_unique<CellHistogram>(photo.width, photo.height, photo.planes);
        state.ResumeTiming();
        benchmark::DoNotOptimize(PlanesFor(*photo.source, kAlphaThreshold, Threads()));
        BuildHistogram(*histogram, *photo.source, kAlphaThreshold, Threads());
        state.PauseTiming();
        histogram.reset();
        state.ResumeTiming();
    }
    SetImageCounters(state, photo);
}

void BenchCumulativeMoments(benchmark::State& state, const Photo& photo) {
    CellHistogram histogram(photo.width, photo.height, photo.planes);
    for (auto _ : state) {
        state.PauseTiming();
        CopyHistogram(histogram, *photo.histogram);
        state.ResumeTiming();
        ComputeCumulativeMoments(histogram, Threads());
    }
    SetImageCounters(state, photo);
}

void BenchPartitionBoxes(benchmark::State& state, const Photo& photo) {
    for (auto _ : state) {
        std::vector<Box> boxes = PartitionBoxes(*photo.cumulative, kMostColors);
        benchmark::DoNotOptimize(boxes.data());
    }
    SetImageCounters(state, photo);
    state.counters["boxes"] = photo.colorCount;
}

void BenchMapPixels(benchmark::State& state, const Photo& photo) {
    CellHistogram histogram(photo.width, photo.height, photo.planes);
    CopyHistogram(histogram, *photo.cumulative);
    for (auto _ : state) {
        state.PauseTiming();
        auto quantized = std::make_unique<QuantizedImage>(histogram.pixelCount);
        state.ResumeTiming();
        MapPixels(photo.colorCount, *quantized, histogram, photo.boxes, *photo.source, kAlphaThreshold, Threads(),
                  OccupiedOpaqueCells(*photo.histogram));
        state.PauseTiming();
        quantized.reset();
        state.ResumeTiming();
    }
    SetImageCounters(state, photo);
    state.counters["map_share"] = photo.mapShare;
}

void BenchIndexedOutput(benchmark::State& state, const Photo& photo) {
    CellHistogram histogram(photo.width, photo.height, photo.planes);
    CopyHistogram(histogram, *photo.cumulative);
    QuantizedImage quantized(histogram.pixelCount);
    MapPixels(photo.colorCount, quantized, histogram, photo.boxes, *photo.source, kAlphaThreshold);
    for (auto _ : state) {
        state.PauseTiming();
        BitmapOwner destination = CreateBitmap(photo.width, photo.height, PixelFormat8bppIndexed);
        if (!destination) Fail("out of memory");
        state.ResumeTiming();
        if (!WriteIndexedImage(*destination, quantized)) Fail("cannot write " + photo.name);
        state.PauseTiming();
        destination.reset();
        state.ResumeTiming();
    }
    SetImageCounters(state, photo);
}

void BenchQuantizeImage(benchmark::State& state, const Photo& photo) {
    for (auto _ : state) {
        state.PauseTiming();
        BitmapOwner destination = CreateBitmap(photo.width, photo.height, PixelFormat8bppIndexed);
        if (!destination) Fail("out of memory");
        state.ResumeTiming();
        if (!QuantizeImage(*photo.source, *destination, job))
            Fail("cannot quantize " + photo.name);
        state.PauseTiming();
        destination.reset();
        state.ResumeTiming();
    }
    SetImageCounters(state, photo);
    state.counters["map_share"] = photo.mapShare;
}

void BenchEncode(benchmark::State& state, const Photo& photo) {
    const std::string path = TempPngPath();
    for (auto _ : state) {
        const Status status = GdipSaveImageToFile(photo.indexed->NativeImage(), path.c_str(), &PngEncoderClsid, nullptr);
        if (status != Ok) Fail("cannot encode " + photo.name + " (status " + std::to_string(status) + ")");
    }
    std::error_code ignored;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path, ignored)) / 1e6;
    std::filesystem::remove(path, ignored);
    SetImageCounters(state, photo);
}

void BenchNearestColor(benchmark::State& state, const Photo& photo) {
    const NearestColor nearest(photo.boxColors);
    for (auto _ : state)
        for (std::uint32_t c : photo.searched) benchmark::DoNotOptimize(nearest.Find(c));
    SetImageCounters(state, photo);
}

void BenchMappingSearch(benchmark::State& state, const Photo& photo) {
    const NearestColor nearest(photo.boxColors);
    for (auto _ : state) benchmark::DoNotOptimize(ReplayMappingSearch(photo.counted, nearest));
    SetImageCounters(state, photo);
    state.counters["searches"] = static_cast<double>(photo.searches);
}

void BenchLinearScan(benchmark::State& state, const Photo& photo) {
    for (auto _ : state)
        for (std::uint32_t c : photo.searched) benchmark::DoNotOptimize(LinearNearest(photo.boxColors, c));
    SetImageCounters(state, photo);
}

using BenchFunction = void (*)(benchmark::State&, const Photo&);

struct Step {
    const char* name;
    BenchFunction function;
    bool needsFile;
};

constexpr Step kSteps[] = {
    {"decode", BenchDecode, true},
    {"records", BenchRecords, false},
    {"histogram", BenchHistogram, false},
    {"cumulative_moments", BenchCumulativeMoments, false},
    {"partition_boxes", BenchPartitionBoxes, false},
    {"map_pixels", BenchMapPixels, false},
    {"indexed_output", BenchIndexedOutput, false},
    {"quantize_image", BenchQuantizeImage, false},
    {"encode", BenchEncode, false},
    {"nearest_color", BenchNearestColor, false},
    {"linear_scan", BenchLinearScan, false},
    {"mapping_search", BenchMappingSearch, false},
};

bool SearchesPalette(const Step& step) {
    const std::string name = step.name;
    return name == "nearest_color" || name == "linear_scan" || name == "mapping_search";
}

void Register(const Photo& photo) {
    for (const Step& step : kSteps) {
        if (step.needsFile && photo.path.empty()) continue;
        if (SearchesPalette(step) && photo.boxColors.empty()) continue;
        benchmark::RegisterBenchmark((photo.name + "/" + step.name).c_str(), step.function, std::cref(photo))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// ---------------------------------------------------------------- summary

// Passes the table through and keeps the time of every benchmark, in
// milliseconds, for the summary: the median over repetitions when there are
// any (other programs on the machine make single runs noisy), else the mean.

std::string Figure(double ms) {
    if (ms < 0) return "-";
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(ms < 10 ? 2 : 1);
    out << ms;
    return out.str();
}

std::string Percent(double part, double whole) {
    if (part < 0 || whole <= 0) return "-";
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << 100 * part / whole << "%";
    return out.str();
}

void PrintSummary(const std::vector<std::unique_ptr<Photo>>& photos, const RecordingReporter& reporter) {
    std::printf("\nSummary (real time, ms: median of the repetitions, or the mean)\n");
    for (const auto& photo : photos) {
        auto ms = [&](const char* step) { return reporter.Milliseconds(photo->name + "/" + step); };
        double stages = 0;
        for (const char* step :
             {"records", "histogram", "cumulative_moments", "partition_boxes", "map_pixels", "indexed_output"})
            stages = stages < 0 || ms(step) < 0 ? -1 : stages + ms(step);
        const double whole = ms("quantize_image");
        const double decode = ms("decode");
        const double encode = ms("encode");
        const double run = (decode < 0 ? 0 : decode) + whole + encode;

        std::printf("%s: %ux%u, %.2f MP, %zu distinct colours, %u boxes\n", photo->name.c_str(), photo->width,
                    photo->height, photo->Megapixels(), photo->searched.size(), photo->colorCount);
        std::printf("  decode %s | records %s, histogram %s, cumulative %s, boxes %s, mapping %s, output %s"
                    " | sum %s, QuantizeImage %s | encode %s\n",
                    Figure(decode).c_str(), Figure(ms("records")).c_str(), Figure(ms("histogram")).c_str(),
                    Figure(ms("cumulative_moments")).c_str(), Figure(ms("partition_boxes")).c_str(),
                    Figure(ms("map_pixels")).c_str(), Figure(ms("indexed_output")).c_str(), Figure(stages).c_str(),
                    Figure(whole).c_str(), Figure(encode).c_str());
        if (decode >= 0)
            std::printf("  QuantizeImage / (decode + encode) = %s  (target below 100%%)\n",
                        Percent(whole, decode + encode).c_str());
        std::printf("  MapPixels share of QuantizeImage %s\n", Percent(ms("map_pixels"), whole).c_str());
        std::printf("  nearest search once per distinct colour %s (linear scan %s): %s of QuantizeImage, %s of the run\n",
                    Figure(ms("nearest_color")).c_str(), Figure(ms("linear_scan")).c_str(),
                    Percent(ms("nearest_color"), whole).c_str(), Percent(ms("nearest_color"), run).c_str());
        std::printf("  colour lookups as MapPixels makes them (cache + %zu searches) %s: %s of QuantizeImage, %s of the run\n",
                    photo->searches, Figure(ms("mapping_search")).c_str(),
                    Percent(ms("mapping_search"), whole).c_str(), Percent(ms("mapping_search"), run).c_str());
    }
}

// ---------------------------------------------------------------- inputs

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

std::unique_ptr<Photo> LoadPhoto(const std::string& path) {
    auto photo = std::make_unique<Photo>();
    photo->path = path;
    photo->name = std::filesystem::path(path).stem().string();
    std::string error;
    photo->source = DecodeToArgb(path, error);
    if (!photo->source) Fail(error);
    return photo;
}

std::unique_ptr<Photo> MakeSynthetic(const std::string& size) {
    unsigned width = 0, height = 0;
    if (std::sscanf(size.c_str(), "%ux%u", &width, &height) != 2 || width == 0 || height == 0 ||
        std::uint64_t{width} * height >= Gdiplus::kMaxBitmapPixels)
        Fail("bad synthetic size '" + size + "' (want WIDTHxHEIGHT)");
    auto photo = std::make_unique<Photo>();
    photo->name = "synthetic_" + size;
    photo->source = SyntheticImage(width, height);
    return photo;
}

std::vector<std::unique_ptr<Photo>> LoadInputs(int argc, char** argv) {
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (const char* listed = std::getenv("PIGMO_BENCH_IMAGES"))
        for (const std::string& path : Split(listed, ':')) paths.push_back(path);
    std::vector<std::string> sizes;
    if (const char* listed = std::getenv("PIGMO_BENCH_SYNTHETIC")) sizes = Split(listed, ',');
    if (paths.empty() && sizes.empty()) sizes = {"1024x1024", "3840x2160"};

    std::vector<std::unique_ptr<Photo>> photos;
    for (const std::string& path : paths) photos.push_back(LoadPhoto(path));
    for (const std::string& size : sizes) photos.push_back(MakeSynthetic(size));
    for (auto& photo : photos) {
        Prepare(*photo);
        CheckNearestAgrees(*photo);
    }
    return photos;
}

// A reporter of our own does not read --benchmark_color: honour it here.
bool Colored(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--benchmark_color=false") return false;
    return ::isatty(STDOUT_FILENO) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool colored = Colored(argc, argv);
    // A console run allocates every record once, from memory the kernel has
    // yet to fault in. A fixed threshold keeps large blocks mapped afresh on
    // each allocation instead of reused warm, so repeated runs pay the same.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    benchmark::Initialize(&argc, argv);  // leaves the image paths
    {
        // The layers below read no environment: PIGMO_THREADS reaches them
        // as the console program passes it.
        job = ReadEnvironmentSettings(kAlphaThreshold);
        const PlatformScope platform(job);
        const std::vector<std::unique_ptr<Photo>> photos = LoadInputs(argc, argv);
        for (const auto& photo : photos) Register(*photo);
        RecordingReporter reporter(colored);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        PrintSummary(photos, reporter);
        benchmark::Shutdown();
    }
    return 0;
}
