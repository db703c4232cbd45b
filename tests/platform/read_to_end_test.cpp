// Reading an input of unknown length whole: up to its end, within a limit,
// and a failing read reported with its reason.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/read_to_end.h"

using namespace Gdiplus;

namespace {

// Sends `count` bytes 0, 1, 2, ... through a pipe from another thread and
// reads them back with ReadToEnd.
Status ReadThroughPipe(std::size_t count, std::uint64_t limit, std::vector<BYTE>& read,
                       const FirstBytesCheck* check = nullptr) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        std::vector<BYTE> bytes(count);
        for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(i);
        // The reader may stop at the limit and close its end.
        for (std::size_t done = 0; done < count;) {
            ssize_t n = write(ends[1], bytes.data() + done, count - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(ends[1]);
    });
    ClearFailureReason();
    Status status = ReadToEnd(ends[0], limit, read, check);
    close(ends[0]);
    writer.join();
    return status;
}

TEST(ReadToEnd, APipeIsReadUpToItsEndAndNoFurtherThanTheLimit) {
    struct Case {
        std::size_t sent;
        std::uint64_t limit;
        Status status;
        const char* reason;
    } cases[] = {
        {0, 100, Ok, ""},
        {100, 100, Ok, ""},                // exactly the limit is within it
        {300000, 1 << 20, Ok, ""},          // several pipe buffers, several growths
        {101, 100, ValueOverflow, "input of more than 100 bytes is over the limit"},
        {(std::size_t{1} << 20) + 1, 1 << 20, ValueOverflow, "input of more than 1048576 bytes is over the limit"},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> read;
        ASSERT_EQ(ReadThroughPipe(c.sent, c.limit, read), c.status) << c.sent;
        EXPECT_EQ(FailureReason(), c.reason) << c.sent;
        if (c.status != Ok) continue;
        ASSERT_EQ(read.size(), c.sent);
        for (std::size_t i = 0; i < read.size(); ++i)
            if (read[i] != static_cast<BYTE>(i)) FAIL() << "byte " << i << " of " << c.sent;
    }
}

// The buffer grows by doubling, but never past the limit: 150,000 bytes
// under a limit of 200,000 grow it to 64 KiB, 128 KiB, then 200,001 bytes;
// under a limit of 262,144, where 256 KiB would reach the limit, also to
// the limit and its one byte at once.
TEST(ReadToEnd, TheBufferNeverGrowsPastTheLimit) {
    for (std::uint64_t limit : {200000u, 262144u}) {
        std::vector<BYTE> read;
        ASSERT_EQ(ReadThroughPipe(150000, limit, read), Ok);
        EXPECT_EQ(read.size(), 150000u);
        EXPECT_EQ(read.capacity(), limit + 1);
    }
}

// The bytes 0, 1, 2, ... judged by their first four: refused when they
// start at 0, at once, with the reason the judge gave.
Status StartsAtOne(const BYTE* data, std::size_t size) {
    if (size >= 4 && data[0] == 1) return Ok;
    SetFailureReason("starts wrong");
    return UnknownImageFormat;
}

TEST(ReadToEnd, AnInputWhoseFirstBytesAreRefusedIsNotReadFurther) {
    const FirstBytesCheck check{4, StartsAtOne};
    std::vector<BYTE> read;
    // The writer finds the pipe closed long before its end.
    void (*const previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(ReadThroughPipe(std::size_t{8} << 20, std::uint64_t{1} << 30, read, &check), UnknownImageFormat);
    EXPECT_EQ(FailureReason(), "starts wrong");
    EXPECT_LE(read.size(), std::size_t{64} << 10);
    std::signal(SIGPIPE, previous);
    // Too short to be judged: read whole, for its reader to judge.
    EXPECT_EQ(ReadThroughPipe(3, 100, read, &check), Ok);
    EXPECT_EQ(read.size(), 3u);
}

TEST(ReadToEnd, AFailingReadGivesItsReason) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::vector<BYTE> read;
    ClearFailureReason();
    // The pipe's writing end cannot be read.
    EXPECT_EQ(ReadToEnd(ends[1], 100, read), Win32Error);
    EXPECT_EQ(FailureReason(), "bad file descriptor");
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
