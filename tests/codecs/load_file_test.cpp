// The file loader and the decoder list of the flat API.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixtures.h"
#include "platform/gdiplus/codecs/codec.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/image_codecs.h"
#include "platform/shell/stream.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

// Checks the flat API's ways in: loading an image from a path or a stream, and listing the
// decoders. The fixture gives a test its own temporary directory, writes files there and loads
// them by path, keeping the last image in `bitmap` for the pixel checks that follow. The list
// tests ask for a size, provide a block of that size and read records whose strings lie in the
// same block. One fixture test joins the two halves: it builds files from the published signature
// patterns and loads them to see whether a decoder is chosen.
class LoadFile : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's files.
        directory = std::filesystem::temp_directory_path() /
                    ("pigmo_codecs_" + std::to_string(getpid()) + "_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
    }
    // Runs even after a failed ASSERT in the test body, so the FIFO and socket entries go too; a
    // FIFO left behind would make a later mkfifo on the same path fail.
    void TearDown() override { std::filesystem::remove_all(directory); }

    // The stream is a temporary, destroyed at the end of its statement, so the bytes are flushed
    // and the file closed before the path is returned. Writing a name again replaces the old
    // content, which the signature test relies on when it reuses its names.
    std::string Write(const std::string& name, const Bytes& bytes) {
        std::string path = (directory / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Passes ownership of the new image to `bitmap` and frees the one before it. After a failure
    // `raw` must still be null, so `bitmap` is empty then and must not be dereferenced.
    Status Load(const std::string& path) {
        GpBitmap* raw = nullptr;
        Status status = GdipCreateBitmapFromFile(path.c_str(), &raw);
        bitmap.reset(raw);
        if (status != Ok) {
            EXPECT_EQ(raw, nullptr);
        }
        return status;
    }

    std::filesystem::path directory;
    std::unique_ptr<GpImage> bitmap;
};

// 3 x 2 RGB pixels at 3 bytes each make the 18 bytes. Only the first byte is set, so the top-left
// pixel is pure red and reads back as {0, 0, 255} in blue, green, red order.
Bytes SmallPng() {
    PngLayout layout;
    layout.width = 3;
    layout.height = 2;
    layout.colorType = PNG_COLOR_TYPE_RGB;
    layout.rows.assign(18, 0);
    layout.rows[0] = 255;
    return WritePng(layout);
}

TEST_F(LoadFile, FormatComesFromTheContentNotTheName) {
    ASSERT_EQ(Load(Write("picture.jpg", SmallPng())), Ok);
    EXPECT_EQ(bitmap->format, PixelFormat24bppRGB);
    EXPECT_EQ(bitmap->width, 3u);
    EXPECT_EQ(Bgr(*bitmap, 0, 0), (std::array<BYTE, 3>{0, 0, 255}));
    // Nor does a matching name make an unknown content decodable.
    EXPECT_EQ(Load(Write("text.png", Bytes{'h', 'e', 'l', 'l', 'o'})), UnknownImageFormat);
}

TEST_F(LoadFile, BadPathsAreRefused) {
    EXPECT_EQ(Load((directory / "missing.png").string()), FileNotFound);
    EXPECT_NE(Load(directory.string()), Ok);
    // The file exists but holds no bytes, so the failure is about its content and not
    // FileNotFound.
    EXPECT_EQ(Load(Write("empty.png", {})), UnknownImageFormat);
    EXPECT_EQ(Load(""), InvalidParameter);
    // Starts as a non-null dummy so that the check below proves the call itself clears the output,
    // even when it refuses the path.
    GpBitmap* raw = reinterpret_cast<GpBitmap*>(1);
    EXPECT_EQ(GdipCreateBitmapFromFile(nullptr, &raw), InvalidParameter);
    EXPECT_EQ(raw, nullptr);
}

// A FIFO is read until its writer closes it, as a file of those bytes; a
// writer that stops early gives a truncated file. A socket has no image.
TEST_F(LoadFile, FifosAreReadToTheirEndAndSocketsRefused) {
    const Bytes png = SmallPng();
    const std::string fifo = (directory / "pipe.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (std::size_t sent : {png.size(), png.size() / 2}) {
        // Opening a FIFO for writing blocks until a reader opens it, so the writer needs a thread
        // of its own while Load reads. It captures by reference, which holds because join comes
        // before `sent` changes or goes out of scope.
        std::thread writer([&] { std::ofstream(fifo, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(sent)); });
        ClearFailureReason();
        Status status = Load(fifo);
        writer.join();
        if (sent == png.size()) {
            ASSERT_EQ(status, Ok);
            EXPECT_EQ(Bgr(*bitmap, 0, 0), (std::array<BYTE, 3>{0, 0, 255}));
        } else {
            EXPECT_EQ(status, InvalidParameter);
            EXPECT_EQ(FailureReason(), "truncated PNG data");
        }
    }

    const std::string socketPath = (directory / "socket").string();
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because strcpy also writes the terminating zero into sun_path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is enough to create the socket's entry in the file system; nothing has to listen or
    // connect.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(Load(socketPath), InvalidParameter);
    EXPECT_EQ(FailureReason(), "is a socket");
    close(listener);
}

// Both loaders refuse a file over 1 GiB from its size, before reading it or
// making room for it; the file is sparse, so it takes no disk space.
TEST_F(LoadFile, FileOverTheSizeLimitIsRefusedBeforeItIsRead) {
    std::string path = Write("huge.png", SmallPng());
    // Extends the file to 2^30 + 1 = 1073741825 bytes, one past the limit. Its start is still a
    // valid PNG, so the size is the only reason to refuse it.
    ASSERT_EQ(truncate(path.c_str(), (off_t{1} << 30) + 1), 0);
    EXPECT_EQ(Load(path), ValueOverflow);
    EXPECT_EQ(FailureReason(), "file of 1073741825 bytes is over the limit of 1 GiB");

    IStream* stream = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileW(path.c_str(), STGM_READ, &stream), S_OK);
    GpBitmap* raw = nullptr;
    // Drops the reason left by the path loader, whose text is the same; otherwise the stream
    // loader could pass on a stale message.
    ClearFailureReason();
    EXPECT_EQ(GdipCreateBitmapFromStreamICM(stream, &raw), ValueOverflow);
    EXPECT_EQ(FailureReason(), "file of 1073741825 bytes is over the limit of 1 GiB");
    EXPECT_EQ(raw, nullptr);
    stream->Release();
}

