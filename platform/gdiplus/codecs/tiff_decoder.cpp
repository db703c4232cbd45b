// TIFF through libtiff: the first directory. Two paths:
//  - direct: 8- and 16-bit unsigned samples, contiguous or planar, in strips
//    or tiles, any compression libtiff decodes, any orientation, for
//    grey (8bppIndexed, 16bppGrayScale), grey + alpha and RGB(A) (24/32 or
//    48/64 bpp) and 8-bit palette images (8bppIndexed). Samples keep their
//    depth; unassociated alpha gives the ARGB formats, associated alpha the
//    premultiplied (PARGB) ones, so one conversion rounds once;
//  - libtiff's RGBA interface for everything else (YCbCr subsampling, CMYK,
//    Lab, white-is-zero, bit depths other than 8 and 16), as 32bppARGB, or
//    32bppPARGB when alpha is present since that interface premultiplies.
// Both keep the rows in the order the file stores them, whatever its
// orientation, which is recorded beside them as with every other format.
// libtiff reports through handlers bound to this one file, never to stderr;
// any error it reports while decoding fails the decode, while one on a tag
// of a directory it reads anyway only loses that tag.
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdiplus/codecs/byte_reader.h"
#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/indexed_palette.h"
#include "platform/gdiplus/codecs/signatures.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/orientation_and_resolution.h"

namespace Gdiplus::codecs {

namespace {

struct MemoryFile {
    MemorySource source;
    bool failed;  // libtiff reported an error
    char message[256];
};

MemoryFile& FileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t ReadFile(thandle_t handle, void* out, tmsize_t length) {
    if (length <= 0) return 0;
    return static_cast<tmsize_t>(FileOf(handle).source.Read(out, static_cast<std::size_t>(length)));
}

tmsize_t WriteFile(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
    MemorySource& source = FileOf(handle).source;
    std::uint64_t base = whence == SEEK_CUR ? source.position : whence == SEEK_END ? source.size : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return static_cast<toff_t>(-1);
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source.position = base + offset;
    return source.position;
}

int CloseFile(thandle_t) { return 0; }

toff_t FileSize(thandle_t handle) { return FileOf(handle).source.size; }

int MapFile(thandle_t, void**, toff_t*) { return 0; }

void UnmapFile(thandle_t, void*, toff_t) {}

// The first error is the one that explains the failure.
int OnTiffError(TIFF*, void* userData, const char*, const char* format, va_list arguments) {
    auto* file = static_cast<MemoryFile*>(userData);
    if (!file->failed) std::vsnprintf(file->message, sizeof file->message, format, arguments);
    file->failed = true;
    return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The name libtiff gives the file in its messages, which lead with it:
// the reason names the format once, in front.
constexpr std::string_view kClientName = "TIFF";

bool IsShortage(std::string_view message) {
    return message.find("Out of memory") != std::string_view::npos ||
           message.find("Cannot allocate") != std::string_view::npos;
}

Status TiffFailed(const MemoryFile& file) {
    std::string_view message = file.message;
    if (IsShortage(message)) return NotEnoughMemory();
    if (message.substr(0, kClientName.size() + 2) == std::string(kClientName) + ": ")
        message.remove_prefix(kClientName.size() + 2);
    SetFailureReason("TIFF: " + std::string(message.empty() ? "invalid file" : message));
    return InvalidParameter;
}

struct TiffReader {
    TIFFOpenOptions* options = nullptr;
    TIFF* tiff = nullptr;
    void Close() {
        if (tiff) TIFFClose(tiff);
        if (options) TIFFOpenOptionsFree(options);
        tiff = nullptr;
        options = nullptr;
    }
    ~TiffReader() { Close(); }
};

// maxAllocation caps every single allocation libtiff makes for the file.
Status Open(MemoryFile& file, std::uint64_t maxAllocation, TiffReader& reader) {
    reader.Close();
    file.source.position = 0;
    file.failed = false;
    file.message[0] = '\0';
    reader.options = TIFFOpenOptionsAlloc();
    if (!reader.options) return NotEnoughMemory();
    TIFFOpenOptionsSetMaxSingleMemAlloc(reader.options,
                                        static_cast<tmsize_t>(std::min<std::uint64_t>(maxAllocation, INT64_MAX)));
    TIFFOpenOptionsSetErrorHandlerExtR(reader.options, OnTiffError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(reader.options, OnTiffWarning, &file);
    // "m": the memory is read through ReadFile, never mapped.
    reader.tiff = TIFFClientOpenExt(std::string(kClientName).c_str(), "rm", &file, ReadFile, WriteFile, SeekFile,
                                    CloseFile, FileSize, MapFile, UnmapFile, reader.options);
    if (!reader.tiff) return TiffFailed(file);
    // An error libtiff reports on a tag of a directory it still reads, such
    // as an Orientation outside 1 to 8, leaves that tag unset: the tags the
    // decoder needs are checked where it reads them, the others are dropped,
    // as bad metadata is in the other formats. Memory is another matter.
    if (file.failed && IsShortage(file.message)) return TiffFailed(file);
    file.failed = false;
    file.message[0] = '\0';
    return Ok;
}

struct TiffTags {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bitsPerSample = 1, samplesPerPixel = 1, sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
    std::uint16_t extraCount = 0;
    std::uint16_t firstExtraType = EXTRASAMPLE_UNSPECIFIED;
};

TiffTags ReadTags(TIFF* tiff) {
    TiffTags tags;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &tags.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &tags.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &tags.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &tags.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &tags.sampleFormat);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &tags.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &tags.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &tags.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &tags.orientation);
    const std::uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &tags.extraCount, &extraTypes);
    if (tags.extraCount > 0 && extraTypes) tags.firstExtraType = extraTypes[0];
    return tags;
}

// How many decoded bytes one byte of strip or tile data can become.
std::uint64_t Expansion(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;         // two bytes repeat one byte 128 times
    case COMPRESSION_LZW: return 2731;            // a 12-bit code stands for at most 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;        // two bits code 258 bytes
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return 2048;          // one bit a block of 64 pixels, four samples each
    case COMPRESSION_LZMA:
    case 50000 /* ZSTD */: return 32768;          // a block of 128 KiB can repeat one byte
    default: return 65536;                        // fax coding can spend a bit on a whole row
    }
}

