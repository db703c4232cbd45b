// Shared by the platform tests: bitmaps that dispose of themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdiplus/gdiplus.h"

// Ends a bitmap's life through the GDI+ call and reports a failed disposal as a test failure.
// NewImage hands out the owning pointer, while WriteRow and SetPalette only borrow the raw one.
struct ImageDisposer {
    void operator()(Gdiplus::GpImage* image) const { EXPECT_EQ(Gdiplus::GdipDisposeImage(image), Gdiplus::Ok); }
};
using ImagePtr = std::unique_ptr<Gdiplus::GpImage, ImageDisposer>;


// Stride 0 with no scan pointer leaves the pixel memory to the library. EXPECT is used because
// ASSERT cannot return from a function that yields a value.
inline ImagePtr NewImage(Gdiplus::INT width, Gdiplus::INT height, Gdiplus::PixelFormat format) {
    Gdiplus::GpBitmap* bitmap = nullptr;
    EXPECT_EQ(Gdiplus::GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &bitmap), Gdiplus::Ok);
    return ImagePtr(bitmap);
}

// Copies `bytes` into the start of row `y` through a write lock.
inline void WriteRow(Gdiplus::GpImage* image, Gdiplus::UINT y, const std::vector<Gdiplus::BYTE>& bytes) {
    // Locking in the bitmap's own format means the bytes go in without conversion. They must fit
    // within the row.
    Gdiplus::PixelFormat format = 0;
    ASSERT_EQ(Gdiplus::GdipGetImagePixelFormat(image, &format), Gdiplus::Ok);
    Gdiplus::BitmapData data{};
    ASSERT_EQ(Gdiplus::GdipBitmapLockBits(image, nullptr, Gdiplus::ImageLockModeWrite, format, &data), Gdiplus::Ok);
    std::memcpy(static_cast<Gdiplus::BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(data.Stride) * y, bytes.data(),
                bytes.size());
    ASSERT_EQ(Gdiplus::GdipBitmapUnlockBits(image, &data), Gdiplus::Ok);
}

inline void SetPalette(Gdiplus::GpImage* image, const std::vector<Gdiplus::ARGB>& entries) {
    // ColorPalette ends in a one-element array, so the record is sized by hand. The extra entry
    // keeps it at least as large as the struct when there are no entries.
    std::vector<Gdiplus::BYTE> record(2 * sizeof(Gdiplus::UINT) + sizeof(Gdiplus::ARGB) * (entries.size() + 1));
    auto* palette = reinterpret_cast<Gdiplus::ColorPalette*>(record.data());
    palette->Flags = 0;
    palette->Count = static_cast<Gdiplus::UINT>(entries.size());
    if (!entries.empty()) std::memcpy(palette->Entries, entries.data(), entries.size() * sizeof(Gdiplus::ARGB));
    ASSERT_EQ(Gdiplus::GdipSetImagePalette(image, palette), Gdiplus::Ok);
}
