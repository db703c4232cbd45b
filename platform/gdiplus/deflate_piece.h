// One piece of a deflate stream that is compressed on its own, so that
// pieces can be compressed at the same time and joined in order.
//
// The compressor works on whole buffers and always ends its output with a
// final block. A piece that is not the last one has that block's final flag
// cleared and is followed by an empty stored block, which brings the stream
// to a byte boundary: the next piece's blocks then follow directly. Each
// piece starts without the previous one's window, so the joined stream
// depends only on where the pieces are cut.
#pragma once

#include <span>
#include <vector>

#include "platform/gdiplus/gdiplus.h"

namespace Gdiplus {

// Compresses `input` (not empty) at a libdeflate level (0 to 12) and
// appends the raw deflate data to `out`. Returns false when the compressed
// data cannot be taken apart again, which would be a fault of the
// compressor; throws std::bad_alloc when memory runs out.
bool DeflatePiece(std::span<const BYTE> input, int level, bool last, std::vector<BYTE>& out);

}  // namespace Gdiplus
