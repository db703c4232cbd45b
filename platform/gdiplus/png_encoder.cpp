// The PNG encoder behind GdipSaveImageToFile.
#include "platform/gdiplus/png_encoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/gdiplus/argb_conversion.h"
#include "platform/gdiplus/big_endian.h"
#include "platform/gdiplus/deflate_piece.h"
#include "platform/gdiplus/packed_index.h"
#include "platform/gdiplus/png_color_chunks.h"
#include "platform/gdiplus/png_description_chunks.h"
#include "platform/gdiplus/png_row_filter.h"
#include "platform/threads/parallel.h"
#include "platform/threads/stage_trace.h"

namespace Gdiplus {

namespace {

// Pieces of 1 MiB: large enough that cutting costs a fraction of a percent
// in size, small enough that a 12-megapixel image still gives every core a
// piece. An image of less than 8 MiB is cut into eight pieces, of no less
// than 256 KiB, so that small images are spread over the cores too. The cut
// follows from the image alone.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kMinPieceBytes = std::size_t{256} << 10;
constexpr std::size_t kSmallImagePieces = 8;

// A batch holds a few pieces a thread: pieces take unequal times, and a
// thread that finishes early takes the next piece of its batch instead of
// waiting for the slowest at the batch's end.
constexpr unsigned kPiecesPerThreadInBatch = 4;

enum class RowKind {
    Indices,    // palette indices, copied as they are
    Bgr,        // 24bppRGB
    Bgrx,       // 32bppRGB, whose fourth byte the PNG does not keep
    Bgra,       // 32bppARGB
    Converted,  // anything else, through ConvertRowToArgb
};

enum PngColorType : BYTE { kRgb = 2, kPalette = 3, kRgba = 6 };

// How the bitmap's rows become the PNG's rows.
struct RowLayout {
    RowKind kind;
    BYTE colorType;
    BYTE bitDepth;
    unsigned bytesPerPixel;  // of the PNG row; what the filters look back by
    std::size_t rowBytes;    // of the PNG row, without its filter byte

    bool Filtered() const { return kind != RowKind::Indices; }
};

RowLayout LayoutFor(const GpImage& image) {
    const std::size_t width = image.width;
    switch (image.format) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed: {
        const UINT bits = BitsInFormatCode(image.format);
        return {RowKind::Indices, kPalette, static_cast<BYTE>(bits), 1, (width * bits + 7) / 8};
    }
    case PixelFormat24bppRGB: return {RowKind::Bgr, kRgb, 8, 3, width * 3};
    case PixelFormat32bppRGB: return {RowKind::Bgrx, kRgb, 8, 3, width * 3};
    case PixelFormat32bppARGB: return {RowKind::Bgra, kRgba, 8, 4, width * 4};
    default: return {RowKind::Converted, kRgba, 8, 4, width * 4};
    }
}

// Red, green and blue of `width` pixels stored blue first, `step` bytes apart.
void RgbFromBgr(const BYTE* row, std::size_t width, std::size_t step, BYTE* out) {
    for (std::size_t x = 0; x < width; ++x) {
        out[3 * x] = row[step * x + 2];
        out[3 * x + 1] = row[step * x + 1];
        out[3 * x + 2] = row[step * x];
    }
}

// Row y as the PNG stores it before filtering: samples red first.
void PngSamples(const GpImage& image, const RowLayout& layout, UINT y, BYTE* out) {
    const BYTE* row = image.Row(y);
    const std::size_t width = image.width;
    switch (layout.kind) {
    case RowKind::Indices: std::memcpy(out, row, layout.rowBytes); return;
    case RowKind::Bgr: RgbFromBgr(row, width, 3, out); return;
    case RowKind::Bgrx: RgbFromBgr(row, width, 4, out); return;
    case RowKind::Bgra:
    case RowKind::Converted:
        if (layout.kind == RowKind::Converted) {
            ConvertRowToArgb(image, y, image.width, out);
            row = out;
        }
        for (std::size_t x = 0; x < width; ++x) {
            BYTE b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2], a = row[4 * x + 3];
            out[4 * x] = r;
            out[4 * x + 1] = g;
            out[4 * x + 2] = b;
            out[4 * x + 3] = a;
        }
        return;
    }
}

// ---------------------------------------------------------------- palette

struct IndexedColors {
    std::vector<BYTE> plte;  // red, green, blue per entry
    std::vector<BYTE> trns;  // alphas up to the last entry that is not opaque
};

