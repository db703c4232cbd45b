// Size and time of the PNG encoder on a quantized photo-like image, for the
// zlib levels and strategies worth considering.
//
// The image is a synthetic landscape (sky gradient, rolling hills, a soft
// sun, fine grain) reduced to 256 colours by the project's own quantizer, so
// that palette order and index noise are those of a real output file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "imaging/create_bitmap.h"
#include "platform/gdiplus/png_encoder.h"
#include "quantizer/quantize_image.h"

using namespace Gdiplus;

namespace {

constexpr UINT width = 1024;
constexpr UINT height = 768;

// Grain that looks like sensor noise: a hash of the position, within
// +-amplitude.
int Grain(UINT x, UINT y, int amplitude) {
    std::uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<int>((h >> 24) % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
}

BYTE Clamp(double v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }

void PaintLandscape(BitmapHandle& image, int grain) {
    BitmapData data{};
    Rect all{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (image.LockBits(all, ImageLockModeWrite, PixelFormat32bppARGB, &data) != Ok) std::abort();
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
            int n = Grain(x, y, grain);
            BYTE* p = row + 4 * x;
            p[0] = Clamp(b + n);
            p[1] = Clamp(g + n);
            p[2] = Clamp(r + n);
            p[3] = 255;
        }
    }
    image.UnlockBits(&data);
}

struct Fixture {
    ULONG_PTR token = 0;
    BitmapOwner indexed;

    explicit Fixture(int grain) {
        GdiplusStartupInput input;
        GdiplusStartup(&token, &input, nullptr);
        BitmapOwner source = CreateBitmap(width, height, PixelFormat32bppARGB);
        indexed = CreateBitmap(width, height, PixelFormat8bppIndexed);
        PaintLandscape(*source, grain);
        if (!QuantizeImage(*source, *indexed, kConsoleAlphaThreshold)) std::abort();
    }
};

// A grainy photo (noise of +-6) and a clean one (+-1).
const GpImage& IndexedImage(int grain) {
    static Fixture grainy(6), clean(1);
    return *(grain > 1 ? grainy : clean).indexed->NativeImage();
}

void EncodePalette(benchmark::State& state) {
    const GpImage& image = IndexedImage(static_cast<int>(state.range(2)));
    PngCompression compression{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    std::size_t bytes = 0;
    for (auto _ : state) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* file = open_memstream(&buffer, &size);
        if (EncodePng(image, file, compression) != Ok) state.SkipWithError("encoding failed");
        std::fclose(file);
        bytes = size;
        std::free(buffer);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["bits_per_pixel"] = 8.0 * bytes / (double(width) * height);
}

}  // namespace

BENCHMARK(EncodePalette)
    ->ArgNames({"level", "strategy", "grain"})
    ->ArgsProduct({{1, 3, 6, 9}, {Z_DEFAULT_STRATEGY}, {1, 6}})
    ->ArgsProduct({{6, 9}, {Z_FILTERED}, {1, 6}})
    ->ArgsProduct({{9}, {Z_RLE, Z_HUFFMAN_ONLY}, {1, 6}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
