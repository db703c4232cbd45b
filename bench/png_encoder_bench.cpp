// Size and time of the PNG encoder on quantized photos: the encoder's own
// pieces compressed with libdeflate at a few levels, on one thread and on
// all, against a single zlib level 6 stream written through libpng, which is
// how the files were written before.
//
//   png_encoder_bench [benchmark flags] [image...]
//   PIGMO_BENCH_IMAGES="a.jpg:b.png" png_encoder_bench
//
// Each image is reduced to 256 colours by the project's own quantizer, so
// that palette order and index noise are those of a real output file. With
// no image it uses a synthetic landscape.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "imaging/bitmap_handle.h"
#include "imaging/convert_to_32bpp_argb.h"
#include "imaging/create_bitmap.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/png_encoder.h"
#include "platform/threads/parallel.h"
#include "programs/quantize_image.h"

using pigmo::imaging::BitmapOwner;
using pigmo::imaging::CreateBitmap;

using namespace Gdiplus;

const char* const bench::kProgram = "png_encoder_bench";

using bench::DecodeToArgb;
using bench::Fail;

namespace {

// ---------------------------------------------------------------- images

// Grain that looks like sensor noise: a hash of the position, within
// +-amplitude.
int Grain(UINT x, UINT y, int amplitude) {
    std::uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<int>((h >> 24) % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
}

BYTE Clamp(double v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Sky gradient, rolling hills, a soft sun and fine grain.
BitmapOwner Landscape(UINT width, UINT height) {
    BitmapOwner image = CreateBitmap(width, height, PixelFormat32bppARGB);
    BitmapData data{};
    Rect all{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (!image || image->LockBits(all, ImageLockModeWrite, PixelFormat32bppARGB, &data) != Ok)
        Fail("cannot make the synthetic image");
    for (UINT y = 0; y < height; ++y) {
        BYTE* row = static_cast<BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(data.Stride) * y;
        for (UINT x = 0; x < width; ++x) {
            double fx = x / double(width), fy = y / double(height);
            double hill = 0.55 + 0.08 * std::sin(fx * 7.0) + 0.05 * std::sin(fx * 17.0 + 1.3);
            double r, g, b;
            if (fy < hill) {
                double sun = std::exp(-((fx - 0.7) * (fx - 0.7) + (fy - 0.2) * (fy - 0.2)) * 60.0);
                r = 90 + 120 * fy + 160 * sun;
                g = 140 + 80 * fy + 130 * sun;
                b = 230 - 40 * fy + 40 * sun;
            } else {
                double shade = 0.6 + 0.4 * std::sin(fx * 40.0 + fy * 25.0) * std::sin(fy * 30.0);
                r = (70 + 60 * fy) * shade;
                g = (120 + 40 * fy) * shade;
                b = 40 * shade;
            }
            int n = Grain(x, y, 4);
            BYTE* p = row + 4 * x;
            p[0] = Clamp(b + n);
            p[1] = Clamp(g + n);
            p[2] = Clamp(r + n);
            p[3] = 255;
        }
    }
    if (image->UnlockBits(&data) != Ok) Fail("cannot unlock the synthetic image");
    return image;
}

struct Indexed {
    std::string name;
    BitmapOwner bitmap;
    const GpImage& Image() const { return *bitmap->NativeImage(); }
};

Indexed Quantized(std::string name, BitmapOwner source) {
    Indexed result{std::move(name), CreateBitmap(source->GetWidth(), source->GetHeight(), PixelFormat8bppIndexed)};
    if (!QuantizeImage(*source, *result.bitmap, kConsoleAlphaThreshold, pigmo::AllowedCpus()))
        Fail("cannot quantize " + result.name);
    return result;
}

// ---------------------------------------------------------------- encoders

// The former encoder: libpng, unfiltered rows, one zlib level 6 stream.
// Only plain data in the frame that libpng may leave by longjmp.
bool WriteWithLibpng(const GpImage& image, std::FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_color colors[256];
    png_byte alphas[256];
    const int count = static_cast<int>(image.palette.size());
    for (int i = 0; i < count; ++i) {
        ARGB c = image.palette[i];
        colors[i] = {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)};
        alphas[i] = static_cast<png_byte>(c >> 24);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colors, count);
    png_set_tRNS(png, info, alphas, count, nullptr);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (UINT y = 0; y < image.height; ++y) png_write_row(png, image.Row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The size `write` writes into memory; 0 when it fails.
template <typename Write>
std::size_t WrittenSize(Write write) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    bool ok = write(file);
    std::fclose(file);
    std::free(buffer);
    return ok ? size : 0;
}

// Times `write` and reports its size, in bytes and against `reference`.
template <typename Write>
void Measure(benchmark::State& state, std::size_t reference, Write write) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = WrittenSize(write);
        if (bytes == 0) state.SkipWithError("encoding failed");
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["vs_zlib6_%"] = 100.0 * static_cast<double>(bytes) / static_cast<double>(reference);
}

void Register(const Indexed& photo) {
    const GpImage& image = photo.Image();
    const std::size_t zlib6 = WrittenSize([&](std::FILE* file) { return WriteWithLibpng(image, file); });
    auto configure = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    };
    configure(benchmark::RegisterBenchmark((photo.name + "/zlib6_libpng").c_str(), [&image, zlib6](benchmark::State& state) {
        Measure(state, zlib6, [&](std::FILE* file) { return WriteWithLibpng(image, file); });
    }));
    const unsigned all = pigmo::AllowedCpus();
    for (int level : {6, 7, 9})
        for (unsigned threads : {1u, all}) {
            if (threads == all && all == 1 && level != 7) continue;
            std::string name = photo.name + "/pieces_level" + std::to_string(level) + "/threads:" + std::to_string(threads);
            configure(benchmark::RegisterBenchmark(name.c_str(), [&image, zlib6, level, threads](benchmark::State& state) {
                Measure(state, zlib6, [&](std::FILE* file) { return EncodePng(image, file, {level, threads}) == Ok; });
            }));
        }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);  // leaves the image paths
    {
        const bench::PlatformSession platform;
        std::vector<std::string> paths(argv + 1, argv + argc);
        if (const char* listed = std::getenv("PIGMO_BENCH_IMAGES")) {
            std::string all = listed;
            for (std::size_t at = 0; at <= all.size();) {
                std::size_t colon = std::min(all.find(':', at), all.size());
                if (colon > at) paths.push_back(all.substr(at, colon - at));
                at = colon + 1;
            }
        }
        std::vector<Indexed> photos;
        for (const std::string& path : paths)
            photos.push_back(Quantized(std::filesystem::path(path).stem().string(), DecodeToArgb(path)));
        if (photos.empty()) photos.push_back(Quantized("landscape_2048x1536", Landscape(2048, 1536)));
        for (const Indexed& photo : photos) Register(photo);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    return 0;
}
