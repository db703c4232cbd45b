// What the library's three handles hold, and the guard every call runs in.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "pigmo.h"
#include "platform/threads/task_pool.h"
#include "quantizer/pixel_rows.h"
#include "quantizer/quantized_image.h"
#include "quantizer/quantizer_scratch.h"
#include "quantizer/quantizer_settings.h"

namespace pigmo::lib {

// The reason of the last failure on one handle. Setting it never throws:
// without memory for the text the reason is left empty and the status
// alone tells the failure. A shortage's reason is a fixed text, so that it
// needs no memory at all.
class Reason {
public:
    const char* Text() const noexcept { return fixed_ ? fixed_ : text_.c_str(); }
    void Set(std::string_view text) noexcept {
        Clear();
        try {
            text_.assign(text);
        } catch (...) {
            text_.clear();
        }
    }
    // `build` makes the text (a std::string); what it allocates may fail too.
    template <typename Builder>
    void Build(Builder&& build) noexcept {
        Clear();
        try {
            text_ = build();
        } catch (...) {
            text_.clear();
        }
    }
    void SetFixed(const char* text) noexcept {
        text_.clear();
        fixed_ = text;
    }
    void Clear() noexcept {
        text_.clear();
        fixed_ = nullptr;
    }

private:
    std::string text_;
    const char* fixed_ = nullptr;
};

// Sets the reason and hands the status back.
inline int Fail(Reason& reason, int status, std::string_view text) noexcept {
    reason.Set(text);
    return status;
}

// The same with a reason that `build` makes, as a std::string.
template <typename Builder>
int FailWith(Reason& reason, int status, Builder&& build) noexcept {
    reason.Build(std::forward<Builder>(build));
    return status;
}

// PIGMO_ENOMEM, with its reason.
inline int OutOfMemory(Reason& reason) noexcept {
    reason.SetFixed("not enough memory");
    return PIGMO_ENOMEM;
}

// PIGMO_ECANCELED, with its reason.
inline int Cancelled(Reason& reason) noexcept {
    reason.SetFixed("cancelled by the progress callback");
    return PIGMO_ECANCELED;
}

// Runs `call` with no exception let out: a shortage of memory is a status,
// anything else a fault of the library.
template <typename Call>
int Guarded(Reason& reason, Call&& call) noexcept {
    try {
        reason.Clear();
        return call();
    } catch (const std::bad_alloc&) {
        return OutOfMemory(reason);
    } catch (const std::exception& e) {
        return Fail(reason, PIGMO_EINTERNAL, e.what());
    } catch (...) {
        return Fail(reason, PIGMO_EINTERNAL, "an unexpected failure in the library");
    }
}

}  // namespace pigmo::lib

struct pigmo_settings {
    int alphaThreshold = 1;
    unsigned threads = 0;  // 0: every CPU the calling thread may run on
    std::uint32_t maxSide = pigmo::quantizer::kMaxQuantizedSide;
    std::uint64_t maxPixels = pigmo::quantizer::kMaxQuantizedPixels;
    int compression = PIGMO_COMPRESSION_DEFAULT;
    int refinePasses = 0;
    int maxColors = static_cast<int>(pigmo::quantizer::kMostColors);
    int dither = 0;
    pigmo_progress progress = nullptr;
    void* progressUser = nullptr;
    pigmo::lib::Reason reason;
    // The threads of the calls made with these settings, started by the
    // first call that needs them and kept until the settings are freed: a
    // caller that keeps its settings pays for them once.
    mutable pigmo::TaskPool pool;
};

static_assert(std::is_same_v<pigmo_progress, pigmo::JobProgress::Hook>);
static_assert(PIGMO_MAX_REFINE == pigmo::quantizer::kMostRefinePasses &&
              PIGMO_MIN_COLORS == pigmo::quantizer::kLeastColors && PIGMO_MAX_COLORS == pigmo::quantizer::kMostColors &&
              PIGMO_MAX_DITHER == pigmo::quantizer::kMostDither);

struct pigmo_image {
    pigmo::quantizer::PixelRows rows;  // not readable until rows are set
    pigmo::lib::Reason reason;
};

struct pigmo_result {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<pigmo::quantizer::QuantizedImage> image;
    pigmo::lib::Reason reason;
    // What the quantizer keeps between the images quantized into this result.
    pigmo::quantizer::QuantizerScratch scratch;
};
