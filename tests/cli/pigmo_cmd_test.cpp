// PigmoCmd end to end: the real binary, run in a scratch folder.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "png_files.h"
#include "tests/codecs/fixtures.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Compared with the whole standard output, so the leading space and the absence of a final newline
// are part of what is tested.
const std::string kUsage = " PigmoCmd myimage.png /o mynewimage.png";

struct CmdRun {
    // Stays -1 when the program did not exit by itself, for example when a signal ended it, so
    // that a crash cannot look like an exit status.
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, not an error. Where that matters, callers
// have to check separately that the file exists or has content.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the real program in a child process inside a scratch folder and hands back its exit status
// and both output streams. Tests write their inputs into dir_, call Pigmo and then look at what
// the folder holds.
class PigmoCmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
    }
    // Runs PigmoCmd with `args` in folder `cwd` (the scratch folder by default).
    CmdRun Pigmo(const std::vector<std::string>& args, const fs::path& cwd = {}, rlim_t addressSpace = 0,
                 const std::vector<std::pair<std::string, std::string>>& environment = {}, bool asNobody = false) {
        // Both captures lie in the scratch folder while the program runs and are removed before
        // Pigmo returns, so a test that lists the folder sees only its own files and the
        // program's.
        const fs::path outFile = dir_ / ".stdout", errFile = dir_ / ".stderr";
        pid_t pid = ::fork();
        if (pid == 0) {
            // Failures before the program starts end with 127, the status shells use for a command
            // they cannot run. _exit is used so the child does not flush stdio buffers or run exit
            // handlers copied from the test process.
            if (::chdir((cwd.empty() ? dir_ : cwd).c_str()) != 0) _exit(127);
            // Set in the child after the fork, so the cap applies to the program alone and the
            // test process can still build large images.
            if (addressSpace != 0) {
                const rlimit limit{addressSpace, addressSpace};
                if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
            }
            // Also changes only the child, so one run's variables do not reach the next.
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            // The capture files are opened before the change of user below, because the
            // unprivileged user may not be allowed to create files in this folder.
            std::freopen(outFile.c_str(), "wb", stdout);
            std::freopen(errFile.c_str(), "wb", stderr);
            // The group has to go first: once the user ID is no longer root, the process may not
            // change its group.
            if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(127);
            // execv wants pointers to non-const characters but does not modify them. The list
            // points into `args`, which outlives the call, and must end with a null pointer.
            std::vector<char*> argv{const_cast<char*>(PIGMO_CMD_PATH)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(PIGMO_CMD_PATH, argv.data());
            // Reached only when execv fails, since on success it does not return.
            _exit(127);
        }
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        CmdRun run;
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        run.out = Slurp(outFile);
        run.err = Slurp(errFile);
        fs::remove(outFile);
        fs::remove(errFile);
        return run;
    }

    // 100 white and 100 black opaque pixels over 10 x 20, then a transparent row.
    std::string WriteTwoColourImage(const std::string& name) {
        std::vector<Rgba> pixels;
        // Even positions are black and odd ones white, which the palette test relies on when it
        // checks each index.
        for (int i = 0; i < 200; ++i)
            pixels.push_back(i % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255});
        // Alpha is 1, not 0, and the colour is not black: the palette test expects even these
        // pixels to end at the fully transparent entry.
        for (int i = 0; i < 10; ++i) pixels.push_back({9, 9, 9, 1});
        WriteRgbaPng((dir_ / name).string(), 10, 21, pixels);
        return name;
    }

    // Has to stay ahead of dir_, which refers to the path inside it.
    ScratchFolder scratch_{"pigmocmd"};
    const fs::path& dir_ = scratch_.Path();
};

TEST_F(PigmoCmdTest, UsageTextForMissingOrWrongArguments) {
    // Besides missing arguments, these show that the switch must match exactly: upper case, a dash
    // and a longer word are all refused. No in.png is needed, as the usage text comes before any
    // reading.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"in.png"}, {"in.png", "/o"}, {"in.png", "/O", "out.png"}, {"in.png", "-o", "out.png"},
        {"in.png", "/out", "out.png"},
    };
    for (const auto& args : cases) {
        const CmdRun run = Pigmo(args);
        EXPECT_EQ(run.out, kUsage) << args.size() << " arguments";
        // Status 2 sets wrong usage apart from a failed conversion, which exits with 1.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "");
    }
    // Holds only because Pigmo has already removed its capture files.
    EXPECT_TRUE(fs::is_empty(dir_));
}

