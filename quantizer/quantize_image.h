#pragma once

#include "imaging/bitmap_handle.h"

// Pixels at or below this alpha are transparent; each program fixes its own.
constexpr int kConsoleAlphaThreshold = 1;
constexpr int kDialogAlphaThreshold = 10;

// Reduces a 32-bit ARGB source to at most 255 colours plus a fully
// transparent one, written as palette and indices into `destination`, an
// 8-bit indexed bitmap of the same size. True when the destination was
// written and no operation on it failed. Throws std::bad_alloc when memory
// runs out (2^30 pixels or more count as such), after releasing what it took.
// The stages spread their work over pigmo::ThreadCount() threads, joined
// before each returns; the result is the same for any count.
bool QuantizeImage(BitmapHandle& source, BitmapHandle& destination, int alphaThreshold);
// The same with an explicit thread count (1: everything on the caller's thread).
bool QuantizeImage(BitmapHandle& source, BitmapHandle& destination, int alphaThreshold, unsigned threads);
