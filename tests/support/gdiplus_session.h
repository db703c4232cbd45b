// A test fixture that starts the imaging platform before each test and
// shuts it down after, so that every test sees it fresh.
#pragma once

#include <gtest/gtest.h>

#include "platform/gdiplus/gdiplus.h"

class GdiplusSession : public ::testing::Test {
protected:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

    Gdiplus::ULONG_PTR token_ = 0;
};
