// Decoding image files from a path, and the list of installed decoders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdiplus/codecs/codec.h"
#include "platform/gdiplus/codecs/decode_progress.h"
#include "platform/gdiplus/decode_listener.h"
#include "platform/gdiplus/errno_status.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/image_codecs.h"
#include "platform/gdiplus/read_to_end.h"
#include "platform/threads/stage_trace.h"

namespace Gdiplus {

namespace {

constexpr const char* missingFile = "no such file";

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

// What an input that is not a regular file may be: read until its data
// ends. A directory or a socket has no image to give.
const char* RefusalOf(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISSOCK(mode)) return "is a socket";
    return nullptr;
}

// A socket cannot be opened at all; it is named as what it is.
Status FailedToOpen(const char* path, int error) {
    struct stat info;
    if (error == ENXIO && stat(path, &info) == 0 && S_ISSOCK(info.st_mode)) {
        SetFailureReason(RefusalOf(info.st_mode));
        return InvalidParameter;
    }
    return FailWithErrno(error, missingFile);
}

// An input whose first bytes are no decoder's is refused before more of
// it is read or any memory is taken for it.
constexpr FirstBytesCheck kImageStart{codecs::kSignatureBytes, codecs::CheckSignature};

Status CheckFileStart(int fd) {
    BYTE head[codecs::kSignatureBytes];
    std::size_t done = 0;
    while (done < sizeof head) {
        ssize_t count = pread(fd, head + done, sizeof head - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return FailWithErrno(errno, missingFile);
        if (count == 0) return Ok;  // a short file is the decoder's to judge
        done += static_cast<std::size_t>(count);
    }
    return codecs::CheckSignature(head, done);
}

// Reads the whole file at path. A regular file is sized first and refused
// when too large to hold an image; a pipe, a terminal or a device is read
// until its data ends, within the same limit. Either is refused at its
// first bytes when no decoder knows them.
Status ReadWholeFile(const char* path, std::vector<BYTE>& bytes) {
    FileDescriptor file;
    // Opening a FIFO waits for its writer, as reading it would anyway.
    file.fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) return FailedToOpen(path, errno);
    struct stat info;
    if (fstat(file.fd, &info) != 0) return FailWithErrno(errno, missingFile);
    if (const char* refusal = RefusalOf(info.st_mode)) {
        SetFailureReason(refusal);
        return InvalidParameter;
    }
    if (!S_ISREG(info.st_mode)) return ReadToEnd(file.fd, codecs::kMaxEncodedBytes, bytes, &kImageStart);
    Status status = CheckFileStart(file.fd);
    if (status == Ok) status = codecs::MakeRoomForFile(static_cast<std::uint64_t>(info.st_size), bytes);
    if (status != Ok) return status;
    // The file may shrink while it is read; what was read is what counts.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = read(file.fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return FailWithErrno(errno, missingFile);
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    bytes.resize(done);
    return Ok;
}

std::size_t StringBytes(const char* text) { return text ? std::strlen(text) + 1 : 0; }

std::size_t InfoStringBytes(const ImageCodecInfo& info) {
    return StringBytes(info.CodecName) + StringBytes(info.DllName) + StringBytes(info.FormatDescription) +
           StringBytes(info.FilenameExtension) + StringBytes(info.MimeType);
}

// Copies text to `out` and returns where the copy starts; null stays null.
const char* CopyString(const char* text, char*& out) {
    if (!text) return nullptr;
    std::size_t bytes = std::strlen(text) + 1;
    std::memcpy(out, text, bytes);
    const char* copy = out;
    out += bytes;
    return copy;
}

}  // namespace

Status GdipCreateBitmapFromFile(const char* filename, GpBitmap** bitmap) {
    return PigmoCreateBitmapFromFile(filename, nullptr, bitmap);
}

Status PigmoCreateBitmapFromFile(const char* filename, DecodeListener* listener, GpBitmap** bitmap) {
    if (!bitmap) return InvalidParameter;
    *bitmap = nullptr;
    if (!IsStarted()) {
        SetFailureReason("the imaging platform is not started");
        return GdiplusNotInitialized;
    }
    if (!filename || !*filename) {
        SetFailureReason("no file name");
        return InvalidParameter;
    }
    std::vector<BYTE> bytes;
    pigmo::StageSpan reading("read");
    Status status = ReadWholeFile(filename, bytes);
    reading.End();
    if (status != Ok) return status;
    std::unique_ptr<GpImage> image;
    pigmo::StageSpan decoding("decode");
    const codecs::ScopedDecodeListener scope(listener);
    status = codecs::DecodeImage(bytes.data(), bytes.size(), image);
    if (status != Ok) return status;
    *bitmap = image.release();
    return Ok;
}

Status GdipGetImageDecodersSize(UINT* numDecoders, UINT* size) {
    if (!numDecoders || !size) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    const auto& decoders = codecs::Decoders();
    std::size_t bytes = decoders.size() * sizeof(ImageCodecInfo);
    for (const auto& decoder : decoders) bytes += InfoStringBytes(decoder.info);
    *numDecoders = static_cast<UINT>(decoders.size());
    *size = static_cast<UINT>(bytes);
    return Ok;
}

// The records come first, then their strings; every string pointer points
// into the caller's block, so the block stands on its own.
Status GdipGetImageDecoders(UINT numDecoders, UINT size, ImageCodecInfo* decoders) {
    if (!decoders) return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    UINT count = 0, needed = 0;
    if (Status status = GdipGetImageDecodersSize(&count, &needed); status != Ok) return status;
    if (numDecoders != count) return InvalidParameter;
    if (size < needed) return InsufficientBuffer;
    char* strings = reinterpret_cast<char*>(decoders + count);
    for (UINT i = 0; i < count; ++i) {
        ImageCodecInfo info = codecs::Decoders()[i].info;
        info.CodecName = CopyString(info.CodecName, strings);
        info.DllName = CopyString(info.DllName, strings);
        info.FormatDescription = CopyString(info.FormatDescription, strings);
        info.FilenameExtension = CopyString(info.FilenameExtension, strings);
        info.MimeType = CopyString(info.MimeType, strings);
        decoders[i] = info;
    }
    return Ok;
}

}  // namespace Gdiplus
