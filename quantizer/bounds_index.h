// Positions by the 64-bit key of a box's bounds: open addressing over a
// power of two of slots, at most half of them used. The box splitting asks
// about a few hundred boxes, each many times, so the lookup is on its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pigmo::quantizer {

class BoundsIndex {
public:
    explicit BoundsIndex(std::size_t expected) {
        std::size_t slots = 16;
        while (slots < 2 * expected) slots *= 2;
        keys_.assign(slots, kEmpty);
        positions_.resize(slots);
    }

    // The position stored for `key`; where there is none yet, `next` is
    // stored and returned, and `added` set.
    std::uint32_t FindOrAdd(std::uint64_t key, std::uint32_t next, bool& added) {
        std::size_t at = SlotOf(key);
        while (keys_[at] != kEmpty) {
            if (keys_[at] == key) {
                added = false;
                return positions_[at];
            }
            at = (at + 1) & (keys_.size() - 1);
        }
        added = true;
        keys_[at] = key;
        positions_[at] = next;
        if (2 * ++used_ > keys_.size()) Grow();
        return next;
    }

private:
    // No box has bounds past 32, so no key has every bit set.
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    std::size_t SlotOf(std::uint64_t key) const {
        const int bits = __builtin_ctzll(keys_.size());
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }

    void Grow() {
        std::vector<std::uint64_t> keys(2 * keys_.size(), kEmpty);
        std::vector<std::uint32_t> positions(keys.size());
        keys.swap(keys_);
        positions.swap(positions_);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (keys[k] == kEmpty) continue;
            std::size_t at = SlotOf(keys[k]);
            while (keys_[at] != kEmpty) at = (at + 1) & (keys_.size() - 1);
            keys_[at] = keys[k];
            positions_[at] = positions[k];
        }
    }

    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> positions_;
    std::size_t used_ = 0;
};

}  // namespace pigmo::quantizer
