/*
 * Turns three environment variables into one settings struct and hands it on, to the quantizer
 * through QuantizerSettingsFrom or to the calling thread through an EnvironmentScope. The built-in
 * limits are the starting point, and the variables can only lower them.
 */
#include "programs/environment_settings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// A positive decimal number below `above`, read from the environment; 0
// when the variable is unset, malformed or not lower.
std::uint64_t LowerLimitFromEnvironment(const char* name, std::uint64_t above) {
    const char* text = std::getenv(name);
    if (!text || !*text) return 0;
    std::uint64_t value = 0;
    const char* end = text + std::strlen(text);
    auto [last, error] = std::from_chars(text, end, value);
    // from_chars takes no leading blank or plus sign and reports overflow as an error; comparing
    // `last` with `end` also refuses trailing text such as "12k".
    if (error != std::errc{} || last != end || value == 0 || value >= above) return 0;
    return value;
}

}  // namespace

EnvironmentSettings ReadEnvironmentSettings() {
    const Gdiplus::codecs::ImageLimits builtIn = Gdiplus::codecs::BuiltInLimits();
    EnvironmentSettings settings{pigmo::ThreadCountFor(std::getenv("PIGMO_THREADS"), pigmo::AllowedCpus()),
                                 builtIn.maxSide, builtIn.maxPixels};
    // The bound is exclusive, so the + 1 lets the limit itself through: with a limit of 1000, 1000
    // is taken and 1001 ignored. Widening to 64 bits first keeps the sum from wrapping, and the
    // bound makes the cast below lossless.
    if (std::uint64_t side = LowerLimitFromEnvironment("PIGMO_MAX_SIDE", std::uint64_t{builtIn.maxSide} + 1))
        settings.maxSide = static_cast<std::uint32_t>(side);
    if (std::uint64_t pixels = LowerLimitFromEnvironment("PIGMO_MAX_PIXELS", builtIn.maxPixels + 1))
        settings.maxPixels = pixels;
    return settings;
}

QuantizerSettings QuantizerSettingsFrom(const EnvironmentSettings& environment, int alphaThreshold) {
    QuantizerSettings settings;
    settings.alphaThreshold = alphaThreshold;
    settings.threads = environment.threads;
    settings.maxSide = environment.maxSide;
    settings.maxPixels = environment.maxPixels;
    return settings;
}

EnvironmentScope::EnvironmentScope(const EnvironmentSettings& environment)
    : threads_(environment.threads), limits_({environment.maxSide, environment.maxPixels}) {}
