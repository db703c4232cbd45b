#pragma once

#include <cstdint>
#include <vector>

// Remembers the palette index found for a pixel value. The index depends on
// the value alone, so forgetting an entry costs only a repeated search: the
// cache is a fixed direct-mapped table that never grows with the image. It
// has no lock; each thread that maps pixels keeps a cache of its own.
//
// The slot is the top bits of a multiplicative hash, which is a bijection of
// the 32-bit values: the slot and the hash's remaining low bits give back the
// value, so a slot keeps only those bits beside the index, in 32 bits.
class ColorCache {
public:
    ColorCache() : slots_(kSlots, 0) {}

    // -1 when the value is not held.
    int Find(std::uint32_t color) const {
        const std::uint32_t hash = color * kMultiplier;
        const std::uint32_t slot = slots_[hash >> kTagBits];
        if ((slot & kIndexMask) == 0 || slot >> kIndexBits != (hash & kTagMask)) return -1;
        return static_cast<int>(slot & kIndexMask) - 1;
    }

    // The index is 0 to 255.
    void Store(std::uint32_t color, int index) {
        const std::uint32_t hash = color * kMultiplier;
        slots_[hash >> kTagBits] = (hash & kTagMask) << kIndexBits | static_cast<std::uint32_t>(index + 1);
    }

private:
    // 256 KB: fits a core's second-level cache beside the search's data.
    // Larger tables hit more often on photographs but miss that cache on
    // every probe, which costs more than the searches they spare.
    static constexpr int kSlotBits = 16;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
    static constexpr int kTagBits = 32 - kSlotBits;
    static constexpr std::uint32_t kTagMask = (std::uint32_t{1} << kTagBits) - 1;
    static constexpr int kIndexBits = 9;  // index + 1, so that 0 marks an empty slot
    static constexpr std::uint32_t kIndexMask = (std::uint32_t{1} << kIndexBits) - 1;
    static constexpr std::uint32_t kMultiplier = 0x9E3779B1u;  // odd: a bijection
    static_assert(kTagBits + kIndexBits <= 32);

    std::vector<std::uint32_t> slots_;  // hash tag << 9 | (index + 1); 0 when empty
};
