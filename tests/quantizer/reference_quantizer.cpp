// A plain, deliberately slow quantizer written step by step from the rules.
#include "reference_quantizer.h"

#include <array>
#include <cstdlib>

namespace reference {

namespace {

using u128 = unsigned __int128;

// Channel values fall into 32 bins numbered 1 to 32. Coordinate 0 on each axis is never filled, so
// its cells stay zero and a difference of cumulative sums can read a low bound of 0 without a
// special case.
constexpr int kSide = 33;
constexpr int kCells = kSide * kSide * kSide * kSide;
constexpr int kBlue = 0, kGreen = 1, kRed = 2, kAlpha = 3;

// The strides are 1, 33, 33 squared and 33 cubed, with alpha the fastest axis. Accumulate depends
// on this: i - 1 is the same cell one alpha step lower.
int Index(int a, int r, int g, int b) { return a + 33 * r + 1089 * g + 35937 * b; }

// The value a 32-bit two's-complement register would hold.
std::int64_t Wrap32(std::int64_t x) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(x)); }

// Applied to integer results as they are stored or returned. Reduction modulo 2^32 gives the same
// value whether it is done after each addition or once at the end of a sum, so Volume and FaceSum
// can add up in 64 bits first.
std::int64_t Keep(std::int64_t x, Arithmetic mode) { return mode == Arithmetic::Wrapping32 ? Wrap32(x) : x; }

// The tables hold two things in turn. Histogram fills them with sums per cell; after Cumulate each
// entry is the sum over the cells whose four coordinates are all at or below its own. Partition
// and Map read only the second form.
struct Tables {
    Arithmetic mode;
    std::vector<std::int64_t> count, alpha, red, green, blue;
    std::vector<float> squares;

    explicit Tables(Arithmetic m)
        : mode(m), count(kCells, 0), alpha(kCells, 0), red(kCells, 0), green(kCells, 0), blue(kCells, 0),
          squares(kCells, 0.0f) {}
};

// ---------------------------------------------------------------- histogram

void Histogram(Tables& t, RefResult& out, const std::vector<std::uint32_t>& argb, int alphaThreshold) {
    // The scan order matters: squares is a float table, so the order in which a cell's pixels are
    // added can change its rounding.
    for (std::uint32_t p : argb) {
        int A = static_cast<int>(p >> 24);
        int R = static_cast<int>((p >> 16) & 0xFF);
        int G = static_cast<int>((p >> 8) & 0xFF);
        int B = static_cast<int>(p & 0xFF);
        // Eight neighbouring values share a bin: 0 to 7 give 1, 8 gives 2, 255 gives 32.
        int ca = A / 8 + 1, cr = R / 8 + 1, cg = G / 8 + 1, cb = B / 8 + 1;
        // A pixel exactly at the threshold is not counted. It is still appended to both lists
        // below, with its own alpha, so that entry j always belongs to pixel j.
        if (A > alphaThreshold) {
            // Full alpha bypasses the adjustment. 255 + 255 % 70 is 300, which the wrapping mode
            // would turn into 44.
            if (A != 255) {
                A = AdjustAlpha(static_cast<std::uint8_t>(A), t.mode);
                // The alpha bin must follow the adjusted value: alpha 100 becomes 130 and moves
                // from bin 13 to bin 17.
                ca = A / 8 + 1;
            }
            int i = Index(ca, cr, cg, cb);
            t.count[i] = Keep(t.count[i] + 1, t.mode);
            t.red[i] = Keep(t.red[i] + R, t.mode);
            t.green[i] = Keep(t.green[i] + G, t.mode);
            t.blue[i] = Keep(t.blue[i] + B, t.mode);
            t.alpha[i] = Keep(t.alpha[i] + A, t.mode);
            // At most 4 * 255 * 255 = 260,100, which a float holds exactly. Rounding only enters
            // once the running sum has passed 2^24.
            std::int32_t sq = R * R + G * G + A * A + B * B;
            t.squares[i] = t.squares[i] + static_cast<float>(sq);
        }
        out.pixels.push_back((std::uint32_t(A) << 24) | (std::uint32_t(R) << 16) | (std::uint32_t(G) << 8) |
                             std::uint32_t(B));
        out.cells.push_back((std::uint32_t(ca) << 24) | (std::uint32_t(cr) << 16) | (std::uint32_t(cg) << 8) |
                            std::uint32_t(cb));
    }
}