TEST_F(LoadFile, EmbeddedProfileIsKeptButNotApplied) {
    PngLayout layout;
    layout.colorType = PNG_COLOR_TYPE_RGB;
    layout.rows = {10, 20, 30};
    layout.icc = SrgbProfile();
    ASSERT_EQ(Load(Write("profiled.png", WritePng(layout))), Ok);
    EXPECT_EQ(bitmap->iccProfile, layout.icc);
    // The stored 10, 20, 30 come back with only their order reversed; applying the profile could
    // have changed the values.
    EXPECT_EQ(Bgr(*bitmap, 0, 0), (std::array<BYTE, 3>{30, 20, 10}));
}

// The decoder list in `storage`, a block as large as it asks for; null
// when either call fails.
const ImageCodecInfo* GetDecoders(std::vector<std::max_align_t>& storage, UINT& count, UINT& size) {
    if (GdipGetImageDecodersSize(&count, &size) != Ok) return nullptr;
    // Elements of max_align_t align the block for the records, which a byte vector's type would
    // not promise. The division rounds down and the + 1 makes up for it: with 16-byte elements,
    // 100 bytes give 6 + 1 = 7 elements, or 112 bytes. The records point into this storage, so it
    // must outlive them and not be resized.
    storage.assign(size / sizeof(std::max_align_t) + 1, {});
    auto* records = reinterpret_cast<ImageCodecInfo*>(storage.data());
    return GdipGetImageDecoders(count, size, records) == Ok ? records : nullptr;
}