// The bytes of every strip or tile, clipped to the file: all that carries
// pixels. Tags, profiles and padding are not counted.
std::uint64_t StripBytes(TIFF* tiff, std::size_t fileSize) {
    std::uint64_t total = 0;
    std::uint32_t count = TIFFNumberOfStrips(tiff);
    for (std::uint32_t i = 0; i < count && total < fileSize; ++i) {
        int error = 0;
        std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &error);
        std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, i, &error);
        if (error || offset >= fileSize) continue;
        total += std::min<std::uint64_t>(bytes, fileSize - offset);
    }
    return std::min<std::uint64_t>(total, fileSize);
}

// Where each sample of a pixel goes in the bitmap: channel positions in
// blue, green, red, alpha order (grey goes to all three colour channels).
struct DirectLayout {
    PixelFormat format;
    UINT samples;        // samples per pixel in the file
    UINT sampleBytes;    // 1 or 2
    UINT pixelChannels;  // channels per bitmap pixel: 1, 3 or 4
    std::array<std::array<int, 3>, 4> targets;  // per sample, up to three channels, -1 for none
};

bool ChooseDirectLayout(const TiffTags& tags, DirectLayout& layout) {
    if (tags.sampleFormat != SAMPLEFORMAT_UINT) return false;
    if (tags.bitsPerSample != 8 && tags.bitsPerSample != 16) return false;
    bool wide = tags.bitsPerSample == 16;
    UINT colours = tags.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (tags.photometric != PHOTOMETRIC_RGB && tags.photometric != PHOTOMETRIC_MINISBLACK &&
        !(tags.photometric == PHOTOMETRIC_PALETTE && !wide))
        return false;
    if (tags.samplesPerPixel != colours && tags.samplesPerPixel != colours + 1) return false;
    bool alpha = tags.samplesPerPixel == colours + 1;
    if (alpha && (tags.photometric == PHOTOMETRIC_PALETTE || tags.extraCount != 1)) return false;
    // An unspecified extra sample counts as associated alpha, as libtiff's
    // own reader takes it.
    bool associated = alpha && tags.firstExtraType != EXTRASAMPLE_UNASSALPHA;

    constexpr std::array<int, 3> none{-1, -1, -1};
    layout.samples = tags.samplesPerPixel;
    layout.sampleBytes = wide ? 2 : 1;
    layout.targets = {none, none, none, none};
    if (!alpha && colours == 1) {
        layout.format = wide ? PixelFormat16bppGrayScale : PixelFormat8bppIndexed;
        layout.pixelChannels = 1;
        layout.targets[0] = {0, -1, -1};
        return true;
    }
    if (!alpha) {
        layout.format = wide ? PixelFormat48bppRGB : PixelFormat24bppRGB;
        layout.pixelChannels = 3;
        layout.targets = {std::array<int, 3>{2, -1, -1}, {1, -1, -1}, {0, -1, -1}, none};
        return true;
    }
    layout.format = wide ? (associated ? PixelFormat64bppPARGB : PixelFormat64bppARGB)
                         : (associated ? PixelFormat32bppPARGB : PixelFormat32bppARGB);
    layout.pixelChannels = 4;
    if (colours == 1)
        layout.targets = {std::array<int, 3>{0, 1, 2}, {3, -1, -1}, none, none};
    else
        layout.targets = {std::array<int, 3>{2, -1, -1}, {1, -1, -1}, {0, -1, -1}, {3, -1, -1}};
    return true;
}

