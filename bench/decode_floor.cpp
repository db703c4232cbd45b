// How close a whole conversion comes to its decode, which cannot be split:
//
//   decode_floor FILE...
//     per file, one line "library_s own_s": the file (held in memory)
//     decoded to RGBA by libjpeg-turbo or libpng alone on one thread, and by
//     the program's own decoder into its bitmap (no conversion), each the
//     median of three;
//   decode_floor --trace FILE OUT.png
//     one whole conversion as PigmoCmd runs it (after one untimed run), and
//     its timeline: each stage's start and end and how many threads were
//     busy during it, and the busy threads of every 10 ms of the run.
//
// Busy threads are the process's CPU time over the wall time, both read at
// each stage's bounds and every millisecond by a sampling thread, whose own
// time is left out. PIGMO_THREADS sets the threads as for PigmoCmd.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "adapters/convert_to_png.h"
#include "programs/quantize_image.h"
#include "bench/bench_support.h"
#include "platform/gdiplus/codecs/codec.h"
#include "platform/threads/stage_trace.h"
#include "adapters/platform_scope.h"
#include "programs/environment_settings.h"

using pigmo::adapters::ConvertFileToPng;
using pigmo::adapters::PlatformScope;
using pigmo::quantizer::QuantizerSettings;

using namespace Gdiplus;

const char* const bench::kProgram = "decode_floor";

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<unsigned char> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) bench::Fail("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------- decoding alone

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1); }

// libjpeg-turbo's decode into RGBA rows with its default DCT and upsampling;
// false on a damaged file.
bool DecodeJpegRgba(const std::vector<unsigned char>& file, std::vector<unsigned char>& rgba) {
    jpeg_decompress_struct cinfo{};
    JpegFailure failure{};
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JumpOut;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t{cinfo.output_width} * 4;
    rgba.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgba.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// libpng's decode of any colour type into 8-bit RGBA rows.
bool DecodePngRgba(const std::vector<unsigned char>& file, std::vector<unsigned char>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    const bool done = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return done;
}

bool IsPngFile(const std::vector<unsigned char>& file) {
    return file.size() >= 8 && png_sig_cmp(file.data(), 0, 8) == 0;
}

template <typename Decode>
double MedianOfThree(Decode decode) {
    std::vector<double> seconds;
    for (int i = 0; i < 3; ++i) {
        const Clock::time_point start = Clock::now();
        decode();
        seconds.push_back(SecondsSince(start));
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[1];
}

void DecodeAlone(const std::string& path) {
    const std::vector<unsigned char> file = ReadWhole(path);
    const bool png = IsPngFile(file);
    const double library = MedianOfThree([&] {
        std::vector<unsigned char> rgba;
        if (!(png ? DecodePngRgba(file, rgba) : DecodeJpegRgba(file, rgba))) bench::Fail("cannot decode " + path);
    });
    const double own = MedianOfThree([&] {
        std::unique_ptr<GpImage> image;
        if (codecs::DecodeImage(file.data(), file.size(), image) != Ok) bench::Fail("cannot decode " + path);
    });
    std::printf("%.4f %.4f\n", library, own);
}

// ---------------------------------------------------------------- the timeline

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall and CPU seconds since the run began; the sampler's CPU is taken out.
struct Moment {
    double wall;
    double cpu;
};

class Timeline final : public pigmo::StageObserver {
public:
    Timeline() : start_(Clock::now()), cpuAtStart_(ProcessCpuSeconds()) {
        sampler_ = std::thread([this] { Sample(); });
    }
    ~Timeline() { Stop(); }

    void Began(const char* stage) override {
        const Moment now = Now();
        const std::lock_guard<std::mutex> lock(mutex_);
        spans_.push_back({stage, now, {-1, -1}});
    }

    void Ended(const char* stage) override {
        const Moment now = Now();
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto span = spans_.rbegin(); span != spans_.rend(); ++span)
            if (span->end.wall < 0 && std::strcmp(span->stage, stage) == 0) {
                span->end = now;
                return;
            }
    }

    void Stop() {
        if (!sampler_.joinable()) return;
        stopping_ = true;
        sampler_.join();
    }

    void Print() const {
        std::printf("| stage | start ms | end ms | wall ms | busy threads |\n|---|---:|---:|---:|---:|\n");
        for (const Span& span : spans_) {
            const double wall = span.end.wall - span.begin.wall;
            std::printf("| %s | %.1f | %.1f | %.1f | %.1f |\n", span.stage, span.begin.wall * 1e3, span.end.wall * 1e3,
                        wall * 1e3, wall > 0 ? (span.end.cpu - span.begin.cpu) / wall : 0.0);
        }
        // Busy threads in each 10 ms of the run: 0-9, then a-z for 10 to 35.
        std::string strip;
        const double slot = 0.010;
        std::size_t next = 0;
        for (double t = slot; next + 1 < samples_.size(); t += slot) {
            const Moment from = samples_[next];
            while (next + 1 < samples_.size() && samples_[next].wall < t) ++next;
            const Moment to = samples_[next];
            const double busy = to.wall > from.wall ? (to.cpu - from.cpu) / (to.wall - from.wall) : 0;
            const int rounded = std::clamp(static_cast<int>(busy + 0.5), 0, 35);
            strip += static_cast<char>(rounded < 10 ? '0' + rounded : 'a' + rounded - 10);
        }
        std::printf("busy threads per 10 ms (0-9, a = 10, f = 15): %s\n", strip.c_str());
    }

private:
    struct Span {
        const char* stage;
        Moment begin;
        Moment end;
    };

    Moment Now() const {
        return {SecondsSince(start_), ProcessCpuSeconds() - cpuAtStart_ - samplerCpu_.load(std::memory_order_relaxed)};
    }

    void Sample() {
        while (!stopping_) {
            samplerCpu_.store(ThreadCpuSeconds(), std::memory_order_relaxed);
            samples_.push_back(Now());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    Clock::time_point start_;
    double cpuAtStart_;
    std::atomic<double> samplerCpu_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<Span> spans_;
    std::vector<Moment> samples_;  // the sampler's alone until it stops
    std::thread sampler_;
};

bool Convert(const std::string& input, const std::string& output, const QuantizerSettings& settings) {
    return !ConvertFileToPng(input.c_str(), output.c_str(), settings).failure;
}

void Trace(const std::string& input, const std::string& output) {
    const QuantizerSettings settings = ReadEnvironmentSettings(kConsoleAlphaThreshold);
    const PlatformScope platform(settings);
    if (!Convert(input, output, settings)) bench::Fail("cannot convert " + input);
    Timeline timeline;
    pigmo::SetStageObserver(&timeline);
    const bool converted = Convert(input, output, settings);
    pigmo::SetStageObserver(nullptr);
    timeline.Stop();
    if (!converted) bench::Fail("cannot convert " + input);
    std::printf("%s, %u threads\n", input.c_str(), settings.threads);
    timeline.Print();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--trace") == 0) {
        Trace(argv[2], argv[3]);
        return 0;
    }
    if (argc < 2) bench::Fail("usage: decode_floor FILE... | decode_floor --trace FILE OUT.png");
    for (int i = 1; i < argc; ++i) DecodeAlone(argv[i]);
    return 0;
}
