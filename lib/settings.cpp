// The settings handle: each setter checks its value before taking it.
#include <new>
#include <string>

#include "lib/handles.h"

using pigmo::lib::Fail;

extern "C" {

pigmo_settings* pigmo_settings_new(void) { return new (std::nothrow) pigmo_settings; }

void pigmo_settings_free(pigmo_settings* settings) { delete settings; }

const char* pigmo_settings_reason(const pigmo_settings* settings) {
    return settings ? settings->reason.Text() : "no settings";
}

int pigmo_set_alpha_threshold(pigmo_settings* settings, int threshold) {
    if (!settings) return PIGMO_EINVAL;
    if (threshold < 0 || threshold > 255)
        return Fail(settings->reason, PIGMO_EINVAL, "alpha threshold " + std::to_string(threshold) + " is not 0 to 255");
    settings->alphaThreshold = threshold;
    return PIGMO_OK;
}

int pigmo_set_threads(pigmo_settings* settings, int threads) {
    if (!settings) return PIGMO_EINVAL;
    if (threads < 0 || static_cast<unsigned>(threads) > PIGMO_MAX_THREADS)
        return Fail(settings->reason, PIGMO_EINVAL,
                    "thread count " + std::to_string(threads) + " is not 0 to " + std::to_string(PIGMO_MAX_THREADS));
    settings->threads = static_cast<unsigned>(threads);
    return PIGMO_OK;
}

int pigmo_set_max_pixels(pigmo_settings* settings, uint64_t pixels) {
    if (!settings) return PIGMO_EINVAL;
    if (pixels < 1 || pixels > PIGMO_MAX_PIXELS)
        return Fail(settings->reason, PIGMO_EINVAL,
                    "pixel limit " + std::to_string(pixels) + " is not 1 to " + std::to_string(PIGMO_MAX_PIXELS));
    settings->maxPixels = pixels;
    return PIGMO_OK;
}

int pigmo_set_max_side(pigmo_settings* settings, uint32_t side) {
    if (!settings) return PIGMO_EINVAL;
    if (side < 1 || side > PIGMO_MAX_SIDE)
        return Fail(settings->reason, PIGMO_EINVAL,
                    "side limit " + std::to_string(side) + " is not 1 to " + std::to_string(PIGMO_MAX_SIDE));
    settings->maxSide = side;
    return PIGMO_OK;
}

int pigmo_set_compression(pigmo_settings* settings, int level) {
    if (!settings) return PIGMO_EINVAL;
    if (level != PIGMO_COMPRESSION_DEFAULT && (level < 0 || level > PIGMO_COMPRESSION_MAX))
        return Fail(settings->reason, PIGMO_EINVAL,
                    "compression " + std::to_string(level) + " is not -1 (the default) or 0 to " +
                        std::to_string(PIGMO_COMPRESSION_MAX));
    settings->compression = level;
    return PIGMO_OK;
}

}  // extern "C"