// Every refusal: the fixed message on standard output and the exit status
// exactly as scripts expect them, then one line on standard error with the
// argument as typed and the reason. An existing output is never touched.
TEST_F(PigmoCmdTest, RefusalsKeepTheirMessageAndGiveAReasonOnStandardError) {
    struct Case {
        const char* what;
        // Puts the files for the case in place; left empty when the case needs none.
        std::function<void(const fs::path&)> prepare;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string out;
        std::string reason;  // after "PigmoCmd: <argument>: "; empty: any text
    };
    auto truncatedPng = [](const fs::path& dir) {
        WriteRgbaPng((dir / "cut.png").string(), 40, 40, std::vector<Rgba>(1600, Rgba{1, 2, 3, 255}));
        // Cuts off the 12-byte IEND chunk and the last 8 bytes before it, so the signature and
        // header still identify the file as a PNG.
        fs::resize_file(dir / "cut.png", fs::file_size(dir / "cut.png") - 20);
    };
    auto largePng = [](const fs::path& dir) {
        // 6000 pixels with a longer side of 100: one over each of the limits, 5999 and 99, set in
        // the cases that use it.
        WriteRgbaPng((dir / "large.png").string(), 100, 60, std::vector<Rgba>(6000, Rgba{1, 2, 3, 255}));
    };
    const std::string readBad = "Failed to read image in 'bad.png' file";
    // The message names both limits, so each limit case also fixes the default of the one it does
    // not set: 65535 for a side, 2^30 for the pixel count.
    const std::vector<Case> cases = {
        {"missing input", {}, {"nofile.png", "/o", "out.png"}, {}, "Failed to read image in 'nofile.png' file",
         "no such file"},
        {"empty input names the current folder", {}, {"", "/o", "out.png"}, {}, "Failed to read image in '' file",
         "is a directory"},
        {"input is a folder", [](const fs::path& dir) { fs::create_directory(dir / "sub"); }, {"sub", "/o", "out.png"},
         {}, "Failed to read image in 'sub' file", "is a directory"},
        {"not an image", [](const fs::path& dir) { std::ofstream(dir / "bad.png") << "not an image"; },
         {"bad.png", "/o", "out.png"}, {}, readBad, "not a PNG, JPEG, GIF, BMP, TIFF, ICO or WebP file"},
        {"empty file", [](const fs::path& dir) { std::ofstream(dir / "bad.png"); }, {"bad.png", "/o", "out.png"}, {},
         readBad, "empty file"},
        {"truncated PNG", truncatedPng, {"cut.png", "/o", "out.png"}, {}, "Failed to read image in 'cut.png' file",
         "truncated PNG data"},
        {"over PIGMO_MAX_PIXELS", largePng, {"large.png", "/o", "out.png"}, {{"PIGMO_MAX_PIXELS", "5999"}},
         "Failed to read image in 'large.png' file",
         "image of 100 \u00d7 60 pixels is over the limit of 65535 \u00d7 65535 or 5999 pixels"},
        {"over PIGMO_MAX_SIDE", largePng, {"large.png", "/o", "out.png"}, {{"PIGMO_MAX_SIDE", "99"}},
         "Failed to read image in 'large.png' file",
         "image of 100 \u00d7 60 pixels is over the limit of 99 \u00d7 99 or 2^30 pixels"},
        {"output in a missing folder", [this](const fs::path&) { WriteTwoColourImage("in.png"); },
         {"in.png", "/o", "nofolder/out.png"}, {}, "Failed to save image in 'nofolder/out.png' file", ""},
        {"output names a folder", [this](const fs::path& dir) {
             WriteTwoColourImage("in.png");
             fs::create_directory(dir / "taken");
             // With a file inside, the folder cannot simply be replaced as an empty one could, and
             // its content shows afterwards whether it was touched.
             std::ofstream(dir / "taken" / "keep.txt") << "kept";
         },
         {"in.png", "/o", "taken"}, {}, "Failed to save image in 'taken' file", ""},
    };
    for (const Case& c : cases) {
        // Every case starts from an empty folder, so files such as bad.png, which two cases write
        // differently, cannot carry over.
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        // An earlier output for the program to leave alone; it is compared after the run.
        std::ofstream(dir_ / "out.png") << "earlier";
        // Calling an empty std::function would throw, hence the test.
        if (c.prepare) c.prepare(dir_);
        const CmdRun run = Pigmo(c.args, {}, 0, c.environment);
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
        // A message with "save" in it blames the output, argument 2; the others blame the input,
        // argument 0. For 'taken' the prefix is "PigmoCmd: taken: ". An input name containing
        // "save" would therefore pick the wrong argument.
        const std::string prefix = "PigmoCmd: " + c.args[c.out.find("save") != std::string::npos ? 2 : 0] + ": ";
        if (c.reason.empty()) {
            EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << c.what;
            // At least one character of reason has to stand between the prefix and the newline.
            EXPECT_GT(run.err.size(), prefix.size() + 1) << c.what;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.what;  // one line
        } else {
            EXPECT_EQ(run.err, prefix + c.reason + "\n") << c.what;
        }
        EXPECT_EQ(Slurp(dir_ / "out.png"), "earlier") << c.what;
        if (fs::exists(dir_ / "taken")) {
            EXPECT_EQ(Slurp(dir_ / "taken" / "keep.txt"), "kept");
        }
        // Looks for leftover files whose names begin with .pigmo. rfind with position 0 matches at
        // the start only, so 0 means the name has that prefix.
        for (const auto& entry : fs::directory_iterator(dir_))
            EXPECT_NE(entry.path().filename().string().rfind(".pigmo", 0), 0u) << c.what << ": " << entry.path();
    }
    EXPECT_FALSE(fs::exists(dir_ / "nofolder"));
}

