// Counted pixels sorted by the task that owns their cells: a bucket for
// each band of rows and each owner, holding that band's pixels of that
// owner's cells in scan order. An owner that reads its buckets band after
// band reads its cells' pixels in scan order, as one pass over the image
// would, without a walk over the pixels of the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/memory/zeroed_allocator.h"

namespace pigmo::quantizer {

class PixelBuckets {
public:
    // The buckets grow a piece at a time from one buffer.
    static constexpr std::size_t kPieceWords = 2048;

    PixelBuckets() = default;
    PixelBuckets(const PixelBuckets&) = delete;
    PixelBuckets& operator=(const PixelBuckets&) = delete;

    // Empty buckets for as many bands as `bandPixels` holds, each band's
    // `owners` buckets with room for that many words in all. The buffer of
    // the call before is kept when it is large enough and at most twice
    // what this call needs (so a small image after a large one gives the
    // memory back); otherwise it is replaced. Throws std::bad_alloc when
    // the memory cannot be had.
    void Prepare(const std::vector<std::size_t>& bandPixels, std::size_t owners);

    // The buffer's bytes, kept until the next Prepare or Release.
    std::size_t HeldBytes() const { return buffer_.size() * sizeof(std::uint32_t); }
    void Release();

    // Fills one band's buckets; one writer a band, any number at once.
    class Writer {
    public:
        Writer(PixelBuckets& buckets, std::size_t band);
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        ~Writer();

        // Appends `word` to the bucket of `owner` when `counted`; the store
        // is made either way, so that the loop over pixels takes no branch
        // on whether a pixel is counted.
        void Add(std::size_t owner, std::uint32_t word, bool counted) {
            Open& open = open_[owner];
            *open.at = word;
            open.at += counted;
            if (open.at == open.end) NextPiece(open, owner);
        }

    private:
        // Where the owner's next word goes. Until its first word the bucket
        // takes no piece: the word lands in `spare`, and moves to the
        // bucket's first piece once it is counted.
        struct Open {
            std::uint32_t* at;
            std::uint32_t* end;
            std::uint32_t spare;
        };
        bool Spare(const Open& open) const { return open.end == &open.spare + 1; }
        void NextPiece(Open& open, std::size_t owner);
        void Close(const Open& open, std::size_t owner);

        PixelBuckets& buckets_;
        std::size_t band_;
        std::size_t nextPiece_, endPiece_;  // of the band's own pieces
        std::vector<Open> open_;
    };

    // Calls read(words, count) on each run of the words of one bucket, in
    // the order they were added.
    template <typename Read>
    void ForEach(std::size_t band, std::size_t owner, const Read& read) const {
        for (const Piece& piece : buckets_[band * owners_ + owner].pieces)
            if (piece.count > 0) read(buffer_.data() + std::size_t{piece.index} * kPieceWords, std::size_t{piece.count});
    }

private:
    struct Piece {
        std::uint32_t index;  // its place in the buffer
        std::uint32_t count;  // words in it
    };
    struct Bucket {
        std::vector<Piece> pieces;  // in order
    };

    ZeroedArray<std::uint32_t> buffer_;
    std::vector<Bucket> buckets_;  // band-major
    std::size_t owners_ = 0;
    // Band b takes the pieces from bandPieces_[b] to bandPieces_[b + 1]:
    // each band writes a part of the buffer of its own, so that the
    // threads neither share a count nor fault the same fresh pages.
    std::vector<std::size_t> bandPieces_;
};

}  // namespace pigmo::quantizer
