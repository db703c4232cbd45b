// The palette moved toward the image's own colours.
#include "quantizer/palette_refinement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "platform/threads/parallel.h"
#include "quantizer/cluster_merging.h"
#include "quantizer/mapped_mean.h"
#include "quantizer/nearest_color.h"
#include "quantizer/premultiplied.h"
#include "quantizer/premultiplied_nearest.h"
#include "quantizer/row_reader.h"
#include "quantizer/scanned_pixel.h"

namespace pigmo::quantizer {

namespace {

// Colours a task takes at once: enough to pay for its sums, few enough
// that every thread gets some.
constexpr std::size_t kColorsPerTask = std::size_t{1} << 14;

// Rows mapped between two reports to the progress.
constexpr std::uint32_t kRowsPerReport = 32;

// The shares of the refinement its steps take, as its progress reports
// them: counting the colours walks every pixel, as the final mapping
// does; the passes work on the colours alone.
constexpr double kCountedEnd = 0.35;
constexpr double kPassesStart = 0.4;
constexpr double kPassesEnd = 0.7;

// Moves of entries from where they serve least to where the palette falls
// shortest, at most this many a pass, while the cost of a move is below
// this share of the error it is to mend. Measured on the bench's five
// photographs at 8 passes: no moves 39.29 dB on average, 4 a pass at a
// quarter 39.42, 8 at a quarter 39.42, 4 at an eighth 39.38, 4 at a half
// 39.37.
constexpr std::size_t kSwapsPerPass = 4;
constexpr unsigned kSwapGainShare = 4;

// Below the full budget, the box splitting makes this many boxes an entry
// and the refinement starts from the cheapest merges of them (Ward's
// criterion), a start the passes cannot reach from the boxes of the budget
// itself. Measured on the bench's five photographs with 8 passes, mean
// PSNR: 16 colours 29.50 dB from the budget's boxes, 29.56 from twice as
// many, 29.52 from four times; 64 colours 35.09 against 35.16 from twice.
constexpr std::uint32_t kStartEntriesPerEntry = 2;
constexpr std::uint32_t kFullBudget = 256;

// The premultiplied sums of the colours assigned to each entry, weighted by
// their pixels. Exact integers: a weight is below 2^30 and a coordinate at
// most 65,025, so no sum reaches 2^47, and sums made over parts of the
// colours add up to the same totals in any grouping.
struct EntrySums {
    explicit EntrySums(std::size_t entries)
        : weight(entries), alpha(entries), red(entries), green(entries), blue(entries) {}

    // A negative count takes the colour's pixels out again.
    void Add(std::size_t entry, const Premultiplied& p, std::int64_t count) {
        weight[entry] += count;
        alpha[entry] += count * (p.alpha / 255);
        red[entry] += count * p.red;
        green[entry] += count * p.green;
        blue[entry] += count * p.blue;
    }

    void Clear() {
        for (std::vector<std::int64_t>* v : {&weight, &alpha, &red, &green, &blue}) std::fill(v->begin(), v->end(), 0);
    }

    void Merge(const EntrySums& other) {
        for (std::size_t i = 0; i < weight.size(); ++i) {
            weight[i] += other.weight[i];
            alpha[i] += other.alpha[i];
            red[i] += other.red[i];
            green[i] += other.green[i];
            blue[i] += other.blue[i];
        }
    }

    // The colour nearest in premultiplied space to the mean of entry i's
    // colours: its alpha the mean alpha rounded half up, each colour
    // channel the one whose product with that alpha comes nearest to the
    // mean product, half up. A single colour gives itself back.
    std::uint32_t Mean(std::size_t i) const {
        const std::int64_t w = weight[i];
        const std::int64_t a = std::clamp<std::int64_t>((alpha[i] + w / 2) / w, 1, 255);
        const auto channel = [&](std::int64_t sum) {
            return static_cast<std::uint32_t>(std::min<std::int64_t>((2 * sum + w * a) / (2 * w * a), 255));
        };
        return static_cast<std::uint32_t>(a) << 24 | channel(red[i]) << 16 | channel(green[i]) << 8 | channel(blue[i]);
    }

