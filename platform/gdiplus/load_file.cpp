// Decoding image files from a path, and the list of installed decoders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdiplus/codecs/codec.h"
#include "platform/gdiplus/errno_status.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/image.h"

namespace Gdiplus {

namespace {

constexpr const char* missingFile = "no such file";

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

// Reads the whole regular file at path. A directory, a device or a pipe is
// refused; so is a file too large to hold an image.
Status ReadWholeFile(const char* path, std::vector<BYTE>& bytes) {
    FileDescriptor file;
    // Non-blocking, so that opening a FIFO cannot wait for a writer.
    file.fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file.fd < 0) return FailWithErrno(errno, missingFile);
    struct stat info;
    if (fstat(file.fd, &info) != 0) return FailWithErrno(errno, missingFile);
    if (!S_ISREG(info.st_mode)) {
        SetFailureReason(S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file");
        return InvalidParameter;
    }
    Status status = codecs::MakeRoomForFile(static_cast<std::uint64_t>(info.st_size), bytes);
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
    Status status = ReadWholeFile(filename, bytes);
    if (status != Ok) return status;
    std::unique_ptr<GpImage> image;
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
    GdipGetImageDecodersSize(&count, &needed);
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
