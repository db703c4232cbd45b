// The progress callback: told the share done, rising from 0 to at most 1,
// on the calling thread alone, without changing a bit of any output; and
// whichever of its calls asks to stop, the call returns PIGMO_ECANCELED
// with the result empty and no file written (an existing one untouched).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "library_fixtures.h"
#include "tests/cli/png_files.h"

namespace {

using namespace fixtures;

// Drives four library calls (quantize, write to memory, write to file, convert) over one noise
// picture, with a listener in the settings that records each share it is told and may ask to stop.
// The fixture makes the image handle and in.png from the same rows. One test compares the outputs
// with and without the listener; the other counts the callbacks of an unstopped call, then repeats
// the call with the stop at each number in turn. The settings carry the listener's address, so it
// must outlive the calls that use them.
constexpr int kSide = 512;

// Noise of every alpha: the histogram, the mapping and the encoder all
// have rows to work through.
std::vector<std::uint8_t> NoiseRows() {
    std::vector<std::uint8_t> rows(std::size_t{kSide} * kSide * 4);
    std::uint32_t state = 7;
    for (std::uint8_t& byte : rows) {
        // The unsigned state wraps modulo 2^32, and the top byte is taken because the low bits of
        // such a generator repeat after short periods. The fixed seed gives each run the same
        // picture: 7 becomes 1025555898, whose top byte is 61.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return rows;
}

// Counts its calls and asks to stop at the `stopAt`-th (0: never).
struct Listener {
    int stopAt = 0;
    int calls = 0;
    std::vector<double> shares;
    bool otherThread = false;
    // Taken when the listener is constructed, so it has to be built on the thread that will make
    // the library calls.
    std::thread::id caller = std::this_thread::get_id();

    // Static, so that it converts to a plain function pointer; the listener itself comes back
    // through `user`.
    static int Hook(void* user, double done) {
        auto& self = *static_cast<Listener*>(user);
        self.shares.push_back(done);
        if (std::this_thread::get_id() != self.caller) self.otherThread = true;
        // The count goes up before the comparison, so the first call is number 1 and a stopAt of 0
        // matches none. A call arriving after the stop still raises the count, which is how the
        // cancel test notices it.
        return ++self.calls == self.stopAt ? 1 : 0;
    }
};

bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

class Progress : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        rows_ = NoiseRows();
        ASSERT_EQ(pigmo_image_set_rows(image_.get(), rows_.data(), kSide, kSide, kSide * 4, PIGMO_LAYOUT_RGBA),
                  PIGMO_OK);
        std::vector<Rgba> pixels(std::size_t{kSide} * kSide);
        // Right only while Rgba is four bytes in the order of the RGBA rows, so that both sides
        // are 512 * 512 * 4 bytes.
        std::memcpy(pixels.data(), rows_.data(), rows_.size());
        WriteRgbaPng(folder_.Path("in.png"), kSide, kSide, pixels);
    }

    Settings WithListener(Listener& listener) {
        Settings settings = MakeSettings(1, GetParam());
        EXPECT_EQ(pigmo_set_progress(settings.get(), Listener::Hook, &listener), PIGMO_OK);
        return settings;
    }

    // The four calls' outputs, with the listener in the settings or not.
    struct Outputs {
        Quantized quantized;
        std::vector<std::uint8_t> png, file, converted;
    };
    Outputs Run(const pigmo_settings* settings) {
        Outputs out;
        Result result(pigmo_result_new());
        EXPECT_EQ(pigmo_quantize(result.get(), settings, image_.get()), PIGMO_OK);
        // Read before the conversion below, which is given the same result handle.
        out.quantized = Read(result.get());
        void* png = nullptr;
        std::size_t size = 0;
        EXPECT_EQ(pigmo_write_png_memory(result.get(), settings, &png, &size), PIGMO_OK);
        // Copied out first, because the block belongs to the library's allocator and goes back
        // through pigmo_free.
        out.png.assign(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + size);
        pigmo_free(png);
        EXPECT_EQ(pigmo_write_png_file(result.get(), settings, folder_.Path("out.png").c_str()), PIGMO_OK);
        out.file = ReadBytes(folder_.Path("out.png"));
        EXPECT_EQ(pigmo_convert_file(result.get(), settings, folder_.Path("in.png").c_str(),
                                     folder_.Path("converted.png").c_str()),
                  PIGMO_OK);
        out.converted = ReadBytes(folder_.Path("converted.png"));
        return out;
    }