// Copies `count` pixels of one row of decoded samples to the bitmap at
// (x, y): all samples of each pixel, or only sample `plane` when the file
// stores samples in planes.
void StoreSamples(GpImage& image, const DirectLayout& layout, UINT x, UINT y, UINT count, const BYTE* in,
                  int plane) {
    BYTE* row = image.Row(y);
    UINT first = plane < 0 ? 0 : static_cast<UINT>(plane);
    UINT last = plane < 0 ? layout.samples : first + 1;
    UINT step = (last - first) * layout.sampleBytes;
    std::size_t pixelBytes = std::size_t{layout.pixelChannels} * layout.sampleBytes;
    for (UINT i = 0; i < count; ++i, in += step) {
        BYTE* out = row + (std::size_t{x} + i) * pixelBytes;
        for (UINT s = first; s < last; ++s) {
            const BYTE* sample = in + (s - first) * layout.sampleBytes;
            for (int target : layout.targets[s]) {
                if (target < 0) break;
                std::memcpy(out + std::size_t(target) * layout.sampleBytes, sample, layout.sampleBytes);
            }
        }
    }
}

// 16-bit colour map entries; old writers stored 8-bit values in them.
void SetTiffPalette(TIFF* tiff, UINT bitsPerSample, GpImage& image) {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return;
    std::size_t count = std::size_t{1} << bitsPerSample;
    bool eightBit = true;
    for (std::size_t i = 0; i < count; ++i)
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
    auto level = [eightBit](std::uint16_t v) { return static_cast<BYTE>(eightBit ? v : (v * 255u + 32767u) / 65535u); };
    for (std::size_t i = 0; i < count; ++i) image.palette.push_back(OpaqueColor(level(red[i]), level(green[i]), level(blue[i])));
}

