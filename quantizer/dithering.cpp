// Error diffusion in the final mapping.
#include "quantizer/dithering.h"

#include <algorithm>
#include <vector>

#include "quantizer/premultiplied.h"
#include "quantizer/premultiplied_nearest.h"
#include "quantizer/row_reader.h"

namespace pigmo::quantizer {

namespace {

// Errors are held in units of 1/1600 of the premultiplied scale: a
// hundredth of strength times the sixteenths of the weights, so every
// share is an exact integer. The most a pixel gathers, 16 × 100 × 65,025,
// is far inside 32 bits.
constexpr std::int32_t kErrorUnits = 1600;

// Rows dithered between two reports to the progress: a few milliseconds of
// a photograph's rows.
constexpr std::uint32_t kRowsPerReport = 32;

// Rounded half away from zero: the same for an error and its opposite.
std::int32_t FromUnits(std::int32_t v) {
    return v >= 0 ? (v + kErrorUnits / 2) / kErrorUnits : -((-v + kErrorUnits / 2) / kErrorUnits);
}

struct Error {
    std::int32_t alpha = 0, red = 0, green = 0, blue = 0;
};

void Spread(Error& to, const Error& share, std::int32_t weight) {
    to.alpha += share.alpha * weight;
    to.red += share.red * weight;
    to.green += share.green * weight;
    to.blue += share.blue * weight;
}

// Floor of the square root of a squared distance (below 2^35): integers
// alone, so that the bound below is the same everywhere.
std::int32_t SquareRootOf(std::int64_t v) {
    std::int64_t low = 0, high = std::int64_t{1} << 18;
    while (low + 1 < high) {
        const std::int64_t mid = (low + high) / 2;
        (mid * mid <= v ? low : high) = mid;
    }
    return static_cast<std::int32_t>(low);
}

// Per entry, the most error of any channel a pixel mapped to it passes on:
// its distance to the nearest other live entry. A colour between the two
// needs no more to mix them; past that, the error only grows where the
// palette cannot follow (a colour beyond its reach, an edge) and spills
// into the pixels that come after. No other entry, no error worth passing.
std::vector<std::int32_t> ErrorBounds(const std::vector<std::uint32_t>& palette, const std::vector<bool>& live) {
    std::vector<std::int32_t> bounds(palette.size(), 0);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (!live[i]) continue;
        std::int64_t least = -1;
        for (std::size_t j = 0; j < palette.size(); ++j) {
            if (j == i || !live[j]) continue;
            const std::int64_t d = SquaredDistance(PremultipliedOf(palette[i]), PremultipliedOf(palette[j]));
            if (least < 0 || d < least) least = d;
        }
        if (least >= 0) bounds[i] = SquareRootOf(least);
    }
    return bounds;
}

std::int32_t Bounded(std::int32_t error, std::int32_t bound) { return std::clamp(error, -bound, bound); }

// The colour plus what it gathered, kept within what a colour can be: the
// alpha within its range, each channel within the alpha.
Premultiplied Target(const Premultiplied& p, const Error& gathered) {
    Premultiplied t;
    t.alpha = std::clamp(p.alpha + FromUnits(gathered.alpha), 0, kPremultipliedMost);
    t.red = std::clamp(p.red + FromUnits(gathered.red), 0, t.alpha);
    t.green = std::clamp(p.green + FromUnits(gathered.green), 0, t.alpha);
    t.blue = std::clamp(p.blue + FromUnits(gathered.blue), 0, t.alpha);
    return t;
}

}  // namespace

void DitherPixels(QuantizedImage& quantizedImage, const PixelRows& pixels, int alphaThreshold, int strength,
                  pigmo::JobProgress* progress) {
    if (!pixels.Readable() || pixels.PixelCount() > quantizedImage.indices.size() || strength <= 0) return;
    const std::vector<std::uint32_t>& palette = quantizedImage.palette;
    if (palette.empty()) return;
    std::vector<bool> live(palette.size(), false);
    for (std::size_t i = 0; i + 1 < palette.size(); ++i) live[i] = palette[i] != 0;
    PremultipliedNearest nearest(palette, live);
    if (nearest.Empty()) return;
    const auto transparent = static_cast<std::uint8_t>(palette.size() - 1);
    const std::vector<std::int32_t> bounds = ErrorBounds(palette, live);

    const std::size_t width = pixels.width;
    // This row's gathered errors and the next row's, with a pixel of room
    // at each end so that the shares past the edges need no test.
    std::vector<Error> here(width + 2), below(width + 2);
    const int red = pixels.RedAt(), blue = pixels.BlueAt();
    RowReader rows(pixels);
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        const std::uint8_t* row = rows.Row(y);
        std::uint8_t* out = quantizedImage.indices.data() + std::size_t{y} * width;
        // Even rows run left to right, odd ones back, so that the errors
        // do not all drift one way.
        const bool forward = y % 2 == 0;
        const std::ptrdiff_t step = forward ? 1 : -1;
        for (std::size_t n = 0; n < width; ++n) {
            const std::size_t x = forward ? n : width - 1 - n;
            const std::size_t at = x + 1;
            const std::uint8_t* p = row + 4 * x;
            if (static_cast<int>(p[3]) <= alphaThreshold) {
                out[x] = transparent;
                continue;
            }
            const std::uint32_t color = PackedArgb(p, red, blue);
            const Premultiplied target = Target(PremultipliedOf(color), here[at]);
            std::int64_t distance = 0;
            const int entry = nearest.Find(target, PremultipliedNearest::CellOf(target), distance);
            out[x] = static_cast<std::uint8_t>(entry);
            const Premultiplied chosen = PremultipliedOf(palette[static_cast<std::size_t>(entry)]);
            const std::int32_t bound = bounds[static_cast<std::size_t>(entry)];
            const Error share{Bounded(target.alpha - chosen.alpha, bound) * strength,
                              Bounded(target.red - chosen.red, bound) * strength,
                              Bounded(target.green - chosen.green, bound) * strength,
                              Bounded(target.blue - chosen.blue, bound) * strength};
            // 7/16 ahead, 3/16 below behind, 5/16 below, 1/16 below ahead.
            Spread(here[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + step)], share, 7);
            Spread(below[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) - step)], share, 3);
            Spread(below[at], share, 5);
            Spread(below[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + step)], share, 1);
        }
        std::swap(here, below);
        std::fill(below.begin(), below.end(), Error{});
        if (progress && (y + 1) % kRowsPerReport == 0 && progress->Advance(kRowsPerReport)) return;
    }
}

}  // namespace pigmo::quantizer
