// Times libpigmo on pixels already in memory, as an application that holds
// them calls it, side by side with libimagequant on the same pixels:
//   pigmo   pigmo_image_set_rows (RGBA rows) + pigmo_quantize, at one thread
//           and on all cores;
//   liq     liq_image_create_rgba + liq_image_quantize + remapping without
//           dithering (liq_write_remapped_image), at its default speed, on
//           one OpenMP thread and on all.
// Decoding is not timed: the pixels come from a raw file that
// bench/quantize_peer.py decoded once, which times Pillow on the same bytes.
//
//   library_peers REPS FRAMES WIDTH HEIGHT FILE.rgba
//
// FILE.rgba holds FRAMES images of WIDTH x HEIGHT RGBA pixels one after
// another (a set of icons of one size, or one photo). Prints one line:
//   pigmo1_ms pigmoAll_ms liq1_ms liqAll_ms same
// the medians over REPS samples of the milliseconds one frame takes, and
// whether one thread and all cores gave the same palettes and indices.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <libimagequant.h>
#include <omp.h>

#include "pigmo.h"

namespace {

constexpr const char* kProgram = "library_peers";

// A sample runs every frame as many times over as fills this, so that icons
// of a few hundred pixels are timed as steadily as photographs.
constexpr double kSampleSeconds = 0.1;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    std::exit(1);
}

struct Frames {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int count = 0;

    std::size_t FrameBytes() const { return std::size_t{width} * height * 4; }
    const std::uint8_t* Frame(int i) const { return bytes.data() + static_cast<std::size_t>(i) * FrameBytes(); }
};

Frames ReadFrames(const char* path, int count, std::uint32_t width, std::uint32_t height) {
    Frames frames;
    frames.width = width;
    frames.height = height;
    frames.count = count;
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(std::string("cannot open ") + path);
    frames.bytes.resize(frames.FrameBytes() * static_cast<std::size_t>(count));
    in.read(reinterpret_cast<char*>(frames.bytes.data()), static_cast<std::streamsize>(frames.bytes.size()));
    if (!in || in.peek() != std::char_traits<char>::eof())
        Fail(std::string(path) + " does not hold " + std::to_string(count) + " frames of " + std::to_string(width) +
             " x " + std::to_string(height));
    return frames;
}

// libpigmo with its handles made once, as a caller quantizing many images would.
class Pigmo {
public:
    explicit Pigmo(int threads)
        : settings_(pigmo_settings_new()), image_(pigmo_image_new()), result_(pigmo_result_new()) {
        if (!settings_ || !image_ || !result_) Fail("out of memory");
        if (pigmo_set_threads(settings_, threads) != PIGMO_OK) Fail(pigmo_settings_reason(settings_));
    }
    ~Pigmo() {
        pigmo_result_free(result_);
        pigmo_image_free(image_);
        pigmo_settings_free(settings_);
    }
    Pigmo(const Pigmo&) = delete;
    Pigmo& operator=(const Pigmo&) = delete;

    void Quantize(const Frames& frames, int i) {
        if (pigmo_image_set_rows(image_, frames.Frame(i), frames.width, frames.height, std::size_t{frames.width} * 4,
                                 PIGMO_LAYOUT_RGBA) != PIGMO_OK)
            Fail(pigmo_image_reason(image_));
        if (pigmo_quantize(result_, settings_, image_) != PIGMO_OK) Fail(pigmo_result_reason(result_));
    }

    // The palette entries followed by the indices of the last image quantized.
    std::vector<std::uint8_t> Output() const {
        std::uint32_t count = 0, width = 0, height = 0;
        const std::uint8_t* indices = nullptr;
        if (pigmo_result_palette_count(result_, &count) != PIGMO_OK ||
            pigmo_result_size(result_, &width, &height) != PIGMO_OK ||
            pigmo_result_indices_view(result_, &indices) != PIGMO_OK)
            Fail(pigmo_result_reason(result_));
        std::vector<std::uint8_t> output(std::size_t{count} * 4);
        if (pigmo_result_palette(result_, output.data(), output.size()) != PIGMO_OK) Fail(pigmo_result_reason(result_));
        output.insert(output.end(), indices, indices + std::size_t{width} * height);
        return output;
    }

private:
    pigmo_settings* settings_;
    pigmo_image* image_;
    pigmo_result* result_;
};

