// Times the nearest-colour search and the colour cache on the pictures that
// stress them: seeded noise, which fills the colour space, and photographs,
// plain and with grain. The palette of each picture is the real one, made by
// the quantizer's stages as a run makes it.
//
//   nearest_color_bench [benchmark flags] [image...]
//
// Without image paths it uses two Debian wallpaper photographs (package
// lomiri-wallpapers-16.04; missing files are left out). Each picture gets:
//   construct      building the search structure for its palette
//   nearest        one search per distinct counted colour, in the order the
//                  scan first meets them
//   linear_scan    the same colours through a plain scan of the palette
//   lookups        every counted pixel in scan order through the cache and
//                  the search, as the mapping makes them (one thread)
//   lookups_mt     the same with the pixels in row bands over all threads,
//                  one cache per band, all searching one shared structure
//   nearest_KERNEL the search with one instruction set: portable, sse2,
//                  avx2
// A summary with the cache hit rate follows the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bitmap_stages.h"
#include "imaging/bitmap_handle.h"
#include "imaging/convert_to_32bpp_argb.h"
#include "imaging/create_bitmap.h"
#include "platform/threads/parallel.h"
#include "quantizer/box.h"
#include "quantizer/box_palette.h"
#include "quantizer/box_splitting.h"
#include "quantizer/color_cache.h"
#include "quantizer/cell_histogram.h"
#include "quantizer/cumulative_moments.h"
#include "quantizer/histogram.h"
#include "quantizer/nearest_color.h"
#include "quantizer/scanned_pixel.h"
#include "adapters/source_pixels.h"
#include "programs/quantize_image.h"

using pigmo::adapters::SourcePixels;
using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::CreateBitmap;
using pigmo::quantizer::Box;
using pigmo::quantizer::BoxPalette;
using pigmo::quantizer::BuildBoxPalette;
using pigmo::quantizer::BuildHistogram;
using pigmo::quantizer::CellHistogram;
using pigmo::quantizer::ComputeCumulativeMoments;
using pigmo::quantizer::kMostColors;
using pigmo::quantizer::NearestColor;
using pigmo::quantizer::OffsetsOf;
using pigmo::quantizer::PartitionBoxes;
using pigmo::quantizer::PixelRows;
using pigmo::quantizer::ScanPixel;

using namespace Gdiplus;

const char* const bench::kProgram = "nearest_color_bench";

using bench::BuildHistogram;
using bench::DecodeToArgb;
using bench::Fail;
using bench::LinearNearest;
using bench::MapPixels;
using bench::PlanesFor;
using bench::RecordingReporter;

