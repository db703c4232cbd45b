// Counted pixels sorted by the task that owns their cells.
#include "quantizer/pixel_buckets.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace pigmo::quantizer {

// Each bucket leaves its last piece short and may open one it never fills:
// a band's part of the buffer holds its words, so many pieces, and two
// pieces a bucket.
void PixelBuckets::Prepare(const std::vector<std::size_t>& bandPixels, std::size_t owners) {
    const std::size_t most = std::numeric_limits<std::uint32_t>::max() / 4;
    if (owners > most) throw std::bad_alloc();
    bandPieces_.assign(1, 0);
    std::size_t pieces = 0;
    for (std::size_t pixels : bandPixels) {
        pieces += pixels / kPieceWords + 1 + 2 * owners;
        if (pieces > most) throw std::bad_alloc();
        bandPieces_.push_back(pieces);
    }
    const std::size_t words = pieces * kPieceWords;
    if (buffer_.size() < words || buffer_.size() / 2 > words) {
        Release();
        buffer_.resize(words);
    }
    buckets_.resize(bandPixels.size() * owners);
    for (Bucket& bucket : buckets_) bucket.pieces.clear();
    owners_ = owners;
}

void PixelBuckets::Release() { ZeroedArray<std::uint32_t>().swap(buffer_); }

PixelBuckets::Writer::Writer(PixelBuckets& buckets, std::size_t band)
    : buckets_(buckets),
      band_(band),
      nextPiece_(buckets.bandPieces_[band]),
      endPiece_(buckets.bandPieces_[band + 1]),
      open_(buckets.owners_) {
    for (Open& open : open_) {
        open.at = &open.spare;
        open.end = &open.spare + 1;
    }
}

PixelBuckets::Writer::~Writer() {
    for (std::size_t owner = 0; owner < open_.size(); ++owner) Close(open_[owner], owner);
}

// The piece being filled tells how far it was filled.
void PixelBuckets::Writer::Close(const Open& open, std::size_t owner) {
    if (Spare(open)) return;
    buckets_.buckets_[band_ * buckets_.owners_ + owner].pieces.back().count =
        static_cast<std::uint32_t>(open.at - (open.end - kPieceWords));
}

void PixelBuckets::Writer::NextPiece(Open& open, std::size_t owner) {
    Close(open, owner);
    if (nextPiece_ == endPiece_) throw std::length_error("the band's buckets are full");
    const std::size_t piece = nextPiece_++;
    buckets_.buckets_[band_ * buckets_.owners_ + owner].pieces.push_back({static_cast<std::uint32_t>(piece), 0});
    std::uint32_t* const words = buckets_.buffer_.data() + piece * kPieceWords;
    // A word in the spare place was counted just now.
    const bool spared = Spare(open) && open.at != &open.spare;
    open.at = words;
    if (spared) *open.at++ = open.spare;
    open.end = words + kPieceWords;
}

}  // namespace pigmo::quantizer
