// Quantizing the caller's rows into a result.
#include "lib/job.h"
#include "quantizer/quantize_rows.h"

#include <utility>

using pigmo::quantizer::QuantizeOutcome;
using pigmo::quantizer::QuantizeRows;
using pigmo::quantizer::QuantizeStatus;

using pigmo::lib::Fail;

extern "C" {

// Quantizes the image's rows into the result, reusing the result's scratch memory from run to run.
// The old image is given up before anything is checked, so every failure on a live result, even a
// null image, leaves it empty. The new image and its size are stored together only at the end.
int pigmo_quantize(pigmo_result* result, const pigmo_settings* settings, const pigmo_image* image) {
    if (!result) return PIGMO_EINVAL;
    // The last image's indices make room for the next one's.
    if (result->image) result->scratch.KeepIndices(std::move(result->image->indices));
    // Must follow the move above, which saves the index buffer from being freed with the image.
    result->image.reset();
    return pigmo::lib::Guarded(result->reason, [&] {
        if (!image) return Fail(result->reason, PIGMO_EINVAL, "no image");
        if (!image->rows.Readable()) return Fail(result->reason, PIGMO_EINVAL, "the image has no rows set");
        pigmo::lib::Job job = pigmo::lib::JobOf(settings);
        const pigmo::lib::CallProgress progress(job);
        const pigmo::lib::CallThreads threads(settings);
        job.quantizer.scratch = &result->scratch;
        QuantizeOutcome quantized = QuantizeRows(image->rows, job.quantizer);
        if (quantized.status == QuantizeStatus::OverLimits)
            return pigmo::lib::OverLimits(result->reason, image->rows.width, image->rows.height, job);
        // Checked before storing, so a stopped run's output is dropped and the result stays empty.
        if (progress.Stopped()) return pigmo::lib::Cancelled(result->reason);
        result->image = std::move(quantized.image);
        result->width = image->rows.width;
        result->height = image->rows.height;
        return static_cast<int>(PIGMO_OK);
    });
}

}  // extern "C"
