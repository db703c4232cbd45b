// The status latch of a handle, and handles that CreateBitmap makes.
#include "imaging/create_bitmap.h"
#include "imaging_session.h"
#include "platform/gdiplus/failure_reason.h"
#include "tests/support/imaging_platform.h"

using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::CreateBitmap;
using pigmo::imaging::LoadBitmapHandleFromFile;

using namespace Gdiplus;

namespace {

using Latch = ::testing::Test;

TEST_F(Latch, FreshHandleIsOkAndReadingResetsTheStatus) {
    BitmapOwner handle = CreateBitmap(2, 2, PixelFormat32bppARGB);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->GetLastStatus(), Ok);

    // A handle can be made with a failure already latched. The first read returns it and puts the
    // latch back to Ok, so code that needs the status twice has to keep it.
    BitmapHandle failed(nullptr, OutOfMemory);
    EXPECT_EQ(failed.GetLastStatus(), OutOfMemory);
    EXPECT_EQ(failed.GetLastStatus(), Ok);
}

// The latch works like a sticky error: a refused lock sets it, and the three successful calls
// after it do not clear it. A caller can run several operations and check once at the end.
TEST_F(Latch, FailureSurvivesLaterSuccesses) {
    BitmapOwner handle = CreateBitmap(2, 2, PixelFormat32bppARGB);
    BitmapData data{};
    EXPECT_EQ(handle->LockBits(WholeOf(*handle), ImageLockModeRead, PixelFormat8bppIndexed, &data), NotImplemented);
    EXPECT_EQ(handle->GetWidth(), 2u);
    // This also shows that the refused lock left no lock behind, as the same area can be locked at
    // once in the bitmap's own format.
    ASSERT_EQ(handle->LockBits(WholeOf(*handle), ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    ASSERT_EQ(handle->UnlockBits(&data), Ok);
    EXPECT_EQ(handle->GetLastStatus(), NotImplemented);
    EXPECT_EQ(handle->GetLastStatus(), Ok);
}

TEST_F(Latch, LatestOfTwoFailuresWins) {
    BitmapOwner handle = CreateBitmap(2, 2, PixelFormat32bppARGB);
    BitmapData data{};
    EXPECT_EQ(handle->LockBits(WholeOf(*handle), ImageLockModeRead, PixelFormat8bppIndexed, &data), NotImplemented);
    // The lock above was refused, so there is nothing to unlock. That second failure replaces
    // NotImplemented, and a single read reports WrongState alone.
    EXPECT_EQ(handle->UnlockBits(&data), WrongState);
    EXPECT_EQ(handle->GetLastStatus(), WrongState);
}

// The reason the platform gave stays with the handle's status, whatever the
// thread's reason becomes, until the status is read.
TEST_F(Latch, TheReasonGoesWithTheLatchedStatus) {
    BitmapOwner missing = LoadBitmapHandleFromFile("/nonexistent/pigmo-no-such-file.png");
    ASSERT_TRUE(missing);
    // Replaces the thread's current reason. The handle took its own copy when the load failed, so
    // its text must not change.
    SetFailureReason("a later failure elsewhere");
    // Reading the reason leaves the latch alone. GetLastStatus clears status and reason together,
    // so the reason has to be read first.
    EXPECT_EQ(missing->LastReason(), "no such file");
    EXPECT_EQ(missing->GetLastStatus(), FileNotFound);
    EXPECT_EQ(missing->LastReason(), "");

    BitmapOwner handle = CreateBitmap(2, 2, PixelFormat32bppARGB);
    EXPECT_EQ(handle->LastReason(), "");
    BitmapData data{};
    // The test sets the thread's reason itself, in the platform's place. The refused lock copies
    // it into the handle, and clearing the thread's reason afterwards must not affect that copy.
    SetFailureReason("the format cannot be locked");
    EXPECT_EQ(handle->LockBits(WholeOf(*handle), ImageLockModeRead, PixelFormat8bppIndexed, &data), NotImplemented);
    ClearFailureReason();
    EXPECT_EQ(handle->GetWidth(), 2u);  // a success leaves the failure and its reason
    EXPECT_EQ(handle->LastReason(), "the format cannot be locked");
    EXPECT_EQ(handle->GetLastStatus(), NotImplemented);
    EXPECT_EQ(handle->LastReason(), "");
}

TEST_F(Latch, QueriesOnAMissingImageGiveDefaultsAndLatch) {
    // The handle starts with Ok, so the InvalidParameter read at the end can only come from the
    // queries themselves. They return zeros and the undefined format instead of failing visibly.
    BitmapHandle handle(nullptr, Ok);
    EXPECT_EQ(handle.GetWidth(), 0u);
    EXPECT_EQ(handle.GetHeight(), 0u);
    EXPECT_EQ(handle.GetPixelFormat(), PixelFormatUndefined);
    EXPECT_EQ(handle.GetLastStatus(), InvalidParameter);
}

// CreateBitmap reports a refusal through the handle's status, not through a null owner, so callers
// check GetLastStatus or NativeImage.
TEST_F(Latch, RefusedCreationStillGivesAHandle) {
    struct Case {
        const char* what;
        UINT width, height;
        PixelFormat format;
    };
    // 0x80000000 is one more than 2147483647, the largest signed 32-bit value, and would turn
    // negative as an int. The text names the failing case in the output.
    const Case cases[] = {
        {"zero width", 0, 4, PixelFormat8bppIndexed},
        {"zero height", 4, 0, PixelFormat8bppIndexed},
        {"width past the signed range", 0x80000000u, 1, PixelFormat8bppIndexed},
        {"unknown format", 4, 4, 0x7777},
        {"undefined format", 4, 4, PixelFormatUndefined},
    };
    for (const Case& c : cases) {
        BitmapOwner handle = CreateBitmap(c.width, c.height, c.format);
        ASSERT_TRUE(handle) << c.what;
        EXPECT_EQ(handle->NativeImage(), nullptr) << c.what;
        EXPECT_EQ(handle->GetLastStatus(), InvalidParameter) << c.what;
    }
}

TEST(LatchWithoutStartUp, CreationFailureIsLatched) {
    // Declared before the handle, so it is in force when the bitmap is requested and stays so
    // until the handle is gone. The arguments are valid, which leaves the stopped platform as the
    // reason for the failure.
    WithoutImagingPlatform stopped;
    BitmapOwner handle = CreateBitmap(2, 2, PixelFormat32bppARGB);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->NativeImage(), nullptr);
    EXPECT_EQ(handle->GetLastStatus(), GdiplusNotInitialized);
}

}  // namespace
