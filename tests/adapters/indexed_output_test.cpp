// Writing palette and index bytes into the destination, and the result.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/create_bitmap.h"
#include "programs/indexed_output.h"
#include "test_bitmaps.h"

using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::CreateBitmap;
using pigmo::quantizer::QuantizedImage;

namespace {

using namespace Gdiplus;

// -1 stands for a transparent pixel, which the mapping gives the last entry.
QuantizedImage Result(const std::vector<int>& indices, std::vector<std::uint32_t> palette) {
    QuantizedImage image(static_cast<std::int32_t>(indices.size()));
    for (std::size_t k = 0; k < indices.size(); ++k)
        image.indices[k] = static_cast<std::uint8_t>(indices[k] == -1 ? palette.size() - 1 : indices[k]);
    image.palette = std::move(palette);
    return image;
}

TEST(WriteIndexedImage, PaletteWithAlphaAndTransparentAsLastEntry) {
    BitmapOwner target = CreateBitmap(3, 2, PixelFormat8bppIndexed);
    ASSERT_EQ(target->GetLastStatus(), Ok);
    const std::vector<std::uint32_t> palette = {0x80112233u, 0xFF445566u, 0x01778899u, 0};
    QuantizedImage image = Result({0, -1, 1, 2, -1, 0}, palette);
    EXPECT_TRUE(WriteIndexedImage(*target, image));
    EXPECT_EQ(target->GetLastStatus(), Ok);  // read and reset by the call
    IndexedImage written = ReadIndexed(*target);
    EXPECT_EQ(written.paletteFlags, static_cast<std::uint32_t>(PaletteFlagsHasAlpha));
    EXPECT_EQ(written.palette, palette);
    EXPECT_EQ(written.bytes, (std::vector<std::uint8_t>{0, 3, 1, 2, 3, 0}));
}

TEST(WriteIndexedImage, FullPaletteWritesTransparentAs255) {
    BitmapOwner target = CreateBitmap(2, 1, PixelFormat8bppIndexed);
    std::vector<std::uint32_t> palette(256, 0xFF000000u);
    palette.back() = 0;
    QuantizedImage image = Result({254, -1}, palette);
    EXPECT_TRUE(WriteIndexedImage(*target, image));
    IndexedImage written = ReadIndexed(*target);
    EXPECT_EQ(written.palette.size(), 256u);
    EXPECT_EQ(written.palette.back(), 0u);
    EXPECT_EQ(written.bytes, (std::vector<std::uint8_t>{254, 255}));
}

// A bottom-up target: the first row of indices lands on the last image row.
TEST(WriteIndexedImage, BottomUpTargetGetsRowsInAddressOrder) {
    const int width = 3, height = 2, rowBytes = 4;
    std::vector<std::uint8_t> memory(rowBytes * height, 0xEE);
    std::uint8_t* top = memory.data() + rowBytes * (height - 1);
    GpBitmap* native = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(width, height, -rowBytes, PixelFormat8bppIndexed, top, &native), Ok);
    BitmapHandle target(native, Ok);
    QuantizedImage image = Result({0, 1, 2, 1, -1, 0}, {1u, 2u, 3u, 0u});
    EXPECT_TRUE(WriteIndexedImage(target, image));
    IndexedImage written = ReadIndexed(target);  // top row first
    EXPECT_EQ(written.bytes, (std::vector<std::uint8_t>{1, 3, 0, 0, 1, 2}));
    EXPECT_EQ(memory[0], 0);  // lowest address: the first index
}

// An image large enough to be copied in bands on several threads, top-down
// and bottom-up: every row lands where one thread would have put it, and
// the row padding stays as it was.
TEST(WriteIndexedImage, CopyOnSeveralThreadsPutsEveryRowInPlace) {
    const int width = 701, height = 800, rowBytes = 704;
    std::vector<int> indices(std::size_t{width} * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) indices[static_cast<std::size_t>(y) * width + x] = (x * 7 + y * 3) % 200;
    const QuantizedImage image = Result(indices, std::vector<std::uint32_t>(201, 0xFF000000u));
    for (const bool bottomUp : {false, true}) {
        std::vector<std::uint8_t> memory(std::size_t{rowBytes} * height, 0xEE);
        std::uint8_t* scan0 = bottomUp ? memory.data() + std::size_t{rowBytes} * (height - 1) : memory.data();
        GpBitmap* native = nullptr;
        ASSERT_EQ(GdipCreateBitmapFromScan0(width, height, bottomUp ? -rowBytes : rowBytes, PixelFormat8bppIndexed,
                                            scan0, &native),
                  Ok);
        BitmapHandle target(native, Ok);
        EXPECT_TRUE(WriteIndexedImage(target, image, 4));
        // In address order, row k holds the k-th row of indices.
        bool same = true;
        for (int k = 0; k < height; ++k) {
            const std::uint8_t* row = memory.data() + static_cast<std::size_t>(rowBytes) * k;
            for (int x = 0; x < width; ++x) same = same && row[x] == (x * 7 + k * 3) % 200;
            for (int x = width; x < rowBytes; ++x) same = same && row[x] == 0xEE;
        }
        EXPECT_TRUE(same) << (bottomUp ? "bottom-up" : "top-down");
    }
}

TEST(WriteIndexedImage, LockFailureShowsMessageAndFails) {
    BitmapOwner busy = CreateBitmap(2, 1, PixelFormat8bppIndexed);
    BitmapData held{};
    Rect all{0, 0, 2, 1};
    ASSERT_EQ(busy->LockBits(all, ImageLockModeWrite, PixelFormat8bppIndexed, &held), Ok);
    BitmapHandle nothing(nullptr, Ok);
    struct {
        const char* what;
        BitmapHandle* target;
        Status latched;
    } cases[] = {{"already locked", busy.get(), WrongState}, {"no native image", &nothing, InvalidParameter}};
    for (const auto& c : cases) {
        QuantizedImage image = Result({0, -1}, {0xFF102030u, 0});
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(WriteIndexedImage(*c.target, image)) << c.what;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Cannot read image\n") << c.what;
        EXPECT_EQ(c.target->GetLastStatus(), c.latched) << c.what;  // left set by the failed call
    }
    EXPECT_EQ(busy->UnlockBits(&held), Ok);
    // The palette was set before the lock failed.
    EXPECT_EQ(ReadIndexed(*busy).palette, (std::vector<std::uint32_t>{0xFF102030u, 0}));
}

TEST(WriteIndexedImage, EarlierLatchedFailureFailsAlthoughPixelsAreWritten) {
    BitmapOwner target = CreateBitmap(2, 1, PixelFormat8bppIndexed);
    (void)target->Latch(GenericError);  // as an earlier failed call leaves it
    QuantizedImage image = Result({-1, 0}, {0xFF102030u, 0});
    EXPECT_FALSE(WriteIndexedImage(*target, image));
    EXPECT_EQ(target->GetLastStatus(), Ok);  // the call read and reset it
    EXPECT_EQ(ReadIndexed(*target).bytes, (std::vector<std::uint8_t>{1, 0}));
}

}  // namespace
