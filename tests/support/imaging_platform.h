// The imaging platform for the test programs: started for as long as an
// ImagingPlatform lives. Every GoogleTest program that needs the platform
// links imaging_platform_environment.cpp, which starts it once before the
// first test and shuts it down after the last.
#pragma once

#include "platform/gdiplus/gdiplus.h"

class ImagingPlatform {
public:
    ImagingPlatform();
    ~ImagingPlatform();
    ImagingPlatform(const ImagingPlatform&) = delete;
    ImagingPlatform& operator=(const ImagingPlatform&) = delete;

    Gdiplus::Status status() const { return status_; }

private:
    Gdiplus::ULONG_PTR token_ = 0;
    Gdiplus::Status status_;
};

// Within a test of a program that starts the platform for all its tests:
// the platform is shut down for as long as this lives.
class WithoutImagingPlatform {
public:
    WithoutImagingPlatform();
    ~WithoutImagingPlatform();
    WithoutImagingPlatform(const WithoutImagingPlatform&) = delete;
    WithoutImagingPlatform& operator=(const WithoutImagingPlatform&) = delete;
};
