// A job of the library with each of its allocations failed in turn, one a
// run, at one thread and at four: every call answers with its own status or
// PIGMO_ENOMEM "not enough memory", never with an exception, another status
// or a wrong result; a refused value keeps its status (its reason may be
// lost); a failed save leaves no file; and nothing the run allocated
// outlives its handles.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "pigmo.h"

#include "tests/cli/png_files.h"
#include "tests/support/scratch_folder.h"

namespace {

// A call of the library, its allocations counted; an exception that
// leaves it fails the test.
template <typename Call>
auto Counted(Call&& call) {
    const failing_allocator::Counting counting;
    try {
        return call();
    } catch (...) {
        ADD_FAILURE() << "an exception left the library";
        return decltype(call())();
    }
}

constexpr std::uint32_t kWidth = 512, kHeight = 512;  // enough pixels for four threads to share

// A gradient with a soft alpha edge and some grain: thousands of colours
// and every kind of pixel, transparent ones included.
std::vector<std::uint8_t> PictureRows() {
    std::vector<std::uint8_t> rows(std::size_t{kWidth} * kHeight * 4);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            std::uint8_t* p = &rows[(std::size_t{y} * kWidth + x) * 4];
            p[0] = static_cast<std::uint8_t>(x / 2 + (seed >> 28));
            p[1] = static_cast<std::uint8_t>(y / 2);
            p[2] = static_cast<std::uint8_t>((x + y) / 4);
            p[3] = static_cast<std::uint8_t>(x < 64 ? x * 4 : 255);
        }
    return rows;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// What one run of the job gave; empty vectors where a step failed.
struct Outcome {
    std::vector<std::string> faults;  // what went against the rules
    bool ranShort = false;            // a step failed for memory, as it may
    std::vector<std::uint8_t> palette, indices, png, file, converted, convertedIndices;
};

class Job {
public:
    Job(const std::filesystem::path& folder, int threads) : folder_(folder), threads_(threads) {}

    Outcome Run() {
        outcome_ = Outcome{};
        std::filesystem::remove(Path("out.png"));
        std::filesystem::remove(Path("converted.png"));
        pigmo_settings* settings = Counted([&] { return pigmo_settings_new(); });
        pigmo_image* image = settings ? Counted([&] { return pigmo_image_new(); }) : nullptr;
        pigmo_result* result = image ? Counted([&] { return pigmo_result_new(); }) : nullptr;
        if (!result) {
            outcome_.ranShort = true;
        } else {
            Steps(settings, image, result);
        }
        Counted([&] { return pigmo_result_free(result); });
        Counted([&] { return pigmo_image_free(image); });
        Counted([&] { return pigmo_settings_free(settings); });
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (name != "input.png" && name != "text.png" && name != "out.png" && name != "converted.png")
                outcome_.faults.push_back("a stray file " + name);
        }
        return outcome_;
    }

    std::string Path(const char* name) const { return (folder_ / name).string(); }

private:
    // Whether the call answered `expected`; a shortage is allowed where the
    // call may allocate, and must say so.
    // `reason` is read after the call: the arguments of one call are
    // evaluated in no fixed order.
    template <typename Reason>
    bool Answered(const char* call, int status, int expected, Reason&& reasonOf, const char* expectedReason,
                  bool mayAllocate = true) {
        const char* reason = reasonOf();
        if (status == expected) {
            // A refused value's reason may be lost to the shortage, never
            // replaced by another.
            if (expected != PIGMO_OK && std::strcmp(reason, expectedReason) != 0 && *reason != '\0')
                outcome_.faults.push_back(std::string(call) + ": reason \"" + reason + "\"");
            return expected == PIGMO_OK;
        }
        if (status == PIGMO_ENOMEM && mayAllocate) {
            if (std::strcmp(reason, "not enough memory") != 0)
                outcome_.faults.push_back(std::string(call) + ": PIGMO_ENOMEM with the reason \"" + reason + "\"");
            outcome_.ranShort = true;
            return false;
        }
        outcome_.faults.push_back(std::string(call) + ": status " + std::to_string(status) + " \"" + reason + "\"");
        return false;
    }