// libimagequant at its defaults (256 colours, speed 4), no dithering, on a
// given number of OpenMP threads.
class Liq {
public:
    Liq(const Frames& frames, int threads) : attr_(liq_attr_create()), threads_(threads), indices_(frames.FrameBytes() / 4) {
        if (!attr_) Fail("out of memory");
    }
    ~Liq() { liq_attr_destroy(attr_); }
    Liq(const Liq&) = delete;
    Liq& operator=(const Liq&) = delete;

    void Quantize(const Frames& frames, int i) {
        omp_set_num_threads(threads_);
        liq_image* image = liq_image_create_rgba(attr_, frames.Frame(i), static_cast<int>(frames.width),
                                                 static_cast<int>(frames.height), 0);
        if (!image) Fail("liq_image_create_rgba failed");
        liq_result* result = nullptr;
        if (liq_image_quantize(image, attr_, &result) != LIQ_OK) Fail("liq_image_quantize failed");
        liq_set_dithering_level(result, 0);
        if (liq_write_remapped_image(result, image, indices_.data(), indices_.size()) != LIQ_OK)
            Fail("liq_write_remapped_image failed");
        liq_result_destroy(result);
        liq_image_destroy(image);
    }

private:
    liq_attr* attr_;
    int threads_;
    std::vector<unsigned char> indices_;
};

struct Contender {
    explicit Contender(std::function<void(int frame)> run) : quantize(std::move(run)) {}

    std::function<void(int frame)> quantize;
    int passes = 1;  // over all frames in one sample
    std::vector<double> samples;
};

double SecondsFor(const Contender& contender, int frames, int passes) {
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass)
        for (int i = 0; i < frames; ++i) contender.quantize(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int PositiveArgument(const char* text, const char* what) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 65535) Fail(std::string("bad ") + what + ": " + text);
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) Fail("usage: library_peers REPS FRAMES WIDTH HEIGHT FILE.rgba");
    const int reps = PositiveArgument(argv[1], "repetition count");
    const int count = PositiveArgument(argv[2], "frame count");
    const Frames frames = ReadFrames(argv[5], count, static_cast<std::uint32_t>(PositiveArgument(argv[3], "width")),
                                     static_cast<std::uint32_t>(PositiveArgument(argv[4], "height")));

    Pigmo pigmoOne(1), pigmoAll(0);
    Liq liqOne(frames, 1), liqAll(frames, omp_get_max_threads());
    std::vector<Contender> contenders{
        Contender([&](int i) { pigmoOne.Quantize(frames, i); }),
        Contender([&](int i) { pigmoAll.Quantize(frames, i); }),
        Contender([&](int i) { liqOne.Quantize(frames, i); }),
        Contender([&](int i) { liqAll.Quantize(frames, i); }),
    };

    // One untimed pass each warms caches, the allocator and thread start-up,
    // and sizes the samples.
    for (Contender& contender : contenders)
        contender.passes = std::max(1, static_cast<int>(std::ceil(kSampleSeconds / std::max(SecondsFor(contender, count, 1), 1e-9))));
    // The contenders take turns, one sample each a round, so that a machine
    // that slows down or speeds up during the run favours none of them.
    for (int rep = 0; rep < reps; ++rep)
        for (Contender& contender : contenders)
            contender.samples.push_back(SecondsFor(contender, count, contender.passes) / (contender.passes * count));

    bool same = true;
    for (int i = 0; i < count && same; ++i) {
        pigmoOne.Quantize(frames, i);
        pigmoAll.Quantize(frames, i);
        same = pigmoOne.Output() == pigmoAll.Output();
    }
    for (const Contender& contender : contenders) std::printf("%.6f ", Median(contender.samples) * 1e3);
    std::printf("%s\n", same ? "yes" : "NO");
    return 0;
}