// Decodes every strip or tile into the bitmap, or, without one, only
// decodes them. The strip or tile buffer obeys the cap libtiff's own
// allocations have, so that a few tags cannot claim gigabytes.
Status ReadDirect(TIFF* tiff, const MemoryFile& file, const TiffTags& tags, const DirectLayout& layout,
                  std::uint64_t maxAllocation, GpImage* image) {
    bool planes = tags.planar == PLANARCONFIG_SEPARATE && layout.samples > 1;
    UINT planeCount = planes ? layout.samples : 1;
    bool tiled = TIFFIsTiled(tiff) != 0;
    std::uint32_t tileWidth = tags.width, tileHeight = 0;
    if (tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &tileHeight);
        tileHeight = std::min(tileHeight, tags.height);
    }
    if (tileWidth == 0 || tileHeight == 0) {
        SetFailureReason("TIFF: strips or tiles of no size");
        return InvalidParameter;
    }
    tmsize_t chunkBytes = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    std::uint64_t rowBytes = std::uint64_t{tileWidth} * (planes ? 1 : layout.samples) * layout.sampleBytes;
    if (chunkBytes <= 0 || static_cast<std::uint64_t>(chunkBytes) < CheckedProduct(rowBytes, tileHeight))
        return TiffFailed(file);
    if (static_cast<std::uint64_t>(chunkBytes) > maxAllocation) {
        SetFailureReason("TIFF: strips or tiles larger than the file's data can fill");
        return InvalidParameter;
    }
    // Left uninitialised: the pages of a strip that fails to decode are
    // never touched.
    std::unique_ptr<BYTE[]> buffer(new BYTE[static_cast<std::size_t>(chunkBytes)]);
    for (UINT plane = 0; plane < planeCount; ++plane) {
        for (std::uint32_t top = 0; top < tags.height; top += tileHeight) {
            for (std::uint32_t left = 0; left < tags.width; left += tileWidth) {
                tmsize_t got = tiled ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, static_cast<std::uint16_t>(plane)),
                                                           buffer.get(), chunkBytes)
                                     : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, static_cast<std::uint16_t>(plane)),
                                                            buffer.get(), chunkBytes);
                std::uint32_t rows = std::min(tileHeight, tags.height - top);
                if (got < 0 || file.failed) return TiffFailed(file);
                // A short last strip holds only the rows the image still has.
                if (static_cast<std::uint64_t>(got) < CheckedProduct(rowBytes, rows)) {
                    SetFailureReason("truncated TIFF data");
                    return InvalidParameter;
                }
                if (!image) continue;
                UINT count = std::min(tileWidth, tags.width - left);
                for (std::uint32_t r = 0; r < rows; ++r)
                    StoreSamples(*image, layout, left, top + r, count, buffer.get() + r * rowBytes,
                                 planes ? static_cast<int>(plane) : -1);
            }
        }
    }
    return Ok;
}

Status ReadThroughRgba(TIFF* tiff, const MemoryFile& file, const TiffTags& tags, std::unique_ptr<GpImage>& decoded) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message)) {
        SetFailureReason(std::string("TIFF: ") + message);
        return NotImplemented;
    }
    bool alpha = tags.extraCount > 0;
    Status status = NewBitmap(tags.width, tags.height, alpha ? PixelFormat32bppPARGB : PixelFormat32bppARGB, decoded);
    if (status != Ok) return status;
    // 32-bit rows need no padding, so the bitmap's rows are libtiff's raster.
    auto* raster = reinterpret_cast<std::uint32_t*>(decoded->scan0);
    // Asked for the file's own orientation, libtiff flips nothing.
    const int stored = tags.orientation >= ORIENTATION_TOPLEFT && tags.orientation <= ORIENTATION_LEFTBOT
                           ? tags.orientation
                           : ORIENTATION_TOPLEFT;
    if (!TIFFReadRGBAImageOriented(tiff, tags.width, tags.height, raster, stored, 1) || file.failed)
        return TiffFailed(file);
    // The raster holds R, G, B, A bytes; the bitmap wants B, G, R, A.
    for (UINT y = 0; y < decoded->height; ++y) {
        BYTE* pixel = decoded->Row(y);
        for (UINT x = 0; x < decoded->width; ++x, pixel += 4) std::swap(pixel[0], pixel[2]);
    }
    return Ok;
}

