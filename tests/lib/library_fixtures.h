// Images made in code for the library's tests, the same pixels in either
// layout and at any stride, and the handles that hold them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pigmo.h"

namespace fixtures {

using Pixels = std::vector<std::uint32_t>;  // packed ARGB, top row first

struct Picture {
    std::string name;
    int width;
    int height;
    Pixels argb;
};

// The table of pictures the comparisons run over: random colours with
// random alpha, a photograph-like gradient with a soft alpha edge, one
// colour, two colours at opposite corners of the cube, every alpha level,
// and the smallest sizes.
std::vector<Picture> ComparisonPictures();

// A photograph-like gradient with a soft alpha edge, of any size.
Picture PhotoLikePicture(int width, int height);

// The picture with every alpha at 255.
Picture Opaque(Picture picture);

// The pixels laid out as `layout` with `stride` bytes a row (the padding
// bytes hold junk, which must never be read); RGB drops the alpha.
std::vector<std::uint8_t> LayOut(const Picture& picture, int layout, std::size_t stride);

struct SettingsDeleter {
    void operator()(pigmo_settings* s) const { pigmo_settings_free(s); }
};
struct ImageDeleter {
    void operator()(pigmo_image* i) const { pigmo_image_free(i); }
};
struct ResultDeleter {
    void operator()(pigmo_result* r) const { pigmo_result_free(r); }
};
using Settings = std::unique_ptr<pigmo_settings, SettingsDeleter>;
using Image = std::unique_ptr<pigmo_image, ImageDeleter>;
using Result = std::unique_ptr<pigmo_result, ResultDeleter>;

Settings MakeSettings(int alphaThreshold, int threads);

// What a result holds: the palette as packed ARGB, and the index bytes.
struct Quantized {
    Pixels palette;
    std::vector<std::uint8_t> indices;
};
Quantized Read(const pigmo_result* result);

// The result of quantizing the picture through the C API, laid out as
// asked; fails the test on any status.
Result QuantizedResult(const Picture& picture, const pigmo_settings* settings, int layout, std::size_t stride);

// What that result holds.
Quantized QuantizeThroughLibrary(const Picture& picture, const pigmo_settings* settings, int layout,
                                 std::size_t stride);

// A folder of its own for a test's files, removed with it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<std::uint8_t> ReadBytes(const std::string& path);

// Runs PigmoCmd on the two paths with PIGMO_THREADS set; its exit status.
int RunPigmoCmd(const std::string& input, const std::string& output, int threads);

}  // namespace fixtures
