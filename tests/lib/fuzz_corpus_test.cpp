// The library's fuzz corpus replayed through its fuzz target in every run
// of the suite: each input keeps the target's rules (the target stops the
// program where one breaks). A file added to fuzz/corpus/library/ is
// replayed with no other change.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "library_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(LibraryFuzzCorpus, EveryInputKeepsTheTargetsRules) {
    const std::filesystem::path corpus = std::filesystem::path(PIGMO_SOURCE_DIR) / "fuzz/corpus/library";
    std::size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::vector<std::uint8_t> bytes = fixtures::ReadBytes(entry.path().string());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++inputs;
    }
    EXPECT_GE(inputs, 4u);
}

}  // namespace
