// PigmoCmd in shell pipelines: input from pipes, FIFOs and process
// substitution, output through descriptors the shell opened, each giving
// the very file a plain run gives; and the failures of both.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "png_files.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

struct ShellRun {
    int status = -1;
    std::string out;  // standard output, when the script does not redirect it
    std::string err;
};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
        if (::geteuid() == 0 && std::system("unshare -m true") != 0)
            GTEST_SKIP() << "root without mount namespaces: a fault could replace the links under /dev";
        // Two opaque colours and a transparent pixel.
        WriteRgbaPng((dir_ / "in.png").string(), 3, 1, {{255, 0, 0, 255}, {0, 0, 255, 255}, {7, 7, 7, 0}});
        ASSERT_EQ(Run("\"$P\" in.png /o reference.png").status, 0);
        reference_ = Slurp(dir_ / "reference.png");
        ASSERT_GT(reference_.size(), 8u);
    }
    // Runs `script` with bash in the scratch folder; $P is PigmoCmd. The
    // exit status is the script's, or that of the first command of a
    // pipeline when the script ends with `; exit ${PIPESTATUS[0]}`.
    //
    // Run as root, a save that wrongly replaced /dev/stdout would replace
    // the machine's own; the script then runs in a mount namespace of its
    // own, on a /dev of the links and devices it uses, as containers have.
    ShellRun Run(const std::string& script) const {
        const fs::path outFile = dir_ / ".stdout", errFile = dir_ / ".stderr", scriptFile = dir_ / ".script";
        std::ofstream(scriptFile) << "cd '" << dir_.string() << "' || exit 99\nP='" << PIGMO_CMD_PATH << "'\n"
                                  << script << "\n";
        const std::string privateDev =
            "unshare -m bash -c 'mount -t tmpfs tmpfs /dev && mknod -m 666 /dev/null c 1 3 && "
            "mknod -m 666 /dev/zero c 1 5 && ln -s /proc/self/fd /dev/fd && ln -s /proc/self/fd/0 /dev/stdin && "
            "ln -s /proc/self/fd/1 /dev/stdout && ln -s /proc/self/fd/2 /dev/stderr || exit 98; exec bash \"$0\"' ";
        const std::string command = (::geteuid() == 0 ? privateDev : "bash ") + "'" + scriptFile.string() + "' > '" +
                                    outFile.string() + "' 2> '" + errFile.string() + "'";
        const int wstatus = std::system(command.c_str());
        ShellRun run{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, Slurp(outFile), Slurp(errFile)};
        fs::remove(outFile);
        fs::remove(errFile);
        fs::remove(scriptFile);
        return run;
    }

    // The scratch folder holds these names and nothing else: no temporary
    // file was left, nothing was created beside a descriptor.
    void ExpectOnly(std::vector<std::string> names) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        names.push_back("in.png");
        names.push_back("reference.png");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }

    struct Script {
        const char* what;
        const char* script;
    };

    // Each script leaves out.png, equal to the plain run's file, and
    // nothing else.
    void ExpectThePlainRunsFile(const std::vector<Script>& scripts) const {
        for (const Script& c : scripts) {
            fs::remove(dir_ / "out.png");
            const ShellRun run = Run(c.script);
            EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
            EXPECT_TRUE(Slurp(dir_ / "out.png") == reference_) << c.what;
            ExpectOnly({"out.png"});
        }
    }

    ScratchFolder scratch_{"pigmocmd-pipeline"};
    const fs::path& dir_ = scratch_.Path();
    std::string reference_;
};

TEST_F(Pipeline, OutputThroughADescriptorIsThePlainRunsFile) {
    ExpectThePlainRunsFile({
        {"standard output into a file", "\"$P\" in.png /o /dev/stdout > out.png"},
        {"standard output into a pipe", "\"$P\" in.png /o /dev/stdout | cat > out.png; exit ${PIPESTATUS[0]}"},
        {"standard error", "\"$P\" in.png /o /dev/stderr 2> out.png"},
        {"/dev/fd/3", "\"$P\" in.png /o /dev/fd/3 3> out.png"},
        {"/proc/self/fd/3", "\"$P\" in.png /o /proc/self/fd/3 3> out.png"},
        // The PNG replaces what the file held, from its start, even through
        // a descriptor that appends or one that neither truncates nor appends.
        {"appending descriptor", "head -c 5000 /dev/zero > out.png; \"$P\" in.png /o /dev/fd/3 3>> out.png"},
        {"read-write descriptor", "head -c 5000 /dev/zero > out.png; \"$P\" in.png /o /dev/stdout 1<> out.png"},
    });
    EXPECT_EQ(Run("\"$P\" in.png /o /dev/stdout | pngcheck -q -; exit $((PIPESTATUS[0] + PIPESTATUS[1]))").status, 0);
}

