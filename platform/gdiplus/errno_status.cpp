// A failed system call's errno as a status and a reason.
#include "platform/gdiplus/errno_status.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/gdiplus/failure_reason.h"

namespace Gdiplus {

namespace {

Status StatusOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return AccessDenied;
    case ENOMEM: return OutOfMemory;
    default: return Win32Error;
    }
}

std::string ReasonOf(int error, const char* missing) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return missing;
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "read-only file system";
    case ENOSPC: return "no space left on device";
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large";
    case EISDIR: return "is a directory";
    case ENOMEM: return "not enough memory";
    default: break;
    }
    // Reasons run on after other words, so they start in lower case.
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace

// The error arrives by value, so a change to errno while the reason is being built cannot alter
// the status returned.
Status FailWithErrno(int error, const char* missing) {
    SetFailureReason(ReasonOf(error, missing));
    return StatusOf(error);
}

}  // namespace Gdiplus
