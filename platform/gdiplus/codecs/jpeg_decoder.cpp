// JPEG through libjpeg-turbo with its default (accurate) DCT and upsampling.
// Grey images become 8bppIndexed with a grey palette, everything else
// 24bppRGB; CMYK and YCCK are converted from Adobe's inverted CMYK.
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/gdiplus/codecs/decode_budget.h"
#include "platform/gdiplus/codecs/decoders.h"
#include "platform/gdiplus/codecs/indexed_palette.h"

namespace Gdiplus::codecs {

namespace {

// Past this many scans a file is hostile: each scan costs a pass over the
// whole coefficient buffer.
constexpr int maxScans = 1000;

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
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

[[noreturn]] void Fail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

void OnJpegMessage(j_common_ptr cinfo, int level) {
    // The memory source pads a truncated file with an end marker and warns;
    // the rest of the image would be made up, so the decode fails instead.
    // Other warnings (stray bytes, resynchronisation) leave a usable image.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) Fail(cinfo);
}

void OnJpegOutput(j_common_ptr) {}

void OnJpegProgress(j_common_ptr cinfo) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > maxScans) Fail(cinfo);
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
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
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
                  JSAMPLE* cmykRow) {
    if (setjmp(errors->jump)) return false;
    jpeg_start_decompress(cinfo);
    int components = layout->cmyk ? 4 : layout->format == PixelFormat8bppIndexed ? 1 : 3;
    if (cinfo->output_width != layout->width || cinfo->output_height != layout->height ||
        cinfo->output_components != components)
        return false;
    while (cinfo->output_scanline < cinfo->output_height) {
        JDIMENSION y = cinfo->output_scanline;
        JSAMPROW row = layout->cmyk ? cmykRow : image->Row(y);
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
        if (layout->cmyk) CmykToBgr(cmykRow, image->Row(y), layout->width, layout->adobeInverted);
    }
    jpeg_finish_decompress(cinfo);
    return true;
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
    std::uint64_t budget = DecodeBudget(size);
    reader.cinfo.mem->max_memory_to_use = static_cast<long>(budget > LONG_MAX ? LONG_MAX : budget);
    reader.progress.progress_monitor = OnJpegProgress;
    reader.cinfo.progress = &reader.progress;
    jpeg_mem_src(&reader.cinfo, data, static_cast<unsigned long>(size));
    return true;
}

}  // namespace

bool IsJpeg(const BYTE* data, std::size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

Status DecodeJpeg(const BYTE* data, std::size_t size, std::unique_ptr<GpImage>& image) {
    if (!IsJpeg(data, size)) return UnknownImageFormat;
    auto reader = std::make_unique<JpegReader>();
    if (!CreateReader(*reader, data, size)) return OutOfMemory;
    if (!ReadJpegHeader(&reader->cinfo, &reader->errors, &reader->layout)) return InvalidParameter;
    const JpegLayout& layout = reader->layout;

    Status status = CheckBitmapSize(layout.width, layout.height, layout.format, size);
    if (status != Ok) return status;
    std::unique_ptr<GpImage> decoded;
    status = NewBitmap(layout.width, layout.height, layout.format, decoded);
    if (status != Ok) return status;
    if (layout.format == PixelFormat8bppIndexed) decoded->palette = GreyPalette(256);
    std::vector<JSAMPLE> cmykRow(layout.cmyk ? std::size_t{layout.width} * 4 : 0);
    if (!ReadJpegRows(&reader->cinfo, &reader->errors, &layout, decoded.get(), cmykRow.data()))
        return InvalidParameter;

    // The profile of a CMYK file describes inks, not the RGB pixels made here.
    if (layout.icc && !layout.cmyk) decoded->iccProfile.assign(layout.icc, layout.icc + layout.iccLength);
    image = std::move(decoded);
    return Ok;
}

}  // namespace Gdiplus::codecs
