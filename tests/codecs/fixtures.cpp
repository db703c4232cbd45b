// Encoded images made in code for the decoder tests.
#include "fixtures.h"

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include "platform/gdiplus/codecs/codec.h"

namespace fixtures {

using namespace Gdiplus;

// ---------- PNG ----------

std::size_t PngRowBytes(UINT width, int colorType, int bitDepth) {
    // Palette and plain grey images fall through to one channel.
    int channels = colorType == PNG_COLOR_TYPE_RGB          ? 3
                   : colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                   : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                            : 1;
    // Samples are packed and the row is rounded up to whole bytes: 3 pixels of one 4 bit channel
    // are 12 bits, (12 + 7) / 8 = 2 bytes.
    return (std::size_t{width} * channels * bitDepth + 7) / 8;
}

namespace {

// Write callback for libpng; the io pointer is the output vector that WritePng registered with
// png_set_write_fn.
void AppendPngData(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng requires that an error handler does not return, so this jumps back to the setjmp in
// WritePngInto, which then returns false.
void OnPngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Holds the setjmp and the calls made under it. It has no locals with destructors, since a longjmp
// would skip them; the vectors live in WritePng and reach this function as plain pointers.
bool WritePngInto(png_structp png, png_infop info, const PngLayout* layout, png_bytep* rows, png_colorp palette,
                  png_color_16* trns) {
    if (setjmp(png_jmpbuf(png))) return false;
    // The header fields come first because libpng checks the palette and transparency calls below
    // against the colour type and bit depth.
    png_set_IHDR(png, info, layout->width, layout->height, layout->bitDepth, layout->colorType,
                 layout->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!layout->palette.empty()) png_set_PLTE(png, info, palette, static_cast<int>(layout->palette.size()));
    // The alpha list may be shorter than the palette; PNG treats the entries past its end as
    // opaque.
    if (!layout->trnsAlpha.empty())
        png_set_tRNS(png, info, layout->trnsAlpha.data(), static_cast<int>(layout->trnsAlpha.size()), nullptr);
    if (layout->trnsColor) png_set_tRNS(png, info, nullptr, 0, trns);
    if (!layout->icc.empty())
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, layout->icc.data(),
                     static_cast<png_uint_32>(layout->icc.size()));
    if (layout->filters != 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, layout->filters);
    // libpng cuts the compressed data into IDAT chunks of at most this buffer size, so a small
    // value spreads the image over many chunks.
    if (layout->idatBytes != 0) png_set_compression_buffer_size(png, layout->idatBytes);
    // Writes the chunks that precede the image data, so what they hold must be set on info before
    // this call.
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

Bytes WritePng(const PngLayout& layout) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngWriteError, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPngData, nullptr);
    png_set_check_for_invalid_index(png, 0);  // fixtures may hold indexes past the palette on purpose
    std::size_t rowBytes = PngRowBytes(layout.width, layout.colorType, layout.bitDepth);
    // libpng takes non-const row pointers, hence a copy of the rows that lives until writing is
    // done.
    Bytes rowsCopy = layout.rows;
    std::vector<png_bytep> rows(layout.height);
    for (UINT y = 0; y < layout.height; ++y) rows[y] = rowsCopy.data() + rowBytes * y;
    std::vector<png_color> palette;
    for (auto& c : layout.palette) palette.push_back(png_color{c[0], c[1], c[2]});
    png_color_16 trns{};
    // Grey and red share the first value; libpng stores the grey or the RGB fields according to
    // the colour type.
    if (layout.trnsColor) {
        trns.gray = (*layout.trnsColor)[0];
        trns.red = (*layout.trnsColor)[0];
        trns.green = (*layout.trnsColor)[1];
        trns.blue = (*layout.trnsColor)[2];
    }
    bool ok = WritePngInto(png, info, &layout, rows.data(), palette.data(), &trns);
    // Frees libpng's state on both outcomes, before the throw could leave the function.
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("libpng refused the fixture");
    return out;
}

// ---------- JPEG ----------

Bytes WriteJpeg(const JpegLayout& layout) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // Starting from a null buffer, jpeg_mem_dest lets libjpeg allocate with malloc and grow the
    // output. The caller owns the result, which is why it is released with free below.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = layout.width;
    cinfo.image_height = layout.height;
    cinfo.input_components = layout.components;
    cinfo.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : layout.components == 3 ? JCS_RGB : JCS_CMYK;
    // Derives the stored colour space from in_color_space and the component count, so both are set
    // above. It also resets the density fields, so those are assigned after it.
    jpeg_set_defaults(&cinfo);
    // Stores the four channels as plain CMYK, without a conversion to YCCK.
    if (layout.components == 4) jpeg_set_colorspace(&cinfo, JCS_CMYK);
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (layout.progressive) jpeg_simple_progression(&cinfo);
    cinfo.density_unit = static_cast<UINT8>(layout.densityUnit);
    cinfo.X_density = layout.xDensity;
    cinfo.Y_density = layout.yDensity;
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are accepted between jpeg_start_compress and the first scanline; they would be
    // refused earlier or later.
    if (!layout.app1.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, layout.app1.data(), static_cast<unsigned>(layout.app1.size()));
    if (!layout.icc.empty()) jpeg_write_icc_profile(&cinfo, layout.icc.data(), static_cast<unsigned>(layout.icc.size()));
    Bytes pixels = layout.pixels;
    // next_scanline is advanced by the library as it takes rows, so it drives the loop and selects
    // the source row.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = pixels.data() + std::size_t{cinfo.next_scanline} * layout.width * layout.components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the last data and sets the final buffer address and size, so the copy below has to
    // follow it.
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// ---------- GIF ----------

namespace {

// giflib compares the returned count with the requested one; returning the full length reports
// success. UserData is the vector given to EGifOpen.
int AppendGifData(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace

Bytes WriteGif(const GifLayout& layout) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGifData, &error);
    std::vector<GifColorType> colors;
    for (auto& c : layout.palette) colors.push_back(GifColorType{c[0], c[1], c[2]});
    // giflib makes a colour map just for a power-of-two count, so a layout's palette needs 2, 4, 8
    // and so on up to 256 entries.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    // Selects GIF89a, the version that defines the graphics control extension, and must precede
    // the screen descriptor because the signature is written with it.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, layout.screenWidth, layout.screenHeight, 8, layout.background,
                                layout.localPalette ? nullptr : map) == GIF_OK;
    // A negative index means no transparent colour. The control block applies to the image that
    // follows it, so it is written before the image descriptor.
    if (layout.transparent >= 0) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, layout.transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, layout.left, layout.top, layout.width, layout.height, layout.interlaced,
                                layout.localPalette ? map : nullptr) == GIF_OK;
    // The encoder writes lines in the order it receives them, even when the interlace flag is set,
    // so the pass order is built here. A height of 10 gives 0 8, 4, 2 6, 1 3 5 7 9.
    std::vector<int> order;
    if (layout.interlaced) {
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < layout.height; y += step[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < layout.height; ++y) order.push_back(y);
    }
    Bytes pixels = layout.pixels;
    for (int y : order)
        ok = ok && EGifPutLine(gif, pixels.data() + std::size_t(y) * layout.width, layout.width) == GIF_OK;
    // The close call stands before the && so that it runs after an earlier failure too; it writes
    // the trailer and frees the handle.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    if (!ok) throw std::runtime_error("giflib refused the fixture");
    return out;
}

