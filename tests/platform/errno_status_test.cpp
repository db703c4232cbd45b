// The one map from a system call's errno to a Status and its reason, which
// loading and saving files share.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/gdiplus/errno_status.h"
#include "platform/gdiplus/failure_reason.h"

using namespace Gdiplus;

namespace {

TEST(ErrnoStatus, EachErrorGivesItsStatusAndReason) {
    const struct {
        int error;
        Status status;
        std::string reason;
    } cases[] = {
        {ENOENT, FileNotFound, "the caller's word"},
        {ENOTDIR, FileNotFound, "the caller's word"},
        {EACCES, AccessDenied, "permission denied"},
        {EPERM, AccessDenied, "permission denied"},
        {EROFS, AccessDenied, "read-only file system"},
        {ENOMEM, OutOfMemory, "not enough memory"},
        {ENOSPC, Win32Error, "no space left on device"},
        {EDQUOT, Win32Error, "disk quota exceeded"},
        {EFBIG, Win32Error, "file too large"},
        {EISDIR, Win32Error, "is a directory"},
        // Any other error keeps the system's text, started in lower case.
        {EIO, Win32Error, "input/output error"},
    };
    for (const auto& c : cases) {
        ClearFailureReason();
        EXPECT_EQ(FailWithErrno(c.error, "the caller's word"), c.status) << c.reason;
        EXPECT_EQ(FailureReason(), c.reason);
    }
}

}  // namespace
