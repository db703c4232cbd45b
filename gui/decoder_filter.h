// The file dialog's filter from a list of decoders: one entry for all
// formats together, then one per decoder, patterns lower-cased.
#pragma once

#include <span>
#include <string>

#include "platform/gdiplus/image_codecs.h"

// The filter with '|' after each item:
// "All Supported Formats|<all patterns>|<desc> files(<p>)|<p>|..."
std::string FormatDecoderFilter(std::span<const Gdiplus::ImageCodecInfo> decoders);

// Replaces every '|' by a NUL, keeping the length, so that the text ends in
// two NULs counting its own terminator.
void SeparateWithNul(std::string& filter);