void KeepIccProfile(TIFF* tiff, GpImage& image) {
    std::uint32_t length = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &profile) && profile && length > 0) {
        const BYTE* bytes = static_cast<const BYTE*>(profile);
        image.iccProfile.assign(bytes, bytes + length);
    }
}

void KeepOrientationAndResolution(TIFF* tiff, const TiffTags& tags, GpImage& image) {
    StoreOrientation(image, tags.orientation);
    float x = 0, y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y)) return;
    if (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)
        StoreResolution(image, x, y, unit == RESUNIT_INCH ? ResolutionUnit::Inch : ResolutionUnit::Centimetre);
}

}  // namespace

bool IsTiff(const BYTE* data, std::size_t size) { return Matches(kTiffSignature, data, size); }

Status DecodeTiff(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    if (!IsTiff(data, size)) return UnknownImageFormat;
    MemoryFile file{{{data, size}, 0}, false, {}};
    TiffReader reader;
    // The directory's arrays cannot be longer than the file.
    Status status = Open(file, kDecodeSlack + size, reader);
    if (status != Ok) return status;
    TiffTags tags = ReadTags(reader.tiff);
    status = CheckImageLimits(tags.width, tags.height);
    if (status != Ok) return status;
    if (!TIFFIsCODECConfigured(tags.compression)) {
        SetFailureReason("TIFF: unsupported compression " + std::to_string(tags.compression));
        return NotImplemented;
    }
    std::uint64_t sampleBits = CheckedProduct(std::uint64_t{tags.bitsPerSample}, tags.samplesPerPixel);
    std::uint64_t decodedBytes = CheckedProduct(CheckedProduct(tags.width, tags.height), sampleBits) / 8;
    std::uint64_t carrier = StripBytes(reader.tiff, size);
    status = CheckDecodeBudget("TIFF", decodedBytes, carrier, Expansion(tags.compression), tags.width, tags.height);
    if (status != Ok) return status;
    // Now that the image is known to fit its data, libtiff may allocate
    // what decoding it takes: a strip or tile, or the raster's rows.
    std::uint64_t budget = CheckedProduct(carrier, Expansion(tags.compression)) + kDecodeSlack;
    const std::uint64_t maxAllocation = std::max<std::uint64_t>(budget, CheckedProduct(tags.width, 64));
    status = Open(file, maxAllocation, reader);
    if (status != Ok) return status;

    DirectLayout layout{};
    std::unique_ptr<GpImage> decoded;
    if (ChooseDirectLayout(tags, layout)) {
        status = CheckBitmapSize(tags.width, tags.height, layout.format);
        // A large image is decoded once without keeping its samples, so that
        // a small file with corrupt data is refused before the bitmap exists.
        if (status == Ok && decodedBytes > kCheckFirstBytes) status = ReadDirect(reader.tiff, file, tags, layout, maxAllocation, nullptr);
        if (status == Ok) status = NewBitmap(tags.width, tags.height, layout.format, decoded);
        if (status == Ok) status = ReadDirect(reader.tiff, file, tags, layout, maxAllocation, decoded.get());
        if (status == Ok && IsIndexedFormat(layout.format)) {
            if (tags.photometric == PHOTOMETRIC_PALETTE)
                SetTiffPalette(reader.tiff, tags.bitsPerSample, *decoded);
            else
                decoded->palette = GreyPalette(256);
            CoverPixelIndexes(*decoded);
        }
    } else {
        status = CheckBitmapSize(tags.width, tags.height, PixelFormat32bppARGB);
        if (status == Ok) status = ReadThroughRgba(reader.tiff, file, tags, decoded);
    }
    if (status != Ok) return status;
    KeepIccProfile(reader.tiff, *decoded);
    KeepOrientationAndResolution(reader.tiff, tags, *decoded);
    image = std::move(decoded);
    return Ok;
}

}  // namespace Gdiplus::codecs
