// Saving an image as a file.
//
// A regular file is never written in place. The encoder writes into an
// unnamed file in the target's folder (O_TMPFILE), which gets a name only
// once complete and flushed to disk, and is then renamed over the target: a
// failed or killed save leaves neither a partial file nor a stray temporary
// one (short of a kill in the instant between naming and renaming), and
// never destroys the file that was there before. Where the file
// system has no unnamed files, a named temporary file beside the target
// takes its place, removed again on failure.
//
// A path that names a descriptor the process has open (/dev/stdout,
// /dev/fd/3, ...) is written through that descriptor, whatever it refers to,
// and the path itself is never touched: behind it are links that every
// other process relies on. A regular file behind the descriptor, such as
// the one a shell opened for `> out.png`, gets the PNG from its start.
//
// For every other path, what the target already is decides the rest. A
// regular file lends the new one its permissions (and, to root, its owner
// and group), so that replacing a private file keeps it private. A
// character device or a FIFO is written straight into, which is how
// /dev/null is meant to be used. Directories, sockets and block devices are
// refused. A symbolic link itself is replaced by the new file.
//
// A pipe whose reader has gone makes the save fail with its reason; it
// never ends the process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "platform/gdiplus/errno_status.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/output_descriptor.h"
#include "platform/gdiplus/png_encoder.h"

namespace Gdiplus {

const CLSID PngEncoderClsid = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID EncoderCompression = {0x70696D67, 0x0001, 0x4E43, {0x8D, 0x45, 0x46, 0x4C, 0x41, 0x54, 0x45, 0x31}};

namespace {

// The compression of the save running on this thread, set by
// GdipSaveImageToFile for the time of the call from its parameters.
thread_local PngCompression saveCompression = DefaultPngCompression();

// The compression the parameters ask for; false for parameters the encoder
// does not take.
bool CompressionFrom(const EncoderParameters* parameters, PngCompression* compression) {
    *compression = DefaultPngCompression();
    if (!parameters) return true;
    for (UINT i = 0; i < parameters->Count; ++i) {
        const EncoderParameter& parameter = parameters->Parameter[i];
        if (!(parameter.Guid == EncoderCompression)) return false;
        if (parameter.Type != EncoderParameterValueTypeLong || parameter.NumberOfValues != 1 || !parameter.Value)
            return false;
        const std::uint32_t level = *static_cast<const std::uint32_t*>(parameter.Value);
        if (level > 12) return false;
        compression->level = static_cast<int>(level);
    }
    return true;
}

// A failing status with its reason beside it. A save creates its file, so
// a path that is not there is a folder that is not there.
Status Fail(int error) { return FailWithErrno(error, "no such folder"); }

Status Fail(Status status, const char* reason) {
    SetFailureReason(reason);
    return status;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The permissions an ordinarily created file gets; mkstemp's are owner-only.
mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);  // best effort: the rename itself has already succeeded
    close(fd);
}

// Encodes into `file` and flushes it. Writing errors keep the system's
// reason; the encoder's own refusals keep the encoder's.
Status Encode(const GpImage& image, std::FILE* file) {
    errno = 0;
    Status status = EncodePng(image, file, saveCompression);
    int error = errno;
    if (status == Win32Error && error != 0) return Fail(error);
    if (status == OutOfMemory) return Fail(status, "not enough memory");
    if (status != Ok) {
        if (FailureReason().empty()) SetFailureReason("the PNG encoder failed");
        return status;
    }
    if (std::fflush(file) != 0) return Fail(errno);
    return Ok;
}

// Encodes into `fd` through a stream that owns it, so that it is closed
// whatever happens; with `sync`, flushes the file to disk before closing.
Status EncodeAndClose(const GpImage& image, int fd, bool sync) {
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        close(fd);
        return Fail(error);
    }
    Status status = Ok;
    {
        BrokenPipeGuard guard;
        status = Encode(image, file);
    }
    if (status == Ok && sync && fsync(fd) != 0) status = Fail(errno);
    if (std::fclose(file) != 0 && status == Ok) status = Fail(errno);
    return status;
}

// The target as it is before the save.
struct Target {
    bool exists = false;      // the path names something, link or not
    bool isLink = false;      // the path itself is a symbolic link
    struct stat resolved {};  // what the path leads to, links followed
};

std::optional<Target> Examine(const std::string& path, Status* status) {
    Target target;
    struct stat own {};
    if (lstat(path.c_str(), &own) != 0) {
        if (errno == ENOENT) return target;  // a new file in an existing or missing folder: the save finds out
        *status = Fail(errno);
        return std::nullopt;
    }
    target.exists = true;
    target.isLink = S_ISLNK(own.st_mode);
    if (!target.isLink) {
        target.resolved = own;
    } else if (stat(path.c_str(), &target.resolved) != 0) {
        target.resolved = own;  // a dangling link is replaced like any link
    }
    return target;
}

bool WritesInPlace(const Target& target) {
    return target.exists && (S_ISCHR(target.resolved.st_mode) || S_ISFIFO(target.resolved.st_mode));
}

const char* RefusalOf(const Target& target) {
    if (!target.exists || target.isLink) return nullptr;
    mode_t kind = target.resolved.st_mode & S_IFMT;
    if (kind == S_IFDIR) return "is a directory";
    if (kind == S_IFSOCK) return "is a socket";
    if (kind == S_IFBLK) return "is a block device";
    if (kind != S_IFREG) return "is not a regular file";
    return nullptr;
}

// Devices and FIFOs: no temporary file, no rename, no sync (a pipe has
// nothing to sync, and a device decides for itself).
Status SaveInPlace(const GpImage& image, const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !(S_ISCHR(opened.st_mode) || S_ISFIFO(opened.st_mode))) {
        close(fd);  // it changed kind since it was examined
        return Fail(Win32Error, "changed while being saved");
    }
    return EncodeAndClose(image, fd, false);
}

