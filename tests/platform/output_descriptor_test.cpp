// Which output paths name an open descriptor, and writing into a pipe
// whose reader has gone.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "platform/gdiplus/output_descriptor.h"

using namespace Gdiplus;

namespace {

TEST(OutputDescriptor, OnlyTheDescriptorNamesSpeltExactlyAreDescriptors) {
    const struct {
        const char* path;
        std::optional<int> fd;
    } cases[] = {
        {"/dev/stdin", 0},        {"/dev/stdout", 1},          {"/dev/stderr", 2},
        {"/dev/fd/0", 0},         {"/dev/fd/3", 3},            {"/dev/fd/1023", 1023},
        {"/proc/self/fd/1", 1},   {"/proc/self/fd/42", 42},
        // Everything else keeps the rules of ordinary paths.
        {"/dev/stdout/", {}},     {"/dev//stdout", {}},        {"dev/stdout", {}},
        {"/dev/fd/", {}},         {"/dev/fd/-1", {}},          {"/dev/fd/+1", {}},
        {"/dev/fd/1x", {}},       {"/dev/fd/99999999999", {}}, {"/proc/self/fd", {}},
        {"/proc/1/fd/1", {}},     {"/dev/null", {}},           {"out.png", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(OutputDescriptorOf(c.path), c.fd) << c.path;
}

// Without the guard the write would end the test program.
TEST(OutputDescriptor, AClosedPipeFailsTheWriteAndLeavesNoSignalBehind) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    {
        BrokenPipeGuard guard;
        errno = 0;
        EXPECT_EQ(write(ends[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
    }
    close(ends[1]);
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);  // the mask is as it was
}

}  // namespace
