// Quantizing the caller's rows into a result.
#include "lib/job.h"
#include "quantizer/quantize_rows.h"

#include <utility>

using pigmo::quantizer::QuantizedImage;
using pigmo::quantizer::QuantizeRows;

using pigmo::lib::Fail;

extern "C" {

int pigmo_quantize(pigmo_result* result, const pigmo_settings* settings, const pigmo_image* image) {
    if (!result) return PIGMO_EINVAL;
    result->image.reset();
    return pigmo::lib::Guarded(result->reason, [&] {
        if (!image) return Fail(result->reason, PIGMO_EINVAL, "no image");
        if (!image->rows.Readable()) return Fail(result->reason, PIGMO_EINVAL, "the image has no rows set");
        pigmo::lib::Job job = pigmo::lib::JobOf(settings);
        if (int status = pigmo::lib::CheckLimits(result->reason, image->rows.width, image->rows.height, job))
            return status;
        const pigmo::lib::CallProgress progress(job);
        QuantizedImage quantized = QuantizeRows(image->rows, job.quantizer);
        if (progress.Stopped()) return pigmo::lib::Cancelled(result->reason);
        result->image.emplace(std::move(quantized));
        result->width = image->rows.width;
        result->height = image->rows.height;
        return static_cast<int>(PIGMO_OK);
    });
}

}  // extern "C"