    std::vector<std::int64_t> weight, alpha, red, green, blue;
};

// The largest weighted error of a run of colours, the lowest position
// among equals; none when every error is 0.
struct WorstColor {
    std::uint64_t error = 0;
    std::size_t position = 0;

    void Take(std::uint64_t e, std::size_t at) {
        if (e > error) {
            error = e;
            position = at;
        }
    }
    void Take(const WorstColor& other) {
        if (other.error > error || (other.error == error && other.error > 0 && other.position < position)) *this = other;
    }
};

// Each entry's error (pixels times squared distances of its colours) and
// its worst colour.
struct Spread {
    explicit Spread(std::size_t entries) : error(entries, 0), worst(entries) {}
    std::vector<std::uint64_t> error;
    std::vector<WorstColor> worst;
};

// What a pass needs to know of the colours once each has its entry: the
// entries' sums, errors and worst colours, made by each task over its own
// colours in the step that moved them, and joined in task order. Integer
// sums and the lowest position among equal errors: the same totals for any
// split. Each task's part keeps to cache lines of its own: its count of
// changes is written as the task goes, beside what the next task reads.
struct alignas(64) Tally {
    explicit Tally(std::size_t entries) : sums(entries), spread(entries) {}

    void Add(std::size_t entry, const Premultiplied& p, std::uint32_t count, std::int64_t distance,
             std::size_t position) {
        sums.Add(entry, p, count);
        // A count below 2^30 times a distance below 2^35 fits 64 bits.
        const std::uint64_t e = std::uint64_t{count} * static_cast<std::uint64_t>(distance);
        spread.error[entry] += e;
        spread.worst[entry].Take(e, position);
    }

    // Zero again, keeping its memory.
    void Clear() {
        sums.Clear();
        std::fill(spread.error.begin(), spread.error.end(), 0);
        std::fill(spread.worst.begin(), spread.worst.end(), WorstColor{});
        changes = 0;
    }

    void Merge(const Tally& other) {
        sums.Merge(other.sums);
        changes += other.changes;
        for (std::size_t e = 0; e < spread.error.size(); ++e) {
            spread.error[e] += other.spread.error[e];
            spread.worst[e].Take(other.spread.worst[e]);
        }
    }

    // The colour of the largest weighted error of all, the lowest position
    // among equals.
    WorstColor Worst() const {
        WorstColor worst;
        for (const WorstColor& w : spread.worst) worst.Take(w);
        return worst;
    }

    EntrySums sums;
    Spread spread;
    std::size_t changes = 0;  // colours that took another entry
};

// Colours a task of the passes takes: a few thousand, so that a thread
// held up on a busy machine leaves little for the others to wait on, but
// no more than kMostTasks tasks, each with its part of the tally.
constexpr std::size_t kLeastColorsPerTask = std::size_t{1} << 12;
constexpr std::size_t kMostTasks = 256;

std::size_t ChunkOf(std::size_t colors) {
    return std::max(kLeastColorsPerTask, (colors + kMostTasks - 1) / kMostTasks);
}

class Lloyd {
public:
    // Once `progress` is stopped, every step returns at once, its result
    // unfinished.
    Lloyd(const std::vector<DistinctColor>& colors, const std::vector<std::uint32_t>& start, std::uint32_t colorCount,
          unsigned threads, pigmo::JobProgress* progress)
        : colors_(colors),
          threads_(threads),
          progress_(progress),
          chunk_(ChunkOf(colors.size())),
          tasks_((colors.size() + chunk_ - 1) / chunk_),
          entries_(colorCount, 0),
          live_(colorCount, false),
          points_(std::make_unique_for_overwrite<Premultiplied[]>(colors.size())),
          cells_(std::make_unique_for_overwrite<int[]>(colors.size())),
          assignment_(std::make_unique_for_overwrite<std::uint8_t[]>(colors.size())),
          distance_(std::make_unique_for_overwrite<std::int64_t[]>(colors.size())),
          others_(std::make_unique_for_overwrite<double[]>(colors.size())),
          tally_(colorCount),
          parts_(tasks_, Tally(colorCount)),
          moved_(colorCount, 0.0) {
        for (std::size_t i = 0; i < start.size() && i < colorCount; ++i) {
            entries_[i] = start[i];
            live_[i] = start[i] != 0;
        }
        ForEachTask([&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) {
                points_[i] = PremultipliedOf(colors_[i].color);
                cells_[i] = PremultipliedNearest::CellOf(points_[i]);
                assignment_[i] = 0;
                distance_[i] = 0;
                others_[i] = 0.0;
            }
        });
    }

