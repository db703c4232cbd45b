// Images made in code for the library's tests.
#include "library_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

// POSIX leaves this declaration to the program. RunPigmoCmd builds the child's environment from
// it.
extern char** environ;

namespace fixtures {

namespace {

// Draws a pool of colours first, then picks each pixel from it, so there are at most `distinct`
// colours however many pixels are asked for. The values use all 32 bits, so alpha is random as
// well. `distinct` must be at least 1, or the range of `pick` is empty.
Pixels RandomColors(std::mt19937& rng, int count, int distinct) {
    std::uniform_int_distribution<std::uint32_t> any(0, 0xFFFFFFFFu);
    Pixels pool(static_cast<std::size_t>(distinct));
    for (auto& c : pool) c = any(rng);
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    Pixels pixels(static_cast<std::size_t>(count));
    for (auto& p : pixels) p = pool[static_cast<std::size_t>(pick(rng))];
    return pixels;
}

// Smooth gradients with a little noise on red, green and blue, under an alpha that fades from the
// centre outwards.
Pixels PhotoLike(std::mt19937& rng, int width, int height) {
    std::normal_distribution<double> noise(0.0, 6.0);
    auto clamp = [](double v) { return static_cast<std::uint32_t>(std::lround(v < 0 ? 0 : v > 255 ? 255 : v)); };
    Pixels pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            // Each channel draws its noise in a statement of its own, which fixes the order of the
            // draws: red, green, blue. Within one expression the order would be left to the
            // compiler and the picture could differ.
            const std::uint32_t r = clamp(40 + 180 * u + 30 * std::sin(6 * v) + noise(rng));
            const std::uint32_t g = clamp(90 + 120 * v * (1 - u) + noise(rng));
            const std::uint32_t b = clamp(200 - 150 * u * v + noise(rng));
            // At the centre 255 x 1.4 = 357 is clamped to 255. Halfway down the left edge the
            // distance is 0.5, so the alpha is 255 x 0.2 = 51, and in the top left corner the
            // value is negative and becomes 0.
            const std::uint32_t a = clamp(255 * (1.4 - 1.2 * std::hypot(u - 0.5, v - 0.5) * 2));
            pixels.push_back(a << 24 | r << 16 | g << 8 | b);
        }
    return pixels;
}

}  // namespace

std::vector<Picture> ComparisonPictures() {
    // The seed is fixed, so each run gets the same pictures. One generator serves them all in
    // turn: a random picture added or resized before others changes those after it.
    std::mt19937 rng(20261221);
    std::vector<Picture> pictures;
    pictures.push_back({"random 64x48", 64, 48, RandomColors(rng, 64 * 48, 600)});
    pictures.push_back({"photo-like 97x61", 97, 61, PhotoLike(rng, 97, 61)});
    pictures.push_back({"one colour 5x3", 5, 3, Pixels(15, 0xFF336699u)});
    Pixels corners(8 * 8, 0xFF000000u);
    corners.back() = 0xFFFFFFFFu;
    pictures.push_back({"opposite corners 8x8", 8, 8, corners});
    Pixels alphas;
    // 7 is odd, so a * 7 % 256 takes each red value once. For alpha 100 red is 700 % 256 = 188 and
    // blue 155. Alpha 0 still carries a colour, 0x000080FF.
    for (std::uint32_t a = 0; a < 256; ++a) alphas.push_back(a << 24 | (a * 7 % 256) << 16 | 0x80u << 8 | (255 - a));
    pictures.push_back({"every alpha 256x1", 256, 1, alphas});
    pictures.push_back({"one pixel", 1, 1, Pixels{0x80FF0000u}});
    pictures.push_back({"column 1x64", 1, 64, RandomColors(rng, 64, 64)});
    // Past a megapixel, its opaque colours in a few thousand cells: mapped
    // through the table of opaque colours a block of a row at a time, the
    // rows' last blocks short, the vignette's translucent edge beside it.
    pictures.push_back({"photo-like 1100x960", 1100, 960, PhotoLike(rng, 1100, 960)});
    // Opaque, past the size at which an opaque picture is counted into the
    // opaque plane alone.
    Pixels opaque = PhotoLike(rng, 600, 400);
    for (auto& p : opaque) p |= 0xFF000000u;
    pictures.push_back({"opaque photo-like 600x400", 600, 400, opaque});
    return pictures;
}

Picture PhotoLikePicture(int width, int height) {
    // A seed of its own for each call: the same size gives the same picture, whatever was made
    // before.
    std::mt19937 rng(20270103);
    return {"photo-like " + std::to_string(width) + "x" + std::to_string(height), width, height,
            PhotoLike(rng, width, height)};
}

Picture Opaque(Picture picture) {
    for (std::uint32_t& c : picture.argb) c |= 0xFF000000u;
    return picture;
}

