// A job's thread count and limits, from a program's environment: the text
// read as the programs read it, capped as the library caps its setting.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "adapters/job_settings.h"
#include "platform/threads/parallel.h"
#include "programs/environment_settings.h"

using pigmo::adapters::CappedThreadCount;
using pigmo::adapters::JobSettings;
using pigmo::quantizer::kMaxThreads;
using pigmo::quantizer::QuantizerSettings;

namespace {

// Sets a variable for as long as it lives, and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedVariable() { previous_ ? ::setenv(name_, previous_->c_str(), 1) : ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(JobSettings, RequestedThreadCountCappedByTheAllowedCpus) {
    const struct {
        const char* text;
        unsigned allowed;
        unsigned expected;
    } cases[] = {
        {nullptr, 8, 8}, {"", 8, 8},    {"1", 8, 1},     {"3", 8, 3},     {"8", 8, 8},   {"20", 8, 8},
        {"2", 1, 1},     {"0", 8, 8},   {"-2", 8, 8},    {"4x", 8, 8},    {"x", 8, 8},   {"1025", 8, 8},
        {"1024", 2000, 1024},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CappedThreadCount(static_cast<unsigned>(PositiveDecimal(c.text, kMaxThreads)), c.allowed), c.expected)
            << (c.text ? c.text : "(unset)");
}

// Limits of 0 or past the built-in ones leave those; lower ones hold.
TEST(JobSettings, LimitsOnlyLowerTheBuiltInOnes) {
    const struct {
        std::uint32_t side;
        std::uint64_t pixels;
        std::uint32_t expectedSide;
        std::uint64_t expectedPixels;
    } cases[] = {
        {0, 0, 65535, (std::uint64_t{1} << 30) - 1},
        {100, 5000, 100, 5000},
        {65535, (std::uint64_t{1} << 30) - 1, 65535, (std::uint64_t{1} << 30) - 1},
        {65536, std::uint64_t{1} << 30, 65535, (std::uint64_t{1} << 30) - 1},
    };
    for (const auto& c : cases) {
        QuantizerSettings requested;
        requested.maxSide = c.side;
        requested.maxPixels = c.pixels;
        requested.threads = 0;
        const QuantizerSettings job = JobSettings(requested);
        EXPECT_EQ(job.maxSide, c.expectedSide) << c.side;
        EXPECT_EQ(job.maxPixels, c.expectedPixels) << c.pixels;
        EXPECT_EQ(job.threads, pigmo::AllowedCpus());
    }
}

TEST(JobSettings, TheProgramsTakeTheirJobFromTheEnvironment) {
    const ScopedVariable threads("PIGMO_THREADS", "1");
    const ScopedVariable side("PIGMO_MAX_SIDE", "300");
    const ScopedVariable pixels("PIGMO_MAX_PIXELS", "12x");  // not a number: ignored
    const QuantizerSettings job = ReadEnvironmentSettings(10);
    EXPECT_EQ(job.alphaThreshold, 10);
    EXPECT_EQ(job.threads, 1u);
    EXPECT_EQ(job.maxSide, 300u);
    EXPECT_EQ(job.maxPixels, (std::uint64_t{1} << 30) - 1);
}

}  // namespace
