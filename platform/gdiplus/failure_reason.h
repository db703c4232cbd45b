// Why the last failing imaging call on this thread failed, in a few words
// for a person ("truncated PNG data", "no space left on device"). A Status
// says what kind of failure it was; this says what happened. It works like
// the platform's last-error value: the code that returns a failing Status
// sets the reason beside it, and the front end reads it right after the call.
#pragma once

#include <string>
#include <string_view>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

// Replaces the reason of this thread. Code that keeps a library's own
// message passes it on here when it says more than ours would.
void SetFailureReason(std::string_view reason);

// The reason last set on this thread; empty when none was set since the
// last clear.
const std::string& FailureReason();

// Forgets the reason; front ends call it before an operation whose reason
// they will report.
void ClearFailureReason();

// The platform's words for a status, for a failing call that set no reason.
const char* DescribeStatus(Status status);

}  // namespace Gdiplus
