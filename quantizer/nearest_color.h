// The palette index nearest to a colour.
#pragma once

#include <cstdint>
#include <vector>

namespace pigmo::quantizer {

// The palette index nearest to a colour by squared distance over the four
// channels, the lowest index among equals: the answer of a linear scan over
// the palette, at the cost of one vectorised pass over it.
//
// Every entry k gets the key 256 * distance + k, so the least key names the
// nearest entry and, among equals, the lowest index. The pass takes the
// least key over all entries at once, which needs no order and no branch.
// The object is read-only after construction: any number of threads may
// call Find on one object at the same time.
class NearestColor {
public:
    // The instruction sets the pass can use. Each gives the same answers;
    // Portable is the plain scan, for other processors and for palettes of
    // more than 256 entries, whose index would not fit the key.
    enum class Kernel { Portable, Sse2, Avx2, Avx512 };
    static bool Supported(Kernel kernel);

    // With the widest kernel this processor runs.
    explicit NearestColor(const std::vector<std::uint32_t>& palette);
    // The kernel must be supported.
    NearestColor(const std::vector<std::uint32_t>& palette, Kernel kernel);

    // -1 for an empty palette.
    int Find(std::uint32_t color) const;

    // Per entry, padded to whole blocks of 16: the channels times 4 as
    // 16-bit pairs (alpha, red) and (green, blue), and 256 * |entry|^2 + k.
    // Padding has the greatest key and never wins.
    struct Keys {
        std::vector<std::int16_t> alphaRed;
        std::vector<std::int16_t> greenBlue;
        std::vector<std::int32_t> base;
    };

    // Whether the search goes by keys, which Narrow and FindAmong need: a
    // palette of 1 to 256 entries, a kernel other than Portable.
    bool Narrows() const { return scan_ != nullptr; }

    // Appends to `keys` the keys of the entries that may be the nearest to
    // some colour of the cell whose channels lie from those of `low` (each
    // a multiple of 8) to 7 above them, padded to whole blocks of 16; gives
    // the number appended. An entry is left out only when every colour of
    // the cell lies farther from it than from some other entry, so that
    // FindAmong over them answers as Find for every colour of the cell.
    std::size_t Narrow(std::uint32_t low, Keys& keys) const;

    // Find over the `count` keys of `keys` from `first`, as Narrow left
    // them.
    int FindAmong(const Keys& keys, std::size_t first, std::size_t count, std::uint32_t color) const {
        return scan_(keys.alphaRed.data() + 2 * first, keys.greenBlue.data() + 2 * first, keys.base.data() + first,
                     count, color);
    }

    // The least key over `count` entries (a multiple of 16), as an index.
    using Scan = int (*)(const std::int16_t* alphaRed, const std::int16_t* greenBlue, const std::int32_t* base,
                         std::size_t count, std::uint32_t color);
    // The entries' squared distances to the nearest colour of the cell of
    // `low` into `nearest`, the least of their distances to its farthest
    // colour returned.
    using CellDistances = std::int32_t (*)(const std::int32_t* channels, std::size_t entries, const std::int32_t* low,
                                           std::int32_t* nearest);

private:
    std::vector<std::uint32_t> palette_;
    Keys keys_;
    // Alpha, red, green and blue of each entry, one array of them after the
    // other, each palette_.size() long.
    std::vector<std::int32_t> channels_;
    Scan scan_ = nullptr;  // none: the plain scan over palette_
    CellDistances cellDistances_ = nullptr;
};

}  // namespace pigmo::quantizer
