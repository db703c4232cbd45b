// The decoders behind the registry, one pair per format: a test on the
// first bytes (the format's signature from signatures.h, which the decoder
// list publishes) and the decoder itself. Each decoder takes the whole
// encoded file in memory and, on Ok, leaves a new bitmap in `image`; on any
// other status `image` is left as it was.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/gdiplus/image.h"

namespace Gdiplus::codecs {

bool IsBmp(const BYTE* data, std::size_t size);
Status DecodeBmp(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image);

bool IsJpeg(const BYTE* data, std::size_t size);
Status DecodeJpeg(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image);

bool IsGif(const BYTE* data, std::size_t size);
Status DecodeGif(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image);

bool IsTiff(const BYTE* data, std::size_t size);
Status DecodeTiff(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image);

bool IsPng(const BYTE* data, std::size_t size);
Status DecodePng(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image);
// Decodes into PixelFormat32bppARGB whatever the PNG's colour type (16-bit
// channels keep their high byte), as icon entries need.
Status DecodePngToArgb(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image);

bool IsIco(const BYTE* data, std::size_t size);
Status DecodeIco(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image);

bool IsWebp(const BYTE* data, std::size_t size);
Status DecodeWebp(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image);

}  // namespace Gdiplus::codecs
