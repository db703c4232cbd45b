// Files that once made a decoder claim far more memory or time than they
// justify, kept in the fuzzers' seed corpus and replayed here: each is
// refused before the large allocation, with its reason.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "fixtures.h"
#include "platform/gdiplus/failure_reason.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

Bytes ReadCorpusFile(const std::string& name) { return ReadFileBytes(std::string(PIGMO_FUZZ_CORPUS) + "/" + name); }

TEST(Reproducers, AreRefusedWithTheirReason) {
    struct Case {
        const char* file;
        Status status;
        const char* reason;
    };
    const Case cases[] = {
        {"png/png-text-chunk-claims-2gb.png", InvalidParameter, "truncated PNG data"},
        {"ico/ico-png-text-chunk-claims-2gb.ico", InvalidParameter, "truncated PNG data"},
        {"png/png-padding-lifts-budget-10000-square.png", ValueOverflow,
         "PNG data of 12 bytes cannot hold an image of 10000 \u00d7 10000 pixels"},
        {"gif/gif-comment-lifts-budget-10000-square-screen.gif", ValueOverflow,
         "GIF data of 2 bytes cannot hold an image of 10000 \u00d7 10000 pixels"},
        {"gif/gif-corrupt-lzw-claims-10000-square-screen.gif", InvalidParameter,
         "GIF: Image is defective, decoding aborted"},
        {"bmp/bmp-rle8-trailing-bytes-lift-budget-10000-square.bmp", ValueOverflow,
         "run-length data of 4 bytes cannot hold an image of 10000 \u00d7 10000 pixels"},
        {"tiff/tiff-padding-lifts-budget-5000-square.tif", ValueOverflow,
         "TIFF data of 17 bytes cannot hold an image of 5000 \u00d7 5000 pixels"},
        {"tiff/tiff-tile-tags-claim-18gb-buffer.tif", InvalidParameter,
         "TIFF: strips or tiles larger than the file's data can fill"},
        // A lossless stream is judged by the walk over it, not by its size.
        {"webp/webp-chunk-lifts-budget-5000-square.webp", InvalidParameter, "WebP: corrupt lossless bitstream"},
        {"webp/webp-lossless-zero-bit-blocks-claim-16383-square.webp", InvalidParameter,
         "WebP: corrupt lossless bitstream"},
        {"jpeg/jpeg-scan-header-past-the-end-claims-2gb.jpg", ValueOverflow,
         "JPEG data of 8 bytes cannot hold an image of 65347 \u00d7 14592 pixels"},
        {"jpeg/jpeg-progressive-1000-scans-2048-square.jpg", InvalidParameter,
         "JPEG: too many scans (1010) for an image of 2048 \u00d7 2048 pixels"},
    };
    for (const Case& c : cases) {
        Bytes file = ReadCorpusFile(c.file);
        ASSERT_FALSE(file.empty()) << c.file;
        std::unique_ptr<GpImage> image;
        EXPECT_EQ(Decode(file, image), c.status) << c.file;
        EXPECT_FALSE(image) << c.file;
        EXPECT_EQ(FailureReason(), c.reason) << c.file;
    }
}

// Files whose pixels once changed on the way in: a translucent pixel lost
// its colour to premultiplying, a 16-bit sample its low byte.
TEST(Reproducers, TiffSamplesArriveAsStored) {
    std::unique_ptr<GpImage> image;
    ASSERT_EQ(Decode(ReadCorpusFile("tiff/tiff-straight-alpha-loses-translucent-colour.tif"), image), Ok);
    ASSERT_EQ(image->format, PixelFormat32bppARGB);
    EXPECT_EQ(Bgra(*image, 0, 0), Argb(3, 1, 2, 3));
    EXPECT_EQ(Bgra(*image, 1, 0), Argb(2, 134, 178, 136));
    ASSERT_EQ(Decode(ReadCorpusFile("tiff/tiff-16bit-grey-keeps-only-high-byte.tif"), image), Ok);
    ASSERT_EQ(image->format, PixelFormat16bppGrayScale);
    EXPECT_EQ(Word(*image, 0, 0, 0), 40981);
}

}  // namespace