// ---------- TIFF ----------

namespace {

// A growable file in memory for libtiff's callbacks. The position may lie past the end of data;
// reads then give nothing and a write fills the gap.
struct TiffBuffer {
    Bytes data;
    std::uint64_t position = 0;
};

TiffBuffer& BufferOf(thandle_t h) { return *static_cast<TiffBuffer*>(h); }

// Reads short at the end: with 12 bytes and position 10, a request for 8 returns 2. At or past the
// end it returns 0, which also keeps the subtraction from wrapping.
tmsize_t TiffRead(thandle_t h, void* out, tmsize_t n) {
    TiffBuffer& b = BufferOf(h);
    if (b.position >= b.data.size()) return 0;
    std::size_t count = std::min<std::uint64_t>(n, b.data.size() - b.position);
    std::memcpy(out, b.data.data() + b.position, count);
    b.position += count;
    return static_cast<tmsize_t>(count);
}

// Overwrites in place or grows the data, since libtiff goes back to patch offsets it wrote
// earlier. With size 8 and position 12, writing 4 bytes resizes to 16 and leaves bytes 8 to 11
// zero.
tmsize_t TiffWrite(thandle_t h, void* in, tmsize_t n) {
    TiffBuffer& b = BufferOf(h);
    if (b.data.size() < b.position + n) b.data.resize(b.position + n);
    std::memcpy(b.data.data() + b.position, in, static_cast<std::size_t>(n));
    b.position += n;
    return n;
}

toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
    TiffBuffer& b = BufferOf(h);
    // The offset is unsigned, so a backward seek arrives as a wrapped value and the addition wraps
    // again to the right position. A whence other than current or end counts from 0.
    b.position = (whence == SEEK_CUR ? b.position : whence == SEEK_END ? b.data.size() : 0) + offset;
    return b.position;
}