    // Every colour to its nearest live entry (the lowest index among
    // equals), then the tally; the number that changed. A colour whose own
    // entry is still nearer than the least its others can be keeps it
    // unsearched: each colour holds a bound below which no other entry
    // lies (others_, a distance, not its square), lowered after every move
    // of the entries by the farthest any other entry of its cell's list
    // moved (the nearest entry is in that list), and held within what the
    // entries left out of the list exceed. The test keeps
    // a margin far above the rounding of the square roots, so a colour
    // keeps its entry only where the entry is strictly nearest, and the
    // answer is the full search's: the same on any thread count, whichever
    // colours it spares. Each task makes the lists of the cells it meets
    // first (PremultipliedNearest::Find), for all.
    std::size_t Assign() {
        PremultipliedNearest nearest(entries_, live_, moved_);
        if (nearest.Empty()) {
            Retally([](std::size_t, Tally&) {});
            return 0;
        }
        Retally([&](std::size_t i, Tally& part) {
            const std::size_t own = assignment_[i];
            const double others =
                live_[own] ? others_[i] - nearest.MovedBeside(cells_[i], static_cast<int>(own)) : 0.0;
            if (others > 0.0) {
                const std::int64_t d = SquaredDistance(points_[i], PremultipliedOf(entries_[own]));
                if (std::sqrt(static_cast<double>(d)) * (1.0 + 1e-9) + 1e-6 < others) {
                    distance_[i] = d;
                    others_[i] = std::min(others, nearest.OutsideBound(cells_[i]));
                    return;
                }
            }
            std::int64_t bound = 0;
            const auto entry = static_cast<std::uint8_t>(nearest.Find(points_[i], cells_[i], distance_[i], bound));
            others_[i] = std::sqrt(static_cast<double>(bound));
            part.changes += entry != assignment_[i];
            assignment_[i] = entry;
        });
        return tally_.changes;
    }

    // Gives every entry without colours in `before` (the sums the step
    // starts from), in rising index, the colour of the largest weighted
    // error (its pixels times its squared distance to its entry), the
    // lowest position among equals, while some colour has an error: each
    // seed is the colour farthest from what the palette has, once the
    // seeds before it are in. True when any entry was given.
    bool Reseed() {
        const std::vector<std::int64_t> before = tally_.sums.weight;
        bool any = false;
        for (std::size_t entry = 0; entry < entries_.size(); ++entry) {
            if (live_[entry] && before[entry] > 0) continue;
            if (Stopped(0)) break;
            const WorstColor worst = tally_.Worst();
            if (worst.error == 0) break;
            entries_[entry] = colors_[worst.position].color;
            live_[entry] = true;
            TakeNearer({entry});
            any = true;
        }
        return any;
    }

