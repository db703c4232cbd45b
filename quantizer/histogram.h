// Counting the pixels into the histogram, in one pass or a run of rows at a
// time.
#pragma once

#include "platform/threads/job_progress.h"
#include "quantizer/cell_histogram.h"
#include "quantizer/pixel_buckets.h"
#include "quantizer/pixel_rows.h"
#include "quantizer/scanned_pixel.h"

namespace pigmo::quantizer {

// The cells the pixels above alphaThreshold fall in: only the opaque plane
// when every one of them does (when their adjusted alpha is 248 or more),
// else all. Rows that cannot be read fill no cell at all.
CellPlanes PlanesFor(const PixelRows& pixels, int alphaThreshold, unsigned threads = 1);

// One pass over the pixels: fills the cells' moments with the pixels above
// alphaThreshold. Rows that cannot be read, or more pixels than the
// histogram was made for, leave everything zero. The moments are the same
// for any thread count. A table of the opaque plane alone must be given only
// pixels PlanesFor finds in it. `progress`, when given, is told each band
// of rows counted; once it is stopped the pass ends early, its moments
// partial. On several threads the pixels are sorted into `buckets` (kept
// by a caller that counts image after image), or into buckets of the call's
// own when null.
void BuildHistogram(CellHistogram& histogram, const PixelRows& pixels, int alphaThreshold, unsigned threads = 1,
                    pigmo::JobProgress* progress = nullptr, PixelBuckets* buckets = nullptr);

// BuildHistogram into `histogram`, a table of the opaque plane alone, for
// pixels not known to lie in it: false, the table of no use, where some
// counted pixel does not (or the rows cannot be read); the moments as
// BuildHistogram's where all do.
bool BuildOpaqueHistogram(CellHistogram& histogram, const PixelRows& pixels, int alphaThreshold, unsigned threads = 1,
                          pigmo::JobProgress* progress = nullptr, PixelBuckets* buckets = nullptr);

// The same pass in pieces, for rows that become readable a run at a time:
// PrepareHistogram once, then CountRows on runs of rows that follow each
// other down the image, from its first row to its last. The moments come
// out as BuildHistogram's, whatever the runs and the thread count of each.
void PrepareHistogram(CellHistogram& histogram, unsigned threads, pigmo::JobProgress* progress = nullptr);
void CountRows(CellHistogram& histogram, const PixelRows& rows, int alphaThreshold, unsigned threads,
               pigmo::JobProgress* progress = nullptr, PixelBuckets* buckets = nullptr);

}  // namespace pigmo::quantizer