// Nothing to release: WriteTiff owns the buffer and still reads it after TIFFClose.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return BufferOf(h).data.size(); }
// Returning 0 says the file can't be mapped, so libtiff uses the read callback.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

namespace {

// One sample of the interleaved fixture pixels, as libtiff takes it.
void CopySample(const TiffLayout& layout, std::size_t index, BYTE* out) {
    // 16 bit samples are copied in the host's byte order; libtiff swaps them when the file's order
    // differs.
    if (layout.bitsPerSample == 16)
        std::memcpy(out, &layout.words[index], 2);
    else
        *out = layout.pixels[index];
}

// Samples of the rectangle (left, top, w, h) of one plane (-1: all
// samples), rows padded to `rowWidth` pixels, as strips and tiles hold them.
Bytes Block(const TiffLayout& layout, UINT left, UINT top, UINT w, UINT h, UINT rowWidth, int plane) {
    std::size_t bytes = layout.bitsPerSample / 8;
    UINT samples = plane < 0 ? layout.samples : 1;
    // Starts zero-filled, so the part of an edge tile outside the image stays 0. With width 20 and
    // tiles of 16, the second tile gets 4 real columns and 12 zero ones.
    Bytes out(std::size_t{rowWidth} * h * samples * bytes, 0);
    for (UINT y = 0; y < h && top + y < layout.height; ++y)
        for (UINT x = 0; x < w && left + x < layout.width; ++x)
            for (UINT s = 0; s < samples; ++s) {
                // The fixture's samples are interleaved even when the file is planar. For width 4,
                // 3 samples and plane 1, pixel (2, 1) is read from (1 * 4 + 2) * 3 + 1 = 19.
                std::size_t from = (std::size_t{top + y} * layout.width + left + x) * layout.samples + (plane < 0 ? s : plane);
                CopySample(layout, from, out.data() + ((std::size_t{y} * rowWidth + x) * samples + s) * bytes);
            }
    return out;
}

}  // namespace

Bytes WriteTiff(const TiffLayout& layout) {
    TiffBuffer buffer;
    // The mode letter fixes the byte order of the file: b for big-endian, l for little-endian.
    TIFF* tiff = TIFFClientOpen("fixture", layout.bigEndian ? "wb" : "wl", &buffer, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                TiffMap, TiffUnmap);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    // RGB has three colour samples and other photometrics are taken as one; a layout with more
    // samples than that must say what the additional one means.
    int colours = layout.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (layout.samples > colours) {
        std::uint16_t extra = static_cast<std::uint16_t>(layout.extraSample);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // The map holds 256 reds, then 256 greens, then 256 blues, so a non-empty one needs 768
    // entries.
    if (!layout.colormap.empty())
        TIFFSetField(tiff, TIFFTAG_COLORMAP, layout.colormap.data(), layout.colormap.data() + 256,
                     layout.colormap.data() + 512);
    // For orientation and the resolution fields, 0 leaves the tag out of the file.
    if (layout.orientation) TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.xResolution) TIFFSetField(tiff, TIFFTAG_XRESOLUTION, layout.xResolution);
    if (layout.yResolution) TIFFSetField(tiff, TIFFTAG_YRESOLUTION, layout.yResolution);
    if (layout.resolutionUnit) TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, layout.resolutionUnit);
    if (!layout.icc.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(layout.icc.size()), layout.icc.data());
    int planes = layout.planar ? layout.samples : 1;
    if (layout.tileSide) {
        // When writing, libtiff accepts tile sides that are multiples of 16.
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tileSide);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tileSide);
        for (int p = 0; p < planes; ++p)
            for (UINT top = 0; top < layout.height; top += layout.tileSide)
                for (UINT left = 0; left < layout.width; left += layout.tileSide) {
                    // Tiles are full size even at the right and bottom edges, so the row width is
                    // the tile side and Block pads the rest.
                    Bytes tile = Block(layout, left, top, layout.tileSide, layout.tileSide, layout.tileSide,
                                       layout.planar ? p : -1);
                    TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, static_cast<std::uint16_t>(p)),
                                         tile.data(), static_cast<tmsize_t>(tile.size()));
                }
    } else {
        // A strip height of 0 puts the whole image in one strip.
        UINT rows = layout.rowsPerStrip ? layout.rowsPerStrip : layout.height;
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows);
        // A layout without samples skips the strip writes and yields a file with tags but no image
        // data.
        bool empty = layout.pixels.empty() && layout.words.empty();
        for (int p = 0; p < planes && !empty; ++p)
            for (UINT top = 0; top < layout.height; top += rows) {
                // The last strip is cut to the rows that remain, unlike a tile: height 5 with 2
                // rows per strip gives strips of 2, 2 and 1.
                Bytes strip = Block(layout, 0, top, layout.width, std::min(rows, layout.height - top), layout.width,
                                    layout.planar ? p : -1);
                TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, top, static_cast<std::uint16_t>(p)), strip.data(),
                                      static_cast<tmsize_t>(strip.size()));
            }
    }
    // Closing writes the directory through the callbacks, so the buffer is complete just after
    // this call.
    TIFFClose(tiff);
    return buffer.data;
}

