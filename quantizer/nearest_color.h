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
    enum class Kernel { Portable, Sse2, Avx2, Avx512, Avx512Vnni };
    static bool Supported(Kernel kernel);

    // With the widest kernel this processor runs.
    explicit NearestColor(const std::vector<std::uint32_t>& palette);
    // The kernel must be supported.
    NearestColor(const std::vector<std::uint32_t>& palette, Kernel kernel);

    // -1 for an empty palette.
    int Find(std::uint32_t color) const;

    // The least key over `count` entries (a multiple of 16), as an index.
    struct Entries {
        const std::int16_t* alphaRed;
        const std::int16_t* greenBlue;
        const std::uint32_t* centred;
        const std::int32_t* base;
        std::size_t count;
    };
    using Scan = int (*)(const Entries& entries, std::uint32_t color);

private:
    std::vector<std::uint32_t> palette_;
    // Per entry, padded to whole blocks of 16: the channels times 4 as
    // 16-bit pairs (alpha, red) and (green, blue), and 256 * |entry|^2 + k.
    // Padding has the greatest key and never wins.
    std::vector<std::int16_t> alphaRed_;
    std::vector<std::int16_t> greenBlue_;
    // The four channels minus 128, as signed bytes where the colour keeps
    // them; padding 0.
    std::vector<std::uint32_t> centred_;
    std::vector<std::int32_t> base_;
    Scan scan_ = nullptr;  // none: the plain scan over palette_
};

}  // namespace pigmo::quantizer
