// Saving an image as a file. The encoder writes into a temporary file beside
// the target, which is flushed to disk and renamed over the target only once
// complete: a failed or interrupted save never leaves a partial file and
// never destroys the file that was there before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gdiplus/image.h"
#include "platform/gdiplus/png_encoder.h"

namespace Gdiplus {

const CLSID PngEncoderClsid = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

namespace {

Status FromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return AccessDenied;
    case ENOMEM: return OutOfMemory;
    default: return Win32Error;
    }
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The permissions a newly created file would get; mkstemp's are owner-only.
mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);  // best effort: the rename itself has already succeeded
    close(fd);
}

// Encodes into the open temporary file and closes it, reporting any failure
// of the encoder, the flush, the sync or the close.
Status WriteAndClose(const GpImage& image, int fd) {
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        close(fd);
        return FromErrno(error);
    }
    Status status = EncodePng(image, file, DefaultPngCompression());
    if (status == Ok && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) status = FromErrno(errno);
    if (std::fclose(file) != 0 && status == Ok) status = FromErrno(errno);
    return status;
}

Status SavePng(const GpImage& image, const std::string& path) {
    std::string folder = FolderOf(path);
    std::string temporary = folder + "/.pigmo-save-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return FromErrno(errno);
    Status status = Ok;
    if (fchmod(fd, NewFileMode()) != 0) status = FromErrno(errno);
    if (status == Ok) {
        status = WriteAndClose(image, fd);
    } else {
        close(fd);
    }
    if (status == Ok && std::rename(temporary.c_str(), path.c_str()) != 0) status = FromErrno(errno);
    if (status != Ok) {
        unlink(temporary.c_str());
        return status;
    }
    SyncFolder(folder);
    return Ok;
}

}  // namespace

// Encoder parameters are not supported and are ignored.
Status GdipSaveImageToFile(GpImage* image, const char* filename, const CLSID* clsidEncoder,
                           const EncoderParameters*) {
    if (!image || !filename || !clsidEncoder || *filename == '\0') return InvalidParameter;
    if (!IsStarted()) return GdiplusNotInitialized;
    if (!(*clsidEncoder == PngEncoderClsid)) return FileNotFound;
    if (image->locked) return WrongState;
    if (!CanEncodePng(image->format)) return NotImplemented;
    try {
        return SavePng(*image, filename);
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
}

}  // namespace Gdiplus