// ------------------------------------------------------- cumulative moments

template <typename T, typename AddFn>
void Accumulate(std::vector<T>& table, AddFn add) {
    // One pass builds the sums over four axes: line runs over blue, row adds the lines over green,
    // plane adds the rows over red, and the table itself adds the planes over alpha. Each helper
    // is cleared when the axis outside its own advances.
    std::vector<T> plane(33 * 33 * 33);
    std::array<T, 33> row;
    for (int a = 1; a <= 32; ++a) {
        for (T& v : plane) v = T(0);
        for (int r = 1; r <= 32; ++r) {
            row.fill(T(0));
            for (int g = 1; g <= 32; ++g) {
                T line = T(0);
                for (int b = 1; b <= 32; ++b) {
                    int i = Index(a, r, g, b);
                    line = add(line, table[i]);
                    row[b] = add(row[b], line);
                    // For r = 1 this reads the part of plane for red 0, which is never written
                    // after the clearing and so adds nothing.
                    plane[r * 1089 + g * 33 + b] = add(plane[(r - 1) * 1089 + g * 33 + b], row[b]);
                    // table[i] was read into line above before being overwritten here, and table[i
                    // - 1] is already cumulative because a rises. For the float table this order
                    // of additions also fixes the rounding.
                    table[i] = add(table[i - 1], plane[r * 1089 + g * 33 + b]);
                }
            }
        }
    }
}

// Must run exactly once, between Histogram and Partition; a second run would add up sums that are
// already cumulative.
void Cumulate(Tables& t) {
    Arithmetic mode = t.mode;
    auto addInt = [mode](std::int64_t x, std::int64_t y) { return Keep(x + y, mode); };
    Accumulate(t.count, addInt);
    Accumulate(t.alpha, addInt);
    Accumulate(t.red, addInt);
    Accumulate(t.green, addInt);
    Accumulate(t.blue, addInt);
    Accumulate(t.squares, [](float x, float y) { return x + y; });
}

// ----------------------------------------------------------- box statistics

// T[a, r, g, b] with the coordinates taken by axis.
template <typename T>
T At(const std::vector<T>& table, const int c[4]) {
    return table[Index(c[kAlpha], c[kRed], c[kGreen], c[kBlue])];
}

// Inclusion and exclusion over the sixteen corners of the box: a corner with an odd number of low
// bounds is subtracted. Along one axis with low 3 and high 7 this is T[7] - T[3], the sum of cells
// 4 to 7, which is why low is exclusive.
std::int64_t Volume(const RefBox& x, const std::vector<std::int64_t>& T, Arithmetic mode) {
    const int aH = x.high[kAlpha], aL = x.low[kAlpha], rH = x.high[kRed], rL = x.low[kRed];
    const int gH = x.high[kGreen], gL = x.low[kGreen], bH = x.high[kBlue], bL = x.low[kBlue];
    std::int64_t s = 0;
    s += T[Index(aH, rH, gH, bH)];
    s -= T[Index(aH, rH, gH, bL)];
    s -= T[Index(aH, rH, gL, bH)];
    s += T[Index(aH, rH, gL, bL)];
    s -= T[Index(aH, rL, gH, bH)];
    s += T[Index(aH, rL, gH, bL)];
    s += T[Index(aH, rL, gL, bH)];
    s -= T[Index(aH, rL, gL, bL)];
    s -= T[Index(aL, rH, gH, bH)];
    s += T[Index(aL, rH, gH, bL)];
    s += T[Index(aL, rH, gL, bH)];
    s -= T[Index(aL, rH, gL, bL)];
    s += T[Index(aL, rL, gH, bH)];
    s -= T[Index(aL, rL, gH, bL)];
    s -= T[Index(aL, rL, gL, bH)];
    s += T[Index(aL, rL, gL, bL)];
    return Keep(s, mode);
}

