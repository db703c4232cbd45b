// What the benchmark programs share: failing loudly, decoding a picture to
// 32-bit ARGB, the nearest colour by its plain definition, and a reporter
// that keeps each benchmark's time for a summary.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "imaging/bitmap_handle.h"
#include "imaging/convert_to_32bpp_argb.h"
#include "quantizer/color_cache.h"
#include "quantizer/nearest_color.h"

namespace bench {

// The program's name, for its messages; each benchmark program defines it.
extern const char* const kProgram;

[[noreturn]] inline void Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    std::exit(1);
}

// A decoded file brought to 32-bit ARGB, or nullptr with the reason in `error`.
inline pigmo::imaging::BitmapOwner DecodeToArgb(const std::string& path, std::string& error) {
    pigmo::imaging::BitmapOwner decoded = pigmo::imaging::LoadBitmapHandleFromFile(path.c_str());
    if (!decoded) Fail("out of memory");
    if (const Gdiplus::Status status = decoded->GetLastStatus(); status != Gdiplus::Ok) {
        error = "cannot decode " + path + " (status " + std::to_string(status) + ")";
        return nullptr;
    }
    pigmo::imaging::BitmapHandle* converted = pigmo::imaging::ConvertTo32bppArgb(*decoded);
    if (!converted) {
        error = "cannot convert " + path + " to 32-bit ARGB";
        return nullptr;
    }
    if (converted != decoded.get()) decoded.reset(converted);
    return decoded;
}

// The same, failing the program when the file cannot be had.
inline pigmo::imaging::BitmapOwner DecodeToArgb(const std::string& path) {
    std::string error;
    pigmo::imaging::BitmapOwner decoded = DecodeToArgb(path, error);
    if (!decoded) Fail(error);
    return decoded;
}

// The nearest colour as the plain definition gives it: every entry in index
// order, the first of equals kept.
inline int LinearNearest(const std::vector<std::uint32_t>& palette, std::uint32_t color) {
    int best = -1;
    int bestDistance = 0;
    for (std::size_t k = 0; k < palette.size(); ++k) {
        int distance = 0;
        for (int shift : {24, 16, 8, 0}) {
            const int d = static_cast<int>((color >> shift) & 0xFF) - static_cast<int>((palette[k] >> shift) & 0xFF);
            distance += d * d;
        }
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(k);
            bestDistance = distance;
        }
    }
    return best;
}

// The lookups of the mapping over the pixels [first, last): the cache, then
// the search on a miss; pixels of alpha at most `alphaThreshold` are passed
// over, as the mapping passes transparent pixels. Gives the number of
// searches.
inline std::size_t ReplayLookups(const std::uint32_t* first, const std::uint32_t* last,
                                 const pigmo::quantizer::NearestColor& nearest, int alphaThreshold) {
    pigmo::quantizer::ColorCache cache;
    std::size_t searches = 0;
    for (const std::uint32_t* p = first; p != last; ++p) {
        const std::uint32_t c = *p;
        if (static_cast<int>(c >> 24) <= alphaThreshold) continue;
        int index = cache.Find(c);
        if (index < 0) {
            index = nearest.Find(c);
            cache.Store(c, index);
            ++searches;
        }
        benchmark::DoNotOptimize(index);
    }
    return searches;
}

// The imaging platform, started for the program's life.
class PlatformSession {
public:
    PlatformSession() {
        const Gdiplus::GdiplusStartupInput startupInput;
        if (Gdiplus::GdiplusStartup(&token_, &startupInput, nullptr) != Gdiplus::Ok)
            Fail("cannot start the imaging platform");
    }
    ~PlatformSession() { Gdiplus::GdiplusShutdown(token_); }
    PlatformSession(const PlatformSession&) = delete;
    PlatformSession& operator=(const PlatformSession&) = delete;

private:
    Gdiplus::ULONG_PTR token_ = 0;
};

// Prints as the console reporter does and remembers each benchmark's median
// (or mean, without repetitions) for the summary table.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    explicit RecordingReporter(bool colored = false) : ConsoleReporter(colored ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            Times& times = times_[run.run_name.function_name];
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times.median = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration) {
                times.sum += run.GetAdjustedRealTime();
                times.count += 1;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // -1 when the benchmark did not run.
    double Milliseconds(const std::string& name) const {
        const auto found = times_.find(name);
        if (found == times_.end()) return -1;
        const Times& times = found->second;
        if (times.median >= 0) return times.median;
        return times.count > 0 ? times.sum / times.count : -1;
    }

private:
    struct Times {
        double median = -1;
        double sum = 0;
        int count = 0;
    };
    std::map<std::string, Times> times_;
};

}  // namespace bench
