// The 32-bit copy and the histogram of a photograph, made while it decodes.
// Threads of its own follow the decoder a band of rows at a time: one
// brings each finished band to 32-bit ARGB, and one (the same on two CPUs)
// counts it into the histogram in scan order, so that once the last row is
// decoded only what they had not reached is left, and that is shared among
// all threads.
//
// It follows only where it pays and is exact: on more than one thread, for
// images the quantizer counts into its full table, from decoders that tell
// how far they are, in formats without a palette. Otherwise it makes
// nothing and the caller converts and quantizes as before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "imaging/bitmap_handle.h"
#include "platform/gdiplus/decode_listener.h"
#include "quantizer/color_data.h"
#include "quantizer/quantizer_settings.h"

class ConversionAhead final : public Gdiplus::DecodeListener {
public:
    // The settings the quantizer will run with.
    explicit ConversionAhead(const QuantizerSettings& settings);
    ~ConversionAhead();
    ConversionAhead(const ConversionAhead&) = delete;
    ConversionAhead& operator=(const ConversionAhead&) = delete;

    void Started(Gdiplus::GpBitmap* bitmap, const Gdiplus::BitmapData& rows) override;
    void Reached(Gdiplus::UINT rows) override;
    void Ended() override;

    // After `source` loaded with this listener: its 32-bit ARGB copy with
    // every row converted, `&source` itself when it is 32bppARGB already,
    // or null when nothing was made ahead. The caller owns a copy.
    BitmapHandle* TakeCopy(BitmapHandle& source);

    // After TakeCopy gave `copy`: the histogram of all its rows, which the
    // quantizer continues from; null when there is none.
    ColorData* Histogram(BitmapHandle& copy);

    // Frees the histogram.
    void Release() { histogram_.reset(); }

private:
    void Follow(Gdiplus::UINT& done, const Gdiplus::UINT& ready,
                const std::function<bool(Gdiplus::UINT first, Gdiplus::UINT last)>& work);
    void Convert();
    void Count();
    void Discard();

    QuantizerSettings settings_;
    Gdiplus::GpBitmap* source_ = nullptr;  // the bitmap being decoded
    Gdiplus::BitmapData sourceRows_{};
    BitmapOwner copy_;                     // null when the source is ARGB already
    Gdiplus::BitmapData copyRows_{};       // the locked copy, or the source's rows
    std::unique_ptr<ColorData> histogram_;

    std::mutex mutex_;
    std::condition_variable moved_;
    Gdiplus::UINT reached_ = 0;  // rows the decoder has finished
    bool ended_ = false;
    bool failed_ = false;        // a band could not be converted
    Gdiplus::UINT converted_ = 0;  // rows in the copy
    Gdiplus::UINT counted_ = 0;    // rows in the histogram, when a counter of its own counts them
    bool twoFollowers_ = false;
    std::thread counter_;
    std::thread converter_;
};
