// JPEG through libjpeg-turbo with its default (accurate) DCT and upsampling.
// Grey images become 8bppIndexed with a grey palette, everything else
// 24bppRGB; CMYK and YCCK are converted from Adobe's inverted CMYK.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decode_progress.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/indexed_palette.h"
#include "platform/gdiplus/codecs/signatures.h"
#include "platform/gdiplus/exif_block.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/orientation_and_resolution.h"
#include "platform/threads/parallel.h"
#include "platform/threads/populate_ahead.h"

namespace Gdiplus::codecs {

namespace {

// Each scan of a progressive file costs a pass over the coefficient blocks
// of its components. Real files have about ten scans, which visit every
// block of the image three to six times; the work allowed is 24 such
// passes, at least 2^24 block visits so that small images never meet the
// bound. The scans are counted from the markers before anything is
// decoded; libjpeg's progress reports stop a file whose markers read
// differently there, at four times the bound since they count every block
// for every scan.
constexpr std::uint64_t kMaxFullPasses = 24;
constexpr std::uint64_t kMinBlockVisits = std::uint64_t{1} << 24;
constexpr std::uint64_t kProgressSlack = 4;
// Huffman coding spends at least one bit on every block of the component
// with the most blocks, each block 64 pixels: 512 pixels per byte of scan
// data. Arithmetic coding can spend much less; its bound is a choice.
constexpr std::uint64_t kHuffmanPixelsPerByte = 512;
constexpr std::uint64_t kArithmeticPixelsPerByte = 8192;
// The coefficient buffer of a progressive file: at most four components of
// full resolution at 128 bytes a block of 64 pixels, plus working rows.
constexpr std::uint64_t kLibraryBytesPerPixel = 16;

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    std::uint64_t maxBlockVisits;
    std::uint64_t blocks;
    bool outOfMemory;  // libjpeg could not allocate
};

// Plain data, since it crosses a longjmp.
struct JpegLayout {
    JDIMENSION width;
    JDIMENSION height;
    PixelFormat format;
    bool cmyk;
    bool adobeInverted;
    JOCTET* icc;  // malloc'd by libjpeg, or null
    unsigned int iccLength;
};

[[noreturn]] void Jump(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

// Keeps libjpeg's own text as the failure reason.
[[noreturn]] void Fail(j_common_ptr cinfo) {
    if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) {
        reinterpret_cast<JpegErrors*>(cinfo->err)->outOfMemory = true;
        (void)NotEnoughMemory();  // for its reason: the flag above makes the status
    } else {
        char message[JMSG_LENGTH_MAX] = {};
        cinfo->err->format_message(cinfo, message);
        SetFailureReason(std::string("JPEG: ") + message);
    }
    Jump(cinfo);
}

void OnJpegMessage(j_common_ptr cinfo, int level) {
    // The memory source pads a truncated file with an end marker and warns;
    // the rest of the image would be made up, so the decode fails instead.
    // Other warnings (stray bytes, resynchronisation) leave a usable image.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        SetFailureReason("truncated JPEG data");
        Jump(cinfo);
    }
}

void OnJpegOutput(j_common_ptr) {}

void OnJpegProgress(j_common_ptr cinfo) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    const JpegErrors& errors = *reinterpret_cast<JpegErrors*>(cinfo->err);
    if (CheckedProduct(static_cast<std::uint64_t>(decompress->input_scan_number), errors.blocks) >
        CheckedProduct(errors.maxBlockVisits, kProgressSlack)) {
        SetFailureReason("JPEG: too many scans (" + std::to_string(decompress->input_scan_number) + ") for an image of " +
                         std::to_string(decompress->image_width) + " \u00d7 " +
                         std::to_string(decompress->image_height) + " pixels");
        Jump(cinfo);
    }
}

// The coefficient blocks of one component.
std::uint64_t ComponentBlocks(const jpeg_component_info& component) {
    return std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
}

std::uint64_t CountBlocks(const jpeg_decompress_struct& cinfo) {
    std::uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i) blocks += ComponentBlocks(cinfo.comp_info[i]);
    return blocks;
}

// The blocks a scan visits: those of the components its header names.
std::uint64_t ScanBlocks(const jpeg_decompress_struct& cinfo, const BYTE* header, std::size_t length) {
    if (length < 3) return 0;
    std::uint64_t blocks = 0;
    UINT count = header[2];
    for (UINT k = 0; k < count && 3 + 2 * k < length; ++k)
        for (int i = 0; i < cinfo.num_components; ++i)
            if (cinfo.comp_info[i].component_id == header[3 + 2 * k]) blocks += ComponentBlocks(cinfo.comp_info[i]);
    return blocks;
}

