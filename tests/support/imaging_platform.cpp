// The imaging platform started for as long as a test needs it.
#include "tests/support/imaging_platform.h"

ImagingPlatform::ImagingPlatform() {
    const Gdiplus::GdiplusStartupInput input;
    status_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr);
}

ImagingPlatform::~ImagingPlatform() {
    if (status_ == Gdiplus::Ok) Gdiplus::GdiplusShutdown(token_);
}
