#include "programs/environment_settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// A positive decimal number below `above`, read from the environment; 0
// when the variable is unset, malformed or not lower.
std::uint64_t LowerLimitFromEnvironment(const char* name, std::uint64_t above) {
    const char* text = std::getenv(name);
    if (!text || !*text) return 0;
    std::uint64_t value = 0;
    const char* end = text + std::strlen(text);
    auto [last, error] = std::from_chars(text, end, value);
    if (error != std::errc{} || last != end || value == 0 || value >= above) return 0;
    return value;
}

// The variable's text; null when it is unset or empty.
const char* SetValue(const char* name) {
    const char* text = std::getenv(name);
    return text && *text ? text : nullptr;
}

// Notes why `name`'s value was refused, unless an earlier one was.
void Refuse(EnvironmentSettings& settings, const char* name, const char* text, std::string_view wanted) {
    if (!settings.refused.empty()) return;
    settings.refused = std::string(name) + "=" + text + " is not " + std::string(wanted);
}

// A whole decimal number from `least` to `most`, or the variable refused.
template <typename Value>
void ReadWhole(EnvironmentSettings& settings, const char* name, Value least, Value most, Value& into) {
    const char* text = SetValue(name);
    if (!text) return;
    const char* end = text + std::strlen(text);
    std::uint64_t value = 0;
    auto [last, error] = std::from_chars(text, end, value);
    if (error != std::errc{} || last != end || value < least || value > most) {
        Refuse(settings, name, text,
               "a whole number from " + std::to_string(least) + " to " + std::to_string(most));
        return;
    }
    into = static_cast<Value>(value);
}

// A decimal number from 0 to 1 as hundredths, rounded half up.
void ReadShare(EnvironmentSettings& settings, const char* name, int& into) {
    const char* text = SetValue(name);
    if (!text) return;
    const char* end = text + std::strlen(text);
    double value = 0;
    auto [last, error] = std::from_chars(text, end, value, std::chars_format::fixed);
    if (error != std::errc{} || last != end || !(value >= 0.0 && value <= 1.0)) {
        Refuse(settings, name, text, "a number from 0 to 1");
        return;
    }
    into = static_cast<int>(std::floor(value * kMostDither + 0.5));
}

}  // namespace

EnvironmentSettings ReadEnvironmentSettings() {
    const Gdiplus::codecs::ImageLimits builtIn = Gdiplus::codecs::BuiltInLimits();
    EnvironmentSettings settings;
    settings.threads = pigmo::ThreadCountFor(std::getenv("PIGMO_THREADS"), pigmo::AllowedCpus());
    settings.maxSide = builtIn.maxSide;
    settings.maxPixels = builtIn.maxPixels;
    if (std::uint64_t side = LowerLimitFromEnvironment("PIGMO_MAX_SIDE", std::uint64_t{builtIn.maxSide} + 1))
        settings.maxSide = static_cast<std::uint32_t>(side);
    if (std::uint64_t pixels = LowerLimitFromEnvironment("PIGMO_MAX_PIXELS", builtIn.maxPixels + 1))
        settings.maxPixels = pixels;
    ReadWhole(settings, "PIGMO_REFINE", 0u, kMostRefinePasses, settings.refinePasses);
    ReadWhole(settings, "PIGMO_COLORS", kLeastColors, kMostColors, settings.maxColors);
    ReadShare(settings, "PIGMO_DITHER", settings.dither);
    return settings;
}

QuantizerSettings QuantizerSettingsFrom(const EnvironmentSettings& environment, int alphaThreshold) {
    QuantizerSettings settings;
    settings.alphaThreshold = alphaThreshold;
    settings.threads = environment.threads;
    settings.maxSide = environment.maxSide;
    settings.maxPixels = environment.maxPixels;
    settings.refinePasses = environment.refinePasses;
    settings.maxColors = environment.maxColors;
    settings.dither = environment.dither;
    return settings;
}

EnvironmentScope::EnvironmentScope(const EnvironmentSettings& environment)
    : threads_(environment.threads), limits_({environment.maxSide, environment.maxPixels}) {}
