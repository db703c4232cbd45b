#pragma once

#include <cstdint>
#include <vector>

// The palette index nearest to a colour by squared distance over the four
// channels, the lowest index among equals: the answer of a linear scan over
// the palette, found without visiting every entry.
class NearestColor {
public:
    explicit NearestColor(const std::vector<std::uint32_t>& palette);

    // The palette must not be empty.
    int Find(std::uint32_t color) const;

private:
    struct Entry {
        int key;  // the channel the entries are sorted by
        int a, r, g, b;
        int index;
    };
    int shift_;  // of the channel the entries are sorted by
    std::vector<Entry> sorted_;
};
