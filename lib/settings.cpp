// The settings handle: each setter checks its value before taking it.
#include <cstdint>
#include <new>
#include <string>

#include "lib/handles.h"
#include "platform/gdiplus/png_encoder.h"

using pigmo::quantizer::kMaxQuantizedPixels;
using pigmo::quantizer::kMaxQuantizedSide;
using pigmo::quantizer::kMaxThreads;

// The public header's copies of the limits, whose one home is the settings.
static_assert(PIGMO_MAX_SIDE == kMaxQuantizedSide);
// Checked while compiling, because the setters below test against the PIGMO_ macros alone. A macro
// that drifted from the quantizer's constant would otherwise let a setter take a value beyond the
// real limit, or refuse one within it.
static_assert(PIGMO_MAX_PIXELS == kMaxQuantizedPixels);
static_assert(PIGMO_MAX_THREADS == kMaxThreads);
static_assert(PIGMO_COMPRESSION_MAX == Gdiplus::kMaxPngLevel);

using pigmo::lib::FailWith;

namespace {

// Takes `value` into `field` when it lies in [least, most], else refuses it
// with a reason that names the setting and its range.
template <typename Value, typename Field>
int SetWithin(pigmo_settings* settings, Value value, Value least, Value most, const char* what,
              Field pigmo_settings::*field) {
    // This test must come first: the reason for a refusal is stored in the handle, so without a
    // handle the status code is all the caller gets.
    if (!settings) return PIGMO_EINVAL;
    // Both ends are allowed. An alpha threshold of 255 is taken, while 256 is refused with "alpha
    // threshold 256 is not 0 to 255" and the field keeps its earlier value.
    if (value < least || value > most)
        return FailWith(settings->reason, PIGMO_EINVAL, [&] {
            return std::string(what) + " " + std::to_string(value) + " is not " + std::to_string(least) + " to " +
                   std::to_string(most);
        });
    // The cast comes after the range check, so a field type narrower than Value loses nothing as
    // long as it can hold `most`.
    settings->*field = static_cast<Field>(value);
    return PIGMO_OK;
}

// Hands a setting out through `value`.
int Get(const pigmo_settings* settings, int* value, int pigmo_settings::*field) {
    // The handle is const here, so a failure records no reason, and `*value` is left as it was.
    if (!settings || !value) return PIGMO_EINVAL;
    *value = settings->*field;
    return PIGMO_OK;
}

}  // namespace

extern "C" {

// The nothrow form reports a failed allocation as null instead of throwing std::bad_alloc through
// a C interface, so callers must test the result.
pigmo_settings* pigmo_settings_new(void) { return new (std::nothrow) pigmo_settings; }

// Deleting null does nothing, so the result of a failed pigmo_settings_new may be passed here too.
void pigmo_settings_free(pigmo_settings* settings) { delete settings; }

int pigmo_set_progress(pigmo_settings* settings, pigmo_progress progress, void* user) {
    if (!settings) return PIGMO_EINVAL;
    settings->progress = progress;
    // Without a callback the user pointer has no use, so it is dropped rather than kept after its
    // owner may have gone.
    settings->progressUser = progress ? user : nullptr;
    return PIGMO_OK;
}

const char* pigmo_settings_reason(const pigmo_settings* settings) {
    return settings ? settings->reason.Text() : "no settings";
}

int pigmo_set_alpha_threshold(pigmo_settings* settings, int threshold) {
    return SetWithin(settings, threshold, 0, 255, "alpha threshold", &pigmo_settings::alphaThreshold);
}

int pigmo_set_threads(pigmo_settings* settings, int threads) {
    // SetWithin deduces a single Value type from the value and both bounds, so the macro is cast
    // to int to match. Zero is accepted as a thread count.
    return SetWithin(settings, threads, 0, static_cast<int>(PIGMO_MAX_THREADS), "thread count",
                     &pigmo_settings::threads);
}

int pigmo_set_max_pixels(pigmo_settings* settings, uint64_t pixels) {
    // The braces give both bounds the parameter's type, and refuse to compile if the macro's value
    // did not fit it. The range starts at 1, so 0 is refused here.
    return SetWithin(settings, pixels, std::uint64_t{1}, std::uint64_t{PIGMO_MAX_PIXELS}, "pixel limit",
                     &pigmo_settings::maxPixels);
}

int pigmo_set_max_side(pigmo_settings* settings, uint32_t side) {
    return SetWithin(settings, side, std::uint32_t{1}, std::uint32_t{PIGMO_MAX_SIDE}, "side limit",
                     &pigmo_settings::maxSide);
}

int pigmo_set_compression(pigmo_settings* settings, int level) {
    if (!settings) return PIGMO_EINVAL;
    // The default lies outside the run from 0 to the maximum, so SetWithin's single range cannot
    // express this rule. A level of -1 is taken and -2 is refused.
    if (level != PIGMO_COMPRESSION_DEFAULT && (level < 0 || level > PIGMO_COMPRESSION_MAX))
        return FailWith(settings->reason, PIGMO_EINVAL, [&] {
            return "compression " + std::to_string(level) + " is not -1 (the default) or 0 to " +
                   std::to_string(PIGMO_COMPRESSION_MAX);
        });
    settings->compression = level;
    return PIGMO_OK;
}

int pigmo_set_refine(pigmo_settings* settings, int passes) {
    return SetWithin(settings, passes, 0, PIGMO_MAX_REFINE, "refinement", &pigmo_settings::refinePasses);
}

int pigmo_get_refine(const pigmo_settings* settings, int* passes) {
    return Get(settings, passes, &pigmo_settings::refinePasses);
}

int pigmo_set_max_colors(pigmo_settings* settings, int colors) {
    return SetWithin(settings, colors, PIGMO_MIN_COLORS, PIGMO_MAX_COLORS, "colour count", &pigmo_settings::maxColors);
}

int pigmo_get_max_colors(const pigmo_settings* settings, int* colors) {
    return Get(settings, colors, &pigmo_settings::maxColors);
}

int pigmo_set_dither(pigmo_settings* settings, int strength) {
    return SetWithin(settings, strength, 0, PIGMO_MAX_DITHER, "dither", &pigmo_settings::dither);
}

int pigmo_get_dither(const pigmo_settings* settings, int* strength) {
    return Get(settings, strength, &pigmo_settings::dither);
}

}  // extern "C"