    void Steps(pigmo_settings* settings, pigmo_image* image, pigmo_result* result) {
        auto check = [&](const char* call, int status, int expected, const char* expectedReason) {
            return Answered(call, status, expected, [&] { return pigmo_settings_reason(settings); }, expectedReason,
                            false);
        };
        check("pigmo_set_threads", Counted([&] { return pigmo_set_threads(settings, threads_); }), PIGMO_OK, "");
        check("pigmo_set_threads(-1)", Counted([&] { return pigmo_set_threads(settings, -1); }), PIGMO_EINVAL,
              "thread count -1 is not 0 to 1024");
        check("pigmo_set_compression(99)", Counted([&] { return pigmo_set_compression(settings, 99); }), PIGMO_EINVAL,
              "compression 99 is not -1 (the default) or 0 to 12");
        check("pigmo_set_max_side(0)", Counted([&] { return pigmo_set_max_side(settings, 0); }), PIGMO_EINVAL, "side limit 0 is not 1 to 65535");

        const std::vector<std::uint8_t> rows = PictureRows();
        Answered("pigmo_image_set_rows(stride 3)",
                 Counted([&] { return pigmo_image_set_rows(image, rows.data(), kWidth, kHeight, 3, PIGMO_LAYOUT_RGBA); }), PIGMO_EINVAL,
                 [&] { return pigmo_image_reason(image); }, "stride of 3 bytes is shorter than a row of 2048 bytes", false);
        Answered("pigmo_image_set_rows",
                 Counted([&] { return pigmo_image_set_rows(image, rows.data(), kWidth, kHeight, kWidth * 4, PIGMO_LAYOUT_RGBA); }), PIGMO_OK,
                 [&] { return pigmo_image_reason(image); }, "", false);

        if (Answered("pigmo_quantize", Counted([&] { return pigmo_quantize(result, settings, image); }), PIGMO_OK,
                     [&] { return pigmo_result_reason(result); }, "")) {
            ReadResult(result, outcome_.palette, outcome_.indices);
            void* png = nullptr;
            std::size_t size = 0;
            if (Answered("pigmo_write_png_memory", Counted([&] { return pigmo_write_png_memory(result, settings, &png, &size); }), PIGMO_OK,
                         [&] { return pigmo_result_reason(result); }, "")) {
                outcome_.png.assign(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + size);
                Counted([&] { return pigmo_free(png); });
            } else if (png || size) {
                outcome_.faults.push_back("pigmo_write_png_memory: a failed call handed out memory");
            }
            const std::string out = Path("out.png");
            if (Answered("pigmo_write_png_file", Counted([&] { return pigmo_write_png_file(result, settings, out.c_str()); }), PIGMO_OK,
                         [&] { return pigmo_result_reason(result); }, ""))
                outcome_.file = FileBytes(out);
            else if (Exists(out))
                outcome_.faults.push_back("pigmo_write_png_file: a failed save left its file");
        } else {
            uint32_t count = 0;
            if (pigmo_result_palette_count(result, &count) != PIGMO_ENOIMAGE)
                outcome_.faults.push_back("pigmo_quantize: a failed call left an image in the result");
        }

        // A refused input first: its reason, longer than any before it,
        // takes the memory that later reasons on this thread reuse.
        const std::string text = Path("text.png"), input = Path("input.png"), converted = Path("converted.png");
        Answered("pigmo_convert_file(text)",
                 Counted([&] { return pigmo_convert_file(result, settings, text.c_str(), converted.c_str()); }),
                 PIGMO_EREAD, [&] { return pigmo_result_reason(result); },
                 "not a PNG, JPEG, GIF, BMP, TIFF, ICO or WebP file");
        if (Answered("pigmo_convert_file", Counted([&] { return pigmo_convert_file(result, settings, input.c_str(), converted.c_str()); }),
                     PIGMO_OK, [&] { return pigmo_result_reason(result); }, "")) {
            outcome_.converted = FileBytes(converted);
            std::vector<std::uint8_t> palette;
            ReadResult(result, palette, outcome_.convertedIndices);
        } else if (Exists(converted)) {
            outcome_.faults.push_back("pigmo_convert_file: a failed conversion left its file");
        }
    }