// ---------- WebP ----------

Bytes WriteWebpLossy(UINT width, UINT height, const Bytes& rgb, float quality) {
    uint8_t* encoded = nullptr;
    std::size_t size = WebPEncodeRGB(rgb.data(), static_cast<int>(width), static_cast<int>(height),
                                      static_cast<int>(width * 3), quality, &encoded);
    // A failed encode reports size 0, which makes this copy empty; the library's buffer is freed
    // before the throw.
    Bytes out(encoded, encoded + size);
    WebPFree(encoded);
    if (size == 0) throw std::runtime_error("libwebp refused the fixture");
    return out;
}

Bytes ReadFileBytes(const std::string& path) {
    // A file that can't be opened gives an empty result and no exception.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes WriteWebpLossyRamp(UINT width, UINT height) {
    Bytes rgb(std::size_t{width} * height * 3);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            BYTE* p = rgb.data() + (std::size_t{y} * width + x) * 3;
            // Integer steps that stay below 255: for width 4 the reds are 0, 63, 127, 191.
            p[0] = static_cast<BYTE>(255 * x / width);
            p[1] = static_cast<BYTE>(255 * y / height);
            p[2] = 90;
        }
    return WriteWebpLossy(width, height, rgb, 20);
}

Bytes DamagedAtTheEnd(Bytes file) {
    // Alters every third byte of the last 64, or of the whole file if it is shorter, and leaves
    // the front intact. A 100 byte file changes at 36, 39 and so on to 99; an empty one is
    // returned as it is.
    for (std::size_t at = file.size() - std::min<std::size_t>(64, file.size()); at < file.size(); at += 3)
        file[at] ^= 0x5A;
    return file;
}

Bytes WriteWebpLossless(UINT width, UINT height, const Bytes& rgba) {
    uint8_t* encoded = nullptr;
    // This simple call may change the colour under fully transparent pixels; the overload with
    // settings can keep it through exact.
    std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                              static_cast<int>(width * 4), &encoded);
    Bytes out(encoded, encoded + size);
    WebPFree(encoded);
    if (size == 0) throw std::runtime_error("libwebp refused the fixture");
    return out;
}

Bytes WriteWebpLossless(UINT width, UINT height, const Bytes& rgba, const LosslessSettings& settings) {
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) throw std::runtime_error("libwebp: no config");
    config.lossless = 1;
    config.method = settings.method;
    config.quality = settings.quality;
    config.exact = settings.exact;
    // Lossless coding works on the ARGB plane, so this is chosen before the import fills the
    // picture.
    picture.use_argb = 1;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    bool encoded = WebPValidateConfig(&config) &&
                   WebPPictureImportRGBA(&picture, rgba.data(), static_cast<int>(width * 4)) &&
                   WebPEncode(&config, &picture);
    // Frees the picture's pixels; the encoded bytes belong to the writer and are copied out before
    // it is cleared.
    WebPPictureFree(&picture);
    Bytes out(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!encoded) throw std::runtime_error("libwebp refused the fixture");
    return out;
}

