// Start-up, bitmaps in memory, locking and palettes.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/gdiplus/image.h"
#include "platform/shell/stream.h"

namespace Gdiplus {

namespace {

// Sessions may start and end on several threads at once (the library
// starts one per call).
std::atomic<int> startCount{0};
// Counting from 1 keeps 0 free, which GdiplusShutdown takes to mean that no session was started.
std::atomic<ULONG_PTR> nextToken{1};

}  // namespace

bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Gives up the image's reference on its stream, which bitmaps made by NewBitmap do not have.
// Pixels in ownPixels go with the object, while a buffer passed in as scan0 stays the caller's to
// free.
GpImage::~GpImage() {
    if (stream) stream->Release();
}

bool IsStarted() { return startCount > 0; }

// Both ways of creating a bitmap ask this first, so code that works on an existing image can count
// on one of these formats.
bool IsKnownFormat(PixelFormat format) {
    switch (format) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed:
    case PixelFormat16bppGrayScale:
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
    case PixelFormat16bppARGB1555:
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
    case PixelFormat48bppRGB:
    case PixelFormat64bppARGB:
    case PixelFormat64bppPARGB:
    case PixelFormat32bppCMYK:
        return true;
    default:
        return false;
    }
}

// Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
// 16 bytes. The sum is done in 64 bits, and 0 means that the row would not fit the INT that holds
// a stride.
std::size_t AlignedRowBytes(UINT width, PixelFormat format) {
    std::uint64_t bits = static_cast<std::uint64_t>(width) * BitsInFormatCode(format);
    std::uint64_t bytes = ((bits + 31) / 32) * 4;
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<INT>::max())) return 0;
    return static_cast<std::size_t>(bytes);
}

// `image` is assigned only on the last step, so any failure leaves what the caller had there.
Status NewBitmap(UINT width, UINT height, PixelFormat format, std::unique_ptr<GpImage>& image) {
    if (width == 0 || height == 0 || !IsKnownFormat(format)) return InvalidParameter;
    if (width > static_cast<UINT>(std::numeric_limits<INT>::max()) ||
        height > static_cast<UINT>(std::numeric_limits<INT>::max()))
        return ValueOverflow;
    // Past 2^30 pixels nothing in the system can use the bitmap.
    if (static_cast<std::uint64_t>(width) * height >= kMaxBitmapPixels) return OutOfMemory;
    std::size_t rowBytes = AlignedRowBytes(width, format);
    // Dividing instead of multiplying finds a total that would wrap, which would otherwise
    // allocate too small a buffer.
    if (rowBytes == 0 || height > std::numeric_limits<std::size_t>::max() / rowBytes) return ValueOverflow;
    auto created = std::unique_ptr<GpImage>(new (std::nothrow) GpImage);
    if (!created) return OutOfMemory;
    // A failed allocation becomes a status here, and `created` frees the half-made image on the
    // way out.
    try {
        created->ownPixels.resize(rowBytes * height);
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    } catch (const std::length_error&) {
        return OutOfMemory;
    }
    created->width = width;
    created->height = height;
    created->format = format;
    created->stride = static_cast<INT>(rowBytes);
    // scan0 points into ownPixels, so resizing that buffer later would leave it dangling.
    created->scan0 = created->ownPixels.data();
    image = std::move(created);
    return Ok;
}

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void*) {
    if (!token || !input || input->GdiplusVersion < 1 || input->GdiplusVersion > 3) return InvalidParameter;
    ++startCount;
    *token = nextToken++;
    return Ok;
}

// Ends one session and never takes the count below 0, so a surplus call changes nothing.
void GdiplusShutdown(ULONG_PTR token) {
    if (token == 0) return;
    int count = startCount.load();
    // A failed exchange reloads `count`, so the test against 0 is repeated on the fresh value.
    // With a plain decrement, two threads that both saw 1 could leave -1.
    while (count > 0 && !startCount.compare_exchange_weak(count, count - 1)) {
    }
}

void* GdipAlloc(std::size_t size) { return std::malloc(size); }

void GdipFree(void* ptr) { std::free(ptr); }

// With a null scan0 the bitmap owns its pixels and the stride must be 0. Otherwise it works
// directly on the caller's buffer, which must outlive it.
Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap) {
    if (!bitmap) return InvalidParameter;
    *bitmap = nullptr;
    if (!IsStarted()) return GdiplusNotInitialized;
    if (width <= 0 || height <= 0 || !IsKnownFormat(format)) return InvalidParameter;
    std::unique_ptr<GpImage> image;
    if (!scan0) {
        if (stride != 0) return InvalidParameter;
        Status status = NewBitmap(static_cast<UINT>(width), static_cast<UINT>(height), format, image);
        if (status != Ok) return status;
    } else {
        std::size_t rowBytes = AlignedRowBytes(static_cast<UINT>(width), format);
        // Widened before negating, because -INT_MIN does not fit an INT. Three pixels at 24 bits
        // need 12 bytes, so strides of 12, -12 and 16 pass, while 8 is too short and 14 is no
        // multiple of 4.
        std::int64_t magnitude = stride < 0 ? -static_cast<std::int64_t>(stride) : stride;
        if (rowBytes == 0 || magnitude % 4 != 0 || static_cast<std::uint64_t>(magnitude) < rowBytes)
            return InvalidParameter;
        image.reset(new (std::nothrow) GpImage);
        if (!image) return OutOfMemory;
        image->width = static_cast<UINT>(width);
        image->height = static_cast<UINT>(height);
        image->format = format;
        image->stride = stride;
        image->scan0 = scan0;
    }
    *bitmap = image.release();
    return Ok;
}

