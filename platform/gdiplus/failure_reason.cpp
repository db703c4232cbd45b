// Each thread's reason for its last failing imaging call, kept so that a
// shortage while setting it cannot end the run.
#include "platform/gdiplus/failure_reason.h"

#include <pthread.h>

#include <new>

namespace Gdiplus {

namespace {

// What a thread reads before it sets a reason, or when it found no memory
// for a text of its own.
const std::string noReason;

// Frees a thread's reason when the thread ends. A thread_local string
// would do the same, but glibc registers its destructor the first time a
// thread touches it, and ends the program when that registration finds no
// memory: a reason first set for a shortage would be the end of the run.
// The key is made once, with no memory of its own.
pthread_key_t ReasonKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        (void)pthread_key_create(&made, [](void* reason) { delete static_cast<std::string*>(reason); });
        return made;
    }();
    return key;
}

// One per thread, so that worker threads never overwrite the reason their
// caller is about to report; null until the thread sets one, and when
// there was no memory for it.
std::string* Reason(bool make) noexcept {
    thread_local std::string* reason = nullptr;
    if (!reason && make) {
        reason = new (std::nothrow) std::string();
        if (reason) (void)pthread_setspecific(ReasonKey(), reason);
    }
    return reason;
}

}  // namespace

void SetFailureReason(std::string_view reason) {
    std::string* text = Reason(true);
    if (!text) return;
    try {
        text->assign(reason);
    } catch (...) {
        // No memory for the text: the Status still tells the kind of failure.
        text->clear();
    }
}

const std::string& FailureReason() {
    const std::string* text = Reason(false);
    return text ? *text : noReason;
}

void ClearFailureReason() {
    if (std::string* text = Reason(false)) text->clear();
}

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
