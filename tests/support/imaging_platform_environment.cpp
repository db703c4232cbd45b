// The imaging platform started once around a test program's tests.
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/imaging_platform.h"

namespace {

// The environment and WithoutImagingPlatform share this one owner, so emptying it shuts the
// platform down and refilling it starts it anew.
std::unique_ptr<ImagingPlatform> platform;

class ImagingPlatformEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        platform = std::make_unique<ImagingPlatform>();
        // A fatal failure here keeps GoogleTest from running any test.
        ASSERT_EQ(platform->status(), Gdiplus::Ok);
    }
    void TearDown() override { platform.reset(); }
};

// Registers during static initialization, before the tests run; GoogleTest takes ownership and
// deletes the object.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ImagingPlatformEnvironment);

}  // namespace

WithoutImagingPlatform::WithoutImagingPlatform() { platform.reset(); }

WithoutImagingPlatform::~WithoutImagingPlatform() { platform = std::make_unique<ImagingPlatform>(); }