struct ScanData {
    std::uint64_t bytes = 0;   // entropy-coded bytes of every scan
    std::uint64_t count = 0;   // scans
    std::uint64_t visits = 0;  // blocks visited, added over the scans
    bool arithmetic = false;
};

// Walks the markers: segments are skipped by their length, the entropy-coded
// data after each SOS runs to the next marker other than a restart.
ScanData MeasureScans(const jpeg_decompress_struct& cinfo, const BYTE* data, std::size_t size) {
    ScanData scans;
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) {  // stray bytes between segments, which libjpeg skips too
            ++at;
            continue;
        }
        BYTE marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        std::size_t length = (std::size_t{data[at + 2]} << 8) | data[at + 3];
        if (marker >= 0xC9 && marker <= 0xCF && marker != 0xCC) scans.arithmetic = true;
        if (marker == 0xDA) {
            ++scans.count;
            scans.visits += ScanBlocks(cinfo, data + at + 2, std::min(length, size - at - 2));
        }
        at += 2 + length;
        if (marker != 0xDA) continue;
        if (at >= size) break;
        std::size_t start = at;
        while (at + 1 < size && !(data[at] == 0xFF && data[at + 1] != 0 && (data[at + 1] < 0xD0 || data[at + 1] > 0xD7)))
            ++at;
        if (at + 1 >= size) at = size;
        scans.bytes += at - start;
    }
    return scans;
}

void ChooseOutput(jpeg_decompress_struct* cinfo, JpegLayout* layout) {
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo->out_color_space = JCS_GRAYSCALE;
        layout->format = PixelFormat8bppIndexed;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo->out_color_space = JCS_CMYK;
        layout->format = PixelFormat24bppRGB;
        layout->cmyk = true;
        layout->adobeInverted = cinfo->saw_Adobe_marker;
        break;
    default:
        cinfo->out_color_space = JCS_EXT_BGR;
        layout->format = PixelFormat24bppRGB;
        break;
    }
    cinfo->dct_method = JDCT_ISLOW;
}

// No C++ object with a destructor may live in a frame that calls setjmp.
bool ReadJpegHeader(jpeg_decompress_struct* cinfo, JpegErrors* errors, JpegLayout* layout) {
    if (setjmp(errors->jump)) return false;
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);  // EXIF
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);  // ICC profile
    jpeg_read_header(cinfo, TRUE);
    ChooseOutput(cinfo, layout);
    jpeg_calc_output_dimensions(cinfo);
    layout->width = cinfo->output_width;
    layout->height = cinfo->output_height;
    if (!jpeg_read_icc_profile(cinfo, &layout->icc, &layout->iccLength)) layout->icc = nullptr;
    return true;
}

BYTE Scale(unsigned a, unsigned b) { return static_cast<BYTE>((a * b + 127) / 255); }

void CmykToBgr(const JSAMPLE* cmyk, BYTE* bgr, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        bgr[0] = Scale(y, k);
        bgr[1] = Scale(m, k);
        bgr[2] = Scale(c, k);
    }
}