TEST_F(Pipeline, ADescriptorThatCannotTakeThePngIsASaveFailure) {
    const struct {
        const char* what;
        const char* script;
        const char* argument;
        const char* reason;
    } cases[] = {
        {"closed descriptor", "\"$P\" in.png /o /dev/fd/9", "/dev/fd/9", "bad file descriptor"},
        {"descriptor open for reading only", "\"$P\" in.png /o /dev/fd/3 3< in.png", "/dev/fd/3", nullptr},
    };
    for (const auto& c : cases) {
        const ShellRun run = Run(c.script);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, std::string("Failed to save image in '") + c.argument + "' file") << c.what;
        if (c.reason) {
            EXPECT_EQ(run.err, std::string("PigmoCmd: ") + c.argument + ": " + c.reason + "\n") << c.what;
        }
        EXPECT_EQ(run.err.rfind(std::string("PigmoCmd: ") + c.argument + ": ", 0), 0u) << c.what;
    }
    EXPECT_EQ(Slurp(dir_ / "in.png").substr(1, 3), "PNG");  // the read-only file is untouched
}

// A reader that goes away early: the save fails with its reason and the
// program is not killed by the signal.
TEST_F(Pipeline, AClosedPipeIsASaveFailureNotADeath) {
    std::vector<Rgba> noise;
    std::uint32_t state = 1;
    for (int i = 0; i < 512 * 512; ++i) {
        state = state * 1103515245u + 12345u;
        noise.push_back({static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
                         static_cast<std::uint8_t>(state >> 8), 255});
    }
    WriteRgbaPng((dir_ / "noise.png").string(), 512, 512, noise);
    const ShellRun run = Run("\"$P\" noise.png /o /dev/stdout 2> err.txt | head -c 1 > /dev/null; "
                             "status=${PIPESTATUS[0]}; cat err.txt >&2; exit $status");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "PigmoCmd: /dev/stdout: broken pipe\n");
}

// Root, in the private /dev that Run gives it: a save to /dev/stdout used
// to replace the link itself with the PNG, for every later process.
TEST_F(Pipeline, AsRootTheLinksUnderDevAreNeverReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may replace the links under /dev";
    const ShellRun run = Run(
        "before=$(ls -l /dev); "
        "\"$P\" in.png /o /dev/stdout > out.png || exit 91; "
        "\"$P\" in.png /o /dev/stdout | pngcheck -q - > pngcheck.txt; [ \"${PIPESTATUS[*]}\" = \"0 0\" ] || exit 92; "
        "\"$P\" in.png /o /dev/fd/3 3> x.png || exit 93; "
        "\"$P\" in.png /o /dev/stderr 2> y.png || exit 94; "
        "[ -L /dev/stdout ] && [ -L /dev/stderr ] && [ \"$(ls -l /dev)\" = \"$before\" ] || exit 95");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Slurp(dir_ / "out.png") == reference_);
    EXPECT_TRUE(Slurp(dir_ / "x.png") == reference_);
    EXPECT_TRUE(Slurp(dir_ / "y.png") == reference_);
}

TEST_F(Pipeline, InputFromAnythingReadOnceIsThePlainRunsFile) {
    ExpectThePlainRunsFile({
        {"pipe into /dev/stdin", "cat in.png | \"$P\" /dev/stdin /o out.png"},
        {"file redirected to /dev/stdin", "\"$P\" /dev/stdin /o out.png < in.png"},
        {"FIFO", "mkfifo fifo && { cat in.png > fifo & } && \"$P\" fifo /o out.png; s=$?; rm fifo; exit $s"},
        {"process substitution", "\"$P\" <(cat in.png) /o out.png"},
        {"pipe in, pipe out", "cat in.png | \"$P\" /dev/stdin /o /dev/stdout | cat > out.png; exit ${PIPESTATUS[1]}"},
    });
}

TEST_F(Pipeline, AShortOrOversizedInputPipeIsAReadFailureWithItsReason) {
    const std::string zeros = "head -c 1073741825 /dev/zero";
    const struct {
        const char* what;
        const char* input;
        std::string script;
        const char* reason;
    } cases[] = {
        {"half a file", "/dev/stdin",
         "head -c " + std::to_string(reference_.size() / 2) + " reference.png | \"$P\" /dev/stdin /o out.png",
         "truncated PNG data"},
        {"nothing at all", "/dev/stdin", "\"$P\" /dev/stdin /o out.png < /dev/null", "empty file"},
        {"over the 1 GiB budget", "/dev/stdin",
         "{ head -c 8 reference.png; " + zeros + "; } | \"$P\" /dev/stdin /o out.png; exit ${PIPESTATUS[1]}",
         "input of more than 1 GiB is over the limit"},
        // No image at all: refused at its first bytes, never read to the limit.
        {"endless zeros on a pipe", "/dev/stdin", zeros + " | \"$P\" /dev/stdin /o out.png; exit ${PIPESTATUS[1]}",
         "not a PNG, JPEG, GIF, BMP, TIFF, ICO or WebP file"},
        {"a device of endless zeros", "/dev/zero", "\"$P\" /dev/zero /o out.png",
         "not a PNG, JPEG, GIF, BMP, TIFF, ICO or WebP file"},
    };
    for (const auto& c : cases) {
        const ShellRun run = Run(c.script);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, std::string("Failed to read image in '") + c.input + "' file") << c.what;
        EXPECT_EQ(run.err, std::string("PigmoCmd: ") + c.input + ": " + c.reason + "\n") << c.what;
        ExpectOnly({});
    }
}

}  // namespace
