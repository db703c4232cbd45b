// The image data of 8-bit RGB and RGBA PNG files, read directly.
#include "platform/gdiplus/codecs/png_rows.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/png_chunk_reader.h"
#include "platform/gdiplus/png_row_filter.h"
#include "platform/gdiplus/zlib_inflater.h"

namespace Gdiplus::codecs {

namespace {

constexpr const char* kNotEnoughImageData = "PNG: Not enough image data";

Status Refused(const std::string& reason) {
    SetFailureReason(reason);
    return InvalidParameter;
}

// Red and blue trade places: the file stores red first, the bitmap blue.
template <unsigned channels>
void StoreBlueFirst(const BYTE* rgb, BYTE* out, std::size_t pixels) {
    for (std::size_t p = 0; p < pixels; ++p, rgb += channels, out += channels) {
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
        if constexpr (channels == 4) out[3] = rgb[3];
    }
}

// The image data stream, fed from the IDAT chunks one after another, each
// checked against its CRC before its data goes in.
class ImageDataStream {
public:
    ImageDataStream(const BYTE* file, std::size_t size, std::size_t idat)
        : chunks_(file, size, idat - kPngSignatureBytes) {
        // Each chunk's CRC covers the compressed bytes; the stream's own
        // checksum over the inflated rows is neither computed nor checked.
        if (inflater_.Ready()) inflateValidate(&inflater_.Stream(), 0);
    }

    bool Ready() const { return inflater_.Ready(); }
    bool Ended() const { return ended_; }

    // Inflates into [out, out + bytes) until it is full. Ok; a refusal when
    // the stream is damaged or ends before, or when the IDAT chunks do.
    Status Fill(BYTE* out, std::size_t bytes) {
        z_stream& z = inflater_.Stream();
        z.next_out = out;
        z.avail_out = static_cast<uInt>(bytes);
        while (z.avail_out > 0) {
            if (ended_) return Refused(kNotEnoughImageData);
            if (Status status = Feed(); status != Ok) return status;
            const int result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_STREAM_END) ended_ = true;
            else if (result == Z_MEM_ERROR) return NotEnoughMemory();
            else if (result != Z_OK) return Refused(std::string("PNG: IDAT: ") + (z.msg ? z.msg : "decompression error"));
        }
        return Ok;
    }

    // After the last row: the stream must end within the IDAT chunks, its
    // final block and its checksum there. What comes out past the image,
    // and damage past it, ends the reading without a verdict, as libpng
    // lets both go.
    Status Finish() {
        z_stream& z = inflater_.Stream();
        BYTE spare[256];
        while (!ended_) {
            if (Status status = Feed(); status != Ok) return status;
            z.next_out = spare;
            z.avail_out = sizeof spare;
            const int result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_MEM_ERROR) return NotEnoughMemory();
            const bool more = z.avail_out < sizeof spare;
            if (result == Z_STREAM_END || more || (result != Z_OK && result != Z_BUF_ERROR)) ended_ = true;
        }
        return Ok;
    }

    // The chunks after the image data up to IEND: a critical one whose CRC
    // is wrong is refused, IDAT chunks after the stream's end among them.
    // A type that is not four letters is refused before anything else.
    Status CheckRest() {
        std::string failure;
        for (PngChunkView chunk; chunks_.Next(chunk, failure);) {
            if (!chunk.Named()) return Refused("PNG: " + chunk.ShownName() + ": invalid chunk type");
            if (chunk.Critical() && !chunk.CrcMatches()) return Refused("PNG: " + chunk.ShownName() + ": CRC error");
            if (chunk.Is("IEND")) return Ok;
        }
        return Refused(failure);
    }

private:
    // Gives the stream the next IDAT chunk's data once it has used all it had.
    Status Feed() {
        z_stream& z = inflater_.Stream();
        while (z.avail_in == 0) {
            PngChunkView chunk;
            std::string failure;
            PngChunkReader next = chunks_;  // a chunk of another type is left for CheckRest
            if (!next.Next(chunk, failure)) return Refused(failure);
            if (!chunk.Is("IDAT")) return Refused(kNotEnoughImageData);
            if (!chunk.CrcMatches()) return Refused("PNG: IDAT: CRC error");
            chunks_ = next;
            z.next_in = const_cast<BYTE*>(chunk.data);
            z.avail_in = chunk.length;
        }
        return Ok;
    }

    PngChunkReader chunks_;
    ZlibInflater inflater_;
    bool ended_ = false;
};

template <unsigned channels>
Status ReadRows(const BYTE* file, std::size_t size, std::size_t idat, GpImage& image, pigmo::PopulateAhead& ahead,
                DecodeProgress& progress) {
    const std::size_t rowBytes = std::size_t{image.width} * channels;
    // Two rows in turn: the one being read, and the one above it, unfiltered.
    std::vector<BYTE> rowA(rowBytes + 1, 0), rowB(rowBytes + 1, 0);
    BYTE* current = rowA.data();
    BYTE* above = rowB.data();
    ImageDataStream stream(file, size, idat);
    if (!stream.Ready()) return NotEnoughMemory();
    const UnfilterKernel kernel = FastestUnfilterKernel();
    for (UINT y = 0; y < image.height; ++y) {
        if (Status status = stream.Fill(current, rowBytes + 1); status != Ok) return status;
        if (!UnfilterRow(current[0], current + 1, above + 1, rowBytes, channels, kernel))
            return Refused("PNG: bad adaptive filter value");
        StoreBlueFirst<channels>(current + 1, image.Row(y), image.width);
        std::swap(current, above);
        ahead.Reached(static_cast<std::size_t>(image.stride) * (y + 1));
        progress.Reached(y + 1);
    }
    if (Status status = stream.Finish(); status != Ok) return status;
    return stream.CheckRest();
}

}  // namespace

Status ReadTrueColorRows(const BYTE* file, std::size_t size, std::size_t idat, unsigned channels, GpImage& image,
                         pigmo::PopulateAhead& ahead, DecodeProgress& progress) {
    if (idat < 2 * kPngSignatureBytes || idat > size) return Refused("truncated PNG data");
    return channels == 4 ? ReadRows<4>(file, size, idat, image, ahead, progress)
                         : ReadRows<3>(file, size, idat, image, ahead, progress);
}

}  // namespace Gdiplus::codecs
