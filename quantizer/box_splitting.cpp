#include "quantizer/box_splitting.h"

#include "quantizer/box_statistics.h"

namespace {

// Squares of box sums reach about 2^77 on the largest images, so they are
// kept exact in 128 bits.
using Wide = unsigned __int128;

Wide Square(std::int64_t x) {
    const Wide magnitude = static_cast<Wide>(x < 0 ? -x : x);
    return magnitude * magnitude;
}

Wide SumOfSquares(std::int64_t a, std::int64_t r, std::int64_t g, std::int64_t b) {
    return Square(a) + Square(r) + Square(g) + Square(b);
}

// Through double, so that values within 32 bits round once, as a direct
// conversion would.
float ToFloat(Wide x) { return static_cast<float>(static_cast<double>(x)); }
float ToFloat(std::int64_t x) { return static_cast<float>(static_cast<double>(x)); }

struct WholeSums {
    std::int64_t alpha, red, green, blue, weight;
};

WholeSums SumsOf(const ColorData& colorData, const Box& box) {
    return {BoxVolume(box, colorData.sumAlpha), BoxVolume(box, colorData.sumRed),
            BoxVolume(box, colorData.sumGreen), BoxVolume(box, colorData.sumBlue),
            BoxVolume(box, colorData.cellCount)};
}

std::uint8_t& LowOf(Box& box, Axis axis) {
    switch (axis) {
    case Axis::Alpha: return box.alphaLow;
    case Axis::Red: return box.redLow;
    case Axis::Green: return box.greenLow;
    case Axis::Blue: break;
    }
    return box.blueLow;
}

std::uint8_t& HighOf(Box& box, Axis axis) {
    switch (axis) {
    case Axis::Alpha: return box.alphaHigh;
    case Axis::Red: return box.redHigh;
    case Axis::Green: return box.greenHigh;
    case Axis::Blue: break;
    }
    return box.blueHigh;
}

std::int32_t CellsSpanned(const Box& box) {
    return (box.alphaHigh - box.alphaLow) * (box.redHigh - box.redLow) * (box.greenHigh - box.greenLow) *
           (box.blueHigh - box.blueLow);
}

CutResult SearchAxis(const ColorData& colorData, Box& box, Axis axis, const WholeSums& whole) {
    return FindBestCut(colorData, box, axis, static_cast<std::uint8_t>(LowOf(box, axis) + 1), HighOf(box, axis),
                       whole.alpha, whole.red, whole.green, whole.blue, whole.weight);
}

}  // namespace

float CutScore(std::int64_t hA, std::int64_t hR, std::int64_t hG, std::int64_t hB, std::int64_t hW,
               std::int64_t wholeAlpha, std::int64_t wholeRed, std::int64_t wholeGreen, std::int64_t wholeBlue,
               std::int64_t wholeWeight) {
    const float lowerTerm = ToFloat(SumOfSquares(hA, hR, hG, hB)) / ToFloat(hW);
    const Wide upperSquares = SumOfSquares(wholeAlpha - hA, wholeRed - hR, wholeGreen - hG, wholeBlue - hB);
    const float upperTerm = ToFloat(upperSquares / static_cast<Wide>(wholeWeight - hW));
    return upperTerm + lowerTerm;
}

float VarianceFromSums(float boxSquares, std::int64_t A, std::int64_t R, std::int64_t G, std::int64_t B,
                       std::int64_t W) {
    return boxSquares - ToFloat(SumOfSquares(A, R, G, B) / static_cast<Wide>(W));
}

CutResult FindBestCut(const ColorData& colorData, const Box& box, Axis axis, std::uint8_t first, std::uint8_t last,
                      std::int64_t wholeAlpha, std::int64_t wholeRed, std::int64_t wholeGreen,
                      std::int64_t wholeBlue, std::int64_t wholeWeight) {
    const std::int64_t baseAlpha = BoxBottom(box, axis, colorData.sumAlpha);
    const std::int64_t baseRed = BoxBottom(box, axis, colorData.sumRed);
    const std::int64_t baseGreen = BoxBottom(box, axis, colorData.sumGreen);
    const std::int64_t baseBlue = BoxBottom(box, axis, colorData.sumBlue);
    const std::int64_t baseWeight = BoxBottom(box, axis, colorData.cellCount);

    CutResult best;
    for (int p = first; p < last; ++p) {
        const auto position = static_cast<std::uint8_t>(p);
        const std::int64_t hW = baseWeight + BoxTop(box, axis, position, colorData.cellCount);
        if (hW == 0 || wholeWeight - hW == 0) continue;
        const std::int64_t hA = baseAlpha + BoxTop(box, axis, position, colorData.sumAlpha);
        const std::int64_t hR = baseRed + BoxTop(box, axis, position, colorData.sumRed);
        const std::int64_t hG = baseGreen + BoxTop(box, axis, position, colorData.sumGreen);
        const std::int64_t hB = baseBlue + BoxTop(box, axis, position, colorData.sumBlue);
        const float score =
            CutScore(hA, hR, hG, hB, hW, wholeAlpha, wholeRed, wholeGreen, wholeBlue, wholeWeight);
        // Strictly greater: the lowest position wins ties and no score <= 0 is taken.
        if (score > best.score) {
            best.score = score;
            best.position = position;
            best.found = true;
        }
    }
    return best;
}

bool SplitBox(const ColorData& colorData, Box& box1, Box& box2) {
    const WholeSums whole = SumsOf(colorData, box1);
    const CutResult alpha = SearchAxis(colorData, box1, Axis::Alpha, whole);
    const CutResult red = SearchAxis(colorData, box1, Axis::Red, whole);
    const CutResult green = SearchAxis(colorData, box1, Axis::Green, whole);
    const CutResult blue = SearchAxis(colorData, box1, Axis::Blue, whole);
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
    LowOf(box2, axis) = position;
    HighOf(box1, axis) = position;
    box1.volume = CellsSpanned(box1);
    box2.volume = CellsSpanned(box2);
    return true;
}

float BoxVariance(const ColorData& colorData, const Box& box) {
    if (box.volume <= 1) return 0.0f;
    const WholeSums sums = SumsOf(colorData, box);
    if (ToFloat(sums.weight) == 0.0f) return 0.0f;
    return VarianceFromSums(BoxVolumeFloat(box, colorData.sumSquares), sums.alpha, sums.red, sums.green, sums.blue,
                            sums.weight);
}

void PartitionBoxes(std::vector<Box>& boxes, std::uint32_t& colorCount, const ColorData& colorData) {
    if (colorCount < 2) {  // no room for a box beside the transparent entry
        colorCount = 0;
        return;
    }
    colorCount -= 1;
    const int K = static_cast<int>(colorCount);
    std::vector<Box> cube(static_cast<std::size_t>(K));
    std::vector<float> variances(static_cast<std::size_t>(K), 0.0f);

    cube[0].alphaHigh = cube[0].redHigh = cube[0].greenHigh = cube[0].blueHigh = 32;

    if (K > 1) {
        int next = 0;
        for (int i = 1; i < K; ++i) {
            if (SplitBox(colorData, cube[next], cube[i])) {
                variances[next] = BoxVariance(colorData, cube[next]);
                variances[i] = BoxVariance(colorData, cube[i]);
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
                colorCount = static_cast<std::uint32_t>(i + 1);
                break;
            }
        }
    }

    boxes.insert(boxes.end(), cube.begin(), cube.begin() + colorCount);
}
