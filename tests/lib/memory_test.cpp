// A shortage of memory is a status: a child process quantizes under an
// address-space limit that leaves no room for the tables, gets
// PIGMO_ENOMEM, and once the limit is lifted the same handles work again;
// under AddressSanitizer nothing of the failed call is left allocated.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "library_fixtures.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define PIGMO_CHECK_LEAKS 1
#endif

namespace {

using namespace fixtures;

// The address space this process uses now, in bytes.
rlim_t AddressSpaceInUse() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Runs in the child: 0 when every step went as it should, else the step.
int QuantizeUnderTheLimit() {
    const Picture picture{"", 1000, 1000, Pixels(1000 * 1000, 0)};
    std::vector<std::uint8_t> rows(4 * 1000 * 1000);
    // Bytes of a 64-bit mix, so that the colours scatter over the whole
    // histogram and the run needs the table of every cell: an image of few
    // colours is quantized in far less memory.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::uint64_t z = i * 0x9E3779B97F4A7C15u;
        z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9u;
        z = (z ^ z >> 27) * 0x94D049BB133111EBu;
        rows[i] = static_cast<std::uint8_t>((z ^ z >> 31) >> 56);
    }
    pigmo_settings* settings = pigmo_settings_new();
    pigmo_image* image = pigmo_image_new();
    pigmo_result* result = pigmo_result_new();
    if (!settings || !image || !result) return 1;
    if (pigmo_set_threads(settings, 1) || pigmo_image_set_rows(image, rows.data(), 1000, 1000, 4000, PIGMO_LAYOUT_RGBA))
        return 2;

    struct rlimit original;
    ::getrlimit(RLIMIT_AS, &original);
    struct rlimit tight = original;
    tight.rlim_cur = AddressSpaceInUse() + (rlim_t{16} << 20);  // far less than the 47 MB of moments
    if (::setrlimit(RLIMIT_AS, &tight) != 0) return 3;
    const int status = pigmo_quantize(result, settings, image);
    ::setrlimit(RLIMIT_AS, &original);
    if (status != PIGMO_ENOMEM) return 4;
    if (std::strcmp(pigmo_result_reason(result), "not enough memory") != 0) return 5;
    uint32_t count = 0;
    if (pigmo_result_palette_count(result, &count) != PIGMO_ENOIMAGE) return 6;

    if (pigmo_quantize(result, settings, image) != PIGMO_OK) return 7;
    if (pigmo_result_palette_count(result, &count) != PIGMO_OK || count < 2) return 8;
    pigmo_result_free(result);
    pigmo_image_free(image);
    pigmo_settings_free(settings);
#ifdef PIGMO_CHECK_LEAKS
    // The child leaves by _exit, past the leak check at exit: ask for it here.
    if (__lsan_do_recoverable_leak_check() != 0) return 9;
#endif
    return 0;
}

TEST(LibraryMemory, OutOfMemoryIsAStatusAndTheHandlesStayUsable) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(QuantizeUnderTheLimit());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status) << " went wrong";
}

}  // namespace
