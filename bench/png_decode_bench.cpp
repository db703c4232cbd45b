// Time of the PNG decoder on whole files held in memory, so that reading
// the disk is not measured: the direct reader for 8-bit RGB and RGBA
// without interlacing, libpng for the rest.
//
//   png_decode_bench [benchmark flags] image.png...
//   PIGMO_BENCH_IMAGES="a.png:b.png" png_decode_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/image.h"

using namespace Gdiplus;

const char* const bench::kProgram = "png_decode_bench";

namespace {

std::vector<BYTE> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) bench::Fail("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void DecodeFile(benchmark::State& state, const std::vector<BYTE>& file) {
    for (auto _ : state) {
        std::unique_ptr<GpImage> image;
        if (codecs::DecodePng(file.data(), file.size(), image) != Ok) bench::Fail("the file does not decode");
        benchmark::DoNotOptimize(image->scan0);
    }
}

std::vector<std::string> Images(int argc, char** argv) {
    std::vector<std::string> images(argv + 1, argv + argc);
    if (const char* listed = std::getenv("PIGMO_BENCH_IMAGES")) {
        std::stringstream list(listed);
        for (std::string path; std::getline(list, path, ':');)
            if (!path.empty()) images.push_back(path);
    }
    return images;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<std::string> images = Images(argc, argv);
    if (images.empty()) bench::Fail("no image given");
    std::vector<std::vector<BYTE>> files;
    files.reserve(images.size());
    for (const std::string& path : images) {
        files.push_back(ReadWhole(path));
        benchmark::RegisterBenchmark(("DecodePng/" + path).c_str(), DecodeFile, files.back())
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