// The same sixteen corners as Volume, but every float step rounds, so the order is part of the
// result: 16777216 + 1 stays 16777216 in a float. The corners at high blue are gathered in u and
// those at low blue in l, in different orders, and subtracted last. Regrouping them can change a
// variance and with it the box chosen next.
float VolumeFloat(const RefBox& x, const std::vector<float>& T) {
    const int aH = x.high[kAlpha], aL = x.low[kAlpha], rH = x.high[kRed], rL = x.low[kRed];
    const int gH = x.high[kGreen], gL = x.low[kGreen], bH = x.high[kBlue], bL = x.low[kBlue];
    float u = T[Index(aH, rH, gH, bH)];
    u = u - T[Index(aH, rH, gL, bH)];
    u = u - T[Index(aH, rL, gH, bH)];
    u = u + T[Index(aH, rL, gL, bH)];
    u = u - T[Index(aL, rH, gH, bH)];
    u = u + T[Index(aL, rH, gL, bH)];
    u = u + T[Index(aL, rL, gH, bH)];
    u = u - T[Index(aL, rL, gL, bH)];
    float l = T[Index(aH, rH, gH, bL)];
    l = l - T[Index(aL, rH, gH, bL)];
    l = l - T[Index(aH, rH, gL, bL)];
    l = l + T[Index(aL, rH, gL, bL)];
    l = l - T[Index(aH, rL, gH, bL)];
    l = l + T[Index(aL, rL, gH, bL)];
    l = l + T[Index(aH, rL, gL, bL)];
    l = l - T[Index(aL, rL, gL, bL)];
    return u - l;
}

// Eight corners over the three axes other than `axis`, with `axis` held at
// `position`; the sign is minus for an odd number of low bounds.
std::int64_t FaceSum(const RefBox& x, int axis, int position, const std::vector<std::int64_t>& T) {
    // The three remaining axes in rising order; for green these are blue, red and alpha.
    int others[3], n = 0;
    for (int d = 0; d < 4; ++d)
        if (d != axis) others[n++] = d;
    std::int64_t s = 0;
    // Bit k of corner selects the low bound of others[k]. Corner 5, binary 101, takes two low
    // bounds and is therefore added.
    for (int corner = 0; corner < 8; ++corner) {
        int c[4];
        c[axis] = position;
        int lows = 0;
        for (int k = 0; k < 3; ++k) {
            bool low = (corner >> k) & 1;
            c[others[k]] = low ? x.low[others[k]] : x.high[others[k]];
            lows += low;
        }
        s += (lows % 2 == 0) ? At(T, c) : -At(T, c);
    }
    return s;
}

// Top at p plus Bottom is the sum over the part of the box from its low bound up to and including
// p. It equals Volume of the box with its high bound moved to p.
std::int64_t Top(const RefBox& x, int axis, int p, const std::vector<std::int64_t>& T, Arithmetic mode) {
    return Keep(FaceSum(x, axis, p, T), mode);
}

// The share of the low face, already negated. It does not depend on the cut position, so BestCut
// computes it once per axis.
std::int64_t Bottom(const RefBox& x, int axis, const std::vector<std::int64_t>& T, Arithmetic mode) {
    return Keep(-FaceSum(x, axis, x.low[axis], T), mode);
}

// ------------------------------------------------------------ box splitting

struct Cut {
    bool found = false;
    int position = 0;
    float score = 0.0f;
};

// Tries the positions first to last - 1. As Split passes low + 1 and high, both parts are at least
// one cell wide; low 0 and high 32 give cuts 1 to 31, and a box one cell wide on the axis gives
// none.
Cut BestCut(const Tables& t, const RefBox& x, int axis, int first, int last, std::int64_t wA, std::int64_t wR,
            std::int64_t wG, std::int64_t wB, std::int64_t wW) {
    const Arithmetic m = t.mode;
    std::int64_t bA = Bottom(x, axis, t.alpha, m), bR = Bottom(x, axis, t.red, m);
    std::int64_t bG = Bottom(x, axis, t.green, m), bB = Bottom(x, axis, t.blue, m);
    std::int64_t bW = Bottom(x, axis, t.count, m);
    Cut cut;
    for (int p = first; p < last; ++p) {
        std::int64_t hA = Keep(bA + Top(x, axis, p, t.alpha, m), m);
        std::int64_t hR = Keep(bR + Top(x, axis, p, t.red, m), m);
        std::int64_t hG = Keep(bG + Top(x, axis, p, t.green, m), m);
        std::int64_t hB = Keep(bB + Top(x, axis, p, t.blue, m), m);
        std::int64_t hW = Keep(bW + Top(x, axis, p, t.count, m), m);
        // CutScore divides by the weight of each part, so cuts that leave either part without
        // pixels are passed over here and on the next line.
        if (hW == 0) continue;
        if (Keep(wW - hW, m) == 0) continue;
        float s = CutScore(hA, hR, hG, hB, hW, wA, wR, wG, wB, wW, m);
        // The strict comparison keeps the lowest position among equal scores, and a cut counts as
        // found only with a score above zero.
        if (s > cut.score) {
            cut.score = s;
            cut.position = p;
            cut.found = true;
        }
    }
    return cut;
}

