// Why the last failing imaging call on this thread failed.
#include "platform/gdiplus/failure_reason.h"

namespace Gdiplus {

namespace {

// One per thread, so that worker threads never overwrite the reason their
// caller is about to report.
std::string& Reason() {
    thread_local std::string reason;
    return reason;
}

}  // namespace

void SetFailureReason(std::string_view reason) {
    try {
        Reason().assign(reason);
    } catch (...) {
        // No memory for the text: the Status still tells the kind of failure.
        Reason().clear();
    }
}

const std::string& FailureReason() { return Reason(); }

void ClearFailureReason() { Reason().clear(); }

const char* DescribeStatus(Status status) {
    switch (status) {
    case OutOfMemory: return "not enough memory";
    case FileNotFound: return "no such file";
    case AccessDenied: return "permission denied";
    case UnknownImageFormat: return "not a PNG, JPEG, GIF, BMP, TIFF, ICO or WebP file";
    case ValueOverflow: return "image too large";
    case NotImplemented: return "unsupported image layout";
    case Win32Error: return "input or output error";
    case GdiplusNotInitialized: return "the imaging platform is not started";
    case Aborted: return "cancelled";
    default: return "invalid image data";
    }
}

}  // namespace Gdiplus
