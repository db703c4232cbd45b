// Pieces compressed on their own and joined must inflate as one raw deflate
// stream to the joined input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "platform/gdiplus/deflate_piece.h"

using namespace Gdiplus;

namespace {

std::vector<BYTE> Inflated(const std::vector<BYTE>& stream, std::size_t expectedSize) {
    std::vector<BYTE> out(expectedSize + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<BYTE*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int result = inflate(&z, Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Where a piece's last block ends within its last byte varies with its
// content: many random pieces meet every case, among them the ones where the
// empty stored block's three header bits no longer fit in that byte.
TEST(DeflatePiece, JoinedPiecesInflateToTheJoinedInput) {
    std::mt19937 random(11);
    for (int level : {0, 1, 6, 7, 12}) {
        for (int trial = 0; trial < 24; ++trial) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", trial " << trial);
            std::vector<BYTE> input, stream;
            const int pieces = 1 + trial % 4;
            for (int p = 0; p < pieces; ++p) {
                std::vector<BYTE> piece(1 + random() % 3000);
                const unsigned alphabet = 1 + random() % 255;  // from one repeated byte to near noise
                for (BYTE& b : piece) b = static_cast<BYTE>(random() % alphabet);
                ASSERT_TRUE(DeflatePiece(piece, level, p + 1 == pieces, stream));
                input.insert(input.end(), piece.begin(), piece.end());
            }
            EXPECT_EQ(Inflated(stream, input.size()), input);
        }
    }
}

}  // namespace