    // Moves the entries that stand for their colours least well spent to
    // where the palette falls shortest: an entry costs, once its colours
    // go to the nearest other entry, at most its pixels times the squared
    // distance to it (its colours' mean is the entry); the entry of the
    // largest error (pixels times squared distances) takes another entry
    // at its worst colour while the cost is below a quarter of that error.
    // Up to `most` moves; true when any was made. Not to end the passes
    // with: its colours' entries are settled by the next assignment, and
    // of the tally only the sums are kept up.
    bool Swap(std::size_t most) {
        const std::size_t colorCount = entries_.size();
        const EntrySums& sums = tally_.sums;
        const Spread& spread = tally_.spread;
        std::vector<unsigned __int128> cost(colorCount, ~static_cast<unsigned __int128>(0));
        std::vector<std::size_t> held;
        for (std::size_t e = 0; e < colorCount; ++e) {
            if (!live_[e] || sums.weight[e] <= 0) continue;
            held.push_back(e);
            const Premultiplied pe = PremultipliedOf(entries_[e]);
            std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
            for (std::size_t f = 0; f < colorCount; ++f)
                if (f != e && live_[f]) nearest = std::min(nearest, SquaredDistance(pe, PremultipliedOf(entries_[f])));
            if (nearest != std::numeric_limits<std::int64_t>::max())
                cost[e] = static_cast<unsigned __int128>(sums.weight[e]) * static_cast<std::uint64_t>(nearest);
        }
        // Ties go to the lower index, in both orders.
        std::vector<std::size_t> cheapest = held, poorest = held;
        std::stable_sort(cheapest.begin(), cheapest.end(), [&](std::size_t a, std::size_t b) { return cost[a] < cost[b]; });
        std::stable_sort(poorest.begin(), poorest.end(),
                         [&](std::size_t a, std::size_t b) { return spread.error[a] > spread.error[b]; });
        std::vector<bool> touched(colorCount, false);
        std::vector<std::size_t> moved;
        std::size_t next = 0;
        for (std::size_t r : cheapest) {
            if (moved.size() == most) break;
            while (next < poorest.size() && touched[poorest[next]]) ++next;
            if (next == poorest.size()) break;
            const std::size_t g = poorest[next];
            if (r == g || touched[r]) continue;
            if (cost[r] * kSwapGainShare >= static_cast<unsigned __int128>(spread.error[g]) || spread.worst[g].error == 0) break;
            entries_[r] = colors_[spread.worst[g].position].color;
            touched[r] = touched[g] = true;
            moved.push_back(r);
            ++next;
        }
        if (moved.empty()) return false;
        TakeNearer(moved, false);
        return true;
    }

    // The sums of the colours' entries as the last step left them.
    const EntrySums& Sums() const { return tally_.sums; }

    // Each entry the mean of its colours; one without colours is no longer
    // live. Notes how far each moved.
    void Update() {
        const EntrySums& sums = tally_.sums;
        std::fill(moved_.begin(), moved_.end(), 0.0);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!live_[i]) continue;
            if (sums.weight[i] == 0) {
                live_[i] = false;
                continue;
            }
            const std::uint32_t mean = sums.Mean(i);
            moved_[i] =
                std::sqrt(static_cast<double>(SquaredDistance(PremultipliedOf(entries_[i]), PremultipliedOf(mean))));
            entries_[i] = mean;
        }
    }

    // The entries that hold colours, in order, and each colour's place
    // among them.
    RefinedEntries Result() const {
        const EntrySums& sums = tally_.sums;
        RefinedEntries result;
        std::vector<std::uint8_t> renumbered(entries_.size(), 0);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!live_[i] || sums.weight[i] == 0) continue;
            renumbered[i] = static_cast<std::uint8_t>(result.entries.size());
            result.entries.push_back(entries_[i]);
        }
        result.indexOf.resize(colors_.size());
        for (std::size_t i = 0; i < colors_.size(); ++i) result.indexOf[i] = renumbered[assignment_[i]];
        return result;
    }

    // `units` more passes done; true when the job is to stop.
    bool Stopped(std::uint64_t units) const { return progress_ && progress_->Advance(units); }

