// Shared by the imaging tests: pixel access through a handle.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/bitmap_handle.h"

inline Gdiplus::Rect WholeOf(pigmo::imaging::BitmapHandle& handle) {
    return {0, 0, static_cast<Gdiplus::INT>(handle.GetWidth()), static_cast<Gdiplus::INT>(handle.GetHeight())};
}

// Copies `bytes` into the start of row `y` through a write lock.
inline void WriteRow(pigmo::imaging::BitmapHandle& handle, Gdiplus::UINT y, const std::vector<Gdiplus::BYTE>& bytes) {
    Gdiplus::BitmapData data{};
    ASSERT_EQ(handle.LockBits(WholeOf(handle), Gdiplus::ImageLockModeWrite, handle.GetPixelFormat(), &data),
              Gdiplus::Ok);
    std::memcpy(static_cast<Gdiplus::BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(data.Stride) * y, bytes.data(),
                bytes.size());
    ASSERT_EQ(handle.UnlockBits(&data), Gdiplus::Ok);
}

// Row `y` of a 32-bit ARGB bitmap as packed colours.
inline std::vector<Gdiplus::ARGB> ReadArgbRow(pigmo::imaging::BitmapHandle& handle, Gdiplus::UINT y) {
    Gdiplus::BitmapData data{};
    EXPECT_EQ(handle.LockBits(WholeOf(handle), Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &data),
              Gdiplus::Ok);
    const auto* row = static_cast<const Gdiplus::BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(data.Stride) * y;
    std::vector<Gdiplus::ARGB> pixels(data.Width);
    for (Gdiplus::UINT x = 0; x < data.Width; ++x) {
        const Gdiplus::BYTE* p = row + 4 * x;
        pixels[x] = (Gdiplus::ARGB{p[3]} << 24) | (Gdiplus::ARGB{p[2]} << 16) | (Gdiplus::ARGB{p[1]} << 8) | p[0];
    }
    EXPECT_EQ(handle.UnlockBits(&data), Gdiplus::Ok);
    return pixels;
}
