// The palette index of every opaque colour, remembered exactly.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pigmo::quantizer {

// Remembers the palette index found for every opaque colour, exactly: one
// byte for each of the 2^24 colours of alpha 255, so nothing learnt is ever
// forgotten and each colour of a photograph is searched about once, where a
// small cache searches again whatever it evicted.
//
// The bytes of the colours of one histogram cell (8 values on each axis)
// lie together, in 512 bytes: neighbouring pixels mostly share a cell, so
// the lookups of a run of pixels stay in a few cache lines, and only the
// pages of the cells an image touches ever take memory. (Morton order over
// all 24 bits was measured 5 % slower on photographs.)
//
// Any number of threads share one table. A byte holds index + 1, 0 while
// unknown; the index of a colour depends on the colour alone, so two
// threads that learn it at once store the same byte, and a reader sees
// either nothing or that index.
class OpaqueColorTable {
public:
    // Throws std::bad_alloc when the address space cannot be had.
    explicit OpaqueColorTable(unsigned threads);
    ~OpaqueColorTable();
    OpaqueColorTable(const OpaqueColorTable&) = delete;
    OpaqueColorTable& operator=(const OpaqueColorTable&) = delete;

    // What a loop over pixels holds in a local: a store of an index byte
    // elsewhere may alias the table's own members, not this copy.
    class View {
    public:
        View() = default;  // of no table: not to be used
        // `color` is packed ARGB with alpha 255; -1 when not yet learnt.
        int Find(std::uint32_t color) const {
            return static_cast<int>(std::atomic_ref<std::uint8_t>(bytes_[SlotOf(color)]).load(std::memory_order_relaxed)) -
                   1;
        }

        // The index is 0 to 254.
        void Store(std::uint32_t color, int index) const { SetByte(SlotOf(color), static_cast<std::uint8_t>(index + 1)); }

        // The same through a colour's slot: its byte is index + 1, 0 while
        // not yet learnt.
        std::uint8_t Byte(std::size_t slot) const {
            return std::atomic_ref<std::uint8_t>(bytes_[slot]).load(std::memory_order_relaxed);
        }
        void SetByte(std::size_t slot, std::uint8_t byte) const {
            std::atomic_ref<std::uint8_t>(bytes_[slot]).store(byte, std::memory_order_relaxed);
            // Read first: most cells are marked already, and a store would
            // take the line from the other threads that read it.
            std::atomic_ref<std::uint8_t> written(written_[slot >> kCellBits]);
            if (written.load(std::memory_order_relaxed) == 0) written.store(1, std::memory_order_relaxed);
        }

    private:
        friend class OpaqueColorTable;
        View(std::uint8_t* bytes, std::uint8_t* written) : bytes_(bytes), written_(written) {}
        std::uint8_t* bytes_ = nullptr;
        std::uint8_t* written_ = nullptr;
    };

    View Lookup() { return View(bytes_, written_); }

    // Every colour unknown again, for a table kept from one image to the
    // next: only the cells written into are cleared, a few thousand of
    // 512 bytes for a photograph, where fresh pages would cost the kernel
    // 16 MB of zeros.
    void Forget();

    // The most palette entries a table can remember.
    static constexpr int kMostEntries = 255;
    // From this many threads the table is given all its memory first, in
    // huge pages, on every thread: pages taken as they are touched would
    // fault on all threads at once.
    static constexpr unsigned kLeastThreadsToPopulate = 4;

    // Where the byte of the opaque colour of these channels lies: the cell
    // in the high 15 bits, the value within it in the low 9. Plain integer
    // steps, so that a loop over many pixels runs them side by side.
    static constexpr std::uint32_t SlotOf(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
        const std::uint32_t cell = (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3;
        const std::uint32_t within = (red & 7) << 6 | (green & 7) << 3 | (blue & 7);
        return cell << 9 | within;
    }

    // The address space a table takes.
    static constexpr std::size_t kBytes = std::size_t{1} << 24;

private:
    static std::size_t SlotOf(std::uint32_t color) {
        return SlotOf((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
    }

    static constexpr int kCellBits = 9;  // the value within a cell, the low bits of a slot
    static constexpr std::size_t kCells = kBytes >> kCellBits;

    std::uint8_t* bytes_;
    std::uint8_t* written_;  // by cell: 1 where a byte of the cell may be other than 0
};

}  // namespace pigmo::quantizer
