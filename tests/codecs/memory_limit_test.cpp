// Decoding under an address-space limit, across the band around what the
// image needs: the bitmap, the decoder's buffers and the stack of the
// thread that populates the bitmap's pages. At every limit the decoder
// either succeeds or refuses with the memory message; it never aborts.
// Sanitizers reserve their shadow memory up front, which no such limit
// admits, so the test runs in plain builds only.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "fixtures.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/png_encoder.h"
#include "platform/threads/parallel.h"
#include "tests/support/syscall_filter.h"

using namespace Gdiplus;
using namespace fixtures;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The process's address space now, from the first field of /proc/self/statm.
std::size_t AddressSpace() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// 0 when the decode succeeded, 1 when it was refused for memory with the
// memory message, 2 for any other status, 4 for an exception; a signal
// shows as 128 + its number.
int DecodeUnderLimit(const Bytes& file, std::size_t headroom) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const rlim_t limit = AddressSpace() + headroom;
        const rlimit address{limit, limit};
        if (setrlimit(RLIMIT_AS, &address) != 0) _exit(3);
        try {  // what escapes the decoder would end the program: 4
            std::unique_ptr<GpImage> image;
            const Status status = Decode(file, image);
            if (status == Ok) _exit(0);
            _exit(status == OutOfMemory && FailureReason() == "not enough memory" ? 1 : 2);
        } catch (...) {
            _exit(4);
        }
    }
    int wait = 0;
    if (child < 0 || waitpid(child, &wait, 0) != child) return -1;
    return WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
}

Bytes LargePng(int colorType) {
    PngLayout layout;
    layout.width = 2560;
    layout.height = 1440;
    layout.colorType = colorType;
    layout.rows.resize(PngRowBytes(layout.width, colorType, 8) * layout.height);
    for (std::size_t i = 0; i < layout.rows.size(); ++i) layout.rows[i] = static_cast<BYTE>(i * 7 / 5);
    return WritePng(layout);
}

Bytes LargeJpeg() {
    JpegLayout layout;
    layout.width = 2560;
    layout.height = 1600;
    layout.pixels.resize(std::size_t{layout.width} * layout.height * 3);
    for (std::size_t i = 0; i < layout.pixels.size(); ++i) layout.pixels[i] = static_cast<BYTE>(i % 251);
    return WriteJpeg(layout);
}

TEST(MemoryLimit, DecodingNeverAbortsAtAnyLimit) {
    if (kSanitized) GTEST_SKIP() << "address-space limits do not fit a sanitizer's shadow memory";
    const struct {
        const char* name;
        Bytes file;
        std::size_t bitmapBytes;
    } cases[] = {
        {"8-bit RGB PNG, read directly", LargePng(PNG_COLOR_TYPE_RGB), std::size_t{2560} * 1440 * 3},
        {"8-bit RGBA PNG, read directly", LargePng(PNG_COLOR_TYPE_RGB_ALPHA), std::size_t{2560} * 1440 * 4},
        {"JPEG", LargeJpeg(), std::size_t{2560} * 1600 * 3},
    };
    for (const auto& c : cases) {
        int decoded = 0, refused = 0;
        // From well below the bitmap's size to past it and a thread's stack.
        for (std::size_t headroom = c.bitmapBytes / 2; headroom < c.bitmapBytes + 24 * kMiB; headroom += kMiB) {
            const int outcome = DecodeUnderLimit(c.file, headroom);
            ASSERT_TRUE(outcome == 0 || outcome == 1) << c.name << " with " << headroom / kMiB << " MiB: " << outcome;
            (outcome == 0 ? decoded : refused) += 1;
        }
        EXPECT_GT(decoded, 0) << c.name;
        EXPECT_GT(refused, 0) << c.name;
    }
}

// Where the system refuses every new thread, each path that starts one (the
// populating thread of the decoders, the encoder's compressing tasks) does
// its work on the calling thread: the same pixels and the same file.
TEST(ThreadsRefusedDeathTest, DecodingAndEncodingDoWithoutThem) {
    const Bytes png = LargePng(PNG_COLOR_TYPE_RGB_ALPHA);
    const Bytes jpeg = LargeJpeg();
    std::unique_ptr<GpImage> reference;
    ASSERT_EQ(Decode(png, reference), Ok);
    const auto encode = [](const GpImage& image) {
        std::FILE* file = std::tmpfile();
        const Status status = file ? EncodePng(image, file, {1, 4}) : Win32Error;
        std::string bytes;
        if (status == Ok) {
            std::rewind(file);
            for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<char>(c));
        }
        if (file) std::fclose(file);
        return bytes;
    };
    const std::string encoded = encode(*reference);
    ASSERT_FALSE(encoded.empty());
    const auto withoutThreads = [&] {
        if (!RefuseNewThreads()) std::_Exit(3);
        pigmo::ScopedThreadCount threads(8);
        std::unique_ptr<GpImage> image, photo;
        if (Decode(png, image) != Ok || Decode(jpeg, photo) != Ok) std::_Exit(4);
        const std::size_t bytes = static_cast<std::size_t>(image->stride) * image->height;
        if (std::memcmp(image->scan0, reference->scan0, bytes) != 0) std::_Exit(5);
        std::_Exit(encode(*image) == encoded ? 0 : 6);
    };
    EXPECT_EXIT(withoutThreads(), testing::ExitedWithCode(0), "");
}

}  // namespace
