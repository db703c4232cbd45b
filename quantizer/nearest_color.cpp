#include "quantizer/nearest_color.h"

#include <algorithm>
#include <climits>

namespace {

int Channel(std::uint32_t color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }

// The shift of the channel with the widest spread over the palette: sorting
// by it lets the search stop soonest.
int WidestChannel(const std::vector<std::uint32_t>& palette) {
    int bestShift = 8;
    long long bestSpread = -1;
    for (int shift : {24, 16, 8, 0}) {
        long long sum = 0, sumSquares = 0;
        for (std::uint32_t color : palette) {
            const int v = Channel(color, shift);
            sum += v;
            sumSquares += static_cast<long long>(v) * v;
        }
        const long long n = static_cast<long long>(palette.size());
        const long long spread = n * sumSquares - sum * sum;
        if (spread > bestSpread) {
            bestSpread = spread;
            bestShift = shift;
        }
    }
    return bestShift;
}

}  // namespace

NearestColor::NearestColor(const std::vector<std::uint32_t>& palette) : shift_(WidestChannel(palette)) {
    sorted_.reserve(palette.size());
    for (std::size_t k = 0; k < palette.size(); ++k) {
        const std::uint32_t c = palette[k];
        sorted_.push_back({Channel(c, shift_), Channel(c, 24), Channel(c, 16), Channel(c, 8), Channel(c, 0),
                           static_cast<int>(k)});
    }
    std::stable_sort(sorted_.begin(), sorted_.end(), [](const Entry& x, const Entry& y) { return x.key < y.key; });
}

int NearestColor::Find(std::uint32_t color) const {
    const int a = Channel(color, 24), r = Channel(color, 16), g = Channel(color, 8), b = Channel(color, 0);
    const int key = Channel(color, shift_);
    int best = INT_MAX;
    int bestIndex = -1;
    auto consider = [&](const Entry& e) {
        const int d = (a - e.a) * (a - e.a) + (r - e.r) * (r - e.r) + (g - e.g) * (g - e.g) + (b - e.b) * (b - e.b);
        // Equal distances go to the lower palette index, as a scan in index order gives.
        if (d < best || (d == best && e.index < bestIndex)) {
            best = d;
            bestIndex = e.index;
        }
    };

    // Walk outward from the key's place; an entry whose key alone is farther
    // than the best distance cannot win, nor can any beyond it. Entries at
    // exactly the best distance are still visited for the tie rule.
    const auto start = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                                        [](const Entry& e, int k) { return e.key < k; });
    auto up = start;
    auto down = start;
    bool upOpen = up != sorted_.end();
    bool downOpen = down != sorted_.begin();
    while (upOpen || downOpen) {
        if (upOpen) {
            const int dk = up->key - key;
            if (dk * dk > best) {
                upOpen = false;
            } else {
                consider(*up);
                upOpen = ++up != sorted_.end();
            }
        }
        if (downOpen) {
            const Entry& e = *(down - 1);
            const int dk = key - e.key;
            if (dk * dk > best) {
                downOpen = false;
            } else {
                consider(e);
                downOpen = --down != sorted_.begin();
            }
        }
    }
    return bestIndex;
}
