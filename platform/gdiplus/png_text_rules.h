// What a PNG text chunk (tEXt, zTXt, iTXt) must be to be copied into
// another file: one that breaks the format's rules makes that file one that
// checkers refuse and some readers cannot open.
#pragma once

#include <cstddef>

#include "platform/gdiplus/png_chunk_reader.h"

namespace Gdiplus {

// Whether the text chunk follows the rules: a keyword of 1 to 79 printable
// Latin-1 characters (32 to 126, 161 to 255) without leading, trailing or
// doubled spaces, ended by a zero byte; a tEXt's text with no zero byte; a
// zTXt's compression method 0; an iTXt's compression flag 0 or 1 and
// method 0.
bool FollowsTextRules(const PngChunkView& chunk);

}  // namespace Gdiplus