// Does not ask for a running session, so images can still be freed after the last shutdown.
Status GdipDisposeImage(GpImage* image) {
    if (!image) return InvalidParameter;
    delete image;
    return Ok;
}

Status GdipGetImageWidth(GpImage* image, UINT* width) {
    if (!image || !width) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    *width = image->width;
    return Ok;
}

Status GdipGetImageHeight(GpImage* image, UINT* height) {
    if (!image || !height) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    *height = image->height;
    return Ok;
}

Status GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
    if (!image || !format) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    *format = image->format;
    return Ok;
}

// Gives direct access to the bitmap's own rows with no copy or conversion, hence the demand for
// the bitmap's own format. One lock may be held at a time.
Status GdipBitmapLockBits(GpBitmap* bitmap, const Rect* rect, UINT flags, PixelFormat format,
                          BitmapData* lockedData) {
    if (!bitmap || !lockedData) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    if (bitmap->locked) return WrongState;
    if ((flags & (ImageLockModeRead | ImageLockModeWrite)) == 0) return InvalidParameter;
    if (flags & ImageLockModeUserInputBuf) return NotImplemented;
    if (format != bitmap->format) return NotImplemented;

    Rect area = rect ? *rect : Rect{0, 0, static_cast<INT>(bitmap->width), static_cast<INT>(bitmap->height)};
    // The sums are made in 64 bits, so an X and Width near INT_MAX cannot wrap round and pass.
    if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 ||
        static_cast<std::int64_t>(area.X) + area.Width > static_cast<std::int64_t>(bitmap->width) ||
        static_cast<std::int64_t>(area.Y) + area.Height > static_cast<std::int64_t>(bitmap->height))
        return InvalidParameter;
    // Scan0 can only point at a whole byte. At 4 bits a pixel, X = 2 starts at bit 8 and gives
    // byte 1, but X = 3 starts at bit 12 and is refused.
    std::uint64_t firstBit = static_cast<std::uint64_t>(area.X) * BitsInFormatCode(format);
    if (firstBit % 8 != 0) return InvalidParameter;

    lockedData->Width = static_cast<UINT>(area.Width);
    lockedData->Height = static_cast<UINT>(area.Height);
    // The stride is that of the whole bitmap, even for a narrower area, since the rows are not
    // copied together.
    lockedData->Stride = bitmap->stride;
    lockedData->PixelFormat = bitmap->format;
    lockedData->Scan0 = bitmap->Row(static_cast<UINT>(area.Y)) + firstBit / 8;
    lockedData->Reserved = flags;
    bitmap->locked = true;
    return Ok;
}

Status GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedData) {
    if (!bitmap || !lockedData) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    if (!bitmap->locked) return WrongState;
    // The lock hands out the bitmap's own rows, so written pixels are already in place.
    bitmap->locked = false;
    return Ok;
}

// Counts two UINT fields and the colours: 256 entries give 8 + 1024 = 1032 bytes. An empty palette
// still counts one entry, giving 12.
Status GdipGetImagePaletteSize(GpImage* image, INT* size) {
    if (!image || !size) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    std::size_t entries = image->palette.empty() ? 1 : image->palette.size();
    *size = static_cast<INT>(2 * sizeof(UINT) + entries * sizeof(ARGB));
    return Ok;
}

Status GdipGetImagePalette(GpImage* image, ColorPalette* palette, INT size) {
    if (!image || !palette || size < 0) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    // Counts only the entries present, so a buffer of the size GdipGetImagePaletteSize reports is
    // always enough.
    std::size_t needed = 2 * sizeof(UINT) + image->palette.size() * sizeof(ARGB);
    if (static_cast<std::size_t>(size) < needed) return InsufficientBuffer;
    palette->Flags = image->paletteFlags;
    palette->Count = static_cast<UINT>(image->palette.size());
    if (!image->palette.empty())
        std::memcpy(palette->Entries, image->palette.data(), image->palette.size() * sizeof(ARGB));
    return Ok;
}

Status GdipSetImagePalette(GpImage* image, const ColorPalette* palette) {
    if (!image || !palette || palette->Count > 256) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    // An indexed image takes no more colours than its indexes can name, 16 at 4 bits. Other
    // formats may carry up to 256.
    if (IsIndexedFormat(image->format) && palette->Count > (1u << BitsInFormatCode(image->format))) return InvalidParameter;
    try {
        image->palette.assign(palette->Entries, palette->Entries + palette->Count);
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
    // Set after the colours, so that running out of memory leaves the flags as they were.
    image->paletteFlags = palette->Flags;
    return Ok;
}

}  // namespace Gdiplus
