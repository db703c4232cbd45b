// GIF through giflib: the first frame, drawn onto the logical screen, as
// 8bppIndexed with the frame's palette (its own or the global one). The
// transparent index of the frame's graphic control block gets alpha 0; the
// screen outside the frame takes that index too, or the background index
// when the frame has none.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdiplus/codecs/byte_reader.h"
#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/indexed_palette.h"
#include "platform/gdiplus/codecs/signatures.h"
#include "platform/gdiplus/failure_reason.h"

namespace Gdiplus::codecs {

namespace {

// An LZW code has at most 12 bits and stands for at most 4096 pixels.
constexpr std::uint64_t kLzwPixelsPerByte = 2731;

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<MemorySource*>(gif->UserData);
    return static_cast<int>(source->Read(out, length < 0 ? 0 : static_cast<std::size_t>(length)));
}

Status GifFailed(int error) {
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) return NotEnoughMemory();
    const char* text = GifErrorString(error);
    SetFailureReason(std::string("GIF: ") + (text ? text : "invalid file"));
    return InvalidParameter;
}

struct GifReader {
    GifFileType* gif = nullptr;
    // Reads the screen descriptor from `source`, which must outlive the reader.
    Status Open(MemorySource& source) {
        int error = 0;
        gif = DGifOpen(&source, ReadFromMemory, &error);
        return gif ? Ok : GifFailed(error);
    }
    ~GifReader() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
};

// Reads the extensions before the first image and its descriptor; leaves
// the transparent index of its graphic control block, or
// NO_TRANSPARENT_COLOR, in `transparent`.
Status SkipToFirstImage(GifFileType* gif, int& transparent) {
    transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return GifFailed(gif->Error);
        if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_ERROR ? GifFailed(gif->Error) : Ok;
        if (type != EXTENSION_RECORD_TYPE) {
            SetFailureReason("GIF: the file holds no image");
            return InvalidParameter;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return GifFailed(gif->Error);
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            GraphicsControlBlock control;
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
        }
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return GifFailed(gif->Error);
    }
}

// The bytes of the LZW sub-blocks that start at `at` (just past the code
// size), up to the empty block that ends them or the end of the file.
std::uint64_t LzwBytes(const ByteReader& source, std::size_t at) {
    std::uint64_t bytes = 0;
    while (at < source.size && source.data[at] != 0) {
        std::size_t length = source.data[at];
        bytes += std::min(length, source.size - at - 1);
        at += 1 + length;
    }
    return bytes;
}

bool FrameFitsScreen(const GifFileType* gif) {
    const GifImageDesc& frame = gif->Image;
    return frame.Left >= 0 && frame.Top >= 0 && frame.Width > 0 && frame.Height > 0 &&
           static_cast<long>(frame.Left) + frame.Width <= gif->SWidth &&
           static_cast<long>(frame.Top) + frame.Height <= gif->SHeight;
}

// Interlaced frames store every 8th row from 0, every 8th from 4, every 4th
// from 2, then every 2nd from 1.
std::vector<int> FrameRowOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    constexpr int start[4] = {0, 4, 2, 1};
    constexpr int step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass]) order.push_back(y);
    return order;
}

// Decodes every line of the frame the reader stands at, keeping none.
Status CheckFrameDecodes(GifFileType* gif) {
    const GifImageDesc& frame = gif->Image;
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    for (int y = 0; y < frame.Height; ++y)
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return GifFailed(gif->Error);
    return Ok;
}

// Opens the file again and decodes its first frame without drawing it.
Status CheckFirstFrameDecodes(const BYTE* data, std::size_t size) {
    MemorySource source{{data, size}, 0};
    GifReader reader;
    Status status = reader.Open(source);
    if (status != Ok) return status;
    int transparent = NO_TRANSPARENT_COLOR;
    status = SkipToFirstImage(reader.gif, transparent);
    return status == Ok ? CheckFrameDecodes(reader.gif) : status;
}

Status ReadFrame(GifFileType* gif, GpImage& image) {
    const GifImageDesc& frame = gif->Image;
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    for (int y : FrameRowOrder(frame.Height, frame.Interlace)) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return GifFailed(gif->Error);
        std::memcpy(image.Row(static_cast<UINT>(frame.Top + y)) + frame.Left, line.data(), line.size());
    }
    return Ok;
}

}  // namespace

bool IsGif(const BYTE* data, std::size_t size) { return Matches(kGifSignature, data, size); }

Status DecodeGif(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    if (!IsGif(data, size)) return UnknownImageFormat;
    MemorySource source{{data, size}, 0};
    GifReader reader;
    Status status = reader.Open(source);
    if (status != Ok) return status;
    GifFileType* gif = reader.gif;

    UINT width = static_cast<UINT>(std::max(gif->SWidth, 0)), height = static_cast<UINT>(std::max(gif->SHeight, 0));
    status = CheckBitmapSize(width, height, PixelFormat8bppIndexed);
    if (status != Ok) return status;
    int transparent = NO_TRANSPARENT_COLOR;
    status = SkipToFirstImage(gif, transparent);
    if (status != Ok) return status;
    if (!FrameFitsScreen(gif)) {
        SetFailureReason("GIF: the first frame lies outside the screen");
        return InvalidParameter;
    }
    // The whole screen is the bitmap, so the frame's data must account for
    // all of it, not only for the frame.
    std::uint64_t lzwBytes = LzwBytes(source, static_cast<std::size_t>(source.position));
    status = CheckDecodeBudget("GIF", std::uint64_t{width} * height, lzwBytes, kLzwPixelsPerByte, width, height);
    if (status != Ok) return status;
    const ColorMapObject* colors = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!colors || colors->ColorCount <= 0) {
        SetFailureReason("GIF: no colour table");
        return InvalidParameter;
    }
    if (std::uint64_t{width} * height > kCheckFirstBytes) {
        status = CheckFirstFrameDecodes(data, size);
        if (status != Ok) return status;
    }

    std::unique_ptr<GpImage> decoded;
    status = NewBitmap(static_cast<UINT>(gif->SWidth), static_cast<UINT>(gif->SHeight), PixelFormat8bppIndexed,
                       decoded);
    if (status != Ok) return status;
    int fill = transparent != NO_TRANSPARENT_COLOR ? transparent : gif->SBackGroundColor;
    for (UINT y = 0; y < decoded->height; ++y) std::memset(decoded->Row(y), fill & 0xFF, decoded->width);
    status = ReadFrame(gif, *decoded);
    if (status != Ok) return status;

    for (int i = 0; i < colors->ColorCount && i < 256; ++i) {
        const GifColorType& c = colors->Colors[i];
        decoded->palette.push_back(OpaqueColor(c.Red, c.Green, c.Blue));
    }
    CoverPixelIndexes(*decoded);
    if (transparent >= 0 && static_cast<std::size_t>(transparent) < decoded->palette.size()) {
        decoded->palette[static_cast<std::size_t>(transparent)] &= 0x00FFFFFFu;
        decoded->paletteFlags |= PaletteFlagsHasAlpha;
    }
    image = std::move(decoded);
    return Ok;
}

}  // namespace Gdiplus::codecs
