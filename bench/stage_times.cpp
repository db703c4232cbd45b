// The stages of one pigmo_quantize call, for bench/library_peers.py, which
// loads this module beside the shared library and Pillow so that the stage
// times come from the same run as the whole-call times.
//
// The library keeps its stage marks to itself, so this module links the
// static library and installs an observer there: its calls are those of the
// shared library, built from the same objects.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "pigmo.h"
#include "platform/threads/stage_trace.h"

namespace {

using Clock = std::chrono::steady_clock;

// The stages reported, in the order of the times given back.
constexpr const char* kStages[] = {"histogram", "cumulative",        "boxes",
                                   "mapping",   "occupied cells",    "histogram sorting",
                                   "histogram counting"};
constexpr int kStageCount = sizeof kStages / sizeof kStages[0];

// Adds up the time of each stage of a call. The stages are marked on the
// calling thread, one after another, but an observer must take calls from
// any thread.
class StageTimes final : public pigmo::StageObserver {
public:
    void Began(const char* stage) override {
        const int i = Find(stage);
        if (i < 0) return;
        const std::lock_guard<std::mutex> hold(lock_);
        began_[i] = Clock::now();
    }
    void Ended(const char* stage) override {
        const Clock::time_point now = Clock::now();
        const int i = Find(stage);
        if (i < 0) return;
        const std::lock_guard<std::mutex> hold(lock_);
        ms_[i] += std::chrono::duration<double, std::milli>(now - began_[i]).count();
    }
    void Reset() {
        const std::lock_guard<std::mutex> hold(lock_);
        for (double& ms : ms_) ms = 0;
    }
    double Ms(int i) const { return ms_[i]; }

private:
    static int Find(const char* stage) {
        for (int i = 0; i < kStageCount; ++i)
            if (std::strcmp(stage, kStages[i]) == 0) return i;
        return -1;
    }
    std::mutex lock_;
    Clock::time_point began_[kStageCount];
    double ms_[kStageCount] = {};
};

StageTimes observer;

}  // namespace

// Quantizes `rgba` (packed rows of RGBA) under settings of `threads`, as
// pigmo_quantize does, and writes the call's milliseconds to ms[0] and each
// stage's to ms[1] to ms[7] in the order of kStages. Gives the call's status.
// The settings and the result of each thread count are kept from one call
// to the next, as a caller that quantizes image after image keeps them.
extern "C" __attribute__((visibility("default"))) int stage_times_quantize(const std::uint8_t* rgba,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         int threads, double* ms) {
    static const bool installed = (pigmo::SetStageObserver(&observer), true);
    (void)installed;
    struct Kept {
        int threads;
        pigmo_settings* settings;
        pigmo_result* result;
    };
    static std::vector<Kept> kept;
    auto found = std::find_if(kept.begin(), kept.end(), [threads](const Kept& k) { return k.threads == threads; });
    if (found == kept.end()) {
        pigmo_settings* settings = pigmo_settings_new();
        pigmo_result* result = pigmo_result_new();
        if (!settings || !result || pigmo_set_threads(settings, threads) != PIGMO_OK) return PIGMO_ENOMEM;
        kept.push_back({threads, settings, result});
        found = kept.end() - 1;
    }
    pigmo_image* image = pigmo_image_new();
    int status = image ? PIGMO_OK : PIGMO_ENOMEM;
    if (status == PIGMO_OK)
        status = pigmo_image_set_rows(image, rgba, width, height, std::size_t{width} * 4, PIGMO_LAYOUT_RGBA);
    observer.Reset();
    const Clock::time_point start = Clock::now();
    if (status == PIGMO_OK) status = pigmo_quantize(found->result, found->settings, image);
    ms[0] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    for (int i = 0; i < kStageCount; ++i) ms[1 + i] = observer.Ms(i);
    pigmo_image_free(image);
    return status;
}
