// The program's handle on one bitmap of the imaging platform, with the
// status of the latest failing operation done on it and the reason the
// platform gave for it.
//
// Latch rules: creating a handle stores the creation status (Ok included);
// every later operation that fails replaces the stored status; an operation
// that succeeds leaves it; GetLastStatus returns it and resets it to Ok. The
// reason goes with the status: the platform's per-thread reason is read
// once, as its call returns a failing status, and kept here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {
class DecodeListener;  // platform/gdiplus/decode_listener.h
}

struct IStream;

namespace pigmo::imaging {

class BitmapHandle {
public:
    // Handles live in the platform's allocator; a failed allocation makes
    // `new BitmapHandle(...)` yield nullptr instead of throwing.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* ptr) noexcept;

    BitmapHandle(Gdiplus::GpImage* nativeImage, Gdiplus::Status creationStatus);
    ~BitmapHandle();
    BitmapHandle(const BitmapHandle&) = delete;
    BitmapHandle& operator=(const BitmapHandle&) = delete;

    Gdiplus::GpImage* NativeImage() const { return nativeImage_; }

    Gdiplus::Status GetLastStatus();
    // The reason beside the stored status: empty while it is Ok, or when the
    // platform gave none (DescribeStatus then says what it can). Read it
    // before GetLastStatus, which resets it with the status.
    const std::string& LastReason() const { return lastReason_; }
    // Applies latch rule 2, with the reason the failing call left, and hands
    // the status back.
    Gdiplus::Status Latch(Gdiplus::Status status);

    // 0 when the query fails.
    Gdiplus::UINT GetWidth();
    Gdiplus::UINT GetHeight();
    // PixelFormatUndefined when the query fails.
    Gdiplus::PixelFormat GetPixelFormat();

    Gdiplus::Status LockBits(const Gdiplus::Rect& rect, Gdiplus::UINT mode, Gdiplus::PixelFormat format,
                             Gdiplus::BitmapData* data);
    Gdiplus::Status UnlockBits(Gdiplus::BitmapData* data);
    Gdiplus::Status SetPalette(const Gdiplus::ColorPalette* palette);

private:
    void KeepReason() noexcept;

    Gdiplus::GpImage* nativeImage_;
    Gdiplus::Status lastStatus_;
    std::string lastReason_;
};

using BitmapOwner = std::unique_ptr<BitmapHandle>;

// A handle on the decoded file, or nullptr when no handle object could be
// allocated. A file that fails to decode still gives a handle: its native
// image is null and its last status the failure.
[[nodiscard]] BitmapOwner LoadBitmapHandleFromFile(const char* path);
// The same, telling `listener` how far the decode has come.
[[nodiscard]] BitmapOwner LoadBitmapHandleFromFile(const char* path, Gdiplus::DecodeListener* listener);

// The same from a read stream, with the colour profile the image embeds
// applied; the bitmap takes its own reference to the stream.
[[nodiscard]] BitmapOwner LoadBitmapHandleFromStream(IStream* stream);

}  // namespace pigmo::imaging