private:
    template <typename Work>
    void ForEachTask(const Work& work) const {
        pigmo::RunTasks(tasks_, threads_, [&](std::size_t task) {
            if (Stopped(0)) return;
            const std::size_t first = task * chunk_;
            work(first, std::min(first + chunk_, colors_.size()));
        });
    }

    // `step(i, part)` for every colour, then the tally of its entry into
    // the task's part: one task over each run of colours does both.
    template <typename Step>
    void Retally(const Step& step) {
        ForEachTask([&](std::size_t first, std::size_t last) {
            Tally& part = parts_[first / chunk_];
            part.Clear();
            for (std::size_t i = first; i < last; ++i) {
                step(i, part);
                part.Add(assignment_[i], points_[i], colors_[i].count, distance_[i], i);
            }
        });
        tally_.Clear();
        for (const Tally& part : parts_) tally_.Merge(part);
    }

    // For each of `moved` in turn, colours nearer to it than to their own
    // entry, or as near and of a higher index, take it; for the others it
    // is one more entry their bound must not exceed. The colours of an
    // entry that moved stay with it where it now is, until the next
    // assignment. Each colour meets the entries in the same order as one
    // pass an entry would take it, so one pass does them all. With `whole`
    // false only the sums are kept up, by the colours that changed entry:
    // enough for an update, which the next full tally follows.
    void TakeNearer(const std::vector<std::size_t>& moved, bool whole = true) {
        std::vector<Premultiplied> seeds;
        for (std::size_t entry : moved) seeds.push_back(PremultipliedOf(entries_[entry]));
        // The bound falls to a distance below it; its square is compared
        // first, which spares most square roots.
        const auto lower = [&](std::size_t i, std::int64_t d) {
            if (static_cast<double>(d) < others_[i] * others_[i]) others_[i] = std::sqrt(static_cast<double>(d));
        };
        const auto take = [&](std::size_t i) {
            for (std::size_t k = 0; k < moved.size(); ++k) {
                const std::size_t entry = moved[k];
                const std::int64_t d = SquaredDistance(points_[i], seeds[k]);
                if (assignment_[i] == entry) {
                    distance_[i] = d;
                    continue;
                }
                if (d < distance_[i] || (d == distance_[i] && entry < assignment_[i])) {
                    lower(i, distance_[i]);
                    distance_[i] = d;
                    assignment_[i] = static_cast<std::uint8_t>(entry);
                } else {
                    lower(i, d);
                }
            }
        };
        if (whole) {
            Retally([&](std::size_t i, Tally&) { take(i); });
            return;
        }
        ForEachTask([&](std::size_t first, std::size_t last) {
            EntrySums& change = parts_[first / chunk_].sums;
            change.Clear();
            for (std::size_t i = first; i < last; ++i) {
                const std::size_t was = assignment_[i];
                take(i);
                if (assignment_[i] == was) continue;
                change.Add(was, points_[i], -std::int64_t{colors_[i].count});
                change.Add(assignment_[i], points_[i], colors_[i].count);
            }
        });
        for (const Tally& part : parts_) tally_.sums.Merge(part.sums);
    }

    const std::vector<DistinctColor>& colors_;
    unsigned threads_;
    pigmo::JobProgress* progress_;  // null where no caller asks
    std::size_t chunk_;  // colours a task
    std::size_t tasks_;
    std::vector<std::uint32_t> entries_;
    std::vector<bool> live_;
    // Per colour, left unset by the allocation and set by the first task
    // over it: for noise, millions of colours, zeroing them whole would take
    // long enough for a stop to wait on it.
    std::unique_ptr<Premultiplied[]> points_;
    std::unique_ptr<int[]> cells_;
    std::unique_ptr<std::uint8_t[]> assignment_;
    std::unique_ptr<std::int64_t[]> distance_;
    std::unique_ptr<double[]> others_;
    Tally tally_;
    std::vector<Tally> parts_;  // each task's, made once
    // By entry, how far the last update moved it.
    std::vector<double> moved_;
};

