// The 32-bit copy and histogram made while a photograph decodes.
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

namespace pigmo::adapters {

using imaging::BitmapHandle;
using imaging::CreateBitmap;
using quantizer::CellHistogram;
using quantizer::ChannelOrder;
using quantizer::CountRows;
using quantizer::HistogramToCountAhead;
using quantizer::PixelRows;
using quantizer::QuantizerSettings;

using namespace Gdiplus;

namespace {

// The follower takes a band of rows at least: enough that waking costs
// little beside converting and counting them, few enough that little is
// left when the decoder ends. Once it has fallen behind, with threads to
// spare, it takes every row that is ready, up to kMostRowsAtOnce, and
// shares them among the threads the decoder leaves: a progressive JPEG
// gives all its rows in the last fifth to third of its decode, faster than
// one thread converts and counts them.
constexpr UINT kRowsPerBand = 64;
constexpr UINT kMostRowsAtOnce = 1024;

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
    if (settings_.threads <= 1 || !Followable(rows)) return;
    // Memory or a thread that cannot be had leaves the work to the usual
    // order, which reports the shortage as it always has.
    try {
        // A format without alpha gives every pixel alpha 255 in the copy.
        histogram_ = HistogramToCountAhead(rows.Width, rows.Height, settings_, !HasAlpha(rows.PixelFormat));
        if (!histogram_) return;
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
        follower_ = std::thread([this] { Follow(); });
    } catch (const std::bad_alloc&) {
        Discard();
    } catch (const std::system_error&) {
        Discard();
    }
}

void ConversionAhead::Reached(UINT rows) {
    if (!follower_.joinable() || (rows % kRowsPerBand != 0 && rows != sourceRows_.Height)) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        reached_ = rows;
    }
    moved_.notify_all();
}

// The follower stops at the end of its rows, so that what is left is
// shared among all threads rather than finished on one.
void ConversionAhead::Ended() {
    if (!follower_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    moved_.notify_all();
    follower_.join();
}

// Converts and counts the rows the decoder has finished as they come, a
// band or more at a time, until the decode ends or rows cannot be converted
// or counted (memory or threads ran short). The table is not prepared:
// while the decoder still holds its own buffers, only the cells a
// photograph touches take memory.
void ConversionAhead::Follow() {
    const pigmo::StageSpan stage("conversion ahead");
    const UINT height = sourceRows_.Height;
    const unsigned threads = settings_.threads - 1;  // the decoder keeps one
    // Alone, the follower keeps to a band: the decoder's end waits for the
    // rows it has taken.
    const UINT most = threads > 1 ? kMostRowsAtOnce : kRowsPerBand;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        moved_.wait(lock, [&] {
            return ended_ || (done_ < height && reached_ >= std::min(height, done_ + kRowsPerBand));
        });
        if (ended_) return;
        const UINT first = done_;
        const UINT last = std::min(reached_, first + most);
        lock.unlock();
        if (!ConvertAndCount(first, last, threads)) {
            failed_ = true;
            return;
        }
        lock.lock();
        done_ = last;
    }
}

bool ConversionAhead::ConvertAndCount(UINT first, UINT last, unsigned threads) {
    try {
        if (copy_ && !ConvertBands(first, last, threads)) return false;
        CountRows(*histogram_, RowsOf(copyRows_, first, last), settings_.alphaThreshold, threads);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    }
}

// Converts the rows [first, last) a band a task.
bool ConversionAhead::ConvertBands(UINT first, UINT last, unsigned threads) {
    std::atomic<bool> converted{true};
    pigmo::RunTasks((last - first + kRowsPerBand - 1) / kRowsPerBand, threads, [&](std::size_t band) {
        const auto top = static_cast<UINT>(first + band * kRowsPerBand);
        if (PigmoConvertRowsToArgb(source_, top, std::min(last, top + kRowsPerBand), copyRows_) != Ok)
            converted = false;
    });
    return converted;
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
    const bool converted = ConvertBands(done_, sourceRows_.Height, settings_.threads);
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
CellHistogram* ConversionAhead::Histogram(BitmapHandle& copy) {
    if (!histogram_) return nullptr;
    const SourcePixels pixels(copy, sourceRows_.Width, sourceRows_.Height);
    const PixelRows& rows = pixels.Rows();
    if (!rows.Readable() || rows.width != sourceRows_.Width || rows.height != sourceRows_.Height || rows.step <= 0) {
        histogram_.reset();
        return nullptr;
    }
    const PixelRows rest{rows.Row(done_), rows.step, rows.width, rows.height - done_, rows.order};
    CountRows(*histogram_, rest, settings_.alphaThreshold, settings_.threads, settings_.progress);
    return histogram_.get();
}

}  // namespace pigmo::adapters
