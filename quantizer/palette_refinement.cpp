// The palette moved toward the image's own colours.
#include "quantizer/palette_refinement.h"

#include <algorithm>

#include "platform/threads/parallel.h"
#include "quantizer/premultiplied.h"
#include "quantizer/premultiplied_nearest.h"
#include "quantizer/row_reader.h"

namespace {

// Colours a task takes at once: enough to pay for its sums, few enough
// that every thread gets some.
constexpr std::size_t kColorsPerTask = std::size_t{1} << 14;

// The premultiplied sums of the colours assigned to each entry, weighted by
// their pixels. Exact integers: a weight is below 2^30 and a coordinate at
// most 65,025, so no sum reaches 2^47, and sums made over parts of the
// colours add up to the same totals in any grouping.
struct EntrySums {
    explicit EntrySums(std::size_t entries)
        : weight(entries), alpha(entries), red(entries), green(entries), blue(entries) {}

    void Add(std::size_t entry, const Premultiplied& p, std::uint32_t count) {
        weight[entry] += count;
        alpha[entry] += std::int64_t{count} * (p.alpha / 255);
        red[entry] += std::int64_t{count} * p.red;
        green[entry] += std::int64_t{count} * p.green;
        blue[entry] += std::int64_t{count} * p.blue;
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

class Lloyd {
public:
    Lloyd(const std::vector<DistinctColor>& colors, const std::vector<std::uint32_t>& start, std::uint32_t budget,
          unsigned threads)
        : colors_(colors),
          threads_(threads),
          tasks_((colors.size() + kColorsPerTask - 1) / kColorsPerTask),
          entries_(budget, 0),
          live_(budget, false),
          points_(colors.size()),
          cells_(colors.size()),
          assignment_(colors.size(), 0),
          distance_(colors.size(), 0) {
        for (std::size_t i = 0; i < start.size() && i < budget; ++i) {
            entries_[i] = start[i];
            live_[i] = start[i] != 0;
        }
        ForEachTask([&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) {
                points_[i] = PremultipliedOf(colors_[i].color);
                cells_[i] = PremultipliedNearest::CellOf(points_[i]);
            }
        });
        occupiedCells_ = cells_;
        std::sort(occupiedCells_.begin(), occupiedCells_.end());
        occupiedCells_.erase(std::unique(occupiedCells_.begin(), occupiedCells_.end()), occupiedCells_.end());
    }

    // Every colour to its nearest live entry; the number that changed.
    std::size_t Assign() {
        PremultipliedNearest nearest(entries_, live_);
        if (nearest.Empty()) return 0;
        nearest.Prepare(occupiedCells_, threads_);
        std::vector<std::size_t> changed(tasks_, 0);
        ForEachTask([&](std::size_t first, std::size_t last) {
            std::size_t changes = 0;
            for (std::size_t i = first; i < last; ++i) {
                const auto entry = static_cast<std::uint8_t>(nearest.Find(points_[i], cells_[i], distance_[i]));
                changes += entry != assignment_[i];
                assignment_[i] = entry;
            }
            changed[(first / kColorsPerTask)] = changes;
        });
        std::size_t changes = 0;
        for (std::size_t c : changed) changes += c;
        return changes;
    }

    // Gives every entry without colours, in rising index, the colour of
    // the largest weighted error (its pixels times its squared distance to
    // its entry), the lowest position among equals, while some colour has
    // an error: each seed is the colour farthest from what the palette
    // has, once the seeds before it are in. True when any entry was given.
    bool Reseed(const EntrySums& sums) {
        bool any = false;
        for (std::size_t entry = 0; entry < entries_.size(); ++entry) {
            if (live_[entry] && sums.weight[entry] > 0) continue;
            const WorstColor worst = FindWorst();
            if (worst.error == 0) break;
            entries_[entry] = colors_[worst.position].color;
            live_[entry] = true;
            TakeNearer(entry);
            any = true;
        }
        return any;
    }

    EntrySums Sums() const {
        std::vector<EntrySums> parts(tasks_, EntrySums(entries_.size()));
        ForEachTask([&](std::size_t first, std::size_t last) {
            EntrySums& part = parts[first / kColorsPerTask];
            for (std::size_t i = first; i < last; ++i) part.Add(assignment_[i], points_[i], colors_[i].count);
        });
        EntrySums sums(entries_.size());
        for (const EntrySums& part : parts) sums.Merge(part);
        return sums;
    }

    // Each entry the mean of its colours; one without colours is no longer
    // live.
    void Update(const EntrySums& sums) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!live_[i]) continue;
            if (sums.weight[i] > 0)
                entries_[i] = sums.Mean(i);
            else
                live_[i] = false;
        }
    }

    // The entries that hold colours, in order, and each colour's place
    // among them.
    RefinedEntries Result(const EntrySums& sums) const {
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

private:
    template <typename Work>
    void ForEachTask(const Work& work) const {
        pigmo::RunTasks(tasks_, threads_, [&](std::size_t task) {
            const std::size_t first = task * kColorsPerTask;
            work(first, std::min(first + kColorsPerTask, colors_.size()));
        });
    }

    WorstColor FindWorst() const {
        std::vector<WorstColor> parts(tasks_);
        ForEachTask([&](std::size_t first, std::size_t last) {
            WorstColor& worst = parts[first / kColorsPerTask];
            // A count below 2^30 times a distance below 2^35 fits 64 bits.
            for (std::size_t i = first; i < last; ++i)
                worst.Take(std::uint64_t{colors_[i].count} * static_cast<std::uint64_t>(distance_[i]), i);
        });
        WorstColor worst;
        for (const WorstColor& part : parts) worst.Take(part);
        return worst;
    }

    // Colours nearer to the new entry than to their own, or as near and
    // of a higher index, take it.
    void TakeNearer(std::size_t entry) {
        const Premultiplied seed = PremultipliedOf(entries_[entry]);
        ForEachTask([&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) {
                const std::int64_t d = SquaredDistance(points_[i], seed);
                if (d < distance_[i] || (d == distance_[i] && entry < assignment_[i])) {
                    distance_[i] = d;
                    assignment_[i] = static_cast<std::uint8_t>(entry);
                }
            }
        });
    }

    const std::vector<DistinctColor>& colors_;
    unsigned threads_;
    std::size_t tasks_;
    std::vector<std::uint32_t> entries_;
    std::vector<bool> live_;
    std::vector<Premultiplied> points_;
    std::vector<int> cells_;
    std::vector<int> occupiedCells_;
    std::vector<std::uint8_t> assignment_;
    std::vector<std::int64_t> distance_;
};

}  // namespace

