// Small images through the library, in one process: the in-process call on
// each image (pigmo_quantize on its decoded rows, at one thread), and a
// batch of files converted one after the other (pigmo_convert_file), the way
// a program converting icons by the thousand would call it.
//
//   PIGMO_BENCH_SMALL=a.png:b.png   the images of the in-process calls
//   PIGMO_BENCH_BATCH=list.txt      the batch: a file with one path a line
//   PIGMO_BENCH_OUT=folder          where the batch writes (default /tmp)
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/source_pixels.h"
#include "bench_support.h"
#include "pigmo.h"

using pigmo::adapters::SourcePixels;
using pigmo::imaging::BitmapOwner;
using pigmo::quantizer::PixelRows;

// Times the library on small inputs through Google Benchmark. Images named in the environment are
// decoded up front into packed pixel arrays, and each gets a benchmark of its own; a listed batch
// gets one benchmark that converts its files in turn. Registration stores references only, so the
// pixels and the file list live in main until the benchmarks have run. Settings, result and image
// handles are made before each timed loop, which leaves only library calls inside it.
const char* const bench::kProgram = "small_image_bench";

namespace {

// Drops empty parts: "a.png::b.png" gives two paths, and the leading slash of an absolute path
// adds no part to a benchmark's name.
std::vector<std::string> Split(const std::string& list, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(list);
    for (std::string part; std::getline(stream, part, separator);)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Owns its handle and frees it on leaving scope, so hand on the handle rather than a copy of this
// object.
struct Settings {
    Settings() : handle(pigmo_settings_new()) {
        if (!handle || pigmo_set_threads(handle, 1) != PIGMO_OK) bench::Fail("cannot make the settings");
    }
    ~Settings() { pigmo_settings_free(handle); }
    pigmo_settings* handle;
};

// One decoded image, its rows copied out of the bitmap.
struct SmallImage {
    std::uint32_t width = 0, height = 0;
    // Four bytes a pixel, row 0 first, with no padding between rows; the stride of 4 * width given
    // to the library relies on this.
    std::vector<std::uint8_t> bgra;
};

SmallImage Decode(const std::string& path) {
    BitmapOwner source = bench::DecodeToArgb(path);
    SmallImage image;
    image.width = source->GetWidth();
    image.height = source->GetHeight();
    // Declared after the bitmap it refers to, so it is destroyed first.
    const SourcePixels locked(*source, image.width, image.height);
    const PixelRows& rows = locked.Rows();
    if (!rows.Readable()) bench::Fail("cannot read the rows of " + path);
    for (std::uint32_t y = 0; y < image.height; ++y)
        image.bgra.insert(image.bgra.end(), rows.Row(y), rows.Row(y) + 4 * std::size_t{image.width});
    return image;
}

void QuantizeInProcess(benchmark::State& state, const SmallImage& source) {
    Settings settings;
    pigmo_image* image = pigmo_image_new();
    pigmo_result* result = pigmo_result_new();
    if (!image || !result ||
        pigmo_image_set_rows(image, source.bgra.data(), source.width, source.height, 4 * source.width,
                             PIGMO_LAYOUT_BGRA) != PIGMO_OK)
        bench::Fail("cannot make the image");
    for (auto _ : state) {
        if (pigmo_quantize(result, settings.handle, image) != PIGMO_OK) bench::Fail("pigmo_quantize failed");
    }
    pigmo_result_free(result);
    pigmo_image_free(image);
}

void ConvertBatch(benchmark::State& state, const std::vector<std::string>& files, const std::string& out) {
    Settings settings;
    pigmo_result* result = pigmo_result_new();
    if (!result) bench::Fail("out of memory");
    // Every file of the batch is written to this one path, so outputs don't pile up.
    const std::string target = out + "/small_image_bench.png";
    for (auto _ : state) {
        for (const std::string& file : files)
            if (pigmo_convert_file(result, settings.handle, file.c_str(), target.c_str()) != PIGMO_OK)
                bench::Fail("cannot convert " + file + ": " + pigmo_result_reason(result));
    }
    state.counters["files"] = static_cast<double>(files.size());
    // The rate is files times iterations over the measured time, then inverted to seconds per
    // file: 200 files in one pass of 4 s give 50 a second, shown as 0.02 s.
    state.counters["per file"] =
        benchmark::Counter(static_cast<double>(files.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
    pigmo_result_free(result);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* small = std::getenv("PIGMO_BENCH_SMALL");
    const char* batch = std::getenv("PIGMO_BENCH_BATCH");
    const char* out = std::getenv("PIGMO_BENCH_OUT");
    if (!small && !batch) bench::Fail("set PIGMO_BENCH_SMALL and/or PIGMO_BENCH_BATCH");

    std::vector<std::unique_ptr<SmallImage>> images;
    {
        // Needed only while decoding: the block ends it before any benchmark runs, and the copied
        // pixels outlast it.
        const bench::PlatformSession platform;  // for the decoder of this program's own copies
        for (const std::string& path : Split(small ? small : "", ':')) {
            // Held by pointer because the benchmark keeps a reference: a growing vector moves the
            // pointers, not the images.
            images.push_back(std::make_unique<SmallImage>(Decode(path)));
            const std::vector<std::string> parts = Split(path, '/');
            std::string name = "Quantize";
            // Keeps the last three parts: /data/icons/16/a.png has four, so k starts at 1 and the
            // name is Quantize/icons/16/a.png. The test keeps the unsigned subtraction from
            // wrapping on shorter paths.
            for (std::size_t k = parts.size() < 3 ? 0 : parts.size() - 3; k < parts.size(); ++k) name += "/" + parts[k];
            benchmark::RegisterBenchmark(name.c_str(), QuantizeInProcess, std::cref(*images.back()))
                ->Unit(benchmark::kMicrosecond);
        }
    }
    std::vector<std::string> files;
    if (batch) {
        std::ifstream list(batch);
        for (std::string line; std::getline(list, line);)
            if (!line.empty()) files.push_back(line);
        // A list that can't be opened also ends up here, as it yields no lines.
        if (files.empty()) bench::Fail(std::string("no files listed in ") + batch);
        benchmark::RegisterBenchmark("ConvertFiles", ConvertBatch, std::cref(files), std::string(out ? out : "/tmp"))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
