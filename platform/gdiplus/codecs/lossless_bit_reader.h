// The bits of a lossless WebP bitstream, least significant bit of each byte
// first, as the format packs them. A read past the end gives zero bits and
// is only counted: callers ask Overran() where a step of the format ends,
// so that the loops over symbols carry no bounds test per bit.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Gdiplus::codecs::lossless {

class BitReader {
public:
    // libwebp takes in the first eight bytes at once and notices the end of
    // a shorter stream only once those 64 bits are used up; a stream read
    // that far is damaged for it no sooner, and so for us.
    BitReader(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(size), limit_(std::uint64_t{std::max<std::size_t>(size, 8)} * 8) {
        Refill();
    }

    // At least the next 32 bits, the next bit in the lowest place.
    std::uint64_t Peek() const { return window_; }

    // count is at most 32.
    void Skip(unsigned count) {
        window_ >>= count;
        position_ += count;
        available_ -= count;
        if (available_ < 32) Refill();
    }

    // count is at most 32.
    std::uint32_t Read(unsigned count) {
        std::uint32_t value = static_cast<std::uint32_t>(window_ & ((std::uint64_t{1} << count) - 1));
        Skip(count);
        return value;
    }

    // Whether more bits were used than the stream holds.
    bool Overran() const { return position_ > limit_; }

private:
    // The window holds the bits from the position on, so that reading a
    // symbol waits on no load from memory; it is filled again once fewer
    // than 32 bits are left in it.
    void Refill() {
        window_ = LoadLittleEndian(position_ >> 3) >> (position_ & 7);
        available_ = 64 - static_cast<unsigned>(position_ & 7);
    }

    std::uint64_t LoadLittleEndian(std::uint64_t byte) const {
        std::uint64_t word = 0;
        if (byte + 8 <= size_) {
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(&word, data_ + byte, 8);
                return word;
            }
            for (int i = 7; i >= 0; --i) word = (word << 8) | data_[byte + i];
            return word;
        }
        for (std::uint64_t at = size_; at-- > byte;) word = (word << 8) | data_[at];
        return word;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t limit_;
    std::uint64_t position_ = 0;
    std::uint64_t window_ = 0;
    unsigned available_ = 0;
};

}  // namespace Gdiplus::codecs::lossless