// Root reads any file, so the run then drops to the unprivileged user.
TEST_F(PigmoCmdTest, UnreadableInputIsPermissionDenied) {
    WriteTwoColourImage("in.png");
    // Done after the image is written, since the file could not be opened for writing afterwards
    // without root's rights.
    fs::permissions(dir_ / "in.png", fs::perms::none);
    const CmdRun run = Pigmo({"in.png", "/o", "out.png"}, {}, 0, {}, ::geteuid() == 0);
    // 127 with nothing printed comes from the child's own set-up or a refused execv, so the
    // program never ran and there is nothing to judge.
    if (run.status == 127 && run.out.empty()) GTEST_SKIP() << "the unprivileged user cannot run the program here";
    EXPECT_EQ(run.out, "Failed to read image in 'in.png' file");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "PigmoCmd: in.png: permission denied\n");
}

// The variables beyond the specified palette: a value they do not take ends
// the run as bad arguments do, with the reason, before anything is read or
// written; the values they take reach the quantizer.
TEST_F(PigmoCmdTest, QualityVariablesAreCheckedAndTaken) {
    const std::string in = WriteTwoColourImage("in.png");
    const std::pair<const char*, const char*> refused[] = {
        {"PIGMO_REFINE", "-1"},  {"PIGMO_REFINE", "65"},  {"PIGMO_REFINE", "8x"}, {"PIGMO_COLORS", "1"},
        {"PIGMO_COLORS", "257"}, {"PIGMO_COLORS", "16 "}, {"PIGMO_DITHER", "1.5"}, {"PIGMO_DITHER", "-0.1"},
        {"PIGMO_DITHER", "half"}, {"PIGMO_DITHER", "nan"},
    };
    for (const auto& [name, value] : refused) {
        const CmdRun run = Pigmo({in, "/o", "out.png"}, {}, 0, {{name, value}});
        EXPECT_EQ(run.status, 2) << name << "=" << value;
        EXPECT_EQ(run.out, "");
        const std::string wanted = std::string(name) == "PIGMO_DITHER" ? "a number from 0 to 1"
                                   : std::string(name) == "PIGMO_COLORS" ? "a whole number from 2 to 256"
                                                                         : "a whole number from 0 to 64";
        EXPECT_EQ(run.err, "PigmoCmd: " + std::string(name) + "=" + value + " is not " + wanted + "\n");
        EXPECT_FALSE(fs::exists(dir_ / "out.png"));
    }

    // Two colours at most: black and white make one grey entry beside the
    // transparent one; an empty variable is as good as none.
    const CmdRun two = Pigmo({in, "/o", "two.png"}, {}, 0, {{"PIGMO_COLORS", "2"}, {"PIGMO_REFINE", ""}});
    ASSERT_EQ(two.status, 0) << two.err;
    const PalettePng png = ReadPng((dir_ / "two.png").string());
    ASSERT_EQ(png.palette.size(), 2u);
    EXPECT_EQ(png.palette[0].r, 127);
    EXPECT_EQ(png.palette[1].a, 0);
    const CmdRun plain = Pigmo({in, "/o", "plain.png"}, {}, 0, {{"PIGMO_DITHER", "0"}, {"PIGMO_COLORS", "256"}});
    ASSERT_EQ(plain.status, 0);
    const CmdRun unset = Pigmo({in, "/o", "unset.png"});
    EXPECT_EQ(Slurp(dir_ / "plain.png"), Slurp(dir_ / "unset.png"));
}

