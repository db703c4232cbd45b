// A direct-mapped cache of palette indices found for pixel values.
#pragma once

#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pigmo::quantizer {

// Remembers the palette index found for a pixel value. The index depends on
// the value alone, so forgetting an entry costs only a repeated search: the
// cache is a direct-mapped table, sized once by the pixels it is to see and
// never grown. It
// has no lock; each thread that maps pixels keeps a cache of its own.
//
// The slot is the top bits of a multiplicative hash, which is a bijection of
// the 32-bit values: the slot and the hash's remaining low bits give back the
// value, so a slot keeps only those bits beside the index, in 32 bits.
class ColorCache {
public:
    // With room for about `pixels` values, in at most 2^mostSlotBits
    // slots (up to 2^23): an icon's cache takes a few kilobytes, not the
    // full table.
    explicit ColorCache(std::size_t pixels = std::size_t{1} << kMostSlotBits, int mostSlotBits = kMostSlotBits)
        : slotBits_(SlotBitsFor(pixels, mostSlotBits)),
          tagBits_(32 - slotBits_),
          tagMask_((std::uint32_t{1} << tagBits_) - 1),
          slots_(std::size_t{1} << slotBits_, 0) {}

    // -1 when the value is not held.
    int Find(std::uint32_t color) const {
        const std::uint32_t hash = color * kMultiplier;
        const std::uint32_t slot = slots_[hash >> tagBits_];
        if ((slot & kIndexMask) == 0 || slot >> kIndexBits != (hash & tagMask_)) return -1;
        return static_cast<int>(slot & kIndexMask) - 1;
    }

    // What a loop over many pixels holds in a local, where a store of an
    // index byte elsewhere may alias the cache's own members.
    class View {
    public:
        // Index + 1 as a byte, 0 when the value is not held: for indices
        // up to 254, without a branch.
        std::uint8_t Byte(std::uint32_t color) const {
            const std::uint32_t hash = color * kMultiplier;
            const std::uint32_t slot = slots_[hash >> tagBits_];
            const std::uint32_t held = 0u - static_cast<std::uint32_t>(slot >> kIndexBits == (hash & tagMask_));
            return static_cast<std::uint8_t>(slot & kIndexMask & held);
        }

#if defined(__x86_64__)
        // The same for sixteen colours at once, their slots gathered.
        __attribute__((target("avx512f"))) __m512i Bytes(__m512i colors) const {
            const __m512i hash = _mm512_mullo_epi32(colors, _mm512_set1_epi32(static_cast<int>(kMultiplier)));
            const __m512i at = _mm512_srl_epi32(hash, _mm_cvtsi32_si128(tagBits_));
            const __m512i slot = _mm512_i32gather_epi32(at, slots_, 4);
            const __mmask16 held = _mm512_cmpeq_epi32_mask(_mm512_srli_epi32(slot, kIndexBits),
                                                           _mm512_and_si512(hash, _mm512_set1_epi32(static_cast<int>(tagMask_))));
            return _mm512_maskz_and_epi32(held, slot, _mm512_set1_epi32(static_cast<int>(kIndexMask)));
        }
#endif

    private:
        friend class ColorCache;
        View(const std::uint32_t* slots, int tagBits, std::uint32_t tagMask)
            : slots_(slots), tagBits_(tagBits), tagMask_(tagMask) {}
        const std::uint32_t* slots_;
        int tagBits_;
        std::uint32_t tagMask_;
    };

    View Lookup() const { return View(slots_.data(), tagBits_, tagMask_); }

    // The index is 0 to 255.
    void Store(std::uint32_t color, int index) {
        const std::uint32_t hash = color * kMultiplier;
        slots_[hash >> tagBits_] = (hash & tagMask_) << kIndexBits | static_cast<std::uint32_t>(index + 1);
    }

private:
    // 256 KB: fits a core's second-level cache beside the search's data.
    // Larger tables hit more often on photographs but miss that cache on
    // every probe, which costs more than the searches they spare where the
    // probes come one at a time; a loop that probes many values at once
    // overlaps those misses, and takes a larger table.
    static constexpr int kMostSlotBits = 16;
    static constexpr int kIndexBits = 9;  // index + 1, so that 0 marks an empty slot
    // The tag and the index share a slot's 32 bits.
    static constexpr int kLeastSlotBits = kIndexBits;
    static constexpr std::uint32_t kIndexMask = (std::uint32_t{1} << kIndexBits) - 1;
    static constexpr std::uint32_t kMultiplier = 0x9E3779B1u;  // odd: a bijection

    // Twice as many slots as pixels, within the bounds.
    static int SlotBitsFor(std::size_t pixels, int mostSlotBits) {
        int bits = kLeastSlotBits;
        while (bits < mostSlotBits && (std::size_t{1} << bits) < 2 * pixels) ++bits;
        return bits;
    }

    int slotBits_;
    int tagBits_;
    std::uint32_t tagMask_;

    std::vector<std::uint32_t> slots_;  // hash tag << 9 | (index + 1); 0 when empty
};

}  // namespace pigmo::quantizer
