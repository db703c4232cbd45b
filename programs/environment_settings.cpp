// The programs' settings from their environment.
#include "programs/environment_settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "adapters/job_settings.h"

using pigmo::adapters::JobSettings;
using pigmo::quantizer::kLeastColors;
using pigmo::quantizer::kMaxQuantizedPixels;
using pigmo::quantizer::kMaxQuantizedSide;
using pigmo::quantizer::kMaxThreads;
using pigmo::quantizer::kMostColors;
using pigmo::quantizer::kMostDither;
using pigmo::quantizer::kMostRefinePasses;
using pigmo::quantizer::QuantizerSettings;

namespace {

// The whole text as a decimal number: digits alone, no sign, no space.
std::optional<std::uint64_t> WholeNumber(const char* text) {
    // from_chars reads neither leading space nor a plus sign, and no minus sign for an unsigned
    // type, so "+4", " 4" and "-4" fail at the first character.
    const char* end = text + std::strlen(text);
    std::uint64_t value = 0;
    auto [last, error] = std::from_chars(text, end, value);
    // The error covers text without a leading digit, the empty string included, and numbers past
    // 64 bits; the end check refuses trailing characters, as in "12x".
    if (error != std::errc{} || last != end) return std::nullopt;
    return value;
}

// 0 stands for a variable that gives no usable value, so bad text is dropped here without a
// message, unlike in ReadWhole and ReadShare.
std::uint64_t FromEnvironment(const char* name, std::uint64_t most) { return PositiveDecimal(std::getenv(name), most); }

// The variable's text; null when it is unset or empty.
const char* SetValue(const char* name) {
    const char* text = std::getenv(name);
    return text && *text ? text : nullptr;
}

std::string Refusal(const char* name, const char* text, std::string_view wanted) {
    return std::string(name) + "=" + text + " is not " + std::string(wanted);
}

// A whole decimal number from `least` to `most` into `into`; false, with
// the reason, for anything else.
template <typename Value>
bool ReadWhole(const char* name, Value least, Value most, Value& into, std::string& refused) {
    const char* text = SetValue(name);
    // An unset variable counts as success and leaves `into` untouched, so the caller's default
    // stays.
    if (!text) return true;
    const std::optional<std::uint64_t> value = WholeNumber(text);
    // The range is checked on the 64-bit value, before the cast below narrows it: 4294967298 is
    // refused, where a 32-bit type would have turned it into 2.
    if (!value || *value < least || *value > most) {
        refused = Refusal(name, text, "a whole number from " + std::to_string(least) + " to " + std::to_string(most));
        return false;
    }
    into = static_cast<Value>(*value);
    return true;
}

// A decimal number from 0 to 1 into `into` as hundredths, rounded half up.
bool ReadShare(const char* name, int& into, std::string& refused) {
    const char* text = SetValue(name);
    if (!text) return true;
    const char* end = text + std::strlen(text);
    double value = 0;
    // The fixed format takes no exponent: for "1e-1" reading stops at the "e", and the end check
    // then refuses the text.
    auto [last, error] = std::from_chars(text, end, value, std::chars_format::fixed);
    // The range is written as a negated test so that NaN, which from_chars reads from "nan", is
    // refused too: each comparison with it is false.
    if (error != std::errc{} || last != end || !(value >= 0.0 && value <= 1.0)) {
        refused = Refusal(name, text, "a number from 0 to 1");
        return false;
    }
    // In hundredths, 0.125 becomes 12.5, then 13 after adding the half and taking the floor.
    into = static_cast<int>(std::floor(value * kMostDither + 0.5));
    return true;
}

}  // namespace

std::uint64_t PositiveDecimal(const char* text, std::uint64_t most) {
    if (!text || !*text) return 0;
    const std::optional<std::uint64_t> value = WholeNumber(text);
    return value && *value != 0 && *value <= most ? *value : 0;
}

QuantizerSettings ReadEnvironmentSettings(int alphaThreshold) {
    QuantizerSettings requested;
    requested.alphaThreshold = alphaThreshold;
    // The upper limit passed along also keeps the narrowing cast from losing digits; a 0 goes on
    // to JobSettings as no request.
    requested.threads = static_cast<unsigned>(FromEnvironment("PIGMO_THREADS", kMaxThreads));
    requested.maxSide = static_cast<std::uint32_t>(FromEnvironment("PIGMO_MAX_SIDE", kMaxQuantizedSide));
    requested.maxPixels = FromEnvironment("PIGMO_MAX_PIXELS", kMaxQuantizedPixels);
    return JobSettings(requested);
}

bool ReadQualitySettings(QuantizerSettings& settings, std::string& refused) {
    // The chain stops at the first refusal, so `refused` names one variable, and settings read
    // before it have already been changed when this returns false.
    return ReadWhole("PIGMO_REFINE", 0u, kMostRefinePasses, settings.refinePasses, refused) &&
           ReadWhole("PIGMO_COLORS", kLeastColors, kMostColors, settings.maxColors, refused) &&
           ReadShare("PIGMO_DITHER", settings.dither, refused);
}
