// Bitmaps in memory: creation over own and caller memory, locking, palettes.
#include <array>

#include "gdiplus_session.h"
#include "tests/support/imaging_platform.h"

using namespace Gdiplus;

namespace {

using BitmapCore = ::testing::Test;

// Checks the size and format getters, then locks the bitmap in its own format to see the row
// layout and the initial bytes.
TEST_F(BitmapCore, OwnMemoryIsZeroedWithRowsPaddedToFourBytes) {
    ImagePtr image = NewImage(3, 2, PixelFormat24bppRGB);
    UINT width = 0, height = 0;
    PixelFormat format = 0;
    ASSERT_EQ(GdipGetImageWidth(image.get(), &width), Ok);
    ASSERT_EQ(GdipGetImageHeight(image.get(), &height), Ok);
    ASSERT_EQ(GdipGetImagePixelFormat(image.get(), &format), Ok);
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(format, PixelFormat24bppRGB);

    BitmapData data{};
    ASSERT_EQ(GdipBitmapLockBits(image.get(), nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data), Ok);
    EXPECT_EQ(data.Width, 3u);
    EXPECT_EQ(data.Height, 2u);
    EXPECT_EQ(data.Stride, 12);  // 9 bytes of pixels, padded
    EXPECT_EQ(data.PixelFormat, PixelFormat24bppRGB);
    const BYTE* bytes = static_cast<const BYTE*>(data.Scan0);
    // 24 is two rows of 12 bytes, so the three padding bytes of each row are checked as well.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(GdipBitmapUnlockBits(image.get(), &data), Ok);
}

// Writes row 1 only, then finds it again through a separate read lock.
TEST_F(BitmapCore, WrittenPixelsAreReadBackThroughTheNextLock) {
    ImagePtr image = NewImage(2, 2, PixelFormat8bppIndexed);
    WriteRow(image.get(), 1, {7, 9});
    BitmapData data{};
    ASSERT_EQ(GdipBitmapLockBits(image.get(), nullptr, ImageLockModeRead, PixelFormat8bppIndexed, &data), Ok);
    // Stepping by the reported stride matters: a row has 2 bytes of pixels, but rows are padded to
    // a multiple of 4.
    const BYTE* row1 = static_cast<const BYTE*>(data.Scan0) + data.Stride;
    EXPECT_EQ(row1[0], 7);
    EXPECT_EQ(row1[1], 9);
    // Row 0 is still zero, so the write did not land in the wrong row.
    EXPECT_EQ(static_cast<const BYTE*>(data.Scan0)[0], 0);
    EXPECT_EQ(GdipBitmapUnlockBits(image.get(), &data), Ok);
}

TEST_F(BitmapCore, LockedRectangleStartsAtItsOwnPixel) {
    ImagePtr image = NewImage(4, 3, PixelFormat24bppRGB);
    // The first lock only serves to learn where the pixels start. It has to be released before the
    // second, as a bitmap takes one lock at a time.
    BitmapData whole{}, part{};
    ASSERT_EQ(GdipBitmapLockBits(image.get(), nullptr, ImageLockModeRead, PixelFormat24bppRGB, &whole), Ok);
    ASSERT_EQ(GdipBitmapUnlockBits(image.get(), &whole), Ok);
    Rect rect{1, 2, 3, 1};
    ASSERT_EQ(GdipBitmapLockBits(image.get(), &rect, ImageLockModeRead, PixelFormat24bppRGB, &part), Ok);
    // The rectangle starts at x 1, y 2. With 4 pixels of 3 bytes the stride is 12, so its first
    // pixel lies 2 * 12 + 3 = 27 bytes in. Equal addresses also show that both locks expose the
    // same memory, not a copy.
    EXPECT_EQ(part.Scan0, static_cast<BYTE*>(whole.Scan0) + 2 * whole.Stride + 3);
    EXPECT_EQ(part.Width, 3u);
    EXPECT_EQ(part.Height, 1u);
    EXPECT_EQ(GdipBitmapUnlockBits(image.get(), &part), Ok);
}

// The lock must return the caller's own address and stride, and a write through it must show up in
// the caller's array.
TEST_F(BitmapCore, CallerMemoryIsUsedInPlaceWithEitherStrideSign) {
    for (INT sign : {1, -1}) {
        SCOPED_TRACE(sign);
        // Two rows of 8 bytes. Declared before the bitmap that uses it, so it is destroyed after
        // it.
        std::array<BYTE, 16> memory{};
        // Bottom-up rows: the first image row is the last in memory.
        BYTE* top = sign > 0 ? memory.data() : memory.data() + 8;
        GpBitmap* raw = nullptr;
        ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 8 * sign, PixelFormat32bppARGB, top, &raw), Ok);
        ImagePtr image(raw);
        BitmapData data{};
        ASSERT_EQ(GdipBitmapLockBits(image.get(), nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
        EXPECT_EQ(data.Scan0, top);
        EXPECT_EQ(data.Stride, 8 * sign);
        // With stride 8 this is byte 0 + 8 = 8 of the array; with stride -8 it is byte 8 - 8 = 0.
        static_cast<BYTE*>(data.Scan0)[data.Stride] = 0xAB;  // first byte of image row 1
        ASSERT_EQ(GdipBitmapUnlockBits(image.get(), &data), Ok);
        EXPECT_EQ(memory[sign > 0 ? 8 : 0], 0xAB);
    }
}

// Every case must give InvalidParameter and a null bitmap.
TEST_F(BitmapCore, RefusedCreations) {
    std::array<BYTE, 64> memory{};
    struct Case {
        const char* what;
        INT width, height, stride;
        PixelFormat format;
        BYTE* scan0;
    };
    // The stride cases each break one rule: 6 is long enough for a 1-byte row but not a multiple
    // of 4, while 8 is a multiple of 4 but short of the 12 bytes that three 32-bit pixels take.
    // The sign of the stride makes no difference to that.
    const Case cases[] = {
        {"zero width", 0, 1, 0, PixelFormat32bppARGB, nullptr},
        {"negative height", 1, -1, 0, PixelFormat32bppARGB, nullptr},
        {"unknown format", 1, 1, 0, 0x12345, nullptr},
        {"undefined format", 1, 1, 0, PixelFormatUndefined, nullptr},
        {"stride without memory", 1, 1, 4, PixelFormat32bppARGB, nullptr},
        {"stride not a multiple of 4", 1, 1, 6, PixelFormat8bppIndexed, memory.data()},
        {"stride shorter than a row", 3, 1, 8, PixelFormat32bppARGB, memory.data()},
        {"negative stride shorter than a row", 3, 1, -8, PixelFormat32bppARGB, memory.data() + 32},
    };
    for (const Case& c : cases) {
        // Starts as a non-null value that is never dereferenced, so the null check below proves
        // that the call wrote to it.
        GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(&memory);  // must be cleared
        EXPECT_EQ(GdipCreateBitmapFromScan0(c.width, c.height, c.stride, c.format, c.scan0, &bitmap),
                  InvalidParameter)
            << c.what;
        EXPECT_EQ(bitmap, nullptr) << c.what;
    }
}

TEST_F(BitmapCore, AbsurdSizeIsRefusedWithoutAllocating) {
    GpBitmap* bitmap = nullptr;
    // At 8 bytes a pixel this comes to nearly 2^65 bytes, more than a 64-bit size can hold. Any
    // status other than Ok passes.
    Status status = GdipCreateBitmapFromScan0(0x7FFFFFFF, 0x7FFFFFFF, 0, PixelFormat64bppARGB, nullptr, &bitmap);
    EXPECT_NE(status, Ok);
    EXPECT_EQ(bitmap, nullptr);
}

// Lock and unlock must alternate: a second lock and a second unlock both give WrongState, and
// neither keeps the next proper lock from working.
TEST_F(BitmapCore, SecondLockFailsUntilUnlocked) {
    ImagePtr image = NewImage(2, 2, PixelFormat32bppARGB);
    BitmapData first{}, second{};
    ASSERT_EQ(GdipBitmapLockBits(image.get(), nullptr, ImageLockModeRead, PixelFormat32bppARGB, &first), Ok);
    EXPECT_EQ(GdipBitmapLockBits(image.get(), nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &second), WrongState);
    ASSERT_EQ(GdipBitmapUnlockBits(image.get(), &first), Ok);
    EXPECT_EQ(GdipBitmapUnlockBits(image.get(), &first), WrongState);
    EXPECT_EQ(GdipBitmapLockBits(image.get(), nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &second), Ok);
    EXPECT_EQ(GdipBitmapUnlockBits(image.get(), &second), Ok);
}

TEST_F(BitmapCore, RefusedLocks) {
    ImagePtr image = NewImage(4, 4, PixelFormat4bppIndexed);
    BitmapData data{};
    // Against a 4 x 4 image, `outside` ends at column 2 + 3 = 5 and `empty` has no width. At 4
    // bits two pixels share a byte, so `midByte`, starting at x 1, begins halfway through one,
    // where no byte pointer can point.
    Rect outside{2, 0, 3, 4}, empty{0, 0, 0, 1}, midByte{1, 0, 2, 1};
    EXPECT_EQ(GdipBitmapLockBits(image.get(), &outside, ImageLockModeRead, PixelFormat4bppIndexed, &data),
              InvalidParameter);
    EXPECT_EQ(GdipBitmapLockBits(image.get(), &empty, ImageLockModeRead, PixelFormat4bppIndexed, &data),
              InvalidParameter);
    EXPECT_EQ(GdipBitmapLockBits(image.get(), &midByte, ImageLockModeRead, PixelFormat4bppIndexed, &data),
              InvalidParameter);
    // Flags of 0 ask for neither reading nor writing.
    EXPECT_EQ(GdipBitmapLockBits(image.get(), nullptr, 0, PixelFormat4bppIndexed, &data), InvalidParameter);
    // A lock in a format other than the bitmap's own gets a different status, NotImplemented.
    EXPECT_EQ(GdipBitmapLockBits(image.get(), nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data),
              NotImplemented);
    // None of the refusals left the bitmap locked.
    EXPECT_EQ(GdipBitmapLockBits(image.get(), nullptr, ImageLockModeRead, PixelFormat4bppIndexed, &data), Ok);
    EXPECT_EQ(GdipBitmapUnlockBits(image.get(), &data), Ok);
}

// Covers both orders: creating a bitmap while the platform is stopped, and keeping one past the
// shutdown.
TEST(BitmapCoreWithoutStartUp, NothingWorks) {
    WithoutImagingPlatform stopped;
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, &bitmap), GdiplusNotInitialized);
    EXPECT_EQ(bitmap, nullptr);

    // A bitmap that outlives the platform can no longer be locked.
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    ASSERT_EQ(GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
    // Shut down on purpose while the bitmap is still alive.
    GdiplusShutdown(token);
    BitmapData data{};
    EXPECT_EQ(GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data),
              GdiplusNotInitialized);
    // Disposing still succeeds after the shutdown, so a late owner can release its bitmap.
    EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
}