TEST_F(PigmoCmdTest, PlainNamesAreReadFromAndWrittenToTheCurrentFolder) {
    WriteTwoColourImage("in.png");
    const CmdRun run = Pigmo({"in.png", "/o", "out.png"});
    EXPECT_EQ(run.status, 0);
    // Success is silent on both streams; scripts can take any text as a refusal.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::exists(dir_ / "out.png"));
}

TEST_F(PigmoCmdTest, PathsWithASeparatorAreUsedAsGiven) {
    fs::create_directory(dir_ / "sub");
    WriteTwoColourImage("sub/in.png");
    // One run covers both kinds of path: a relative input with a folder in it and an absolute
    // output.
    const CmdRun run = Pigmo({"sub/in.png", "/o", (dir_ / "sub" / "out.png").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::exists(dir_ / "sub" / "out.png"));
}

TEST_F(PigmoCmdTest, OutputIsPngWhateverItsExtension) {
    WriteTwoColourImage("in.png");
    for (const std::string name : {"out.bmp", "out.jpg", "out"}) {
        ASSERT_EQ(Pigmo({"in.png", "/o", name}).status, 0) << name;
        // The first eight bytes are the PNG signature, so the content is judged and not the name.
        EXPECT_EQ(Slurp(dir_ / name).substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    }
}

TEST_F(PigmoCmdTest, ArgumentsAfterTheThirdAreIgnored) {
    WriteTwoColourImage("in.png");
    // The second /o pair is well formed, so a parser that let the last one win would create
    // more.png.
    const CmdRun run = Pigmo({"in.png", "/o", "out.png", "extra", "/o", "more.png"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::exists(dir_ / "out.png"));
    EXPECT_FALSE(fs::exists(dir_ / "more.png"));
}

// Opaque white and black differ equally on red, green and blue, so the one
// cut is on red between cells 1 and 32: black keeps the lower box (index 0),
// white takes the upper (index 1), and the transparent row the appended 0.
TEST_F(PigmoCmdTest, OutputIsAPalettePngWithAlphaEndingInTransparent) {
    WriteTwoColourImage("in.png");
    ASSERT_EQ(Pigmo({"in.png", "/o", "out.png"}).status, 0);
    const PalettePng png = ReadPng((dir_ / "out.png").string());
    EXPECT_EQ(png.colorType, 3);
    EXPECT_EQ(png.bitDepth, 8);
    // Fatal, because the three entries are indexed right below.
    ASSERT_EQ(png.palette.size(), 3u);
    auto same = [](Rgba x, Rgba y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; };
    EXPECT_TRUE(same(png.palette[0], {0, 0, 0, 255}));
    EXPECT_TRUE(same(png.palette[1], {255, 255, 255, 255}));
    EXPECT_TRUE(same(png.palette[2], {0, 0, 0, 0}));
    ASSERT_EQ(png.indices.size(), 210u);
    // Follows the alternation in WriteTwoColourImage: even positions are black, index 0, and odd
    // ones white, index 1.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(png.indices[i], i % 2 ? 1 : 0) << i;
    for (int i = 200; i < 210; ++i) EXPECT_EQ(png.indices[i], 2) << i;
}

TEST_F(PigmoCmdTest, SameInputGivesIdenticalFiles) {
    std::vector<Rgba> pixels;
    // A fixed seed, with unsigned arithmetic that wraps at 32 bits, gives the same noise on every
    // run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 64 * 48; ++i) {
        seed = seed * 1664525u + 1013904223u;
        pixels.push_back({static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                          static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed >> 3)});
    }
    WriteRgbaPng((dir_ / "noise.png").string(), 64, 48, pixels);
    ASSERT_EQ(Pigmo({"noise.png", "/o", "a.png"}).status, 0);
    ASSERT_EQ(Pigmo({"noise.png", "/o", "b.png"}).status, 0);
    const std::string a = Slurp(dir_ / "a.png");
    // Slurp returns an empty string for a missing file, so without this two missing outputs would
    // compare as equal.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, Slurp(dir_ / "b.png"));
    // The noise has to fill the palette, so the comparison covers a full-sized result and not a
    // trivial one.
    EXPECT_EQ(ReadPng((dir_ / "a.png").string()).palette.size(), 256u);
}

// On one thread with the address space capped at 150 MB: 25 megapixels
// decode in 100 MB but the quantizer's tables do not fit in what is left;
// 81 megapixels do not even decode (324 MB). Either way the run reports the
// shortage, releases everything and writes nothing, not a read or save
// failure and not an abort.
TEST_F(PigmoCmdTest, RunningOutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the cap";
#endif
    for (const int side : {5000, 9000}) {
        // Written by the test process, which has no cap, so the shortage can only arise in the
        // program.
        WriteRgbaPng((dir_ / "big.png").string(), side, side,
                     std::vector<Rgba>(static_cast<std::size_t>(side) * side, Rgba{10, 20, 30, 255}));
        // The shift turns 150 into bytes, 157,286,400. One thread keeps the memory needed from
        // depending on the machine's processors.
        const CmdRun run = Pigmo({"big.png", "/o", "out.png"}, {}, rlim_t{150} << 20, {{"PIGMO_THREADS", "1"}});
        EXPECT_EQ(run.out, "Not enough memory to convert 'big.png' file") << side;
        EXPECT_EQ(run.status, 1) << side;
        // Only the start of the line is compared, so further detail may follow it.
        EXPECT_EQ(run.err.rfind("PigmoCmd: big.png: not enough memory", 0), 0u) << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.png")) << side;
    }
}

// The same 25 megapixels need about 200 MB on one thread; on eight threads
// they must still convert within 300 MB of address space: the threads may
// add their stacks and buffers, not an allocation arena each.
TEST_F(PigmoCmdTest, ThreadsDoNotMultiplyTheAddressSpaceARunNeeds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
#endif
    WriteRgbaPng((dir_ / "big.png").string(), 5000, 5000, std::vector<Rgba>(std::size_t{5000} * 5000, Rgba{10, 20, 30, 255}));
    // Twice the cap of the shortage test, with eight threads requested explicitly so that the
    // result does not depend on the machine.
    const CmdRun run = Pigmo({"big.png", "/o", "out.png"}, {}, rlim_t{300} << 20, {{"PIGMO_THREADS", "8"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(fs::exists(dir_ / "out.png"));
}

// A damaged lossy WebP of 8192 x 8192 (a 200 MB bitmap) in a few hundred
// kilobytes is refused for its damage within an address space that could
// not hold the bitmap: the damage is found before the bitmap is made.
TEST_F(PigmoCmdTest, DamagedLargeLossyWebpIsRefusedBeforeItsBitmapIsMade) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
#endif
    const fixtures::Bytes file = fixtures::DamagedAtTheEnd(fixtures::WriteWebpLossyRamp(8192, 8192));
    // Makes sure that the file itself takes up little of the capped address space.
    ASSERT_LT(file.size(), std::size_t{1} << 20);
    std::ofstream((dir_ / "bad.webp").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // The cap is about 157 million bytes, while the bitmap needs 8192 x 8192 x 3, about 201
    // million.
    const CmdRun run = Pigmo({"bad.webp", "/o", "out.png"}, {}, rlim_t{150} << 20, {{"PIGMO_THREADS", "1"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Failed to read image in 'bad.webp' file");
    // Names the damage. Had the bitmap been requested first, the run would have ended with the
    // message about memory.
    EXPECT_EQ(run.err, "PigmoCmd: bad.webp: truncated WebP data\n");
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

}  // namespace