namespace {

void Put24(Bytes& out, UINT value) {
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The stored size leaves out the pad byte that keeps RIFF chunks on even offsets: a 5 byte payload
// records 5 and takes 8 + 5 + 1 = 14 bytes.
void PutChunk(Bytes& out, const char* tag, const Bytes& payload) {
    out.insert(out.end(), tag, tag + 4);
    Put32(out, static_cast<UINT>(payload.size()));
    Append(out, payload);
    if (payload.size() % 2) out.push_back(0);
}

}  // namespace

namespace {

// The simple file's image in the extended container, with one metadata
// chunk (whose flag VP8X sets) before or after the image data.
Bytes WithWebpChunk(const Bytes& simpleWebp, UINT width, UINT height, BYTE flag, const char* tag,
                    const Bytes& payload, bool afterImage) {
    // One flag byte and three reserved ones, followed by the canvas width and height, both stored
    // minus one in 24 bits.
    Bytes vp8x = {static_cast<BYTE>(flag | 0x10 /* alpha */), 0, 0, 0};
    Put24(vp8x, width - 1);
    Put24(vp8x, height - 1);
    Bytes body = {'W', 'E', 'B', 'P'};
    PutChunk(body, "VP8X", vp8x);
    if (!afterImage) PutChunk(body, tag, payload);
    // Skips the simple file's 12 byte RIFF and WEBP header and keeps its image chunk.
    body.insert(body.end(), simpleWebp.begin() + 12, simpleWebp.end());
    if (afterImage) PutChunk(body, tag, payload);
    Bytes out = {'R', 'I', 'F', 'F'};
    // The RIFF size counts from the WEBP tag onwards, so it leaves out these first 8 bytes.
    Put32(out, static_cast<UINT>(body.size()));
    Append(out, body);
    return out;
}

}  // namespace

Bytes WithWebpIcc(const Bytes& simpleWebp, UINT width, UINT height, const Bytes& icc) {
    return WithWebpChunk(simpleWebp, width, height, 0x20, "ICCP", icc, false);
}

Bytes WithWebpExif(const Bytes& simpleWebp, UINT width, UINT height, const Bytes& exif) {
    return WithWebpChunk(simpleWebp, width, height, 0x08, "EXIF", exif, true);
}

Bytes WebpAroundBitstream(const Bytes& bitstream) {
    Bytes body = {'W', 'E', 'B', 'P'};
    PutChunk(body, "VP8L", bitstream);
    Bytes out = {'R', 'I', 'F', 'F'};
    Put32(out, static_cast<UINT>(body.size()));
    Append(out, body);
    return out;
}

// Appends the low bits of value, least significant first. used_ counts the bits taken in the last
// byte, and at 8 a new byte is opened. Bits(5, 3) stores 1, 0, 1.
Vp8lWriter& Vp8lWriter::Bits(UINT value, int count) {
    for (int i = 0; i < count; ++i) {
        if (used_ == 8) {
            bytes_.push_back(0);
            used_ = 0;
        }
        bytes_.back() |= static_cast<BYTE>(((value >> i) & 1) << used_++);
    }
    return *this;
}

// Prefix codes go in from their most significant bit, the reverse of Bits: word 6 of length 3 is
// written as 1, 1, 0.
Vp8lWriter& Vp8lWriter::Word(UINT word, int length) {
    for (int i = length - 1; i >= 0; --i) Bits(word >> i, 1);
    return *this;
}

Vp8lWriter& Vp8lWriter::Header(UINT width, UINT height) {
    // Signature byte, 14 bit width and height minus one, the alpha hint and a 3 bit version of 0:
    // 40 bits, so the data after it starts on a byte boundary.
    return Bits(0x2f, 8).Bits(width - 1, 14).Bits(height - 1, 14).Bits(0, 1).Bits(0, 3);
}

// Symbols 0 and 1 use the 1 bit form and others the 8 bit one, so the symbol must not exceed 255.
Vp8lWriter& Vp8lWriter::Code(UINT symbol) {
    Bits(1, 1).Bits(0, 1);  // simple, one symbol
    return symbol < 2 ? Bits(0, 1).Bits(symbol, 1) : Bits(1, 1).Bits(symbol, 8);
}

Vp8lWriter& Vp8lWriter::Code(UINT first, UINT second) {
    Bits(1, 1).Bits(1, 1);  // simple, two symbols
    (first < 2 ? Bits(0, 1).Bits(first, 1) : Bits(1, 1).Bits(first, 8));
    // The second symbol has no short form and takes 8 bits whatever its value.
    return Bits(second, 8);
}

Vp8lWriter& Vp8lWriter::Code(const std::vector<int>& lengths) {
    std::array<int, 19> lengthCode{};
    // Sixteen codes of 4 bits fill the code space exactly, 16 / 16 = 1. Lengths 0 to 15 can then
    // be written one token apiece, without the repeat symbols 16 to 18.
    for (int i = 0; i < 16; ++i) lengthCode[i] = 4;
    std::vector<Token> tokens;
    for (int length : lengths) tokens.push_back({static_cast<UINT>(length)});
    return Code(lengthCode, tokens);
}

namespace {

// The canonical words of a code given its lengths, as a decoder assigns them.
std::vector<UINT> CanonicalWords(const std::vector<int>& lengths) {
    std::array<UINT, 17> count{}, next{};
    for (int length : lengths)
        if (length) ++count[length];
    // The first word of a length is the one after the last shorter word, shifted left by one bit.
    // Lengths 1, 2, 2 give next[1] = 0 and next[2] = (0 + 1) << 1 = 2, so the words are 0, 10 and
    // 11 in binary.
    for (UINT length = 1, word = 0; length <= 16; ++length) {
        next[length] = word;
        word = (word + count[length]) << 1;
    }
    std::vector<UINT> words(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) words[s] = next[lengths[s]]++;
    return words;
}

}  // namespace

Vp8lWriter& Vp8lWriter::Code(const std::array<int, 19>& lengthCodeLengths, const std::vector<Token>& tokens,
                             int maxSymbolBits, UINT maxSymbol) {
    // The order in which the format stores the 19 lengths. Zeros at its end are dropped, but at
    // least 4 lengths remain because the count is written minus 4.
    static constexpr int kOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    int stored = 19;
    while (stored > 4 && lengthCodeLengths[kOrder[stored - 1]] == 0) --stored;
    Bits(0, 1).Bits(stored - 4, 4);
    for (int i = 0; i < stored; ++i) Bits(lengthCodeLengths[kOrder[i]], 3);
    // A negative maxSymbolBits writes no limit. Otherwise the limit goes out minus 2 in 2 + 2 *
    // maxSymbolBits bits: with 1 that is 4 bits, enough for 2 to 17.
    if (maxSymbolBits < 0) {
        Bits(0, 1);
    } else {
        Bits(1, 1).Bits(maxSymbolBits, 3).Bits(maxSymbol - 2, 2 + 2 * maxSymbolBits);
    }
    std::vector<int> lengths(lengthCodeLengths.begin(), lengthCodeLengths.end());
    std::vector<UINT> words = CanonicalWords(lengths);
    int used = 0;
    for (int length : lengths) used += length != 0;
    for (const Token& token : tokens) {
        // When a single length symbol is in use the decoder knows it without reading, so its word
        // takes no bits; the extra bits below are still written.
        if (used > 1) Word(words[token.symbol], lengths[token.symbol]);
        // The extra value is the raw repeat field: symbol 16 repeats the previous length 3 + extra
        // times, 17 writes 3 + extra zeros and 18 writes 11 + extra zeros.
        if (token.symbol == 16) Bits(token.extra, 2);
        if (token.symbol == 17) Bits(token.extra, 3);
        if (token.symbol == 18) Bits(token.extra, 7);
    }
    return *this;
}

// Returns a reference into the writer, which must outlive its use; unused high bits of the last
// byte are 0.
const Bytes& Vp8lWriter::Finish() { return bytes_; }

// ---------- BMP and ICO ----------

void Put16(Bytes& out, UINT value) {
    out.push_back(static_cast<BYTE>(value));
    out.push_back(static_cast<BYTE>(value >> 8));
}

void Put32(Bytes& out, UINT value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes DibTables(const DibLayout& layout) {
    Bytes out;
    Put32(out, layout.headerSize);
    // The 12 byte header has 16 bit sizes and 3 byte palette entries in blue, green, red order. It
    // returns early, so compression, masks and colorsUsed have no effect here.
    if (layout.headerSize == 12) {
        Put16(out, static_cast<UINT>(layout.width));
        Put16(out, static_cast<UINT>(layout.height));
        Put16(out, 1);
        Put16(out, layout.bitCount);
        for (ARGB c : layout.palette) {
            out.push_back(static_cast<BYTE>(c));
            out.push_back(static_cast<BYTE>(c >> 8));
            out.push_back(static_cast<BYTE>(c >> 16));
        }
        return out;
    }
    Put32(out, static_cast<UINT>(layout.width));
    // The cast keeps the sign bits, so a top-down height of -2 is stored as 0xFFFFFFFE.
    Put32(out, static_cast<UINT>(layout.height));
    Put16(out, 1);
    Put16(out, layout.bitCount);
    Put32(out, layout.compression);
    Put32(out, 0);  // image size
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, layout.colorsUsed);
    Put32(out, 0);
    if (layout.headerSize > 40) {
        // Writes exactly four masks, with 0 for the absent ones, which brings the header to 56
        // bytes. A headerSize above 40 therefore has to be at least 56, or the resize would cut
        // them off.
        for (std::size_t i = 0; i < 4; ++i) Put32(out, i < layout.masks.size() ? layout.masks[i] : 0);
        out.resize(layout.headerSize, 0);  // colour space fields: unused here
    } else {
        // After a 40 byte header the masks are separate data that headerSize doesn't count.
        for (UINT mask : layout.masks) Put32(out, mask);
    }
    // The fourth byte of a palette entry is reserved, so the alpha is cleared.
    for (ARGB c : layout.palette) Put32(out, c & 0x00FFFFFFu);
    return out;
}

Bytes WriteBmp(const DibLayout& layout) {
    Bytes tables = DibTables(layout);
    Bytes out = {'B', 'M'};
    Put32(out, static_cast<UINT>(14 + tables.size() + layout.pixels.size()));
    Put32(out, 0);
    // Offset of the pixels: with a 40 byte header, four colours and no masks it is 14 + 40 + 16 =
    // 70. The pixels are appended as given, so the layout must already pad its rows.
    Put32(out, static_cast<UINT>(14 + tables.size()));
    Append(out, tables);
    Append(out, layout.pixels);
    return out;
}

Bytes WriteIco(const std::vector<IcoEntry>& entries) {
    Bytes out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<UINT>(entries.size()));
    // Image data starts after the 6 byte header and 16 bytes per entry, at 38 for two entries. The
    // offsets hold because the data is appended below in the same order.
    std::size_t offset = 6 + 16 * entries.size();
    for (const IcoEntry& e : entries) {
        out.push_back(e.width);
        out.push_back(e.height);
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, e.bitCount);
        Put32(out, static_cast<UINT>(e.data.size()));
        Put32(out, static_cast<UINT>(offset));
        offset += e.data.size();
    }
    for (const IcoEntry& e : entries) Append(out, e.data);
    return out;
}

