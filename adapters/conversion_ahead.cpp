#include "adapters/conversion_ahead.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>

#include "adapters/source_pixels.h"
#include "imaging/create_bitmap.h"
#include "platform/threads/parallel.h"
#include "platform/threads/stage_trace.h"
#include "quantizer/histogram.h"
#include "quantizer/quantize_rows.h"

using namespace Gdiplus;

namespace {

// The follower wakes once a band: enough rows that waking costs little
// beside converting and counting them, few enough that little is left
// when the decoder ends.
constexpr UINT kRowsPerBand = 64;
// From this many threads on, one follower converts and another counts:
// a progressive JPEG gives all its rows in the last third of its decode,
// faster than one thread converts and counts them. On two CPUs a third
// busy thread would slow the decoder.
constexpr unsigned kThreadsForTwoFollowers = 3;

// The formats the decoders of photographs make; palettes are left out,
// since a decoder may still change its palette after the last row.
bool Followable(const BitmapData& rows) {
    if (!rows.Scan0 || rows.Stride <= 0) return false;
    for (const PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB,
                                     PixelFormat48bppRGB, PixelFormat64bppARGB})
        if (rows.PixelFormat == format) return true;
    return false;
}

PixelRows RowsOf(const BitmapData& data, UINT first, UINT last) {
    return PixelRows{static_cast<const std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(data.Stride) * first,
                     data.Stride, data.Width, last - first, ChannelOrder::Bgra};
}

bool HasAlpha(PixelFormat format) { return format == PixelFormat32bppARGB || format == PixelFormat64bppARGB; }

}  // namespace

ConversionAhead::ConversionAhead(const QuantizerSettings& settings) : settings_(settings) {}

ConversionAhead::~ConversionAhead() {
    Ended();
    Discard();
}

void ConversionAhead::Started(GpBitmap* bitmap, const BitmapData& rows) {
    if (settings_.threads <= 1 || !Followable(rows) || !CountsIntoFullTable(rows.Width, rows.Height, settings_))
        return;
    // Memory or a thread that cannot be had leaves the work to the usual
    // order, which reports the shortage as it always has.
    try {
        // A format without alpha gives every pixel alpha 255 in the copy.
        histogram_ = std::make_unique<ColorData>(rows.Width, rows.Height,
                                                 HasAlpha(rows.PixelFormat) ? CellPlanes::All : CellPlanes::OpaqueOnly);
        if (rows.PixelFormat == PixelFormat32bppARGB) {
            copyRows_ = rows;
        } else {
            copy_ = CreateBitmap(rows.Width, rows.Height, PixelFormat32bppARGB);
            const Rect all{0, 0, static_cast<INT>(rows.Width), static_cast<INT>(rows.Height)};
            if (!copy_ || copy_->LockBits(all, ImageLockModeWrite, PixelFormat32bppARGB, &copyRows_) != Ok ||
                copyRows_.Stride <= 0) {
                Discard();
                return;
            }
        }
        source_ = bitmap;
        sourceRows_ = rows;
        twoFollowers_ = settings_.threads >= kThreadsForTwoFollowers;
        if (twoFollowers_) counter_ = std::thread([this] { Count(); });
        converter_ = std::thread([this] { Convert(); });
    } catch (const std::bad_alloc&) {
        Discard();
    } catch (const std::system_error&) {
        Discard();
    }
}

void ConversionAhead::Reached(UINT rows) {
    if (!converter_.joinable() || (rows % kRowsPerBand != 0 && rows != sourceRows_.Height)) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        reached_ = rows;
    }
    moved_.notify_all();
}

// The followers stop at the end of their band, so that what is left is
// shared among all threads rather than finished on one.
void ConversionAhead::Ended() {
    if (!converter_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    moved_.notify_all();
    converter_.join();
    if (counter_.joinable()) counter_.join();
}

// Takes the rows between `done` and `ready` a band at a time as they come,
// until the decode ends or `work` fails; `work` runs unlocked.
void ConversionAhead::Follow(UINT& done, const UINT& ready, const std::function<bool(UINT first, UINT last)>& work) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        moved_.wait(lock, [&] { return ended_ || ready > done; });
        if (ended_) return;
        const UINT first = done;
        const UINT last = std::min(ready, first + kRowsPerBand);
        lock.unlock();
        const bool worked = work(first, last);
        lock.lock();
        if (!worked) return;
        done = last;
        moved_.notify_all();
    }
}

// Converts the decoded bands and, without a counter of its own, counts them.
void ConversionAhead::Convert() {
    const pigmo::StageSpan stage("conversion ahead");
    Follow(converted_, reached_, [&](UINT first, UINT last) {
        if (copy_ && PigmoConvertRowsToArgb(source_, first, last, copyRows_) != Ok) {
            failed_ = true;
            return false;
        }
        if (!twoFollowers_) CountRows(*histogram_, RowsOf(copyRows_, first, last), settings_.alphaThreshold, 1);
        return true;
    });
}

// Counts the converted bands in order. The table is not prepared: while the
// decoder still holds its own buffers, only the cells a photograph touches
// take memory.
void ConversionAhead::Count() {
    const pigmo::StageSpan stage("histogram ahead");
    Follow(counted_, converted_, [&](UINT first, UINT last) {
        CountRows(*histogram_, RowsOf(copyRows_, first, last), settings_.alphaThreshold, 1);
        return true;
    });
}

void ConversionAhead::Discard() {
    if (copy_ && copyRows_.Scan0 && copyRows_.Stride > 0) (void)copy_->UnlockBits(&copyRows_);
    copy_.reset();
    copyRows_ = {};
    histogram_.reset();
    source_ = nullptr;
}

BitmapHandle* ConversionAhead::TakeCopy(BitmapHandle& source) {
    Ended();
    if (!histogram_) return nullptr;
    if (failed_ || source.NativeImage() != source_) {
        Discard();
        return nullptr;
    }
    if (!copy_) return &source;
    const UINT height = sourceRows_.Height;
    const std::size_t bands = (height - converted_ + kRowsPerBand - 1) / kRowsPerBand;
    std::atomic<bool> converted{true};
    pigmo::RunTasks(bands, pigmo::ThreadCount(), [&](std::size_t band) {
        const auto first = static_cast<UINT>(converted_ + band * kRowsPerBand);
        if (PigmoConvertRowsToArgb(source_, first, std::min(height, first + kRowsPerBand), copyRows_) != Ok)
            converted = false;
    });
    const Status unlocked = copy_->UnlockBits(&copyRows_);
    copyRows_.Scan0 = nullptr;
    if (!converted || unlocked != Ok) {
        Discard();
        return nullptr;
    }
    return copy_.release();
}

// The rows the follower did not reach, counted on all threads after the
// ones it did, so that the sums go on in scan order.
ColorData* ConversionAhead::Histogram(BitmapHandle& copy) {
    if (!histogram_) return nullptr;
    const SourcePixels pixels(copy, sourceRows_.Width, sourceRows_.Height);
    const PixelRows& rows = pixels.Rows();
    if (!rows.Readable() || rows.width != sourceRows_.Width || rows.height != sourceRows_.Height || rows.step <= 0) {
        histogram_.reset();
        return nullptr;
    }
    const UINT counted = twoFollowers_ ? counted_ : converted_;
    const PixelRows rest{rows.Row(counted), rows.step, rows.width, rows.height - counted, rows.order};
    CountRows(*histogram_, rest, settings_.alphaThreshold, settings_.threads);
    return histogram_.get();
}