// Writes through a duplicate of `fd`, which stays open for its owner. A
// regular file is emptied first, so that the PNG starts where the file
// does, even when the descriptor appends.
Status SaveThroughDescriptor(const GpImage& image, int fd) {
    struct stat opened {};
    if (fstat(fd, &opened) != 0) return Fail(errno);
    int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return Fail(errno);
    const bool regular = S_ISREG(opened.st_mode);
    if (regular && (ftruncate(duplicate, 0) != 0 || lseek(duplicate, 0, SEEK_SET) != 0)) {
        int error = errno;
        close(duplicate);
        return Fail(error);
    }
    return EncodeAndClose(image, duplicate, regular);
}

// Gives the new file what the file it replaces had: permissions always,
// owner and group when we may (only root may give a file away).
Status TakeOver(int fd, const Target& target) {
    if (!target.exists || target.isLink) return Ok;
    if (geteuid() == 0 && fchown(fd, target.resolved.st_uid, target.resolved.st_gid) != 0) return Fail(errno);
    if (fchmod(fd, target.resolved.st_mode & 07777) != 0) return Fail(errno);
    return Ok;
}

std::string RandomName(const std::string& folder) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::minstd_rand random(std::random_device{}());
    std::string name = folder + "/.pigmo-save-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// Names the finished unnamed file: a fresh name in the folder, which the
// caller renames over the target.
Status LinkUnnamed(int fd, const std::string& folder, std::string* name) {
    std::string alias = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = RandomName(folder);
        if (linkat(AT_FDCWD, alias.c_str(), AT_FDCWD, name->c_str(), AT_SYMLINK_FOLLOW) == 0) return Ok;
        if (errno != EEXIST) return Fail(errno);
    }
    return Fail(EEXIST);
}

// An unnamed file in `folder`, or -1 with errno set. EOPNOTSUPP (and, from
// kernels that predate the flag, EISDIR) mean the file system has none.
int OpenUnnamed(const std::string& folder) {
    if (access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;  // without it the file could not be given a name
        return -1;
    }
    return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Encodes into `fd` and syncs it. The stream works on a duplicate, so that
// `fd` stays open for naming the file afterwards.
Status WriteFile(const GpImage& image, int fd) {
    int duplicate = dup(fd);
    if (duplicate < 0) return Fail(errno);
    return EncodeAndClose(image, duplicate, true);
}

Status Replace(const std::string& temporary, const std::string& path, const std::string& folder) {
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        return Fail(error);
    }
    SyncFolder(folder);
    return Ok;
}

Status SaveThroughUnnamed(const GpImage& image, const std::string& path, const std::string& folder, int fd,
                          const Target& target) {
    Status status = TakeOver(fd, target);
    if (status == Ok) status = WriteFile(image, fd);
    std::string name;
    if (status == Ok) status = LinkUnnamed(fd, folder, &name);
    close(fd);
    if (status != Ok) return status;
    return Replace(name, path, folder);
}

Status SaveThroughNamed(const GpImage& image, const std::string& path, const std::string& folder,
                        const Target& target) {
    std::string temporary = folder + "/.pigmo-save-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return Fail(errno);
    Status status = Ok;
    if (!target.exists || target.isLink) {
        if (fchmod(fd, NewFileMode()) != 0) status = Fail(errno);
    } else {
        status = TakeOver(fd, target);
    }
    if (status == Ok) status = WriteFile(image, fd);
    close(fd);
    if (status != Ok) {
        unlink(temporary.c_str());
        return status;
    }
    return Replace(temporary, path, folder);
}

Status SavePng(const GpImage& image, const std::string& path) {
    if (std::optional<int> fd = OutputDescriptorOf(path)) return SaveThroughDescriptor(image, *fd);
    Status status = Ok;
    std::optional<Target> target = Examine(path, &status);
    if (!target) return status;
    if (WritesInPlace(*target)) return SaveInPlace(image, path);
    if (const char* refusal = RefusalOf(*target)) return Fail(Win32Error, refusal);

    std::string folder = FolderOf(path);
    int fd = OpenUnnamed(folder);
    if (fd >= 0) return SaveThroughUnnamed(image, path, folder, fd, *target);
    if (errno != EOPNOTSUPP && errno != EISDIR) return Fail(errno);
    return SaveThroughNamed(image, path, folder, *target);
}

}  // namespace

Status GdipSaveImageToFile(GpImage* image, const char* filename, const CLSID* clsidEncoder,
                           const EncoderParameters* encoderParams) {
    if (!image || !clsidEncoder) return Fail(InvalidParameter, "invalid parameter");
    if (!filename || *filename == '\0') return Fail(InvalidParameter, "no file name");
    if (!IsStarted()) return Fail(GdiplusNotInitialized, "the imaging platform is not started");
    if (!(*clsidEncoder == PngEncoderClsid)) return Fail(FileNotFound, "no such encoder");
    if (image->locked) return Fail(WrongState, "the image is locked");
    if (!CanEncodePng(image->format)) return Fail(NotImplemented, "the PNG encoder cannot write this pixel format");
    PngCompression compression;
    if (!CompressionFrom(encoderParams, &compression))
        return Fail(InvalidParameter, "the PNG encoder takes only a compression of 0 to 12");
    struct Restore {
        PngCompression previous = saveCompression;
        ~Restore() { saveCompression = previous; }
    } restore;
    saveCompression = compression;
    try {
        return SavePng(*image, filename);
    } catch (const std::bad_alloc&) {
        return Fail(OutOfMemory, "not enough memory");
    }
}

}  // namespace Gdiplus
