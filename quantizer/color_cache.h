#pragma once

#include <cstdint>
#include <vector>

// Remembers the palette index found for a pixel value. The index depends on
// the value alone, so forgetting an entry costs only a repeated search: the
// cache is a fixed direct-mapped table that never grows with the image.
class ColorCache {
public:
    ColorCache() : slots_(kSlots, 0) {}

    // -1 when the value is not held.
    int Find(std::uint32_t color) const {
        const std::uint64_t slot = slots_[SlotOf(color)];
        if ((slot & 0x1FF) == 0 || static_cast<std::uint32_t>(slot >> 32) != color) return -1;
        return static_cast<int>(slot & 0x1FF) - 1;
    }

    void Store(std::uint32_t color, int index) {
        slots_[SlotOf(color)] = static_cast<std::uint64_t>(color) << 32 | static_cast<std::uint64_t>(index + 1);
    }

private:
    static constexpr int kSlotBits = 14;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

    static std::size_t SlotOf(std::uint32_t color) { return (color * 0x9E3779B1u) >> (32 - kSlotBits); }

    std::vector<std::uint64_t> slots_;  // value << 32 | (index + 1); 0 when empty
};