bool ReadJpegRows(jpeg_decompress_struct* cinfo, JpegErrors* errors, const JpegLayout* layout, GpImage* image,
                  JSAMPLE* cmykRow, pigmo::PopulateAhead* ahead, DecodeProgress* progress) {
    if (setjmp(errors->jump)) return false;
    jpeg_start_decompress(cinfo);
    int components = layout->cmyk ? 4 : layout->format == PixelFormat8bppIndexed ? 1 : 3;
    if (cinfo->output_width != layout->width || cinfo->output_height != layout->height ||
        cinfo->output_components != components) {
        SetFailureReason("JPEG: unsupported colour transform");
        return false;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        JDIMENSION y = cinfo->output_scanline;
        JSAMPROW row = layout->cmyk ? cmykRow : image->Row(y);
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            SetFailureReason("truncated JPEG data");
            return false;
        }
        if (layout->cmyk) CmykToBgr(cmykRow, image->Row(y), layout->width, layout->adobeInverted);
        ahead->Reached(static_cast<std::size_t>(image->stride) * (y + 1));
        progress->Reached(y + 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// The first APP1 segment that holds an EXIF block; the saved markers live
// until decompression finishes.
ExifFacts ReadExif(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return ReadExifBlock(marker->data, marker->data_length);
    return {};
}

// JFIF's density counts when it names a unit; EXIF's stands in otherwise.
void KeepOrientationAndResolution(const jpeg_decompress_struct& cinfo, const ExifFacts& exif, GpImage& image) {
    constexpr UINT8 inches = 1, centimetres = 2;
    if (cinfo.saw_JFIF_marker && (cinfo.density_unit == inches || cinfo.density_unit == centimetres))
        StoreResolution(image, cinfo.X_density, cinfo.Y_density,
                        cinfo.density_unit == inches ? ResolutionUnit::Inch : ResolutionUnit::Centimetre);
    StoreExifFacts(image, exif);
}

struct JpegReader {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    jpeg_progress_mgr progress{};
    JpegLayout layout{};
    bool created = false;
    ~JpegReader() {
        std::free(layout.icc);
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

bool CreateReader(JpegReader& reader, const BYTE* data, std::size_t size) {
    reader.cinfo.err = jpeg_std_error(&reader.errors.manager);
    reader.errors.manager.error_exit = Fail;
    reader.errors.manager.emit_message = OnJpegMessage;
    reader.errors.manager.output_message = OnJpegOutput;
    if (setjmp(reader.errors.jump)) return false;
    jpeg_create_decompress(&reader.cinfo);
    reader.created = true;
    reader.progress.progress_monitor = OnJpegProgress;
    reader.cinfo.progress = &reader.progress;
    jpeg_mem_src(&reader.cinfo, data, static_cast<unsigned long>(size));
    return true;
}

}  // namespace

bool IsJpeg(const BYTE* data, std::size_t size) { return Matches(kJpegSignature, data, size); }

Status DecodeJpeg(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    if (!IsJpeg(data, size)) return UnknownImageFormat;
    auto reader = std::make_unique<JpegReader>();
    if (!CreateReader(*reader, data, size)) return NotEnoughMemory();
    if (!ReadJpegHeader(&reader->cinfo, &reader->errors, &reader->layout))
        return reader->errors.outOfMemory ? OutOfMemory : InvalidParameter;
    const JpegLayout& layout = reader->layout;

    Status status = CheckBitmapSize(layout.width, layout.height, layout.format);
    if (status != Ok) return status;
    std::uint64_t pixels = std::uint64_t{layout.width} * layout.height;
    ScanData scans = MeasureScans(reader->cinfo, data, size);
    status = CheckDecodeBudget("JPEG", pixels, scans.bytes,
                               scans.arithmetic ? kArithmeticPixelsPerByte : kHuffmanPixelsPerByte, layout.width,
                               layout.height);
    if (status != Ok) return status;
    std::uint64_t libraryBytes = CheckedProduct(pixels, kLibraryBytesPerPixel) + kDecodeSlack;
    reader->cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(libraryBytes, LONG_MAX));
    reader->errors.blocks = CountBlocks(reader->cinfo);
    reader->errors.maxBlockVisits = std::max(CheckedProduct(reader->errors.blocks, kMaxFullPasses), kMinBlockVisits);
    if (scans.visits > reader->errors.maxBlockVisits) {
        SetFailureReason("JPEG: too many scans (" + std::to_string(scans.count) + ") for an image of " +
                         std::to_string(layout.width) + " \u00d7 " + std::to_string(layout.height) + " pixels");
        return InvalidParameter;
    }
    std::unique_ptr<GpImage> decoded;
    status = NewBitmap(layout.width, layout.height, layout.format, decoded);
    if (status != Ok) return status;
    KeepOrientationAndResolution(reader->cinfo, ReadExif(reader->cinfo), *decoded);
    if (layout.format == PixelFormat8bppIndexed) decoded->palette = GreyPalette(256);
    std::vector<JSAMPLE> cmykRow(layout.cmyk ? std::size_t{layout.width} * 4 : 0);
    // The decoders are reached through calls that carry no thread count:
    // the count in force on this thread.
    pigmo::PopulateAhead ahead(decoded->ownPixels.data(), decoded->ownPixels.size(), pigmo::ThreadCount());
    DecodeProgress progress(*decoded);
    if (!ReadJpegRows(&reader->cinfo, &reader->errors, &layout, decoded.get(), cmykRow.data(), &ahead, &progress))
        return reader->errors.outOfMemory ? OutOfMemory : InvalidParameter;

    // The profile of a CMYK file describes inks, not the RGB pixels made here.
    if (layout.icc && !layout.cmyk) decoded->iccProfile.assign(layout.icc, layout.icc + layout.iccLength);
    image = std::move(decoded);
    return Ok;
}

}  // namespace Gdiplus::codecs