namespace {

constexpr int kAlphaThreshold = kConsoleAlphaThreshold;

// ---------------------------------------------------------------- pictures

std::uint64_t SplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

enum class Noise { Rgba, GreyWithAlpha, Rgb };

// Fills a fresh 32-bit ARGB bitmap from fill(x, y, bgra), row by row.
template <typename Fill>
BitmapOwner PaintArgb(UINT width, UINT height, Fill fill) {
    BitmapOwner image = CreateBitmap(width, height, PixelFormat32bppARGB);
    if (!image || image->GetLastStatus() != Ok) Fail("cannot create a bitmap");
    BitmapData data{};
    const Rect rect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (image->LockBits(rect, ImageLockModeWrite, PixelFormat32bppARGB, &data) != Ok) Fail("cannot lock a bitmap");
    for (UINT y = 0; y < height; ++y) {
        auto* row = static_cast<BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(data.Stride) * y;
        for (UINT x = 0; x < width; ++x) fill(x, y, row + 4 * std::size_t{x});
    }
    if (image->UnlockBits(&data) != Ok) Fail("cannot unlock a bitmap");
    return image;
}

BitmapOwner NoiseImage(Noise kind, UINT width, UINT height, std::uint64_t seed) {
    std::uint64_t state = seed;
    return PaintArgb(width, height, [&](UINT, UINT, BYTE* p) {
        const std::uint64_t r = SplitMix(state);
        switch (kind) {
        case Noise::Rgba:
            for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(r >> (8 * i));
            break;
        case Noise::GreyWithAlpha:
            p[0] = p[1] = p[2] = static_cast<BYTE>(r);
            p[3] = static_cast<BYTE>(r >> 8);
            break;
        case Noise::Rgb:
            for (int i = 0; i < 3; ++i) p[i] = static_cast<BYTE>(r >> (8 * i));
            p[3] = 255;
            break;
        }
    });
}

// The photograph with seeded triangular grain of up to +-15 on each colour
// channel, which gives most pixels a colour of their own.
BitmapOwner WithGrain(BitmapHandle& photo, std::uint64_t seed) {
    const UINT width = photo.GetWidth(), height = photo.GetHeight();
    BitmapData source{};
    const Rect rect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (photo.LockBits(rect, ImageLockModeRead, PixelFormat32bppARGB, &source) != Ok) Fail("cannot lock a photo");
    std::uint64_t state = seed;
    BitmapOwner grainy = PaintArgb(width, height, [&](UINT x, UINT y, BYTE* p) {
        const BYTE* q = static_cast<const BYTE*>(source.Scan0) + static_cast<std::ptrdiff_t>(source.Stride) * y + 4 * x;
        const std::uint64_t r = SplitMix(state);
        for (int i = 0; i < 3; ++i) {
            const int grain = static_cast<int>((r >> (16 * i)) & 15) - static_cast<int>((r >> (16 * i + 8)) & 15);
            p[i] = static_cast<BYTE>(std::clamp(q[i] + grain, 0, 255));
        }
        p[3] = q[3];
    });
    if (photo.UnlockBits(&source) != Ok) Fail("cannot unlock a photo");
    return grainy;
}

// ---------------------------------------------------------------- fixtures

struct Picture {
    std::string name;
    UINT width = 0, height = 0;
    std::vector<std::uint32_t> pixels;   // as the histogram lists them, transparent ones included
    std::vector<std::uint32_t> distinct; // the counted colours, each once
    std::vector<std::uint32_t> palette;  // the box colours they are searched in
    std::size_t counted = 0;             // pixels above the threshold
    std::size_t searches = 0;            // cache misses of one-thread lookups
};

// The counted colours in the order the scan first meets them, as a perfect
// cache would hand them to the search: sorted colours would walk the colour
// space in an order no image does, which flatters any search that keeps
// state between calls.
std::vector<std::uint32_t> FirstOccurrences(const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint64_t> keyed;  // colour << 32 | position
    keyed.reserve(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (static_cast<int>(pixels[i] >> 24) > kAlphaThreshold) keyed.push_back(std::uint64_t{pixels[i]} << 32 | i);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::uint64_t> first;  // position << 32 | colour
    for (std::size_t i = 0; i < keyed.size(); ++i)
        if (i == 0 || keyed[i] >> 32 != keyed[i - 1] >> 32) first.push_back(keyed[i] << 32 | keyed[i] >> 32);
    std::sort(first.begin(), first.end());
    std::vector<std::uint32_t> colors;
    colors.reserve(first.size());
    for (std::uint64_t f : first) colors.push_back(static_cast<std::uint32_t>(f));
    return colors;
}

std::unique_ptr<Picture> Prepare(std::string name, BitmapHandle& source) {
    auto picture = std::make_unique<Picture>();
    picture->name = std::move(name);
    picture->width = source.GetWidth();
    picture->height = source.GetHeight();

    auto histogram = std::make_unique<CellHistogram>(picture->width, picture->height);
    BuildHistogram(*histogram, source, kAlphaThreshold);
    ComputeCumulativeMoments(*histogram);
    const std::vector<Box> boxes = PartitionBoxes(*histogram, kMostColors);
    BoxPalette boxPalette;
    BuildBoxPalette(boxPalette, boxes, *histogram);
    picture->palette = boxPalette.colors;

    // The pixels as the mapping meets them: scan order, the adjusted alpha
    // on counted pixels.
    const SourcePixels locked(source, picture->width, picture->height);
    const PixelRows& rows = locked.Rows();
    picture->pixels.clear();
    picture->pixels.reserve(std::size_t{picture->width} * picture->height);
    if (rows.Readable())
        for (Gdiplus::UINT y = 0; y < rows.height; ++y)
            for (Gdiplus::UINT x = 0; x < rows.width; ++x)
                picture->pixels.push_back(ScanPixel(rows.Row(y) + 4 * x, OffsetsOf(rows), kAlphaThreshold).color);
    picture->distinct = FirstOccurrences(picture->pixels);
    picture->counted = 0;
    for (std::uint32_t c : picture->pixels) picture->counted += static_cast<int>(c >> 24) > kAlphaThreshold;
    return picture;
}

// Every distinct colour against the plain scan: a benchmark of a wrong
// search would be worthless.
void CheckAgainstLinearScan(const Picture& picture) {
    const NearestColor nearest(picture.palette);
    std::vector<int> mismatches(picture.distinct.size() / 4096 + 1);
    pigmo::RunTasks(mismatches.size(), pigmo::AllowedCpus(), [&](std::size_t task) {
        const std::size_t end = std::min(picture.distinct.size(), (task + 1) * 4096);
        for (std::size_t i = task * 4096; i < end; ++i) {
            const std::uint32_t c = picture.distinct[i];
            if (nearest.Find(c) != LinearNearest(picture.palette, c)) ++mismatches[task];
        }
    });
    for (int m : mismatches)
        if (m != 0) Fail(picture.name + ": the search disagrees with the linear scan");
}

std::size_t ReplayLookups(const std::vector<std::uint32_t>& pixels, std::size_t begin, std::size_t end,
                          const NearestColor& nearest) {
    return bench::ReplayLookups(pixels.data() + begin, pixels.data() + end, nearest, kAlphaThreshold);
}

// ---------------------------------------------------------------- benchmarks

void SetCounters(benchmark::State& state, const Picture& picture) {
    state.counters["MP"] = static_cast<double>(picture.width) * picture.height / 1e6;
    state.counters["colours"] = static_cast<double>(picture.distinct.size());
    state.counters["entries"] = static_cast<double>(picture.palette.size());
}

void BenchConstruct(benchmark::State& state, const Picture& picture) {
    for (auto _ : state) {
        const NearestColor nearest(picture.palette);
        benchmark::DoNotOptimize(&nearest);
    }
    SetCounters(state, picture);
}

// The structure is built inside the timed loop, once a pass as once a run:
// whatever it keeps from one pass must not flatter the next.
void BenchNearest(benchmark::State& state, const Picture& picture) {
    for (auto _ : state) {
        const NearestColor nearest(picture.palette);
        for (std::uint32_t c : picture.distinct) benchmark::DoNotOptimize(nearest.Find(c));
    }
    SetCounters(state, picture);
}

template <NearestColor::Kernel kernel>
void BenchNearestWith(benchmark::State& state, const Picture& picture) {
    if (!NearestColor::Supported(kernel)) {
        state.SkipWithError("not supported on this processor");
        return;
    }
    for (auto _ : state) {
        const NearestColor nearest(picture.palette, kernel);
        for (std::uint32_t c : picture.distinct) benchmark::DoNotOptimize(nearest.Find(c));
    }
    SetCounters(state, picture);
}

void BenchLinearScan(benchmark::State& state, const Picture& picture) {
    for (auto _ : state)
        for (std::uint32_t c : picture.distinct) benchmark::DoNotOptimize(LinearNearest(picture.palette, c));
    SetCounters(state, picture);
}

void BenchLookups(benchmark::State& state, const Picture& picture) {
    for (auto _ : state) {
        const NearestColor nearest(picture.palette);
        benchmark::DoNotOptimize(ReplayLookups(picture.pixels, 0, picture.pixels.size(), nearest));
    }
    SetCounters(state, picture);
    state.counters["hit_rate"] = 1.0 - static_cast<double>(picture.searches) / static_cast<double>(picture.counted);
}

void BenchLookupsAllThreads(benchmark::State& state, const Picture& picture) {
    const unsigned threads = pigmo::AllowedCpus();
    const std::size_t bands = 4 * std::size_t{threads};
    const std::size_t rows = (picture.height + bands - 1) / bands;
    std::vector<std::size_t> searches(bands);
    for (auto _ : state) {
        const NearestColor nearest(picture.palette);
        pigmo::RunTasks(bands, threads, [&](std::size_t band) {
            const std::size_t begin = std::min<std::size_t>(picture.height, band * rows) * picture.width;
            const std::size_t end = std::min<std::size_t>(picture.height, (band + 1) * rows) * picture.width;
            searches[band] = ReplayLookups(picture.pixels, begin, end, nearest);
        });
    }
    std::size_t total = 0;
    for (std::size_t s : searches) total += s;
    SetCounters(state, picture);
    state.counters["threads"] = threads;
    state.counters["hit_rate"] = 1.0 - static_cast<double>(total) / static_cast<double>(picture.counted);
}

using BenchFunction = void (*)(benchmark::State&, const Picture&);

struct Step {
    const char* name;
    BenchFunction function;
};

constexpr Step kSteps[] = {
    {"construct", BenchConstruct},   {"nearest", BenchNearest},         {"linear_scan", BenchLinearScan},
    {"lookups", BenchLookups},       {"lookups_mt", BenchLookupsAllThreads},
    {"nearest_portable", BenchNearestWith<NearestColor::Kernel::Portable>},
    {"nearest_sse2", BenchNearestWith<NearestColor::Kernel::Sse2>},
    {"nearest_avx2", BenchNearestWith<NearestColor::Kernel::Avx2>},
    {"nearest_avx512", BenchNearestWith<NearestColor::Kernel::Avx512>},
    {"nearest_avx512_vnni", BenchNearestWith<NearestColor::Kernel::Avx512Vnni>},
};

// ---------------------------------------------------------------- summary

void PrintSummary(const std::vector<std::unique_ptr<Picture>>& pictures, const RecordingReporter& reporter) {
    std::printf("\n%-28s %7s %9s %7s %9s %9s %9s %9s %9s %7s %9s\n", "picture", "MP", "colours", "entries",
                "build ms", "search ms", "ns/colour", "linear ms", "lookup ms", "hits", "lookup mt");
    for (const auto& picture : pictures) {
        auto ms = [&](const char* step) { return reporter.Milliseconds(picture->name + "/" + step); };
        const double search = ms("nearest");
        std::printf("%-28s %7.2f %9zu %7zu %9.3f %9.1f %9.1f %9.1f %9.1f %6.1f%% %9.1f\n", picture->name.c_str(),
                    static_cast<double>(picture->width) * picture->height / 1e6, picture->distinct.size(),
                    picture->palette.size(), ms("construct"), search,
                    search * 1e6 / static_cast<double>(std::max<std::size_t>(1, picture->distinct.size())),
                    ms("linear_scan"), ms("lookups"),
                    100.0 * (1.0 - static_cast<double>(picture->searches) / static_cast<double>(picture->counted)),
                    ms("lookups_mt"));
    }
}

// ---------------------------------------------------------------- inputs

std::vector<std::unique_ptr<Picture>> LoadPictures(int argc, char** argv) {
    std::vector<std::unique_ptr<Picture>> pictures;
    struct NoisePicture {
        const char* name;
        Noise kind;
        UINT width, height;
    };
    const NoisePicture noises[] = {
        {"noise_rgba_1414", Noise::Rgba, 1414, 1414},
        {"noise_rgba_4000", Noise::Rgba, 4000, 4000},
        {"noise_grey_alpha_2000", Noise::GreyWithAlpha, 2000, 2000},
        {"noise_rgb_3000", Noise::Rgb, 3000, 3000},
    };
    std::uint64_t seed = 1;
    for (const NoisePicture& n : noises) {
        BitmapOwner image = NoiseImage(n.kind, n.width, n.height, seed++);
        pictures.push_back(Prepare(n.name, *image));
    }

    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.empty())
        for (const char* name : {"Picture_1A_by_freespace.jpg", "Dragonfly_by_Bolly.jpg"}) {
            const std::string path = std::string("/usr/share/backgrounds/") + name;
            if (std::filesystem::exists(path)) paths.push_back(path);
        }
    for (const std::string& path : paths) {
        BitmapOwner photo = DecodeToArgb(path);
        const std::string stem = std::filesystem::path(path).stem().string();
        pictures.push_back(Prepare(stem, *photo));
        BitmapOwner grainy = WithGrain(*photo, seed++);
        pictures.push_back(Prepare(stem + "_grain", *grainy));
    }

    for (auto& picture : pictures) {
        CheckAgainstLinearScan(*picture);
        picture->searches = ReplayLookups(picture->pixels, 0, picture->pixels.size(), NearestColor(picture->palette));
    }
    return pictures;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);  // leaves the image paths
    {
        const bench::PlatformSession platform;
        const std::vector<std::unique_ptr<Picture>> pictures = LoadPictures(argc, argv);
        for (const auto& picture : pictures)
            for (const Step& step : kSteps)
                benchmark::RegisterBenchmark((picture->name + "/" + step.name).c_str(), step.function,
                                             std::cref(*picture))
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
        RecordingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        PrintSummary(pictures, reporter);
        benchmark::Shutdown();
    }
    return 0;
}
