// Bits per pixel of every pixel format code.
#include "imaging/pixel_format_bits.h"

#include <gtest/gtest.h>

using pigmo::imaging::PixelFormatBits;

using namespace Gdiplus;

namespace {

TEST(PixelFormatBits, FixedTableWithThirtyTwoForTheRest) {
    struct Case {
        PixelFormat format;
        int bits;
    };
    // In GDI+ codes the second lowest byte is the bit count: 0x21808 has 0x18 = 24. That byte
    // alone does not decide: 0x30108 holds 1 there and 0x1000 holds 16, yet both expect 32.
    const Case cases[] = {
        {0x30101, 1},    {0x30402, 4},    {0x30803, 8},    {0x21005, 16},   {0x21006, 16},
        {0x61007, 16},   {0x101004, 16},  {0x21808, 24},   {0x10300C, 48},  {0x34400D, 64},
        {0x1C400E, 64},  {0x22009, 32},   {0x26200A, 32},  {0xE200B, 32},   {0x200F, 32},
        {0, 32},         {0x30108, 32},   {-1, 32},        {0x1000, 32},
    };
    for (const Case& c : cases) EXPECT_EQ(PixelFormatBits(c.format), c.bits) << std::hex << c.format;
}

}  // namespace