    // Declared before the image handle and so destroyed after it: the pixels stay valid for the
    // handle's whole life.
    std::vector<std::uint8_t> rows_;
    Image image_{pigmo_image_new()};
    TempFolder folder_;
};

TEST_P(Progress, RisesOnTheCallersThreadAndChangesNoOutput) {
    // The temporary settings live to the end of the full expression, so the pointer holds
    // throughout Run.
    const Outputs plain = Run(MakeSettings(1, GetParam()).get());
    Listener listener;
    const Outputs followed = Run(WithListener(listener).get());
    EXPECT_EQ(followed.quantized.palette, plain.quantized.palette);
    EXPECT_TRUE(followed.quantized.indices == plain.quantized.indices);
    EXPECT_TRUE(followed.png == plain.png);
    EXPECT_TRUE(followed.file == plain.file);
    EXPECT_TRUE(followed.converted == plain.converted);
    EXPECT_FALSE(listener.otherThread);
    // At least at the start of each step of each call.
    ASSERT_GE(listener.calls, 8);
    for (double share : listener.shares) {
        EXPECT_GE(share, 0.0);
        EXPECT_LE(share, 1.0);
    }
    // The list runs through all four calls end to end, and its first share comes from the
    // quantize. The count asserted above keeps front() off an empty list.
    EXPECT_EQ(listener.shares.front(), 0.0);

    // An opaque picture is counted into the opaque plane alone, by a path
    // of its own.
    std::vector<std::uint8_t> opaque = rows_;
    // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on; the colours stay as they
    // were.
    for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    Image image(pigmo_image_new());
    ASSERT_EQ(pigmo_image_set_rows(image.get(), opaque.data(), kSide, kSide, kSide * 4, PIGMO_LAYOUT_RGBA), PIGMO_OK);
    Result plainResult(pigmo_result_new()), followedResult(pigmo_result_new());
    Listener again;
    ASSERT_EQ(pigmo_quantize(plainResult.get(), MakeSettings(1, GetParam()).get(), image.get()), PIGMO_OK);
    ASSERT_EQ(pigmo_quantize(followedResult.get(), WithListener(again).get(), image.get()), PIGMO_OK);
    EXPECT_EQ(Read(followedResult.get()).palette, Read(plainResult.get()).palette);
    EXPECT_TRUE(Read(followedResult.get()).indices == Read(plainResult.get()).indices);
    EXPECT_GE(again.calls, 3);
}