// The first colorCount entries, fewer than the start's: each colour goes
// to its nearest start entry, and the cheapest pairs of those groups merge
// down to colorCount, each group then the mean of its colours.
std::vector<std::uint32_t> MergedStart(const std::vector<DistinctColor>& colors, const std::vector<std::uint32_t>& start,
                                       std::uint32_t colorCount, unsigned threads, pigmo::JobProgress* progress) {
    Lloyd grouping(colors, start, static_cast<std::uint32_t>(start.size()), threads, progress);
    grouping.Assign();
    const EntrySums sums = grouping.Sums();
    std::vector<ClusterSums> groups(start.size());
    for (std::size_t i = 0; i < start.size(); ++i)
        groups[i] = {sums.weight[i], sums.alpha[i], sums.red[i], sums.green[i], sums.blue[i]};
    const std::vector<ClusterSums> merged = MergeCheapestPairs(groups, colorCount);
    EntrySums mergedSums(merged.size());
    std::vector<std::uint32_t> entries(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
        mergedSums.weight[i] = merged[i].weight;
        mergedSums.alpha[i] = merged[i].alpha;
        mergedSums.red[i] = merged[i].red;
        mergedSums.green[i] = merged[i].green;
        mergedSums.blue[i] = merged[i].blue;
        entries[i] = mergedSums.Mean(i);
    }
    return entries;
}

}  // namespace

std::uint32_t BoxBudgetForRefinement(std::uint32_t maxColors) {
    return std::min<std::uint32_t>(kFullBudget, kStartEntriesPerEntry * (maxColors - 1) + 1);
}

RefinedEntries RefineEntries(const std::vector<DistinctColor>& colors, const std::vector<std::uint32_t>& start,
                             unsigned passes, std::uint32_t colorCount, unsigned threads,
                             pigmo::JobProgress* progress) {
    if (colors.empty() || colorCount == 0) return {};
    const pigmo::JobProgress::Part part(progress, 0, 1, passes);
    Lloyd lloyd(colors, start.size() > colorCount ? MergedStart(colors, start, colorCount, threads, progress) : start,
                colorCount, threads, progress);
    lloyd.Assign();
    lloyd.Reseed();
    for (unsigned pass = 0; pass < passes; ++pass) {
        lloyd.Update();
        const std::size_t changes = lloyd.Assign();
        bool reseeded = lloyd.Reseed();
        if (pass + 1 < passes && lloyd.Swap(kSwapsPerPass)) reseeded = true;
        if (changes == 0 && !reseeded) break;
        if (lloyd.Stopped(1)) break;
    }
    // A stopped step may have left colours without their entry.
    if (lloyd.Stopped(0)) return {};
    return lloyd.Result();
}

