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

}  // namespace Gdiplus