// Writes the picture's rows as a caller of the library would hold them. `stride` must be at least
// a row's length, or rows overlap and the last runs past the buffer. Padding keeps the filler
// 0xA5, so reading it as pixels would change the outcome.
std::vector<std::uint8_t> LayOut(const Picture& picture, int layout, std::size_t stride) {
    std::vector<std::uint8_t> bytes(stride * static_cast<std::size_t>(picture.height), 0xA5);
    const std::size_t size = layout == PIGMO_LAYOUT_RGB ? 3 : 4;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t c = picture.argb[static_cast<std::size_t>(y) * picture.width + x];
            std::uint8_t* p = bytes.data() + y * stride + size * static_cast<std::size_t>(x);
            const std::uint8_t red = static_cast<std::uint8_t>(c >> 16), blue = static_cast<std::uint8_t>(c);
            // Green is the middle byte in each layout; red and blue change places. 0xFF336699 is
            // 99 66 33 FF as BGRA, 33 66 99 FF as RGBA and 33 66 99 as RGB.
            p[0] = layout == PIGMO_LAYOUT_BGRA ? blue : red;
            p[1] = static_cast<std::uint8_t>(c >> 8);
            p[2] = layout == PIGMO_LAYOUT_BGRA ? red : blue;
            if (size == 4) p[3] = static_cast<std::uint8_t>(c >> 24);
        }
    return bytes;
}

Settings MakeSettings(int alphaThreshold, int threads) {
    Settings settings(pigmo_settings_new());
    EXPECT_TRUE(settings);
    EXPECT_EQ(pigmo_set_alpha_threshold(settings.get(), alphaThreshold), PIGMO_OK);
    EXPECT_EQ(pigmo_set_threads(settings.get(), threads), PIGMO_OK);
    return settings;
}

// Copies everything out, so the returned value does not depend on the result's lifetime.
Quantized Read(const pigmo_result* result) {
    Quantized out;
    std::uint32_t width = 0, height = 0, count = 0;
    EXPECT_EQ(pigmo_result_size(result, &width, &height), PIGMO_OK);
    EXPECT_EQ(pigmo_result_palette_count(result, &count), PIGMO_OK);
    std::vector<std::uint8_t> rgba(4 * count);
    EXPECT_EQ(pigmo_result_palette(result, rgba.data(), rgba.size()), PIGMO_OK);
    // The library gives palette entries as R, G, B, A bytes; they are packed as 0xAARRGGBB to
    // compare with a Picture's colours.
    for (std::uint32_t i = 0; i < count; ++i)
        out.palette.push_back(std::uint32_t{rgba[4 * i + 3]} << 24 | std::uint32_t{rgba[4 * i]} << 16 |
                              std::uint32_t{rgba[4 * i + 1]} << 8 | rgba[4 * i + 2]);
    out.indices.resize(std::size_t{width} * height);
    // The width serves as the stride, so the indices are packed without gaps.
    EXPECT_EQ(pigmo_result_indices(result, out.indices.data(), width, out.indices.size()), PIGMO_OK);
    return out;
}

// The rows in `bytes` have to outlive the call to pigmo_quantize. Both they and the image are
// released on return, and the caller owns the result.
Result QuantizedResult(const Picture& picture, const pigmo_settings* settings, int layout, std::size_t stride) {
    const std::vector<std::uint8_t> bytes = LayOut(picture, layout, stride);
    Image image(pigmo_image_new());
    Result result(pigmo_result_new());
    EXPECT_EQ(pigmo_image_set_rows(image.get(), bytes.data(), picture.width, picture.height, stride, layout),
              PIGMO_OK)
        << pigmo_image_reason(image.get());
    EXPECT_EQ(pigmo_quantize(result.get(), settings, image.get()), PIGMO_OK) << pigmo_result_reason(result.get());
    return result;
}

Quantized QuantizeThroughLibrary(const Picture& picture, const pigmo_settings* settings, int layout,
                                 std::size_t stride) {
    // The temporary result lives to the end of this statement, long enough for Read to copy from
    // it.
    return Read(QuantizedResult(picture, settings, layout, stride).get());
}

TempFolder::TempFolder() {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // six X's.
    char pattern[] = "/tmp/pigmo-lib-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "/tmp";
}

TempFolder::~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the program's exit code, or -1 if it could not be started or did not exit by itself, for
// example when a signal ended it.
int RunPigmoCmd(const std::string& input, const std::string& output, int threads) {
    const std::string threadVariable = "PIGMO_THREADS=" + std::to_string(threads);
    std::vector<std::string> environment{threadVariable};
    // PIGMO_ variables of the surrounding shell are dropped, so the thread count set above is the
    // one such variable the child sees.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "PIGMO_", 6) != 0) environment.emplace_back(*e);
    // These pointers lead into the strings of `environment`, so they are taken once that vector is
    // complete; growing it later could move the strings.
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv takes pointers to writable characters, so each argument has a local copy.
    std::string program = PIGMO_CMD_PATH, in = input, o = "/o", out = output;
    char* argv[] = {program.data(), in.data(), o.data(), out.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are the child's standard output and error; both are discarded to keep
    // the test log readable.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number; without a child there is nothing to wait for.
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace fixtures
