// Imaging platform: bitmaps in memory, image decoders, the PNG encoder and
// drawing, as a flat C-style API.
//
// Every call returns a Status; Ok (0) is the only success. Objects are opaque
// and owned by the caller once created: release images with
// GdipDisposeImage and drawing surfaces with GdipDeleteGraphics.
//
// Paths and texts are UTF-8 byte strings, the native form on Linux.
// Nothing here works before GdiplusStartup or after GdiplusShutdown: such
// calls fail with GdiplusNotInitialized.
#pragma once

#include <cstddef>
#include <cstdint>

struct IStream;

namespace Gdiplus {

using BYTE = std::uint8_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using ULONG_PTR = std::uintptr_t;
using ARGB = std::uint32_t;
using PixelFormat = INT;

enum Status : INT {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
};

// Bitmaps of this many pixels or more are never made: nothing in the system
// could index them, and decoders refuse such images before decoding.
constexpr std::uint64_t kMaxBitmapPixels = std::uint64_t{1} << 30;

// Pixel format codes: bits 8-15 hold the bits per pixel.
constexpr PixelFormat PixelFormatUndefined = 0;
constexpr PixelFormat PixelFormat1bppIndexed = 0x30101;
constexpr PixelFormat PixelFormat4bppIndexed = 0x30402;
constexpr PixelFormat PixelFormat8bppIndexed = 0x30803;
constexpr PixelFormat PixelFormat16bppGrayScale = 0x101004;
constexpr PixelFormat PixelFormat16bppRGB555 = 0x21005;
constexpr PixelFormat PixelFormat16bppRGB565 = 0x21006;
constexpr PixelFormat PixelFormat16bppARGB1555 = 0x61007;
constexpr PixelFormat PixelFormat24bppRGB = 0x21808;
constexpr PixelFormat PixelFormat32bppRGB = 0x22009;
constexpr PixelFormat PixelFormat32bppARGB = 0x26200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0xE200B;
constexpr PixelFormat PixelFormat48bppRGB = 0x10300C;
constexpr PixelFormat PixelFormat64bppARGB = 0x34400D;
constexpr PixelFormat PixelFormat64bppPARGB = 0x1C400E;
constexpr PixelFormat PixelFormat32bppCMYK = 0x200F;

enum ImageLockMode : UINT {
    ImageLockModeRead = 1,
    ImageLockModeWrite = 2,
    ImageLockModeUserInputBuf = 4,
};

enum PaletteFlags : UINT {
    PaletteFlagsHasAlpha = 1,
    PaletteFlagsGrayScale = 2,
    PaletteFlagsHalftone = 4,
};

struct Rect {
    INT X;
    INT Y;
    INT Width;
    INT Height;
};

// Filled by GdipBitmapLockBits. Stride is the signed distance in bytes from
// one row to the next; Scan0 is the first row (the top image row).
struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    ::Gdiplus::PixelFormat PixelFormat;
    void* Scan0;
    ULONG_PTR Reserved;
};

// A palette of Count entries; the record is 8 + 4 * Count bytes long.
struct ColorPalette {
    UINT Flags;
    UINT Count;
    ARGB Entries[1];
};

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using CLSID = GUID;

bool operator==(const GUID& a, const GUID& b);

// Identifier of the built-in PNG encoder.
extern const CLSID PngEncoderClsid;

struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const char* CodecName;
    const char* DllName;
    const char* FormatDescription;
    const char* FilenameExtension;  // upper case, e.g. "*.JPG;*.JPEG;*.JPE;*.JFIF"
    const char* MimeType;
    UINT Flags;
    UINT Version;
    UINT SigCount;
    UINT SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};

// Encoder parameters: the PNG encoder takes EncoderCompression, one
// EncoderParameterValueTypeLong from 0 (stored) to 12 (smallest), its
// deflate effort; the file is the same for any thread count at each value.
struct EncoderParameter {
    GUID Guid;
    std::uint32_t NumberOfValues;
    std::uint32_t Type;
    void* Value;
};

struct EncoderParameters {
    UINT Count;
    EncoderParameter Parameter[1];
};

constexpr std::uint32_t EncoderParameterValueTypeLong = 4;
extern const GUID EncoderCompression;

// Property items: tagged metadata that travels with an image. `value` points
// at `length` bytes of `type` elements in the machine's byte order; a
// RATIONAL is two UINTs, numerator then denominator.
using PROPID = std::uint32_t;
using WORD = std::uint16_t;
using ULONG = std::uint32_t;

struct PropertyItem {
    PROPID id;
    ULONG length;
    WORD type;
    void* value;
};

constexpr WORD PropertyTagTypeByte = 1;
constexpr WORD PropertyTagTypeASCII = 2;  // NUL-terminated text
constexpr WORD PropertyTagTypeShort = 3;
constexpr WORD PropertyTagTypeLong = 4;
constexpr WORD PropertyTagTypeRational = 5;
constexpr WORD PropertyTagTypeUndefined = 7;
constexpr WORD PropertyTagTypeSLONG = 9;
constexpr WORD PropertyTagTypeSRational = 10;