// On success box1 shrinks to the lower part and box2 receives the upper one. On failure neither
// box is changed, which Partition needs in order to use the same slot again.
bool Split(const Tables& t, RefBox& box1, RefBox& box2) {
    const Arithmetic m = t.mode;
    std::int64_t wA = Volume(box1, t.alpha, m), wR = Volume(box1, t.red, m), wG = Volume(box1, t.green, m);
    std::int64_t wB = Volume(box1, t.blue, m), wW = Volume(box1, t.count, m);
    Cut cA = BestCut(t, box1, kAlpha, box1.low[kAlpha] + 1, box1.high[kAlpha], wA, wR, wG, wB, wW);
    Cut cR = BestCut(t, box1, kRed, box1.low[kRed] + 1, box1.high[kRed], wA, wR, wG, wB, wW);
    Cut cG = BestCut(t, box1, kGreen, box1.low[kGreen] + 1, box1.high[kGreen], wA, wR, wG, wB, wW);
    Cut cB = BestCut(t, box1, kBlue, box1.low[kBlue] + 1, box1.high[kBlue], wA, wR, wG, wB, wW);
    float sA = cA.score, sR = cR.score, sG = cG.score, sB = cB.score;
    int axis;
    int p;
    // Equal scores are settled in the order alpha, red, green, blue. If no axis has a cut, all
    // four scores are 0 and this branch is taken, so the test for found is needed only here.
    if (sA >= sR && sA >= sG && sA >= sB) {
        if (!cA.found) return false;
        axis = kAlpha;
        p = cA.position;
    } else if (sR >= sA && sR >= sG && sR >= sB) {
        axis = kRed;
        p = cR.position;
    } else if (sG >= sA && sG >= sR && sG >= sB) {
        axis = kGreen;
        p = cG.position;
    } else {
        axis = kBlue;
        p = cB.position;
    }
    // The copy must come before box1 is narrowed, as box2 keeps the old high bound. A cut at 12 of
    // the range 0 to 32 leaves cells 1 to 12 in box1 and 13 to 32 in box2.
    box2 = box1;
    box2.low[axis] = p;
    box1.high[axis] = p;
    // The volume is the number of cells, occupied or not; BoxVar uses it to recognise a box that
    // cannot be cut further.
    for (RefBox* x : {&box1, &box2})
        x->volume = (x->high[kAlpha] - x->low[kAlpha]) * (x->high[kRed] - x->low[kRed]) *
                    (x->high[kGreen] - x->low[kGreen]) * (x->high[kBlue] - x->low[kBlue]);
    return true;
}

// A box of one cell or without pixels gets 0, so Partition will not pick it for splitting. The
// weight test also keeps Variance from dividing by zero.
float BoxVar(const Tables& t, const RefBox& x) {
    if (x.volume <= 1) return 0.0f;
    const Arithmetic m = t.mode;
    std::int64_t A = Volume(x, t.alpha, m), R = Volume(x, t.red, m), G = Volume(x, t.green, m);
    std::int64_t B = Volume(x, t.blue, m), W = Volume(x, t.count, m);
    if (static_cast<float>(W) == 0.0f) return 0.0f;
    return Variance(VolumeFloat(x, t.squares), A, R, G, B, W, m);
}

