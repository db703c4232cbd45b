// Bringing handles to 32-bit ARGB: the same handle when already there,
// otherwise a drawn copy with each pixel's own colour and alpha.
#include "imaging/convert_to_32bpp_argb.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "imaging/create_bitmap.h"
#include "imaging_session.h"

using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::ConvertTo32bppArgb;
using pigmo::imaging::CreateBitmap;

// Counts allocations made through operator new in this program, to show that
// a conversion that needs no copy makes none. Every plain form is replaced, so
// that each allocation and its release meet in malloc and free.
namespace {
// Atomic because operator new may be called from any thread in the program.
std::atomic<long> allocations{0};

void* Allocate(std::size_t size) noexcept {
    ++allocations;
    // malloc(0) may return null, which the callers would take for lack of memory, so a request for
    // zero bytes asks for one.
    return std::malloc(size ? size : 1);
}
}  // namespace

// Turns a null from Allocate into std::bad_alloc, as the throwing form must not return null. The
// nothrow forms below pass the null on.
void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
// Forwards to the form above, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The size is not needed, because free finds it from the pointer.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace Gdiplus;

namespace {

using Conversion = ::testing::Test;

void SetPalette(BitmapHandle& handle, const std::vector<ARGB>& entries) {
    // The record is a header of two UINT fields followed directly by the colours, so two entries
    // need 8 + 8 = 16 bytes. A plain ColorPalette object would not have room for an arbitrary
    // number of entries.
    std::vector<BYTE> record(2 * sizeof(UINT) + sizeof(ARGB) * entries.size());
    auto* palette = reinterpret_cast<ColorPalette*>(record.data());
    palette->Flags = 0;
    palette->Count = static_cast<UINT>(entries.size());
    std::memcpy(palette->Entries, entries.data(), entries.size() * sizeof(ARGB));
    ASSERT_EQ(handle.SetPalette(palette), Ok);
}

TEST_F(Conversion, ArgbSourceIsReturnedItselfWithoutAllocating) {
    BitmapOwner source = CreateBitmap(3, 2, PixelFormat32bppARGB);
    WriteRow(*source, 0, {1, 2, 3, 4});
    // The count is taken after the bitmap has been set up and again right after the call, before
    // the checks, so that it covers the conversion alone.
    long before = allocations;
    BitmapHandle* result = ConvertTo32bppArgb(*source);
    long made = allocations - before;
    // The result is the source itself and still belongs to its owner. A caller must compare the
    // pointers before deleting the result.
    EXPECT_EQ(result, source.get());
    EXPECT_EQ(made, 0);
    // The bytes 1, 2, 3, 4 are stored blue first, so they read as 0x04030201 with alpha on top.
    EXPECT_EQ(ReadArgbRow(*source, 0)[0], 0x04030201u);
    EXPECT_EQ(source->GetLastStatus(), Ok);
}

TEST_F(Conversion, OtherFormatsGiveANewArgbCopy) {
    struct Case {
        const char* name;
        PixelFormat format;
        std::vector<BYTE> row;  // two pixels as stored; 16-bit channels little-endian, blue first
        std::vector<ARGB> palette;
        std::vector<ARGB> expected;
    };
    // Premultiplied values are divided by alpha: blue 0x40 gives 64 * 255 / 128 = 127.5, rounded
    // to 0x80, and with alpha 0 the leftover 9s become 0. The spare byte of 32bpp RGB is ignored
    // and alpha set to 0xFF. 16-bit channels shrink to 8 bits, so 0x8000 becomes 0x80 and 0x0080
    // becomes 0.
    const Case cases[] = {
        {"32bpp PARGB", PixelFormat32bppPARGB, {0x40, 0x20, 0x80, 0x80, 9, 9, 9, 0}, {}, {0x80FF4080, 0}},
        {"32bpp RGB", PixelFormat32bppRGB, {1, 2, 3, 0, 4, 5, 6, 0}, {}, {0xFF030201, 0xFF060504}},
        {"24bpp", PixelFormat24bppRGB, {1, 2, 3, 4, 5, 6}, {}, {0xFF030201, 0xFF060504}},
        {"8bpp indexed", PixelFormat8bppIndexed, {1, 0}, {0x00ABCDEF, 0x80123456}, {0x80123456, 0x00ABCDEF}},
        {"48bpp", PixelFormat48bppRGB, {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x01, 0x01, 0x80, 0x00, 0x7F, 0x7F}, {},
         {0xFFFF8000, 0xFF7F0001}},
        {"64bpp ARGB", PixelFormat64bppARGB,
         {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}, {},
         {0x808000FF, 0xFF000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapOwner source = CreateBitmap(2, 3, c.format);
        // The pixels go into the last of three rows, so a copy that was flipped or used the wrong
        // row length would not match.
        WriteRow(*source, 2, c.row);
        if (!c.palette.empty()) SetPalette(*source, c.palette);
        // Unlike the ARGB case, the copy is a new object that the caller has to delete, here
        // through the unique_ptr.
        std::unique_ptr<BitmapHandle> copy(ConvertTo32bppArgb(*source));
        ASSERT_TRUE(copy);
        ASSERT_NE(copy.get(), source.get());
        EXPECT_EQ(copy->GetPixelFormat(), PixelFormat32bppARGB);
        EXPECT_EQ(copy->GetWidth(), 2u);
        EXPECT_EQ(copy->GetHeight(), 3u);
        EXPECT_EQ(ReadArgbRow(*copy, 2), c.expected);
        EXPECT_EQ(copy->GetLastStatus(), Ok);
        EXPECT_EQ(source->GetPixelFormat(), c.format);
    }
}

TEST_F(Conversion, MissingSourceImageGivesNoHandleAndLatchesInTheSource) {
    BitmapHandle source(nullptr, InvalidParameter);
    // Reading the status clears the one given at construction. The same value at the end is
    // therefore a new failure, latched by the conversion.
    ASSERT_EQ(source.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(ConvertTo32bppArgb(source), nullptr);
    EXPECT_EQ(source.NativeImage(), nullptr);
    EXPECT_EQ(source.GetLastStatus(), InvalidParameter);  // from the size queries
}

TEST_F(Conversion, FailedDrawGivesNoHandleAndLeavesTheSource) {
    BitmapOwner source = CreateBitmap(2, 2, PixelFormat24bppRGB);
    GpImage* native = source->NativeImage();
    BitmapData data{};
    // The open lock makes the draw fail, since a locked bitmap cannot be drawn from.
    ASSERT_EQ(source->LockBits(WholeOf(*source), ImageLockModeRead, PixelFormat24bppRGB, &data), Ok);
    EXPECT_EQ(ConvertTo32bppArgb(*source), nullptr);
    EXPECT_EQ(source->NativeImage(), native);
    // The lock taken before the conversion is still valid and can be released. The Ok below shows
    // that the failed draw was not latched in the source, so null is the sign a caller gets.
    EXPECT_EQ(source->UnlockBits(&data), Ok);
    EXPECT_EQ(source->GetLastStatus(), Ok);
}

}  // namespace