// The number of entries the PLTE chunk needs: the palette, extended to the
// highest index used.
std::size_t EntriesNeeded(const GpImage& image, unsigned threads, UINT rowsPerPiece) {
    const std::size_t capacity = std::size_t{1} << BitsInFormatCode(image.format);
    if (image.palette.size() >= capacity) return capacity;
    const std::size_t pieces = (image.height + rowsPerPiece - 1) / rowsPerPiece;
    std::vector<UINT> highest(pieces, 0);
    pigmo::RunTasks(pieces, threads, [&](std::size_t k) {
        UINT top = static_cast<UINT>(k * rowsPerPiece);
        highest[k] = HighestIndex(image, top, std::min(image.height, top + rowsPerPiece));
    });
    const std::size_t used = *std::max_element(highest.begin(), highest.end()) + std::size_t{1};
    return std::min(capacity, std::max(image.palette.size(), used));
}

IndexedColors PaletteFor(const GpImage& image, std::size_t count) {
    IndexedColors result;
    result.plte.resize(count * 3, 0);
    std::vector<BYTE> alphas(count, 255);
    for (std::size_t i = 0; i < std::min(count, image.palette.size()); ++i) {
        ARGB c = image.palette[i];
        result.plte[3 * i] = static_cast<BYTE>(c >> 16);
        result.plte[3 * i + 1] = static_cast<BYTE>(c >> 8);
        result.plte[3 * i + 2] = static_cast<BYTE>(c);
        alphas[i] = static_cast<BYTE>(c >> 24);
    }
    auto lastTranslucent = std::find_if(alphas.rbegin(), alphas.rend(), [](BYTE a) { return a != 255; });
    alphas.erase(lastTranslucent.base(), alphas.end());
    result.trns = std::move(alphas);
    return result;
}

// ---------------------------------------------------------------- image data

// One piece of the zlib stream: rows [top, bottom) filtered and compressed.
struct Piece {
    std::vector<BYTE> compressed;
    std::uint32_t adler = 1;  // of the piece's uncompressed bytes alone
    std::size_t rawBytes = 0;
};

class ImageData {
public:
    ImageData(const GpImage& image, const RowLayout& layout, int level, UINT rowsPerPiece)
        : image_(image), layout_(layout), level_(level), rowsPerPiece_(rowsPerPiece) {}

    std::size_t PieceCount() const { return (image_.height + rowsPerPiece_ - 1) / rowsPerPiece_; }

    // Filters and compresses piece k; false when compression failed.
    bool Compress(std::size_t k, Piece& piece) const {
        const UINT top = static_cast<UINT>(k * rowsPerPiece_);
        const UINT bottom = std::min(image_.height, top + rowsPerPiece_);
        std::vector<BYTE> raw = Filtered(top, bottom);
        piece.rawBytes = raw.size();
        piece.adler = libdeflate_adler32(1, raw.data(), raw.size());
        piece.compressed.clear();
        // The zlib header: deflate with a 32 KiB window, no preset dictionary,
        // check bits making the pair a multiple of 31.
        if (k == 0) piece.compressed = {0x78, 0xDA};
        return DeflatePiece(raw, level_, k + 1 == PieceCount(), piece.compressed);
    }

private:
    std::vector<BYTE> Filtered(UINT top, UINT bottom) const {
        const std::size_t stored = layout_.rowBytes + 1;
        std::vector<BYTE> raw(stored * (bottom - top));
        if (!layout_.Filtered()) {
            for (UINT y = top; y < bottom; ++y) {
                BYTE* out = raw.data() + stored * (y - top);
                out[0] = static_cast<BYTE>(PngFilter::None);
                PngSamples(image_, layout_, y, out + 1);
            }
            return raw;
        }
        std::vector<BYTE> previous(layout_.rowBytes, 0), current(layout_.rowBytes);
        if (top > 0) PngSamples(image_, layout_, top - 1, previous.data());
        for (UINT y = top; y < bottom; ++y) {
            PngSamples(image_, layout_, y, current.data());
            FilterRow(current, previous, layout_.bytesPerPixel, raw.data() + stored * (y - top));
            std::swap(previous, current);
        }
        return raw;
    }

    const GpImage& image_;
    const RowLayout& layout_;
    int level_;
    UINT rowsPerPiece_;
};