// What an image says about its colours. The decoders record them; pixels
// are never converted by them (see GdipCreateBitmapFromStreamICM for that).
constexpr PROPID PropertyTagWhitePoint = 0x013E;             // 2 RATIONALs: x, y
constexpr PROPID PropertyTagPrimaryChromaticities = 0x013F;  // 6 RATIONALs: red, green, blue x and y
constexpr PROPID PropertyTagGamma = 0x0301;                  // 1 RATIONAL: the exponent, e.g. 100000/45455
constexpr PROPID PropertyTagICCProfileDescriptor = 0x0302;   // ASCII: the profile's name
constexpr PROPID PropertyTagSRGBRenderingIntent = 0x0303;    // 1 BYTE: 0 perceptual to 3 absolute colorimetric
constexpr PROPID PropertyTagICCProfile = 0x8773;             // BYTEs: the whole ICC profile

// How the stored pixels are to be shown, and how large. Recorded by the
// decoders, never applied to the pixels.
constexpr PROPID PropertyTagOrientation = 0x0112;     // 1 SHORT: the EXIF orientation, 1 to 8
constexpr PROPID PropertyTagPixelUnit = 0x5110;       // 1 BYTE: 1, the unit is the metre
constexpr PROPID PropertyTagPixelPerUnitX = 0x5111;   // 1 LONG: pixels per unit across
constexpr PROPID PropertyTagPixelPerUnitY = 0x5112;   // 1 LONG: pixels per unit down
// This platform's own: a PNG's tEXt, zTXt and iTXt chunks as the file
// stores them, one after another, each as its four-letter type, its data's
// length (four bytes, most significant first) and its data.
constexpr PROPID PropertyTagPngTextChunks = 0x00015045;  // UNDEFINED

struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    bool SuppressBackgroundThread = false;
    bool SuppressExternalCodecs = false;
};

struct GpImage;
using GpBitmap = GpImage;
struct GpGraphics;

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);

void* GdipAlloc(std::size_t size);
void GdipFree(void* ptr);

// Decodes a file; the format is found from the content. Embedded colour
// profiles are kept with the bitmap but not applied.
Status GdipCreateBitmapFromFile(const char* filename, GpBitmap** bitmap);
// Decodes a stream and converts the colours from the embedded profile, if
// any, to sRGB. The bitmap keeps its own reference to the stream.
Status GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap);
// stride 0 and scan0 null: the bitmap allocates its own zeroed rows.
// Otherwise scan0 is caller memory of height rows, stride bytes apart
// (negative for bottom-up rows), which must outlive the bitmap.
Status GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                 GpBitmap** bitmap);
Status GdipDisposeImage(GpImage* image);

Status GdipGetImageWidth(GpImage* image, UINT* width);
Status GdipGetImageHeight(GpImage* image, UINT* height);
Status GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);

// Locks a rectangle in the bitmap's own pixel format; a second lock before
// the unlock fails with WrongState.
Status GdipBitmapLockBits(GpBitmap* bitmap, const Rect* rect, UINT flags, PixelFormat format,
                          BitmapData* lockedData);
Status GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedData);

Status GdipGetImagePaletteSize(GpImage* image, INT* size);
Status GdipGetImagePalette(GpImage* image, ColorPalette* palette, INT size);
Status GdipSetImagePalette(GpImage* image, const ColorPalette* palette);

// A drawing surface on a PixelFormat32bppARGB bitmap.
Status GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
Status GdipDeleteGraphics(GpGraphics* graphics);
// Converts the source to 32-bit ARGB and writes it into the surface's bitmap
// at (x, y); width and height must be the source's own.
Status GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height);

// Writes the image as a file in the encoder's format. The file appears only
// when complete; a failed save leaves any earlier file untouched. A name of
// an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written
// through that descriptor instead, the name itself left as it is.
Status GdipSaveImageToFile(GpImage* image, const char* filename, const CLSID* clsidEncoder,
                           const EncoderParameters* encoderParams);

// The ids of the image's property items: the ICC profile first, then the
// others in the order they were recorded. numOfProperty must be the count GdipGetPropertyCount gives.
Status GdipGetPropertyCount(GpImage* image, UINT* numOfProperty);
Status GdipGetPropertyIdList(GpImage* image, UINT numOfProperty, PROPID* list);
// The buffer for one item: the PropertyItem record followed by its value.
// PropertyNotFound when the image has no item of that id.
Status GdipGetPropertyItemSize(GpImage* image, PROPID propId, UINT* size);
// propSize must be the size GdipGetPropertyItemSize gives; the item's value
// pointer is set to the copy of the value inside the buffer.
Status GdipGetPropertyItem(GpImage* image, PROPID propId, UINT propSize, PropertyItem* buffer);
// Stores a copy of the item, replacing one of the same id. The ICC profile
// must be a non-empty run of PropertyTagTypeByte.
Status GdipSetPropertyItem(GpImage* image, const PropertyItem* item);

Status GdipGetImageDecodersSize(UINT* numDecoders, UINT* size);
Status GdipGetImageDecoders(UINT numDecoders, UINT size, ImageCodecInfo* decoders);

}  // namespace Gdiplus
