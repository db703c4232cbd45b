// A bitmap's rows, in any pixel format, converted to 32-bit ARGB.
#include "platform/gdiplus/argb_conversion.h"

#include <algorithm>
#include <cstddef>

#include "platform/gdiplus/packed_index.h"
#include "platform/threads/parallel.h"

namespace Gdiplus {

namespace {

// Turns rows of any supported pixel format into bytes of blue, green, red and alpha.
// ConvertImageToArgb cuts the image into runs of rows and shares them among threads;
// ConvertRowToArgb then picks a loop by the source format, once per row. The loops bring each
// channel to 8 bits and write through Store, except that 32-bit ARGB rows are copied whole.
// Formats without alpha come out opaque. Tasks only read the source and each writes its own target
// rows, so they need no locking.
struct Pixel {
    UINT a, r, g, b;  // 8-bit channels
};

void Store(BYTE* out, UINT x, Pixel p) {
    BYTE* q = out + static_cast<std::size_t>(x) * 4;
    q[0] = static_cast<BYTE>(p.b);
    q[1] = static_cast<BYTE>(p.g);
    q[2] = static_cast<BYTE>(p.r);
    q[3] = static_cast<BYTE>(p.a);
}

Pixel Unpack(ARGB c) { return {c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF}; }

// Assembles the value from single bytes, low byte first, so `p` needs no alignment.
UINT Load16(const BYTE* p) { return p[0] | (static_cast<UINT>(p[1]) << 8); }

// Repeats the top bits in the freed low ones so that the full range is reached: 31 becomes 248 | 7
// = 255, where a shift alone would stop at 248. 16 becomes 128 | 4 = 132.
UINT Expand5(UINT v) { return (v << 3) | (v >> 2); }
UINT Expand6(UINT v) { return (v << 2) | (v >> 4); }

// 16-bit channel to 8 bits, rounded to nearest.
UINT Reduce16(UINT v) { return (v * 255 + 32767) / 65535; }

// Un-premultiplies one channel at `full` scale (255 or 65535).
UINT Unpremultiply(std::uint64_t c, std::uint64_t a, std::uint64_t full) {
    // `a` must not be 0; callers handle that case first. Adding a / 2 rounds to nearest: c = 64
    // with a = 128 at full 255 gives 16384 / 128 = 128. A colour larger than its alpha is
    // malformed and would overshoot, as 200 over 100 gives 510, so the result is capped at `full`.
    return static_cast<UINT>(std::min<std::uint64_t>(full, (c * full + a / 2) / a));
}

// An index the palette does not cover reads as opaque black.
Pixel FromPalette(const std::vector<ARGB>& palette, UINT index) {
    return index < palette.size() ? Unpack(palette[index]) : Pixel{255, 0, 0, 0};
}

void Indexed(const GpImage& source, const BYTE* row, UINT width, BYTE* out) {
    UINT bits = BitsInFormatCode(source.format);
    for (UINT x = 0; x < width; ++x) Store(out, x, FromPalette(source.palette, PackedIndex(row, x, bits)));
}

void GrayScale16(const BYTE* row, UINT width, BYTE* out) {
    for (UINT x = 0; x < width; ++x) {
        UINT v = Reduce16(Load16(row + 2 * x));
        Store(out, x, {255, v, v, v});
    }
}

void Rgb555(const BYTE* row, UINT width, BYTE* out, bool hasAlpha) {
    for (UINT x = 0; x < width; ++x) {
        UINT v = Load16(row + 2 * x);
        // The single alpha bit becomes 0 or 255. Without alpha the top bit is ignored and the
        // pixel is opaque.
        UINT a = !hasAlpha || (v & 0x8000) ? 255 : 0;
        Store(out, x, {a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31)});
    }
}

void Rgb565(const BYTE* row, UINT width, BYTE* out) {
    for (UINT x = 0; x < width; ++x) {
        UINT v = Load16(row + 2 * x);
        // Green has six bits and so its own expansion. Red needs no mask, since the value has only
        // 16 bits.
        Store(out, x, {255, Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31)});
    }
}

void Rgb24(const BYTE* row, UINT width, BYTE* out) {
    for (UINT x = 0; x < width; ++x) {
        const BYTE* p = row + 3 * static_cast<std::size_t>(x);
        Store(out, x, {255, p[2], p[1], p[0]});
    }
}

void Rgb32(const BYTE* row, UINT width, BYTE* out) {
    for (UINT x = 0; x < width; ++x) {
        const BYTE* p = row + 4 * static_cast<std::size_t>(x);
        // The fourth byte is padding in this format and may hold anything, so it is not read as
        // alpha.
        Store(out, x, {255, p[2], p[1], p[0]});
    }
}