// Compresses the pieces a batch at a time, so that only one batch's output
// is held in memory, and writes each batch as IDAT chunks in order.
Status WriteImageData(const ImageData& data, unsigned threads, pigmo::JobProgress* progress, PngChunkWriter& writer) {
    const std::size_t count = data.PieceCount();
    const pigmo::JobProgress::Part part(progress, 0, 1, count);
    const std::size_t batchSize = std::min<std::size_t>(std::size_t{kPiecesPerThreadInBatch} * threads, count);
    std::vector<Piece> batch(batchSize);
    std::vector<char> succeeded(batchSize);
    std::uint32_t adler = 1;
    for (std::size_t first = 0; first < count; first += batchSize) {
        const std::size_t n = std::min(batchSize, count - first);
        pigmo::RunTasks(n, threads, [&](std::size_t i) {
            succeeded[i] = !(progress && progress->Stopped()) && data.Compress(first + i, batch[i]);
            if (progress) progress->Advance(1);
        });
        if (progress && progress->Stopped()) return Aborted;
        for (std::size_t i = 0; i < n; ++i) {
            if (!succeeded[i]) return GenericError;
            Piece& piece = batch[i];
            adler = static_cast<std::uint32_t>(adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.rawBytes)));
            if (first + i + 1 == count) {
                piece.compressed.resize(piece.compressed.size() + 4);
                PutBigEndian32(adler, piece.compressed.data() + piece.compressed.size() - 4);
            }
            writer.WriteChunk({'I', 'D', 'A', 'T'}, piece.compressed);
            piece.compressed = {};
        }
        if (writer.Failed()) return Win32Error;
    }
    return Ok;
}

// ---------------------------------------------------------------- the file

std::vector<BYTE> HeaderChunk(const GpImage& image, const RowLayout& layout) {
    std::vector<BYTE> ihdr(13, 0);
    PutBigEndian32(image.width, ihdr.data());
    PutBigEndian32(image.height, ihdr.data() + 4);
    ihdr[8] = layout.bitDepth;
    ihdr[9] = layout.colorType;
    // Compression, filter method and interlacing stay 0: deflate, the five
    // standard filters, no interlace.
    return ihdr;
}

Status Encode(const GpImage& image, std::FILE* file, PngCompression compression,
              std::span<const PngChunk> extraChunks) {
    if (!file || image.width == 0 || image.height == 0 || !image.scan0) return InvalidParameter;
    if (compression.level < 0 || compression.level > kMaxPngLevel) return InvalidParameter;
    for (const PngChunk& chunk : extraChunks)
        if (chunk.data.size() > kMaxPngChunkBytes) return InvalidParameter;
    if (!CanEncodePng(image.format)) return NotImplemented;
    std::vector<PngChunk> imageChunks = PngColorChunks(image);
    for (PngChunk& chunk : PngDescriptionChunks(image)) imageChunks.push_back(std::move(chunk));

    const unsigned threads = std::max(1u, compression.threads);
    const RowLayout layout = LayoutFor(image);
    const std::size_t imageBytes = (layout.rowBytes + 1) * std::size_t{image.height};
    const std::size_t pieceBytes = std::clamp(imageBytes / kSmallImagePieces, kMinPieceBytes, kPieceBytes);
    const UINT rowsPerPiece =
        static_cast<UINT>(std::clamp<std::size_t>(pieceBytes / (layout.rowBytes + 1), 1, image.height));

    PngChunkWriter writer(file);
    writer.WriteSignature();
    writer.WriteChunk({'I', 'H', 'D', 'R'}, HeaderChunk(image, layout));
    // The image's own description first (colours, resolution, orientation,
    // text), then what the caller adds.
    for (const PngChunk& chunk : imageChunks) writer.WriteChunk(chunk.type, chunk.data);
    for (const PngChunk& chunk : extraChunks) writer.WriteChunk(chunk.type, chunk.data);
    if (layout.colorType == kPalette) {
        IndexedColors colors = PaletteFor(image, EntriesNeeded(image, threads, rowsPerPiece));
        writer.WriteChunk({'P', 'L', 'T', 'E'}, colors.plte);
        if (!colors.trns.empty()) writer.WriteChunk({'t', 'R', 'N', 'S'}, colors.trns);
    }
    if (writer.Failed()) return Win32Error;
    ImageData data(image, layout, compression.level, rowsPerPiece);
    if (Status status = WriteImageData(data, threads, compression.progress, writer); status != Ok) return status;
    writer.WriteChunk({'I', 'E', 'N', 'D'}, {});
    return writer.Failed() ? Win32Error : Ok;
}

}  // namespace

bool CanEncodePng(PixelFormat format) { return CanConvertToArgb(format); }

// Measured on quantized photos of 12 to 16 megapixels (bench/png_encoder_bench):
// level 7 in 1 MiB pieces is 1.2 to 1.9% smaller than one zlib level 6
// stream and takes four fifths of its time on one thread; level 6 in pieces
// is about as large as zlib's 6 (larger on some photos), and levels 8 and up
// cost two to three times the time of 7 for little or no gain.
PngCompression DefaultPngCompression() { return {7, 1}; }

Status EncodePng(const GpImage& image, std::FILE* file, PngCompression compression,
                 std::span<const PngChunk> extraChunks) {
    const pigmo::StageSpan stage("encode");
    try {
        return Encode(image, file, compression, extraChunks);
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
}

}  // namespace Gdiplus