RefinedEntries RefineEntries(const std::vector<DistinctColor>& colors, const std::vector<std::uint32_t>& start,
                             unsigned passes, std::uint32_t budget, unsigned threads) {
    if (colors.empty() || budget == 0) return {};
    Lloyd lloyd(colors, start, budget, threads);
    lloyd.Assign();
    EntrySums sums = lloyd.Sums();
    if (lloyd.Reseed(sums)) sums = lloyd.Sums();
    for (unsigned pass = 0; pass < passes; ++pass) {
        lloyd.Update(sums);
        const std::size_t changes = lloyd.Assign();
        sums = lloyd.Sums();
        const bool reseeded = lloyd.Reseed(sums);
        if (reseeded) sums = lloyd.Sums();
        if (changes == 0 && !reseeded) break;
    }
    return lloyd.Result(sums);
}

void RefinePalette(QuantizedImage& quantizedImage, const PixelRows& pixels, int alphaThreshold, unsigned passes,
                   std::uint32_t maxColors, unsigned threads) {
    if (!pixels.Readable() || pixels.PixelCount() > quantizedImage.indices.size() || maxColors < 2) return;
    const DistinctColors distinct(pixels, alphaThreshold, threads);
    std::vector<std::uint32_t> start(quantizedImage.palette.begin(), quantizedImage.palette.end());
    if (!start.empty()) start.pop_back();  // the transparent entry stays out of the passes
    const RefinedEntries refined = RefineEntries(distinct.Colors(), start, passes, maxColors - 1, threads);

    quantizedImage.palette = refined.entries;
    quantizedImage.palette.push_back(0);
    const auto transparent = static_cast<std::uint8_t>(refined.entries.size());
    const std::size_t bands = std::min<std::size_t>(threads < 1 ? 1 : threads, pixels.height);
    const int red = pixels.RedAt(), blue = pixels.BlueAt();
    pigmo::RunTasks(bands, threads, [&](std::size_t band) {
        const auto first = static_cast<std::uint32_t>(pixels.height * band / bands);
        const auto last = static_cast<std::uint32_t>(pixels.height * (band + 1) / bands);
        RowReader rows(pixels);
        for (std::uint32_t y = first; y < last; ++y) {
            const std::uint8_t* row = rows.Row(y);
            std::uint8_t* out = quantizedImage.indices.data() + std::size_t{y} * pixels.width;
            for (std::uint32_t x = 0; x < pixels.width; ++x) {
                const std::uint8_t* p = row + 4 * std::size_t{x};
                if (static_cast<int>(p[3]) <= alphaThreshold) {
                    out[x] = transparent;
                    continue;
                }
                const std::uint32_t color = std::uint32_t{p[3]} << 24 | std::uint32_t{p[red]} << 16 |
                                            std::uint32_t{p[1]} << 8 | std::uint32_t{p[blue]};
                out[x] = refined.indexOf[distinct.PositionOf(color)];
            }
        }
    });
}
