// One verdict per PNG file, whichever reader takes its rows. The same zlib
// stream serves an 8-bit RGB image of width 2w, which the direct reader
// takes, and a 16-bit RGB image of width w, which libpng takes: their rows
// are the same bytes. Every damage done to the stream or to the chunks
// around it must be judged the same way by both, with the same reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/gdiplus/failure_reason.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

constexpr UINT kWidth16 = 100;  // 16-bit RGB; 200 pixels at 8 bits: rows of more than 512 bytes
constexpr UINT kHeight = 7;
constexpr std::size_t kRowBytes = 1 + 6 * kWidth16;

void PutBigEndian(BYTE* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (24 - 8 * i));
}

Bytes Chunk(const char* type, const Bytes& body) {
    Bytes chunk(12 + body.size());
    PutBigEndian(chunk.data(), static_cast<std::uint32_t>(body.size()));
    std::memcpy(chunk.data() + 4, type, 4);
    std::copy(body.begin(), body.end(), chunk.begin() + 8);
    const auto crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(body.size() + 4)));
    PutBigEndian(chunk.data() + 8 + body.size(), crc);
    return chunk;
}

Bytes Header(bool sixteen) {
    Bytes body(13);
    PutBigEndian(body.data(), sixteen ? kWidth16 : 2 * kWidth16);
    PutBigEndian(body.data() + 4, kHeight);
    body[8] = sixteen ? 16 : 8;
    body[9] = 2;  // RGB
    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Append(file, Chunk("IHDR", body));
    return file;
}

// The sample of row y at byte i (from 1, after the filter type byte).
BYTE Sample(std::size_t y, std::size_t i) { return static_cast<BYTE>(y * 31 + i * 7 + (i * i >> 5)); }

// Rows of filter type None; with `repeated`, every row is the first one.
Bytes Rows(std::size_t rows = kHeight, bool repeated = false) {
    Bytes raw;
    for (std::size_t y = 0; y < rows; ++y) {
        raw.push_back(0);
        for (std::size_t i = 1; i < kRowBytes; ++i) raw.push_back(Sample(repeated ? 0 : y, i));
    }
    return raw;
}

// A zlib stream of `raw`: `windowBits` as the header declares it, ended
// with a final block unless `finish` is false (then a sync flush ends it).
Bytes Zlib(const Bytes& raw, bool finish = true, int windowBits = 15) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(raw.size())) + 64);
    z.next_in = const_cast<BYTE*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, finish ? Z_FINISH : Z_SYNC_FLUSH), finish ? Z_STREAM_END : Z_OK);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A whole file: the header, then the given chunks.
Bytes File(bool sixteen, const std::vector<Bytes>& chunks) {
    Bytes file = Header(sixteen);
    for (const Bytes& chunk : chunks) Append(file, chunk);
    return file;
}

Bytes WrongCrc(Bytes chunk) {
    chunk.back() ^= 0x01;
    return chunk;
}

Bytes WithoutLast(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(count));
}

// The stream with its header saying that copies reach back at most 512
// bytes (CINFO 1); its data copies whole rows, from farther back.
Bytes DeclaringASmallWindow(Bytes stream) {
    stream[0] = 0x18;
    stream[1] = static_cast<BYTE>((stream[1] & 0xE0) + 31 - ((0x18 * 256 + (stream[1] & 0xE0)) % 31));
    return stream;
}

Bytes Split(const Bytes& stream, std::size_t at, bool first) {
    return first ? Bytes(stream.begin(), stream.begin() + at) : Bytes(stream.begin() + at, stream.end());
}

struct Damage {
    const char* name;
    std::vector<Bytes> chunks;
};