TEST(DecoderList, SizeCoversRecordsAndStrings) {
    UINT count = 0, size = 0;
    ASSERT_EQ(GdipGetImageDecodersSize(&count, &size), Ok);
    ASSERT_EQ(count, 7u);
    // Names, extensions and MIME types with their terminators; no DLL names.
    std::size_t strings = 0;
    // Four strings per format: codec name, description, extensions, MIME type. For BMP that is 4 +
    // 4 + 18 + 10 = 36 bytes, terminators included.
    for (const char* text :
         {"BMP", "BMP", "*.BMP;*.DIB;*.RLE", "image/bmp", "JPEG", "JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF",
          "image/jpeg", "GIF", "GIF", "*.GIF", "image/gif", "TIFF", "TIFF", "*.TIF;*.TIFF", "image/tiff", "PNG",
          "PNG", "*.PNG", "image/png", "ICO", "ICO", "*.ICO", "image/x-icon", "WEBP", "WEBP", "*.WEBP",
          "image/webp"})
        strings += std::strlen(text) + 1;
    EXPECT_EQ(size, 7 * sizeof(ImageCodecInfo) + strings);
}

TEST(DecoderList, RecordsComeInOrderWithStringsInsideTheBlock) {
    UINT count = 0, size = 0;
    std::vector<std::max_align_t> storage;
    const ImageCodecInfo* records = GetDecoders(storage, count, size);
    ASSERT_NE(records, nullptr);
    const char* begin = reinterpret_cast<const char*>(records);
    const char* end = begin + size;
    struct Expected {
        const char* description;
        const char* extensions;
        const char* mime;
    } expected[] = {
        {"BMP", "*.BMP;*.DIB;*.RLE", "image/bmp"}, {"JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF", "image/jpeg"},
        {"GIF", "*.GIF", "image/gif"},             {"TIFF", "*.TIF;*.TIFF", "image/tiff"},
        {"PNG", "*.PNG", "image/png"},             {"ICO", "*.ICO", "image/x-icon"},
        {"WEBP", "*.WEBP", "image/webp"},
    };
    for (UINT i = 0; i < count; ++i) {
        const ImageCodecInfo& info = records[i];
        EXPECT_STREQ(info.FormatDescription, expected[i].description);
        EXPECT_STREQ(info.FilenameExtension, expected[i].extensions);
        EXPECT_STREQ(info.MimeType, expected[i].mime);
        for (const char* text : {info.FormatDescription, info.FilenameExtension, info.MimeType, info.CodecName}) {
            EXPECT_GE(text, begin);
            EXPECT_LT(text, end);
        }
        // Comparing with earlier records only still covers each pair once.
        for (UINT j = 0; j < i; ++j) {
            EXPECT_FALSE(info.Clsid == records[j].Clsid);
            EXPECT_FALSE(info.FormatID == records[j].FormatID);
        }
        // The product is zero if either factor is, so this asks for at least one pattern of at
        // least one byte.
        EXPECT_GT(info.SigCount * info.SigSize, 0u);
    }
    // The PNG record's signature is the PNG signature.
    EXPECT_EQ(std::memcmp(records[4].SigPattern, "\x89PNG\r\n\x1a\n", 8), 0);
}

// Patterns lie back to back, SigSize bytes each, with the masks laid out alike: for SigSize 8,
// pattern 1 starts at byte 8. XOR leaves the differing bits and the mask drops those that don't
// matter. A file shorter than the pattern stops the loop early and doesn't match.
bool StartsWithPattern(const ImageCodecInfo& info, const Bytes& file) {
    for (UINT k = 0; k < info.SigCount; ++k) {
        UINT j = 0;
        while (j < info.SigSize && j < file.size() &&
               ((file[j] ^ info.SigPattern[k * info.SigSize + j]) & info.SigMask[k * info.SigSize + j]) == 0)
            ++j;
        if (j == info.SigSize) return true;
    }
    return false;
}