    void ReadResult(const pigmo_result* result, std::vector<std::uint8_t>& palette,
                    std::vector<std::uint8_t>& indices) {
        uint32_t count = 0;
        if (pigmo_result_palette_count(result, &count) != PIGMO_OK) {
            outcome_.faults.push_back("pigmo_result_palette_count failed");
            return;
        }
        palette.resize(4 * count);
        indices.resize(std::size_t{kWidth} * kHeight);
        if (pigmo_result_palette(result, palette.data(), palette.size()) != PIGMO_OK ||
            pigmo_result_indices(result, indices.data(), kWidth, indices.size()) != PIGMO_OK)
            outcome_.faults.push_back("the result cannot be read");
    }

    std::filesystem::path folder_;
    int threads_;
    Outcome outcome_;
};

void WriteInput(const std::string& path) {
    const std::vector<std::uint8_t> rows = PictureRows();
    std::vector<Rgba> pixels(std::size_t{kWidth} * kHeight);
    std::memcpy(pixels.data(), rows.data(), rows.size());
    WriteRgbaPng(path, kWidth, kHeight, pixels);
}

class EveryAllocation : public ::testing::TestWithParam<int> {};

TEST_P(EveryAllocation, FailsAsAShortageAndLeavesNothingBehind) {
    ScratchFolder folder("pigmo-allocation");
    ASSERT_FALSE(folder.Path().empty());
    Job job(folder.Path(), GetParam());
    WriteInput(job.Path("input.png"));
    std::ofstream(job.Path("text.png")) << "no image at all\n";

    // Once unarmed, so that what a first call sets up for good is in place.
    const Outcome whole = job.Run();
    ASSERT_TRUE(whole.faults.empty()) << whole.faults.front();
    ASSERT_FALSE(whole.ranShort);
    failing_allocator::Arm(0);
    ASSERT_TRUE(job.Run().faults.empty());
    const long allocations = failing_allocator::Disarm();
    ASSERT_LE(failing_allocator::OutstandingBlocks(), 0) << "an untouched job leaves blocks behind";
    ASSERT_GT(allocations, 100);

    // Threads may allocate in another order each run: more runs than the
    // count, so that the last allocations are reached too.
    long shortRuns = 0, faultyRuns = 0;
    for (long fail = 1; fail <= allocations + allocations / 8; ++fail) {
        failing_allocator::Arm(fail);
        const Outcome outcome = job.Run();
        failing_allocator::Disarm();
        const long left = failing_allocator::OutstandingBlocks();
        SCOPED_TRACE("allocation " + std::to_string(fail) + " of " + std::to_string(allocations) + " failed");
        for (const std::string& fault : outcome.faults) ADD_FAILURE() << fault;
        EXPECT_LE(left, 0) << left << " blocks left behind";
        if (failing_allocator::Failed() && outcome.ranShort) ++shortRuns;
        // Whatever succeeded is what the untouched job made.
        const std::pair<const std::vector<std::uint8_t>*, const std::vector<std::uint8_t>*> made[] = {
            {&outcome.palette, &whole.palette}, {&outcome.indices, &whole.indices},
            {&outcome.png, &whole.png},         {&outcome.file, &whole.file},
            {&outcome.converted, &whole.converted}, {&outcome.convertedIndices, &whole.convertedIndices}};
        for (const auto& [got, expected] : made)
            if (!got->empty()) {
                EXPECT_TRUE(*got == *expected) << "a result unlike the untouched job's";
            }
        if (HasFailure() && ++faultyRuns == 10) break;  // enough to go on
    }
    // Most failed allocations must have been seen as a shortage.
    EXPECT_GT(shortRuns, allocations / 2);
}

INSTANTIATE_TEST_SUITE_P(Threads, EveryAllocation, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

}  // namespace