std::vector<Damage> Damages() {
    const Bytes stream = Zlib(Rows());
    const Bytes idat = Chunk("IDAT", stream);
    const Bytes iend = Chunk("IEND", {});
    Bytes badAdler = stream;
    badAdler.back() ^= 0x01;
    Bytes trailing = stream;
    trailing.insert(trailing.end(), {1, 2, 3});
    return {
        {"intact", {idat, iend}},
        {"in three chunks", {Chunk("IDAT", Split(stream, 10, true)), Chunk("IDAT", {}),
                             Chunk("IDAT", Split(stream, 10, false)), iend}},
        {"IEND with a wrong CRC", {idat, WrongCrc(iend)}},
        {"no IEND", {idat}},
        {"IEND cut short", {idat, WithoutLast(iend, 2)}},
        {"a stray IDAT after the stream", {idat, Chunk("IDAT", {1, 2, 3}), iend}},
        {"a stray IDAT with a wrong CRC", {idat, WrongCrc(Chunk("IDAT", {1, 2, 3})), iend}},
        {"an empty IDAT after the stream", {idat, Chunk("IDAT", {}), iend}},
        {"an IDAT after a text chunk", {Chunk("IDAT", Split(stream, 10, true)), Chunk("tEXt", {'a', 0, 'b'}),
                                        Chunk("IDAT", Split(stream, 10, false)), iend}},
        {"a text chunk after the stream", {idat, Chunk("tEXt", {'a', 0, 'b'}), iend}},
        {"a text chunk with a wrong CRC after the stream", {idat, WrongCrc(Chunk("tEXt", {'a', 0, 'b'})), iend}},
        {"an unknown critical chunk after the stream", {idat, Chunk("QUUX", {1}), iend}},
        {"a wrong Adler-32", {Chunk("IDAT", badAdler), iend}},
        {"a wrong Adler-32 and IDAT CRC", {WrongCrc(Chunk("IDAT", badAdler)), iend}},
        {"no Adler-32", {Chunk("IDAT", WithoutLast(stream, 4)), iend}},
        {"half an Adler-32", {Chunk("IDAT", WithoutLast(stream, 2)), iend}},
        {"no final block", {Chunk("IDAT", Zlib(Rows(), false)), iend}},
        {"bytes after the stream", {Chunk("IDAT", trailing), iend}},
        {"a row too many", {Chunk("IDAT", Zlib(Rows(kHeight + 1))), iend}},
        {"a byte too many", {Chunk("IDAT", Zlib(WithoutLast(Rows(kHeight + 1), kRowBytes - 1))), iend}},
        {"a row too few", {Chunk("IDAT", Zlib(Rows(kHeight - 1))), iend}},
        {"a small window declared, copies from farther", {Chunk("IDAT", DeclaringASmallWindow(Zlib(Rows(kHeight, true)))), iend}},
        {"damaged deflate data after the image", {Chunk("IDAT", [] {
             Bytes unfinished = Zlib(Rows(), false);
             unfinished.push_back(0x07);  // a final block of the type that does not exist
             return unfinished;
         }()), iend}},
        {"an unknown critical chunk with a wrong CRC after the stream", {idat, WrongCrc(Chunk("QUUX", {1})), iend}},
        {"a chunk of no name after the stream", {idat, Chunk("Q1UX", {1}), iend}},
        {"a long text chunk after the stream", {idat, Chunk("tEXt", Bytes((std::size_t{16} << 20) + 1, 'x')), iend}},
        {"a long stray IDAT after the stream", {idat, Chunk("IDAT", Bytes((std::size_t{16} << 20) + 1, 'x')), iend}},
        {"no IDAT", {iend}},
    };
}

TEST(PngVerdict, BothReadersJudgeEveryDamageAlike) {
    for (const Damage& damage : Damages()) {
        std::unique_ptr<GpImage> direct, libpng;
        ClearFailureReason();
        const Status directStatus = Decode(File(false, damage.chunks), direct);
        const std::string directReason = FailureReason();
        ClearFailureReason();
        const Status libpngStatus = Decode(File(true, damage.chunks), libpng);
        const std::string libpngReason = FailureReason();
        EXPECT_EQ(directStatus, libpngStatus) << damage.name << ": " << directReason << " / " << libpngReason;
        EXPECT_EQ(directReason, libpngReason) << damage.name;
        if (directStatus != Ok || libpngStatus != Ok) continue;
        ASSERT_EQ(direct->format, PixelFormat24bppRGB);
        ASSERT_EQ(libpng->format, PixelFormat48bppRGB);
        const bool repeated = std::string(damage.name).find("window") != std::string::npos;
        int wrong = 0;
        for (UINT y = 0; y < kHeight; ++y) {
            const std::size_t row = repeated ? 0 : y;
            for (UINT x = 0; x < 2 * kWidth16; ++x)
                for (UINT c = 0; c < 3; ++c) wrong += Bgr(*direct, x, y)[2 - c] != Sample(row, 1 + 3 * x + c);
            for (UINT x = 0; x < kWidth16; ++x)
                for (UINT c = 0; c < 3; ++c)
                    wrong += Word(*libpng, x, y, 2 - c) != (Sample(row, 1 + 6 * x + 2 * c) << 8 | Sample(row, 2 + 6 * x + 2 * c));
        }
        EXPECT_EQ(wrong, 0) << damage.name;
    }
}

}  // namespace
