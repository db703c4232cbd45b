#include "programs/environment_settings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "adapters/job_settings.h"

namespace {

std::uint64_t FromEnvironment(const char* name, std::uint64_t most) { return PositiveDecimal(std::getenv(name), most); }

}  // namespace

std::uint64_t PositiveDecimal(const char* text, std::uint64_t most) {
    if (!text || !*text) return 0;
    std::uint64_t value = 0;
    const char* end = text + std::strlen(text);
    auto [last, error] = std::from_chars(text, end, value);
    if (error != std::errc{} || last != end || value == 0 || value > most) return 0;
    return value;
}

QuantizerSettings ReadEnvironmentSettings(int alphaThreshold) {
    QuantizerSettings requested;
    requested.alphaThreshold = alphaThreshold;
    requested.threads = static_cast<unsigned>(FromEnvironment("PIGMO_THREADS", kMaxThreads));
    requested.maxSide = static_cast<std::uint32_t>(FromEnvironment("PIGMO_MAX_SIDE", kMaxQuantizedSide));
    requested.maxPixels = FromEnvironment("PIGMO_MAX_PIXELS", kMaxQuantizedPixels);
    return JobSettings(requested);
}
