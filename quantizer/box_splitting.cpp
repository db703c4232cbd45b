// The histogram split into boxes, the box of largest variance first.
#include "quantizer/box_splitting.h"

namespace pigmo::quantizer {

namespace {

// Squares of box sums reach about 2^77 on the largest images, so they are
// kept exact in 128 bits.
using Wide = unsigned __int128;

Wide Square(std::int64_t x) {
    const Wide magnitude = static_cast<Wide>(x < 0 ? -x : x);
    return magnitude * magnitude;
}

Wide SumOfSquares(const Moments& m) { return Square(m.alpha) + Square(m.red) + Square(m.green) + Square(m.blue); }

// Through double, so that values within 32 bits round once, as a direct
// conversion would.
float ToFloat(Wide x) { return static_cast<float>(static_cast<double>(x)); }
float ToFloat(std::int64_t x) { return static_cast<float>(static_cast<double>(x)); }

std::int32_t CellsSpanned(const Box& box) {
    std::int32_t cells = 1;
    for (Axis axis : {Axis::Alpha, Axis::Red, Axis::Green, Axis::Blue}) cells *= box.high[axis] - box.low[axis];
    return cells;
}

bool SameMoments(const Moments& a, const Moments& b) {
    return a.weight == b.weight && a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The best cut among positions [first, last), from the sums below each.
CutResult BestCut(const LowerSums& lowerSums, int first, int last, const Moments& whole) {
    CutResult best;
    for (int p = first; p < last; ++p) {
        const Moments& lower = lowerSums[static_cast<std::size_t>(p)];
        if (lower.weight == 0 || whole.weight - lower.weight == 0) continue;
        // Where nothing lies at p, the cut scores what the one below it did,
        // which was either skipped or could not be beaten by its equal.
        if (p > first && SameMoments(lower, lowerSums[static_cast<std::size_t>(p - 1)])) continue;
        const float score = CutScore(lower, whole);
        // Strictly greater: the lowest position wins ties and no score <= 0 is taken.
        if (score > best.score) {
            best.score = score;
            best.position = static_cast<std::uint8_t>(p);
            best.found = true;
        }
    }
    return best;
}

CutResult SearchAxis(const BoxSums& sums, const Box& box, Axis axis, const Moments& whole) {
    LowerSums lower;
    sums.Lower(box, axis, lower);
    return BestCut(lower, box.low[axis] + 1, box.high[axis], whole);
}

// The variance that chooses the next box to cut. A box known to be beyond
// cutting gets 0: with its variance it would only be chosen, fail to cut
// and be set to 0, and the choices that follow are the same.
float ChoiceVariance(const BoxSums& sums, const Box& box) {
    return sums.MayCut(box) ? BoxVariance(sums, box) : 0.0f;
}

}  // namespace

float CutScore(const Moments& lower, const Moments& whole) {
    const float lowerTerm = ToFloat(SumOfSquares(lower)) / ToFloat(lower.weight);
    const Moments upper = whole - lower;
    const float upperTerm = ToFloat(SumOfSquares(upper) / static_cast<Wide>(upper.weight));
    return upperTerm + lowerTerm;
}

float VarianceFromSums(float boxSquares, const Moments& sums) {
    return boxSquares - ToFloat(SumOfSquares(sums) / static_cast<Wide>(sums.weight));
}

CutResult FindBestCut(const CellHistogram& histogram, const Box& box, Axis axis, std::uint8_t first, std::uint8_t last,
                      const Moments& whole) {
    LowerSums lower;
    DenseBoxSums(histogram).Lower(box, axis, lower);
    return BestCut(lower, first, last, whole);
}

bool SplitBox(const CellHistogram& histogram, Box& box1, Box& box2) {
    return SplitBox(DenseBoxSums(histogram), box1, box2);
}

bool SplitBox(const BoxSums& sums, Box& box1, Box& box2) {
    if (!sums.MayCut(box1)) return false;
    const Moments whole = sums.Whole(box1);
    const CutResult alpha = SearchAxis(sums, box1, Axis::Alpha, whole);
    const CutResult red = SearchAxis(sums, box1, Axis::Red, whole);
    const CutResult green = SearchAxis(sums, box1, Axis::Green, whole);
    const CutResult blue = SearchAxis(sums, box1, Axis::Blue, whole);
    const float sA = alpha.score, sR = red.score, sG = green.score, sB = blue.score;

    Axis axis;
    std::uint8_t position;
    if (sA >= sR && sA >= sG && sA >= sB) {
        if (!alpha.found) return false;
        axis = Axis::Alpha;
        position = alpha.position;
    } else if (sR >= sA && sR >= sG && sR >= sB) {
        axis = Axis::Red;
        position = red.position;
    } else if (sG >= sA && sG >= sR && sG >= sB) {
        axis = Axis::Green;
        position = green.position;
    } else {
        axis = Axis::Blue;
        position = blue.position;
    }

    box2 = box1;
    box2.low[axis] = position;
    box1.high[axis] = position;
    box1.volume = CellsSpanned(box1);
    box2.volume = CellsSpanned(box2);
    return true;
}

float BoxVariance(const CellHistogram& histogram, const Box& box) { return BoxVariance(DenseBoxSums(histogram), box); }

float BoxVariance(const BoxSums& sums, const Box& box) {
    if (box.volume <= 1) return 0.0f;
    const Moments whole = sums.Whole(box);
    if (ToFloat(whole.weight) == 0.0f) return 0.0f;
    return VarianceFromSums(sums.Squares(box), whole);
}

std::vector<Box> PartitionBoxes(const CellHistogram& histogram, std::uint32_t maxColors) {
    return PartitionBoxes(DenseBoxSums(histogram), maxColors);
}

std::vector<Box> PartitionBoxes(const BoxSums& sums, std::uint32_t maxColors) {
    if (maxColors < 2) return {};  // no room for a box beside the transparent entry
    // The transparent entry takes one place; each other colour is a box,
    // fewer when no box is left to cut.
    int colorCount = static_cast<int>(maxColors - 1);
    std::vector<Box> cube(static_cast<std::size_t>(colorCount));
    std::vector<float> variances(static_cast<std::size_t>(colorCount), 0.0f);

    cube[0] = WholeSpace();

    if (colorCount > 1) {
        int next = 0;
        for (int i = 1; i < colorCount; ++i) {
            if (SplitBox(sums, cube[next], cube[i])) {
                variances[next] = ChoiceVariance(sums, cube[next]);
                variances[i] = ChoiceVariance(sums, cube[i]);
            } else {
                variances[next] = 0.0f;
                --i;  // no box was made: slot i is used again by the next cut
            }
            // The largest variance, the lowest index on ties.
            next = 0;
            for (int k = 1; k <= i; ++k) {
                if (variances[k] > variances[next]) next = k;
            }
            if (variances[next] <= 0.0f) {
                colorCount = i + 1;
                break;
            }
        }
    }

    cube.resize(static_cast<std::size_t>(colorCount));
    return cube;
}

}  // namespace pigmo::quantizer