std::vector<std::uint32_t> MappedPalette(const std::vector<DistinctColor>& colors,
                                         const std::vector<std::uint32_t>& boxColors, std::uint32_t colorCount,
                                         unsigned threads, pigmo::JobProgress* progress) {
    std::vector<std::uint32_t> palette(colorCount, 0);
    if (boxColors.empty()) return palette;
    const NearestColor nearest(boxColors);
    const std::size_t tasks = (colors.size() + kColorsPerTask - 1) / kColorsPerTask;
    // Per task and entry: alpha, red, green, blue and pixels.
    std::vector<std::vector<std::int64_t>> sums(tasks, std::vector<std::int64_t>(5 * colorCount, 0));
    pigmo::RunTasks(tasks, threads, [&](std::size_t task) {
        if (progress && progress->Advance(0)) return;
        std::int64_t* s = sums[task].data();
        const std::size_t last = std::min(colors.size(), (task + 1) * kColorsPerTask);
        for (std::size_t i = task * kColorsPerTask; i < last; ++i) {
            const std::uint32_t c = colors[i].color;
            const std::int64_t n = colors[i].count;
            const auto alpha = static_cast<std::uint8_t>(c >> 24);
            const auto idx = static_cast<std::size_t>(nearest.Find(std::uint32_t{AdjustedAlpha(alpha)} << 24 | (c & 0xFFFFFF)));
            s[5 * idx] += n * alpha;
            s[5 * idx + 1] += n * ((c >> 16) & 0xFF);
            s[5 * idx + 2] += n * ((c >> 8) & 0xFF);
            s[5 * idx + 3] += n * (c & 0xFF);
            s[5 * idx + 4] += n;
        }
    });
    for (std::size_t k = 0; k < colorCount; ++k) {
        std::int64_t total[5] = {0, 0, 0, 0, 0};
        for (const std::vector<std::int64_t>& part : sums)
            for (int j = 0; j < 5; ++j) total[j] += part[5 * k + static_cast<std::size_t>(j)];
        palette[k] = MappedMean(total[0], total[1], total[2], total[3], total[4]);
    }
    return palette;
}

void RefinePalette(QuantizedImage& quantizedImage, const std::vector<std::uint32_t>& boxColors,
                   std::uint32_t colorCount, const PixelRows& pixels, int alphaThreshold, unsigned passes,
                   std::uint32_t maxColors, unsigned threads, pigmo::JobProgress* progress) {
    const auto transparentOnly = [&] {
        quantizedImage.palette.assign(std::size_t{colorCount} + 1, 0);
        std::fill(quantizedImage.indices.begin(), quantizedImage.indices.end(), static_cast<std::uint8_t>(colorCount));
    };
    if (!pixels.Readable() || pixels.PixelCount() > quantizedImage.indices.size() || maxColors < 2) {
        transparentOnly();
        return;
    }
    const auto stopped = [progress] { return progress && progress->Stopped(); };
    std::optional<pigmo::JobProgress::Part> step(std::in_place, progress, 0, kCountedEnd, pixels.height);
    DistinctColors distinct(pixels, alphaThreshold, threads, progress);
    if (stopped()) return;
    if (distinct.Colors().empty()) {
        transparentOnly();
        return;
    }
    step.reset();
    step.emplace(progress, kCountedEnd, kPassesStart);
    const std::vector<std::uint32_t> start = MappedPalette(distinct.Colors(), boxColors, colorCount, threads, progress);
    if (stopped()) return;
    step.reset();
    step.emplace(progress, kPassesStart, kPassesEnd);
    const RefinedEntries refined = RefineEntries(distinct.Colors(), start, passes, maxColors - 1, threads, progress);
    if (stopped()) return;
    distinct.Label(refined.indexOf, threads, progress);
    if (stopped()) return;
    step.reset();
    step.emplace(progress, kPassesEnd, 1, pixels.height);

    quantizedImage.palette = refined.entries;
    quantizedImage.palette.push_back(0);
    const auto transparent = static_cast<std::uint8_t>(refined.entries.size());
    const std::size_t bands = std::min<std::size_t>(threads < 1 ? 1 : threads, pixels.height);
    const int red = pixels.RedAt();
    pigmo::RunTasks(bands, threads, [&](std::size_t band) {
        const auto first = static_cast<std::uint32_t>(pixels.height * band / bands);
        const auto last = static_cast<std::uint32_t>(pixels.height * (band + 1) / bands);
        RowReader rows(pixels);
        for (std::uint32_t y = first; y < last; ++y) {
            distinct.LabelRow(rows.Row(y), pixels.width, red, alphaThreshold, transparent,
                              quantizedImage.indices.data() + std::size_t{y} * pixels.width);
            if (progress && (y + 1 - first) % kRowsPerReport == 0 && progress->Advance(kRowsPerReport)) return;
        }
    });
}

}  // namespace pigmo::quantizer