TEST_F(BitmapCore, PaletteIsStoredAsGiven) {
    ImagePtr image = NewImage(2, 2, PixelFormat8bppIndexed);
    INT size = 0;
    ASSERT_EQ(GdipGetImagePaletteSize(image.get(), &size), Ok);
    EXPECT_EQ(size, 12);  // an empty palette still reports room for one entry

    SetPalette(image.get(), {0x80FF0000, 0x00000000, 0xFF123456});
    ASSERT_EQ(GdipGetImagePaletteSize(image.get(), &size), Ok);
    // The 8 bytes are the flags and the count, followed by 4 bytes an entry: 20 in all. The buffer
    // below is sized from this.
    ASSERT_EQ(size, 8 + 3 * 4);
    std::vector<BYTE> record(static_cast<std::size_t>(size));
    auto* palette = reinterpret_cast<ColorPalette*>(record.data());
    // One byte too few is refused with a status of its own.
    EXPECT_EQ(GdipGetImagePalette(image.get(), palette, size - 1), InsufficientBuffer);
    ASSERT_EQ(GdipGetImagePalette(image.get(), palette, size), Ok);
    EXPECT_EQ(palette->Count, 3u);
    // Alpha 0x80 and the all-zero entry come back unchanged.
    EXPECT_EQ(palette->Entries[0], 0x80FF0000u);
    EXPECT_EQ(palette->Entries[1], 0x00000000u);
    EXPECT_EQ(palette->Entries[2], 0xFF123456u);
}

// One bit can index two entries, so a count of 3 is refused and 2 is accepted.
TEST_F(BitmapCore, PaletteLargerThanTheIndexRangeIsRefused) {
    ImagePtr image = NewImage(2, 2, PixelFormat1bppIndexed);
    // Room for three entries, so even a call that read all those claimed would stay inside the
    // buffer.
    std::vector<BYTE> record(8 + 3 * 4);
    auto* palette = reinterpret_cast<ColorPalette*>(record.data());
    palette->Count = 3;
    EXPECT_EQ(GdipSetImagePalette(image.get(), palette), InvalidParameter);
    // Only the count changes between the calls, so it alone accounts for the refusal.
    palette->Count = 2;
    EXPECT_EQ(GdipSetImagePalette(image.get(), palette), Ok);
}

}  // namespace
