// The imaging platform's codecs, as a flat C-style API beside gdiplus.h:
// the decoders and the loaders that pick one by a file's content, and the
// PNG encoder. The same rules hold: every call returns a Status, and none
// works outside GdiplusStartup and GdiplusShutdown.
#pragma once

#include "platform/gdiplus/gdiplus.h"

struct IStream;

namespace Gdiplus {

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

// Room for every parameter the PNG encoder takes.
struct EncoderParameters {
    UINT Count;
    EncoderParameter Parameter[2];
};

constexpr std::uint32_t EncoderParameterValueTypeLong = 4;
constexpr std::uint32_t EncoderParameterValueTypePointer = 9;
extern const GUID EncoderCompression;
// This platform's own: one EncoderParameterValueTypePointer to a
// pigmo::JobProgress that the encoder tells how far it has come and that
// can stop it (png_encoder.h); the save then fails with Aborted and leaves
// no file.
extern const GUID EncoderProgress;

// Decodes a file; the format is found from the content. Embedded colour
// profiles are kept with the bitmap but not applied.
Status GdipCreateBitmapFromFile(const char* filename, GpBitmap** bitmap);
// Decodes a stream and converts the colours from the embedded profile, if
// any, to sRGB. The bitmap keeps its own reference to the stream.
Status GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap);

// Writes the image as a file in the encoder's format. The file appears only
// when complete; a failed save leaves any earlier file untouched. A name of
// an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written
// through that descriptor instead, the name itself left as it is.
Status GdipSaveImageToFile(GpImage* image, const char* filename, const CLSID* clsidEncoder,
                           const EncoderParameters* encoderParams);

Status GdipGetImageDecodersSize(UINT* numDecoders, UINT* size);
Status GdipGetImageDecoders(UINT numDecoders, UINT size, ImageCodecInfo* decoders);

}  // namespace Gdiplus