void Partition(const Tables& t, RefResult& out) {
    std::uint32_t colorCount = 256;
    // One of the 256 palette entries is kept for transparent pixels, which Map appends last.
    colorCount -= 1;
    const int K = static_cast<int>(colorCount);
    std::vector<RefBox> boxes(K);
    std::vector<float> variances(K, 0.0f);
    // The first box spans the whole grid: low is 0 and exclusive, so it covers bins 1 to 32 on
    // each axis.
    for (int d = 0; d < 4; ++d) boxes[0].high[d] = 32;
    if (K > 1) {
        int next = 0;
        for (int i = 1; i < K; ++i) {
            if (Split(t, boxes[next], boxes[i])) {
                variances[next] = BoxVar(t, boxes[next]);
                variances[i] = BoxVar(t, boxes[i]);
            } else {
                // The box cannot be cut. A variance of 0 takes it out of the choice, and stepping
                // i back lets the loop offer the same free slot to another box.
                variances[next] = 0.0f;
                --i;
            }
            // Takes the box of largest variance among those filled so far, the lowest index on a
            // tie.
            int k = 0;
            for (int j = 1; j <= i; ++j)
                if (variances[j] > variances[k]) k = j;
            next = k;
            // Nothing is left to split. For a picture of one colour the first Split fails, i drops
            // to 0, and the count becomes 1.
            if (variances[next] <= 0.0f) {
                colorCount = static_cast<std::uint32_t>(i + 1);
                break;
            }
        }
    } else {
        colorCount = static_cast<std::uint32_t>(K);
    }
    out.colorCount = colorCount;
    out.boxes.assign(boxes.begin(), boxes.begin() + colorCount);
}

// ------------------------------------------------ box palette and mapping

std::uint32_t Pack(std::int64_t a, std::int64_t r, std::int64_t g, std::int64_t b) {
    auto low8 = [](std::int64_t v) { return static_cast<std::uint32_t>(v) & 0xFFu; };
    return (low8(a) << 24) | (low8(r) << 16) | (low8(g) << 8) | low8(b);
}

// n must not be zero; BoxColors and Map both check for a positive weight before calling.
std::int64_t Mean(std::int64_t sum, std::int64_t n, Arithmetic mode) {
    // Integer division truncates toward zero, as the rules ask.
    return Keep(Keep(sum, mode) / n, mode);
}

// Gives each cell the number of its box and lists the mean colour of every box that has pixels.
// The number advances only with a listed colour, so a label of an occupied cell is also its
// position in boxColors.
void BoxColors(const Tables& t, RefResult& out, std::vector<int>& labels) {
    const Arithmetic m = t.mode;
    int label = 0;
    for (const RefBox& x : out.boxes) {
        for (int a = x.low[kAlpha] + 1; a <= x.high[kAlpha]; ++a)
            for (int r = x.low[kRed] + 1; r <= x.high[kRed]; ++r)
                for (int g = x.low[kGreen] + 1; g <= x.high[kGreen]; ++g)
                    for (int b = x.low[kBlue] + 1; b <= x.high[kBlue]; ++b) labels[Index(a, r, g, b)] = label;
        std::int64_t W = Volume(x, t.count, m);
        if (W <= 0) continue;
        out.boxColors.push_back(Pack(Mean(Volume(x, t.alpha, m), W, m), Mean(Volume(x, t.red, m), W, m),
                                     Mean(Volume(x, t.green, m), W, m), Mean(Volume(x, t.blue, m), W, m)));
        ++label;
    }
}

