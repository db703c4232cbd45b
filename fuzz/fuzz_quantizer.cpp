// Quantizes arbitrary pixels and checks what every result must satisfy:
// at most 256 entries, the last one fully transparent, every index within
// the palette, and the same answer on one thread as on several.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/create_bitmap.h"
#include "programs/quantize_image.h"

using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::CreateBitmap;

using namespace Gdiplus;

namespace {

// Fuzzes the quantizer with a 32-bit ARGB bitmap built from the input. The entry point quantizes
// that one source twice through Quantize, on one thread and then on three, and compares the
// answers. Quantize returns the indices packed row by row without stride padding and the palette
// through its last parameter, so both compare as plain vectors. A failed call or a broken rule
// aborts, which the fuzzer records as a crash.
std::vector<std::uint8_t> Quantize(BitmapHandle& source, UINT width, UINT height, int threshold, unsigned threads,
                                   std::vector<ARGB>& palette) {
    BitmapOwner destination = CreateBitmap(width, height, PixelFormat8bppIndexed);
    if (!QuantizeImage(source, *destination, threshold, threads)) std::abort();
    INT size = 0;
    if (GdipGetImagePaletteSize(destination->NativeImage(), &size) != Ok) std::abort();
    // 32-bit words keep the palette record aligned, and the extra one covers a size that is not a
    // multiple of 4. A size of 1032 bytes gives 259 words.
    std::vector<std::uint32_t> record(static_cast<std::size_t>(size) / 4 + 1);
    auto* colors = reinterpret_cast<ColorPalette*>(record.data());
    if (GdipGetImagePalette(destination->NativeImage(), colors, size) != Ok) std::abort();
    // The flags and the count fill the first two words; the colours follow them.
    palette.assign(record.begin() + 2, record.begin() + 2 + colors->Count);

    BitmapData data{};
    const Rect rect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (destination->LockBits(rect, ImageLockModeRead, PixelFormat8bppIndexed, &data) != Ok) std::abort();
    std::vector<std::uint8_t> indices;
    for (UINT y = 0; y < height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride;
        indices.insert(indices.end(), row, row + width);
    }
    if (destination->UnlockBits(&data) != Ok) std::abort();
    return indices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // GDI+ must be running before the first bitmap is made; the static starts it once per process,
    // not once per input.
    static ULONG_PTR token = [] {
        ULONG_PTR t = 0;
        GdiplusStartupInput input;
        if (GdiplusStartup(&t, &input, nullptr) != Ok) std::abort();
        return t;
    }();
    (void)token;
    if (size < 6) return 0;
    const UINT width = 1 + data[0] % 64;
    const int threshold = data[1] % 2 ? 10 : 1;
    // Only whole rows count. With 142 bytes and a width of 8, the 35 pixels make 4 rows and the
    // last 3 are left out.
    const UINT height = static_cast<UINT>((size - 2) / 4 / width);
    if (height == 0) return 0;

    BitmapOwner source = CreateBitmap(width, height, PixelFormat32bppARGB);
    BitmapData bits{};
    const Rect rect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (source->LockBits(rect, ImageLockModeWrite, PixelFormat32bppARGB, &bits) != Ok) std::abort();
    for (UINT y = 0; y < height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(bits.Scan0) + static_cast<std::ptrdiff_t>(y) * bits.Stride,
                    data + 2 + std::size_t{y} * width * 4, std::size_t{width} * 4);
    if (source->UnlockBits(&bits) != Ok) std::abort();

    std::vector<ARGB> palette, again;
    const std::vector<std::uint8_t> indices = Quantize(*source, width, height, threshold, 1, palette);
    if (palette.empty() || palette.size() > 256 || palette.back() != 0) std::abort();
    for (std::uint8_t index : indices)
        if (index >= palette.size()) std::abort();
    // The call on the left fills again before the palettes are compared.
    if (Quantize(*source, width, height, threshold, 3, again) != indices || again != palette) std::abort();
    return 0;
}
