// TIFF through libtiff's RGBA interface: the first directory, any sample
// layout libtiff can convert, as 32bppARGB with straight (not premultiplied)
// alpha. libtiff reports through handlers bound to this one file, never to
// stderr, and any error it reports fails the decode.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"

namespace Gdiplus::codecs {

namespace {

struct MemoryFile {
    const BYTE* data;
    std::size_t size;
    std::uint64_t position;
    bool failed;  // libtiff reported an error
};

MemoryFile& FileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t ReadFile(thandle_t handle, void* out, tmsize_t length) {
    MemoryFile& file = FileOf(handle);
    if (length <= 0 || file.position >= file.size) return 0;
    std::size_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(length), file.size - file.position);
    std::memcpy(out, file.data + file.position, count);
    file.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteFile(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& file = FileOf(handle);
    std::uint64_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.size : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return static_cast<toff_t>(-1);
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    file.position = base + offset;
    return file.position;
}

int CloseFile(thandle_t) { return 0; }

toff_t FileSize(thandle_t handle) { return FileOf(handle).size; }

int MapFile(thandle_t, void**, toff_t*) { return 0; }

void UnmapFile(thandle_t, void*, toff_t) {}

int OnTiffError(TIFF*, void* userData, const char*, const char*, va_list) {
    static_cast<MemoryFile*>(userData)->failed = true;
    return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffReader {
    TIFFOpenOptions* options = nullptr;
    TIFF* tiff = nullptr;
    ~TiffReader() {
        if (tiff) TIFFClose(tiff);
        if (options) TIFFOpenOptionsFree(options);
    }
};

BYTE Unpremultiply(BYTE value, BYTE alpha) {
    return static_cast<BYTE>(std::min(255u, (value * 255u + alpha / 2u) / alpha));
}

// libtiff's raster holds R, G, B, A bytes, colour premultiplied by alpha.
void RasterToBgra(GpImage& image) {
    for (UINT y = 0; y < image.height; ++y) {
        BYTE* pixel = image.Row(y);
        for (UINT x = 0; x < image.width; ++x, pixel += 4) {
            BYTE red = pixel[0], green = pixel[1], blue = pixel[2], alpha = pixel[3];
            if (alpha != 255) {
                red = alpha ? Unpremultiply(red, alpha) : 0;
                green = alpha ? Unpremultiply(green, alpha) : 0;
                blue = alpha ? Unpremultiply(blue, alpha) : 0;
            }
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
        }
    }
}

void KeepIccProfile(TIFF* tiff, GpImage& image) {
    std::uint32_t length = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &profile) && profile && length > 0) {
        const BYTE* bytes = static_cast<const BYTE*>(profile);
        image.iccProfile.assign(bytes, bytes + length);
    }
}

}  // namespace

bool IsTiff(const BYTE* data, std::size_t size) {
    if (size < 4) return false;
    return std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0 ||
           std::memcmp(data, "II+\0", 4) == 0 || std::memcmp(data, "MM\0+", 4) == 0;
}

Status DecodeTiff(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    if (!IsTiff(data, size)) return UnknownImageFormat;
    MemoryFile file{data, size, 0, false};
    TiffReader reader;
    reader.options = TIFFOpenOptionsAlloc();
    if (!reader.options) return OutOfMemory;
    std::uint64_t budget = std::min<std::uint64_t>(DecodeBudget(size), INT64_MAX);
    TIFFOpenOptionsSetMaxSingleMemAlloc(reader.options, static_cast<tmsize_t>(budget));
    TIFFOpenOptionsSetErrorHandlerExtR(reader.options, OnTiffError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(reader.options, OnTiffWarning, &file);
    // "m": the memory is read through ReadFile, never mapped.
    reader.tiff = TIFFClientOpenExt("memory", "rm", &file, ReadFile, WriteFile, SeekFile, CloseFile, FileSize,
                                    MapFile, UnmapFile, reader.options);
    if (!reader.tiff || file.failed) return InvalidParameter;

    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(reader.tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(reader.tiff, TIFFTAG_IMAGELENGTH, &height))
        return InvalidParameter;
    Status status = CheckBitmapSize(width, height, PixelFormat32bppARGB, size);
    if (status != Ok) return status;
    char message[1024];
    if (!TIFFRGBAImageOK(reader.tiff, message)) return InvalidParameter;

    std::unique_ptr<GpImage> decoded;
    status = NewBitmap(width, height, PixelFormat32bppARGB, decoded);
    if (status != Ok) return status;
    // 32-bit rows need no padding, so the bitmap's rows are libtiff's raster.
    auto* raster = reinterpret_cast<std::uint32_t*>(decoded->scan0);
    if (!TIFFReadRGBAImageOriented(reader.tiff, width, height, raster, ORIENTATION_TOPLEFT, 1) || file.failed)
        return InvalidParameter;
    RasterToBgra(*decoded);
    KeepIccProfile(reader.tiff, *decoded);
    image = std::move(decoded);
    return Ok;
}

}  // namespace Gdiplus::codecs
