// The C library as a caller drives it: eight control bytes pick the size,
// the stride, the layout (RGBA, BGRA, RGB) and the settings (values out of
// range included),
// then the rest are pixels. Whatever they say, every call answers with a
// status the header lists; a refused value leaves the handles usable; a
// quantized result has 2 to 256 entries, the last fully transparent, and
// indices within them, the same bits on one thread and on three; the PNG
// in memory starts as a PNG; and the same handles take a second image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pigmo.h"

namespace {

struct Controls {
    uint32_t width;
    uint32_t claimedHeight;
    std::size_t padding;  // stride past the row; a value below 0 makes it short
    bool shortStride;
    int layout;
    int threshold;
    int threads;
    int compression;
    uint32_t maxSide;
};

Controls Read(const uint8_t* data) {
    Controls c;
    c.width = data[0] % 70;                    // 0 is refused
    c.claimedHeight = data[1] % 70;            // clipped to the rows the input holds
    c.padding = data[2] & 0x0F;
    c.shortStride = (data[2] & 0x80) != 0;
    c.layout = data[3] % 5;                    // 0 and 4 are refused
    c.threshold = static_cast<int8_t>(data[4]) * 2;  // negative ones are refused
    c.threads = static_cast<int8_t>(data[5]) % 6;    // negative ones are refused
    c.compression = data[6] % 16 - 2;          // -2, 13 to 13 are refused
    c.maxSide = data[7] % 80;                  // 0 is refused; below the size, the image is
    return c;
}

// A broken rule names itself before the target stops.
#define Check(condition)                                                                        \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "fuzz_library.cpp:%d: %s does not hold\n", __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

bool Known(int status) { return status >= PIGMO_OK && status <= PIGMO_EINTERNAL && status != PIGMO_EINTERNAL; }

struct Quantized {
    std::vector<uint8_t> palette, indices, png;
};

// Quantizes and reads everything back; empty when refused.
Quantized Quantize(pigmo_result* result, const pigmo_settings* settings, const pigmo_image* image, uint32_t width,
                   uint32_t height) {
    Quantized out;
    const int status = pigmo_quantize(result, settings, image);
    Check(Known(status));
    uint32_t count = 0;
    if (status != PIGMO_OK) {
        Check(pigmo_result_palette_count(result, &count) == PIGMO_ENOIMAGE);
        Check(*pigmo_result_reason(result) != '\0');
        return out;
    }
    uint32_t w = 0, h = 0;
    Check(pigmo_result_size(result, &w, &h) == PIGMO_OK && w == width && h == height);
    Check(pigmo_result_palette_count(result, &count) == PIGMO_OK && count >= 2 && count <= 256);
    out.palette.resize(4 * count);
    Check(pigmo_result_palette(result, out.palette.data(), out.palette.size() - 1) == PIGMO_EINVAL);
    Check(pigmo_result_palette(result, out.palette.data(), out.palette.size()) == PIGMO_OK);
    Check(std::memcmp(&out.palette[4 * (count - 1)], "\0\0\0\0", 4) == 0);
    // Indices through a wider stride than the row: the gaps stay as they were.
    const std::size_t stride = width + 3;
    std::vector<uint8_t> spaced((height - 1) * stride + width, 0xEE);
    Check(pigmo_result_indices(result, spaced.data(), stride, spaced.size() - 1) == PIGMO_EINVAL);
    Check(pigmo_result_indices(result, spaced.data(), stride, spaced.size()) == PIGMO_OK);
    const uint8_t* view = nullptr;
    Check(pigmo_result_indices_view(result, &view) == PIGMO_OK);
    for (uint32_t y = 0; y < height; ++y) {
        Check(std::memcmp(&spaced[y * stride], view + std::size_t{y} * width, width) == 0);
        if (y + 1 < height) Check(std::memcmp(&spaced[y * stride + width], "\xEE\xEE\xEE", 3) == 0);
    }
    out.indices.assign(view, view + std::size_t{width} * height);
    for (uint8_t index : out.indices) Check(index < count);

    void* png = nullptr;
    std::size_t size = 0;
    const int written = pigmo_write_png_memory(result, settings, &png, &size);
    Check(written == PIGMO_OK);
    Check(size > 8 && std::memcmp(png, "\x89PNG\r\n\x1a\n", 8) == 0);
    out.png.assign(static_cast<uint8_t*>(png), static_cast<uint8_t*>(png) + size);
    pigmo_free(png);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const Controls c = Read(data);
    const uint8_t* pixels = data + 8;
    const std::size_t pixelBytes = size - 8;
    const std::size_t rowBytes = std::size_t{c.width} * (c.layout == PIGMO_LAYOUT_RGB ? 3 : 4);
    const std::size_t stride = c.shortStride && rowBytes > 0 ? rowBytes - 1 : rowBytes + c.padding;
    // The rows the input holds, the last one needing no padding.
    uint32_t height = 0;
    if (stride > 0 && pixelBytes >= rowBytes && rowBytes > 0)
        height = static_cast<uint32_t>(std::min<std::size_t>(c.claimedHeight, (pixelBytes - rowBytes) / stride + 1));

    pigmo_settings* settings = pigmo_settings_new();
    pigmo_image* image = pigmo_image_new();
    pigmo_result* result = pigmo_result_new();
    Check(settings && image && result);

    // Each setter takes its value or refuses it and keeps the old one.
    const int setters[] = {pigmo_set_alpha_threshold(settings, c.threshold), pigmo_set_threads(settings, c.threads),
                           pigmo_set_compression(settings, c.compression), pigmo_set_max_side(settings, c.maxSide)};
    for (int status : setters) Check(status == PIGMO_OK || status == PIGMO_EINVAL);

    // No image yet: nothing to read, quantize or write.
    Check(pigmo_quantize(result, settings, image) == PIGMO_EINVAL);
    void* png = reinterpret_cast<void*>(1);
    std::size_t pngSize = 1;
    Check(pigmo_write_png_memory(result, settings, &png, &pngSize) == PIGMO_ENOIMAGE);

    const int set = pigmo_image_set_rows(image, height ? pixels : nullptr, c.width, height, stride, c.layout);
    Check(set == PIGMO_OK || set == PIGMO_EINVAL);
    const bool valid = height > 0 && !c.shortStride &&
                       (c.layout == PIGMO_LAYOUT_RGBA || c.layout == PIGMO_LAYOUT_BGRA || c.layout == PIGMO_LAYOUT_RGB);
    Check((set == PIGMO_OK) == valid);
    if (set == PIGMO_OK) {
        const Quantized first = Quantize(result, settings, image, c.width, height);
        // The same image in the same handles, on another thread count, gives
        // the same bits; so does the same pixel data as a packed copy.
        Check(pigmo_set_threads(settings, c.threads == 1 ? 3 : 1) == PIGMO_OK);
        const Quantized again = Quantize(result, settings, image, c.width, height);
        Check(first.palette == again.palette && first.indices == again.indices && first.png == again.png);
        std::vector<uint8_t> packed(rowBytes * height);
        for (uint32_t y = 0; y < height; ++y) std::memcpy(&packed[y * rowBytes], pixels + y * stride, rowBytes);
        Check(pigmo_image_set_rows(image, packed.data(), c.width, height, rowBytes, c.layout) == PIGMO_OK);
        const Quantized packedCopy = Quantize(result, settings, image, c.width, height);
        Check(first.palette == packedCopy.palette && first.indices == packedCopy.indices);
    }
    pigmo_result_free(result);
    pigmo_image_free(image);
    pigmo_settings_free(settings);
    return 0;
}