int Channel(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The mean alpha of an entry, rounded to nearest with halves up.
std::int64_t RoundedMean(std::int64_t sum, std::int64_t n) { return (sum + n / 2) / n; }

// In the exact arithmetic an entry's alpha is the mean of its pixels' own
// alpha (as in `argb`), rounded; the wrapping arithmetic keeps the older
// rule, the truncated mean of the adjusted alpha.
void Map(const Tables& t, RefResult& out, const std::vector<std::uint32_t>& argb, int alphaThreshold) {
    const Arithmetic m = t.mode;
    std::vector<int> labels(kCells, 0);
    BoxColors(t, out, labels);
    const int K = static_cast<int>(out.colorCount);
    // From here on cells holds box labels instead of packed coordinates.
    for (std::uint32_t& c : out.cells)
        c = static_cast<std::uint32_t>(labels[Index(Channel(c, 24), Channel(c, 16), Channel(c, 8), Channel(c, 0))]);
    std::vector<std::int64_t> accA(K + 1, 0), accR(K + 1, 0), accG(K + 1, 0), accB(K + 1, 0), accN(K + 1, 0);
    out.indices.assign(out.pixels.size(), -1);
    for (std::size_t j = 0; j < out.pixels.size(); ++j) {
        std::uint32_t c = out.pixels[j];
        int Ac = Channel(c, 24), Rc = Channel(c, 16), Gc = Channel(c, 8), Bc = Channel(c, 0);
        // out.pixels carries the adjusted alpha. In exact mode the adjustment never lowers a
        // value, so this skips just the pixels that Histogram did not count; they keep the index
        // -1.
        if (Ac <= alphaThreshold) continue;
        // The box label only stands if there are no box colours; otherwise the search replaces it,
        // since a distance is at most 260,100. The nearest colour may belong to another box than
        // the pixel's own.
        int idx = static_cast<int>(out.cells[j]);
        std::int32_t best = 2147483647;
        for (std::size_t k = 0; k < out.boxColors.size(); ++k) {
            std::uint32_t q = out.boxColors[k];
            int da = Ac - Channel(q, 24), dr = Rc - Channel(q, 16), dg = Gc - Channel(q, 8), db = Bc - Channel(q, 0);
            std::int32_t d = da * da + dr * dr + dg * dg + db * db;
            // Strict, so the first of several equally near colours wins.
            if (d < best) {
                best = d;
                idx = static_cast<int>(k);
            }
        }
        const int ownA = Channel(argb[j], 24);
        if (idx < K + 1) {
            accA[idx] = Keep(accA[idx] + (m == Arithmetic::Exact ? ownA : Ac), m);
            accR[idx] = Keep(accR[idx] + Rc, m);
            accG[idx] = Keep(accG[idx] + Gc, m);
            accB[idx] = Keep(accB[idx] + Bc, m);
            accN[idx] = Keep(accN[idx] + 1, m);
        }
        out.indices[j] = idx;
    }
    // Every box index gets an entry, even one that no pixel chose: its sums are still 0 and it
    // packs to 0. Leaving it out would shift the entries after it away from their indices.
    for (int i = 0; i < K; ++i) {
        std::int64_t n = accN[i];
        if (n > 0) {
            // Alphas 100 and 101 sum to 201: rounded this gives (201 + 1) / 2 = 101, truncated
            // 100.
            accA[i] = m == Arithmetic::Exact ? RoundedMean(accA[i], n) : Mean(accA[i], n, m);
            accR[i] = Mean(accR[i], n, m);
            accG[i] = Mean(accG[i], n, m);
            accB[i] = Mean(accB[i], n, m);
        }
        out.palette.push_back(Pack(accA[i], accR[i], accG[i], accB[i]));
    }
    out.palette.push_back(0);
}

// Transparent pixels take the last palette entry. With 255 boxes that is index 255, the largest a
// byte can hold.
void Write(RefResult& out) {
    const std::int32_t last = static_cast<std::int32_t>(out.palette.size()) - 1;
    for (std::int32_t v : out.indices)
        out.bytes.push_back(static_cast<std::uint8_t>((v == -1 ? last : v) & 0xFF));
}

u128 Square(std::int64_t x) {
    // The value is widened to unsigned before it is negated, so even the most negative 64-bit
    // number has a well-defined magnitude.
    u128 m = static_cast<u128>(x < 0 ? -static_cast<u128>(x) : static_cast<u128>(x));
    return m * m;
}

u128 SquareTotal(std::int64_t a, std::int64_t r, std::int64_t g, std::int64_t b) {
    return Square(a) + Square(r) + Square(g) + Square(b);
}

// Every factor is reduced to 32 bits first, so a product fits in 64 bits before it is wrapped in
// turn. The result can be negative: 50,000 squared is 2,500,000,000 and wraps to -1,794,967,296.
std::int64_t WrappedSquareTotal(std::int64_t a, std::int64_t r, std::int64_t g, std::int64_t b) {
    std::int64_t s = Wrap32(Wrap32(a) * Wrap32(a));
    s = Wrap32(s + Wrap32(Wrap32(r) * Wrap32(r)));
    s = Wrap32(s + Wrap32(Wrap32(g) * Wrap32(g)));
    s = Wrap32(s + Wrap32(Wrap32(b) * Wrap32(b)));
    return s;
}

}  // namespace

std::uint8_t AdjustAlpha(std::uint8_t alpha, Arithmetic mode) {
    // The remainder makes the curve jump: 69 becomes 138, while 70 stays 70. From 210 up the sum
    // can pass 255: 233 gives 256, which is 0 when wrapped and 255 when saturated.
    int adjusted = alpha + alpha % 70;
    if (mode == Arithmetic::Wrapping32) return static_cast<std::uint8_t>(adjusted & 0xFF);
    return static_cast<std::uint8_t>(adjusted > 255 ? 255 : adjusted);
}