// Each call, stopped at each of the callback's calls in turn (those made
// at the start of each step come in every run, the others as time goes).
TEST_P(Progress, AStopAtAnyCallCancelsWithNothingLeft) {
    const std::string out = folder_.Path("out.png"), converted = folder_.Path("converted.png");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // first call runs.
    std::ofstream(converted) << "earlier file";
    struct Call {
        const char* name;
        int (*run)(pigmo_result*, const pigmo_settings*, const pigmo_image*, const std::string& in,
                   const std::string& out);
    };
    // The conversion has to stay last: a run that finishes before its stop replaces the earlier
    // file and leaves the inner loop, and no later entry then compares that file.
    const Call calls[] = {
        {"pigmo_quantize",
         [](pigmo_result* r, const pigmo_settings* s, const pigmo_image* i, const std::string&, const std::string&) {
             return pigmo_quantize(r, s, i);
         }},
        {"pigmo_write_png_memory",
         [](pigmo_result* r, const pigmo_settings* s, const pigmo_image*, const std::string&, const std::string&) {
             // Both start out nonzero, so a failed call passes only if it clears them itself;
             // otherwise -1 stands in for its status.
             void* png = reinterpret_cast<void*>(1);
             std::size_t size = 1;
             const int status = pigmo_write_png_memory(r, s, &png, &size);
             if (status != PIGMO_OK && (png || size)) return -1;
             pigmo_free(png);
             return status;
         }},
        {"pigmo_write_png_file",
         [](pigmo_result* r, const pigmo_settings* s, const pigmo_image*, const std::string&, const std::string& o) {
             return pigmo_write_png_file(r, s, o.c_str());
         }},
        {"pigmo_convert_file",
         [](pigmo_result* r, const pigmo_settings* s, const pigmo_image*, const std::string& in,
            const std::string& o) { return pigmo_convert_file(r, s, in.c_str(), o.c_str()); }},
    };
    for (const Call& call : calls) {
        const bool writes = std::strcmp(call.name, "pigmo_write_png_file") == 0;
        const std::string target = writes ? out : converted;
        Listener counting;
        Result result(pigmo_result_new());
        // Null settings carry no listener, so this preparation adds nothing to the count.
        ASSERT_EQ(pigmo_quantize(result.get(), nullptr, image_.get()), PIGMO_OK);
        // The unstopped run writes to scratch.png, which leaves the earlier file as it was for the
        // comparisons below.
        ASSERT_EQ(call.run(result.get(), WithListener(counting).get(), image_.get(), folder_.Path("in.png"),
                           folder_.Path("scratch.png")),
                  PIGMO_OK)
            << call.name;
        ASSERT_GE(counting.calls, 1) << call.name;
        for (int stopAt = 1; stopAt <= counting.calls; ++stopAt) {
            SCOPED_TRACE(std::string(call.name) + " stopped at call " + std::to_string(stopAt));
            // Quantized afresh for each stop, since a cancelled quantize or conversion empties the
            // result and the write calls need an image in it.
            ASSERT_EQ(pigmo_quantize(result.get(), nullptr, image_.get()), PIGMO_OK);
            // Clears what a former run may have left, so that a file found afterwards can only
            // come from this one.
            if (writes) std::remove(out.c_str());
            Listener stopping;
            stopping.stopAt = stopAt;
            const int status =
                call.run(result.get(), WithListener(stopping).get(), image_.get(), folder_.Path("in.png"), target);
            // The calls are timed: a run may make fewer than the first did.
            if (status == PIGMO_OK && stopping.calls < stopAt && stopAt > 1) break;
            EXPECT_EQ(status, PIGMO_ECANCELED);
            EXPECT_EQ(stopping.calls, stopAt) << "called again after it asked to stop";
            EXPECT_STREQ(pigmo_result_reason(result.get()), "cancelled by the progress callback");
            // The two write calls only read the result, so its palette must survive their
            // cancelling; the other two refill it and must leave it without an image.
            const bool empties = !std::strstr(call.name, "write");
            uint32_t count = 0;
            EXPECT_EQ(pigmo_result_palette_count(result.get(), &count), empties ? PIGMO_ENOIMAGE : PIGMO_OK);
            if (writes) {
                EXPECT_FALSE(Exists(out));
            }
            const std::vector<std::uint8_t> earlier = ReadBytes(converted);
            EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "earlier file");
        }
    }
    EXPECT_STREQ(pigmo_strerror(PIGMO_ECANCELED), "cancelled");
}

INSTANTIATE_TEST_SUITE_P(Threads, Progress, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Gives names such as 4Threads, as GoogleTest accepts only letters,
                             // digits and underscores here.
                             return std::to_string(info.param) + "Threads";
                         });

}  // namespace
