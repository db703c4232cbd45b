// The 32-bit copy and the histogram of a photograph, made while it decodes.
// A thread of its own follows the decoder a band of rows or more at a time,
// on every thread the decoder leaves: it brings the finished rows to 32-bit
// ARGB, then counts them into the histogram in scan order, so that once the
// last row is decoded only what it had not reached is left, and that is
// shared among all threads.
//
// It follows only where it pays and is exact: on more than one thread, for
// images the quantizer counts into its full table, from decoders that tell
// how far they are, in formats without a palette. Otherwise it makes
// nothing and the caller converts and quantizes as before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "imaging/bitmap_handle.h"
#include "platform/gdiplus/decode_listener.h"
#include "quantizer/cell_histogram.h"
#include "quantizer/quantizer_settings.h"

namespace pigmo::adapters {

class ConversionAhead final : public Gdiplus::DecodeListener {
public:
    // The settings the quantizer will run with.
    explicit ConversionAhead(const quantizer::QuantizerSettings& settings);
    ~ConversionAhead();
    ConversionAhead(const ConversionAhead&) = delete;
    ConversionAhead& operator=(const ConversionAhead&) = delete;

    void Started(Gdiplus::GpBitmap* bitmap, const Gdiplus::BitmapData& rows) override;
    void Reached(Gdiplus::UINT rows) override;
    void Ended() override;

    // After `source` loaded with this listener: its 32-bit ARGB copy with
    // every row converted, `&source` itself when it is 32bppARGB already,
    // or null when nothing was made ahead. The caller owns a copy.
    imaging::BitmapHandle* TakeCopy(imaging::BitmapHandle& source);

    // After TakeCopy gave `copy`: the histogram of all its rows, which the
    // quantizer continues from; null when there is none.
    quantizer::CellHistogram* Histogram(imaging::BitmapHandle& copy);

    // Frees the histogram.
    void Release() { histogram_.reset(); }

private:
    void Follow();
    bool ConvertAndCount(Gdiplus::UINT first, Gdiplus::UINT last, unsigned threads);
    bool ConvertBands(Gdiplus::UINT first, Gdiplus::UINT last, unsigned threads);
    void Discard();

    quantizer::QuantizerSettings settings_;
    Gdiplus::GpBitmap* source_ = nullptr;  // the bitmap being decoded
    Gdiplus::BitmapData sourceRows_{};
    imaging::BitmapOwner copy_;            // null when the source is ARGB already
    Gdiplus::BitmapData copyRows_{};       // the locked copy, or the source's rows
    std::unique_ptr<quantizer::CellHistogram> histogram_;

    std::mutex mutex_;
    std::condition_variable moved_;
    Gdiplus::UINT reached_ = 0;  // rows the decoder has finished
    bool ended_ = false;
    bool failed_ = false;        // rows could not be converted or counted
    Gdiplus::UINT done_ = 0;     // rows in the copy and in the histogram
    std::thread follower_;
};

}  // namespace pigmo::adapters
