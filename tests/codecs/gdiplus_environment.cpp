// The flat API refuses every call before start-up.
#include <gtest/gtest.h>

#include "platform/gdiplus/gdiplus.h"

namespace {

// Shutdown needs the token that start-up wrote, so it is kept for the whole run.
class GdiplusEnvironment : public testing::Environment {
public:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token); }

private:
    Gdiplus::ULONG_PTR token = 0;
};

// Initialised before main, which registers it ahead of the tests; GoogleTest owns and deletes the
// object.
const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

}  // namespace
