// PigmoCmd with each of its allocations failed in turn (through a preloaded
// allocator of the test's own), at one thread and at four: every run either
// writes the file an untouched run writes, or says "Not enough memory to
// convert" and leaves no file; none dies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/png_files.h"
#include "tests/support/scratch_folder.h"

// POSIX leaves it to the program to declare this.
extern char** environ;

namespace {

// A file that can't be opened reads as an empty string.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CmdRun {
    // Also stays -1 when the program could not be started.
    int status = -1;  // the exit status, or -1 for a death by signal
    std::string out;
};

class PigmoCmdAllocations : public ::testing::TestWithParam<int> {
protected:
    // Makes a 512 x 512 image with many distinct colours: two channels ramp with column and row,
    // and the third takes the generator's top six bits, 0 to 63. The seed is fixed, so the image
    // is the same every time. Pixel 1636 is column 100, row 3: it gets 50 and 1, and alpha 255,
    // since only columns below 64 are transparent.
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        std::vector<Rgba> pixels;
        std::uint32_t state = 99;
        for (int i = 0; i < 512 * 512; ++i) {
            state = state * 1103515245u + 12345u;
            pixels.push_back({static_cast<std::uint8_t>(i % 512 / 2), static_cast<std::uint8_t>(i / 512 / 2),
                              static_cast<std::uint8_t>(state >> 26), static_cast<std::uint8_t>(i % 512 < 64 ? 0 : 255)});
        }
        WriteRgbaPng(Path("in.png"), 512, 512, pixels);
    }

    std::string Path(const char* name) const { return (folder_.Path() / name).string(); }

    // Runs the command once with the given allocation failing, waits for it, and returns its exit
    // status and standard output. The output image and the count stay in the folder for the caller
    // to read.
    CmdRun RunFailing(long fail) {
        std::vector<std::string> variables = {"LD_PRELOAD=" FAILING_ALLOCATOR_PRELOAD,
                                              "FAILING_ALLOCATION=" + std::to_string(fail),
                                              "FAILING_ALLOCATION_COUNT=" + Path("count"),
                                              "PIGMO_THREADS=" + std::to_string(GetParam())};
        // Inherited LD_PRELOAD and PIGMO_ settings are dropped, so they can't compete with the
        // ones above or alter the conversion.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "PIGMO_", 6) != 0) variables.push_back(*e);
        std::vector<char*> environment;
        // Only once variables is complete: another push_back could move the strings and leave
        // these pointers dangling.
        for (std::string& v : variables) environment.push_back(v.data());
        environment.push_back(nullptr);
        const std::string in = Path("in.png"), out = Path("out.png");
        const char* argv[] = {PIGMO_CMD_PATH, in.c_str(), "/o", out.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC keeps an earlier run's longer text from showing behind this one's.
        posix_spawn_file_actions_addopen(&actions, 1, Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        CmdRun run;
        // Returns the error number itself, 0 for success.
        const int spawned = posix_spawn(&child, PIGMO_CMD_PATH, &actions, nullptr, const_cast<char**>(argv),
                                        environment.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) return run;
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = Slurp(Path("stdout"));
        return run;
    }

    ScratchFolder folder_{"pigmo-cmd-allocation"};
};

TEST_P(PigmoCmdAllocations, EachFailedAllocationIsAShortageOrChangesNothing) {
    // Failing none gives the reference image and the number of allocations to go through.
    const CmdRun whole = RunFailing(0);
    ASSERT_EQ(whole.status, 0) << whole.out;
    const std::string reference = Slurp(Path("out.png"));
    // Read before the loop, whose runs write the same file again. stol stops at the newline after
    // the digits.
    const long allocations = std::stol(Slurp(Path("count")));
    // A count near zero would mean that the preloaded allocator wasn't counting, and the loop
    // would prove little.
    ASSERT_GT(allocations, 50);
    const std::string shortage = "Not enough memory to convert '" + Path("in.png") + "' file";
    int faults = 0;
    // Goes an eighth past the count, so 800 allocations would give runs up to 900. A number that a
    // run never reaches fails nothing, and that run must match the reference.
    for (long fail = 1; fail <= allocations + allocations / 8 && faults < 10; ++fail) {
        // Otherwise the previous run's image could pass for this one's, or look like a leftover of
        // a failed run.
        std::filesystem::remove(Path("out.png"));
        const CmdRun run = RunFailing(fail);
        SCOPED_TRACE("allocation " + std::to_string(fail) + " of " + std::to_string(allocations) + " failed");
        const int before = ::testing::Test::HasFailure() ? 1 : 0;
        // Success is allowed even when an allocation failed, provided the image is the same byte
        // for byte. EXPECT_TRUE keeps the binary contents out of the failure message.
        if (run.status == 0) {
            EXPECT_TRUE(Slurp(Path("out.png")) == reference) << "a file unlike the untouched run's";
        } else {
            EXPECT_EQ(run.status, 1) << "died of a signal";
            // The whole of standard output must be this text, without even a newline after it.
            EXPECT_EQ(run.out, shortage);
            EXPECT_FALSE(std::filesystem::exists(Path("out.png")));
        }
        // Catches any other file left behind, whether the run succeeded or not.
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "in.png" || name == "out.png" || name == "stdout" || name == "count") << name;
        }
        if (::testing::Test::HasFailure() && !before) ++faults;
    }
}

// The value reaches the program as PIGMO_THREADS, and names the tests 1Threads and 4Threads.
INSTANTIATE_TEST_SUITE_P(Threads, PigmoCmdAllocations, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

}  // namespace