double ToDouble(u128 value) {
    int top = -1;
    for (int bit = 127; bit >= 0; --bit)
        if ((value >> bit) & 1) {
            top = bit;
            break;
        }
    // Values below 2^53, zero included, fit a double exactly.
    if (top < 53) return static_cast<double>(static_cast<std::uint64_t>(value));
    int drop = top - 52;  // bits below the 53 kept
    u128 kept = value >> drop;
    u128 rest = value - (kept << drop);
    u128 half = u128(1) << (drop - 1);
    // Ties go to the even neighbour. 2^53 + 1 has kept = 2^52 and a remainder of exactly half, so
    // it falls to 2^53; 2^53 + 3 has an odd kept and rises to 2^53 + 4.
    if (rest > half || (rest == half && (kept & 1))) kept += 1;
    // kept < 2^54 here; scale back up by powers of two, which is exact.
    double d = static_cast<double>(static_cast<std::uint64_t>(kept));
    for (int i = 0; i < drop; ++i) d *= 2.0;
    return d;
}

// Rounding twice can differ from rounding once. 2^60 + 2^36 + 1 lies just above the middle of two
// floats, but the double drops the 1 and the tie then goes down to 2^60.
float ToFloat(u128 value) { return static_cast<float>(ToDouble(value)); }

// For each part, the squared channel sums over the weight. The sum of squares of the whole box is
// the same for every cut, so the highest score leaves the least variance in the two parts.
float CutScore(std::int64_t hA, std::int64_t hR, std::int64_t hG, std::int64_t hB, std::int64_t hW,
               std::int64_t wholeA, std::int64_t wholeR, std::int64_t wholeG, std::int64_t wholeB,
               std::int64_t wholeW, Arithmetic mode) {
    if (mode == Arithmetic::Wrapping32) {
        std::int64_t dA = Wrap32(wholeA - hA), dR = Wrap32(wholeR - hR);
        std::int64_t dG = Wrap32(wholeG - hG), dB = Wrap32(wholeB - hB);
        std::int64_t dW = Wrap32(wholeW - hW);
        float lower = static_cast<float>(static_cast<std::int32_t>(WrappedSquareTotal(hA, hR, hG, hB))) /
                      static_cast<float>(static_cast<std::int32_t>(Wrap32(hW)));
        std::int64_t q = Wrap32(WrappedSquareTotal(dA, dR, dG, dB) / dW);
        float upper = static_cast<float>(static_cast<std::int32_t>(q));
        return upper + lower;
    }
    // The parts are deliberately not treated alike: the lower one divides as floats, the upper one
    // divides as integers and drops the fraction before conversion. A total of 10 over a weight of
    // 4 gives 2.5 below and 2 above.
    float lower = ToFloat(SquareTotal(hA, hR, hG, hB)) / ToFloat(static_cast<u128>(hW));
    u128 dTotal = SquareTotal(wholeA - hA, wholeR - hR, wholeG - hG, wholeB - hB);
    float upper = ToFloat(dTotal / static_cast<u128>(wholeW - hW));
    return upper + lower;
}

// The sum of squares less the squared sums over the weight. For two pixels that differ only in
// red, 10 and 20, red contributes 500 - 900 / 2 = 50 and the other channels nothing.
float Variance(float boxSquares, std::int64_t A, std::int64_t R, std::int64_t G, std::int64_t B, std::int64_t W,
               Arithmetic mode) {
    if (mode == Arithmetic::Wrapping32) {
        std::int64_t q = Wrap32(WrappedSquareTotal(A, R, G, B) / Wrap32(W));
        return boxSquares - static_cast<float>(static_cast<std::int32_t>(q));
    }
    return boxSquares - ToFloat(SquareTotal(A, R, G, B) / static_cast<u128>(W));
}

RefResult Quantize(const std::vector<std::uint32_t>& argb, int width, int height, int alphaThreshold,
                   Arithmetic mode) {
    RefResult out;
    Tables tables(mode);
    // argb must hold at least width * height pixels; further ones are ignored. Histogram and Map
    // must be given this same list, because Map pairs its entries with out.pixels by position.
    std::vector<std::uint32_t> scan(argb.begin(), argb.begin() + static_cast<std::ptrdiff_t>(width) * height);
    Histogram(tables, out, scan, alphaThreshold);
    Cumulate(tables);
    Partition(tables, out);
    Map(tables, out, scan, alphaThreshold);
    Write(out);
    return out;
}

}  // namespace reference
