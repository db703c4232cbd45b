// Image decoders: one per format, each an adapter from its reference library
// to a bitmap in the format's natural pixel format. The registry lists them
// and picks one by the file's signature, never by its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus/image.h"
#include "platform/gdiplus/image_codecs.h"

namespace Gdiplus::codecs {

using DecodeFunction = Status (*)(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image);

// Larger encoded files are refused before they are read: no image a bitmap
// can hold needs more.
constexpr std::uint64_t kMaxEncodedBytes = std::uint64_t{1} << 30;

// Sizes `bytes` to hold an encoded file of `size` bytes before it is read.
// ValueOverflow past kMaxEncodedBytes, OutOfMemory when the memory cannot
// be had; each sets its reason.
Status MakeRoomForFile(std::uint64_t size, std::vector<BYTE>& bytes);

struct Decoder {
    ImageCodecInfo info;
    const char* listedName;  // the format's name in messages ("WebP")
    int listedAt;            // its place in their list of formats, from 0
    bool (*matches)(const BYTE* data, std::size_t size);
    DecodeFunction decode;
};

// The installed decoders, in the order GdipGetImageDecoders lists them.
const std::vector<Decoder>& Decoders();

// "not a PNG, ... or WebP file": the decoders' formats, as messages list
// them, for a file none of them reads.
std::string UnknownFormatReason();

// The most first bytes any decoder's signature test looks at.
constexpr std::size_t kSignatureBytes = 12;

// Ok when the data starts as a file one of the decoders reads (judged on
// its first kSignatureBytes, or all of it when shorter); UnknownImageFormat
// with the reason otherwise.
Status CheckSignature(const BYTE* data, std::size_t size);

// Decodes an encoded image held in memory with the decoder its signature
// names. UnknownImageFormat when none matches.
Status DecodeImage(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image);

}  // namespace Gdiplus::codecs