Bytes SrgbProfile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // With a null buffer the call just reports the size needed; the second call fills the vector.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes out(size);
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsCloseProfile(profile);
    return out;
}

// ---------- reading ----------

ARGB Bgra(const GpImage& image, UINT x, UINT y) {
    const BYTE* p = image.Row(y) + 4 * x;
    return Argb(p[3], p[2], p[1], p[0]);
}

std::array<BYTE, 3> Bgr(const GpImage& image, UINT x, UINT y) {
    const BYTE* p = image.Row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

std::uint16_t Word(const GpImage& image, UINT x, UINT y, UINT channel) {
    // Counts 16 bit channels per pixel, 3 for a 48 bit format and 1 for a 16 bit one, where the
    // channel must be 0.
    UINT channels = BitsInFormatCode(image.format) / 16;
    const BYTE* p = image.Row(y) + 2 * (x * channels + channel);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

UINT Index(const GpImage& image, UINT x, UINT y) {
    UINT bits = BitsInFormatCode(image.format);
    UINT bit = x * bits;
    // The leftmost pixel sits in the high bits. At 4 bits, x 1 starts at bit 4, so the shift is 8
    // - 4 - 4 = 0 and the low nibble is taken. This works for depths up to 8 bits.
    return (image.Row(y)[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

Status Decode(const Bytes& file, std::unique_ptr<GpImage>& image) {
    return codecs::DecodeImage(file.data(), file.size(), image);
}

}  // namespace fixtures