void Pargb32(const BYTE* row, UINT width, BYTE* out) {
    for (UINT x = 0; x < width; ++x) {
        const BYTE* p = row + 4 * static_cast<std::size_t>(x);
        UINT a = p[3];
        // With no alpha the colour cannot be recovered and the division would be by zero, so the
        // pixel becomes transparent black.
        if (a == 0) {
            Store(out, x, {0, 0, 0, 0});
            continue;
        }
        Store(out, x, {a, Unpremultiply(p[2], a, 255), Unpremultiply(p[1], a, 255), Unpremultiply(p[0], a, 255)});
    }
}

void Rgb48(const BYTE* row, UINT width, BYTE* out) {
    for (UINT x = 0; x < width; ++x) {
        const BYTE* p = row + 6 * static_cast<std::size_t>(x);
        Store(out, x, {255, Reduce16(Load16(p + 4)), Reduce16(Load16(p + 2)), Reduce16(Load16(p))});
    }
}

// Premultiplied 64-bit pixels are un-premultiplied at 16 bits, before the
// reduction, so that dark translucent colours keep their precision.
void Argb64(const BYTE* row, UINT width, BYTE* out, bool premultiplied) {
    for (UINT x = 0; x < width; ++x) {
        const BYTE* p = row + 8 * static_cast<std::size_t>(x);
        UINT b = Load16(p), g = Load16(p + 2), r = Load16(p + 4), a = Load16(p + 6);
        if (premultiplied) {
            if (a == 0) {
                Store(out, x, {0, 0, 0, 0});
                continue;
            }
            // For example, blue 128 under alpha 257 becomes 32640 here and 127 after the
            // reduction. Reducing first would have turned the 128 into 0 and lost the colour.
            b = Unpremultiply(b, a, 65535);
            g = Unpremultiply(g, a, 65535);
            r = Unpremultiply(r, a, 65535);
        }
        Store(out, x, {Reduce16(a), Reduce16(r), Reduce16(g), Reduce16(b)});
    }
}

}  // namespace

// Callers need this answer first, because ConvertRowToArgb has no way to report failure: for a
// format its switch does not name, it leaves `out` unwritten.
bool CanConvertToArgb(PixelFormat format) { return IsKnownFormat(format) && format != PixelFormat32bppCMYK; }

void ConvertRowToArgb(const GpImage& source, UINT y, UINT width, BYTE* out) {
    const BYTE* row = source.Row(y);
    switch (source.format) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed: Indexed(source, row, width, out); break;
    case PixelFormat16bppGrayScale: GrayScale16(row, width, out); break;
    case PixelFormat16bppRGB555: Rgb555(row, width, out, false); break;
    case PixelFormat16bppARGB1555: Rgb555(row, width, out, true); break;
    case PixelFormat16bppRGB565: Rgb565(row, width, out); break;
    case PixelFormat24bppRGB: Rgb24(row, width, out); break;
    case PixelFormat32bppRGB: Rgb32(row, width, out); break;
    // The source already has the output's layout, so the bytes are copied, without the row's
    // padding.
    case PixelFormat32bppARGB: std::copy_n(row, static_cast<std::size_t>(width) * 4, out); break;
    case PixelFormat32bppPARGB: Pargb32(row, width, out); break;
    case PixelFormat48bppRGB: Rgb48(row, width, out); break;
    case PixelFormat64bppARGB: Argb64(row, width, out, false); break;
    case PixelFormat64bppPARGB: Argb64(row, width, out, true); break;
    default: break;
    }
}

// Rows go out in runs big enough to be worth a task and small enough to
// share out evenly.
constexpr UINT kRowsPerTask = 64;

void ConvertImageToArgb(const GpImage& source, GpImage& target, unsigned threads) {
    // Rounds up so that a partial run gets a task: 130 rows give 193 / 64 = 3 tasks. The sum is
    // made in std::size_t before dividing.
    const std::size_t tasks = (std::size_t{source.height} + kRowsPerTask - 1) / kRowsPerTask;
    pigmo::RunTasks(tasks, threads, [&](std::size_t task) {
        const auto first = static_cast<UINT>(task * kRowsPerTask);
        // Trims the last run: with 130 rows the third task covers only rows 128 and 129.
        const UINT last = std::min(source.height, first + kRowsPerTask);
        for (UINT row = first; row < last; ++row) ConvertRowToArgb(source, row, source.width, target.Row(row));
    });
}

}  // namespace Gdiplus