// The signatures the decoder list publishes are the ones that choose the
// decoder: a real file of each format starts with one of its record's
// patterns; each pattern, followed by bytes that are no image, still selects
// a decoder (which then fails, but not with UnknownImageFormat); changing
// any bit its mask holds significant makes the file unknown, and the bytes
// the mask leaves out may be anything.
TEST_F(LoadFile, PublishedSignaturesAreWhatSelectsADecoder) {
    UINT count = 0, size = 0;
    std::vector<std::max_align_t> storage;
    const ImageCodecInfo* records = GetDecoders(storage, count, size);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(count, 7u);

    DibLayout bmp;
    bmp.pixels = {0, 0, 0, 0};
    JpegLayout jpeg;
    jpeg.pixels = {0, 0, 0};
    GifLayout gif;
    gif.palette = {{0, 0, 0}, {255, 255, 255}};
    gif.pixels = {1};
    TiffLayout tiff;
    tiff.pixels = {0, 0, 0};
    TiffLayout bigEndianTiff = tiff;
    bigEndianTiff.bigEndian = true;
    PngLayout png;
    png.rows = {0};
    // `record` is the index in the decoder list; both TIFF byte orders belong to record 3, so that
    // record needs patterns for each.
    const struct {
        UINT record;
        Bytes file;
    } formats[] = {
        {0, WriteBmp(bmp)},         {1, WriteJpeg(jpeg)},
        {2, WriteGif(gif)},         {3, WriteTiff(tiff)},
        {3, WriteTiff(bigEndianTiff)}, {4, WritePng(png)},
        {5, WriteIco({IcoEntry{1, 1, 32, WritePng(png)}})}, {6, WriteWebpLossless(1, 1, {0, 0, 0, 255})},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(records[format.record].FormatDescription);
        EXPECT_TRUE(StartsWithPattern(records[format.record], format.file));
        EXPECT_EQ(Load(Write("real", format.file)), Ok);
    }

    for (UINT i = 0; i < count; ++i) {
        const ImageCodecInfo& info = records[i];
        SCOPED_TRACE(info.FormatDescription);
        for (UINT k = 0; k < info.SigCount; ++k) {
            const BYTE* pattern = info.SigPattern + k * info.SigSize;
            const BYTE* mask = info.SigMask + k * info.SigSize;
            Bytes file(pattern, pattern + info.SigSize);
            // Puts junk only into bits the mask ignores: a mask byte of 0xFF leaves the pattern
            // byte alone, while a mask of 0 over a pattern byte of 0 gives 0x5A.
            for (UINT j = 0; j < info.SigSize; ++j) file[j] |= static_cast<BYTE>(0x5A & ~mask[j]);
            file.resize(64, 0x01);  // an icon directory of 257 entries
            EXPECT_NE(Load(Write("signature", file)), UnknownImageFormat) << "pattern " << k;
            for (UINT j = 0; j < info.SigSize; ++j) {
                // With a zero mask the XOR below would change nothing and the file would still be
                // recognised.
                if (mask[j] == 0) continue;
                Bytes changed = file;
                // Flips all significant bits of this one byte and leaves the rest of the file
                // intact, so each such byte is shown to matter by itself.
                changed[j] ^= mask[j];
                EXPECT_EQ(Load(Write("changed", changed)), UnknownImageFormat) << "pattern " << k << " byte " << j;
            }
        }
    }
}

// The reason for a file no decoder reads names every decoder's format, in
// the order the status's own text lists them.
TEST(DecoderList, TheUnknownFormatReasonNamesEveryFormat) {
    EXPECT_EQ(codecs::UnknownFormatReason(), "not a PNG, JPEG, GIF, BMP, TIFF, ICO or WebP file");
    // The literal above pins the wording; this keeps the two sources of the text from drifting
    // apart.
    EXPECT_EQ(codecs::UnknownFormatReason(), DescribeStatus(UnknownImageFormat));
}

TEST(DecoderList, ShortBufferOrWrongCountIsRefused) {
    UINT count = 0, size = 0;
    ASSERT_EQ(GdipGetImageDecodersSize(&count, &size), Ok);
    std::vector<std::max_align_t> storage(size / sizeof(std::max_align_t) + 1);
    auto* records = reinterpret_cast<ImageCodecInfo*>(storage.data());
    // The storage really is large enough in these calls, so the refusals come from the arguments
    // alone: one byte too few, one record too few, no buffer.
    EXPECT_NE(GdipGetImageDecoders(count, size - 1, records), Ok);
    EXPECT_NE(GdipGetImageDecoders(count - 1, size, records), Ok);
    EXPECT_NE(GdipGetImageDecoders(count, size, nullptr), Ok);
}

}  // namespace
