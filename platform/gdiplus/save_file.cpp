// Saving an image as a file.
//
// A regular file is never written in place. The encoder writes into an
// unnamed file in the target's folder (O_TMPFILE), which gets a name only
// once complete and flushed to disk: the target's own name when there is no
// file by it, else a temporary name that is then renamed over the target.
// A failed or killed save leaves neither a partial file nor a stray
// temporary one, and never destroys the file that was there before. The
// signals that end a program are held while a temporary name exists, so
// only SIGKILL (or a crash of the system) in the instant between naming
// and renaming can leave one, complete, as .pigmo-save-XXXXXX.
//
// The file is named through /proc/self/fd, or where /proc is missing by
// its descriptor alone (which takes CAP_DAC_READ_SEARCH); failing both, it
// is copied into a temporary file that is renamed over the target, the
// signals held meanwhile. Where the file system has no unnamed files, a
// named temporary file beside the target takes their place, removed again
// on failure; a kill while it is written leaves it.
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
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/gdiplus/errno_status.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/image_codecs.h"
#include "platform/gdiplus/output_descriptor.h"
#include "platform/gdiplus/png_encoder.h"
#include "platform/threads/parallel.h"

namespace Gdiplus {

const CLSID PngEncoderClsid = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID EncoderCompression = {0x70696D67, 0x0001, 0x4E43, {0x8D, 0x45, 0x46, 0x4C, 0x41, 0x54, 0x45, 0x31}};
const GUID EncoderProgress = {0x70696D67, 0x0002, 0x4E43, {0x8D, 0x45, 0x46, 0x4C, 0x41, 0x54, 0x45, 0x32}};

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
        if (parameter.Guid == EncoderProgress && parameter.Type == EncoderParameterValueTypePointer &&
            parameter.NumberOfValues == 1) {
            compression->progress = static_cast<pigmo::JobProgress*>(parameter.Value);
            continue;
        }
        if (!(parameter.Guid == EncoderCompression)) return false;
        if (parameter.Type != EncoderParameterValueTypeLong || parameter.NumberOfValues != 1 || !parameter.Value)
            return false;
        const std::uint32_t level = *static_cast<const std::uint32_t*>(parameter.Value);
        if (level > static_cast<std::uint32_t>(kMaxPngLevel)) return false;
        compression->level = static_cast<int>(level);
    }
    return true;
}

// A failing status with its reason beside it. A save creates its file, so
// a path that is not there is a folder that is not there.
Status Fail(int error) { return FailWithErrno(error, "no such folder"); }

Status Fail(Status status, std::string_view reason) {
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

// Encodes into `file` and flushes it. Writing errors keep the system's
// reason; the encoder's own refusals keep the encoder's.
Status Encode(const GpImage& image, std::FILE* file) {
    errno = 0;
    Status status = EncodePng(image, file, saveCompression);
    int error = errno;
    if (status == Win32Error && error != 0) return Fail(error);
    if (status == OutOfMemory) return Fail(status, DescribeStatus(OutOfMemory));
    if (status == Aborted) return Fail(status, DescribeStatus(Aborted));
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

// Holds the signals that end a program by default, for as long as it
// lives: one that arrives meanwhile takes effect once they are let go.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ,
                           SIGVTALRM, SIGPROF})
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_;
};

std::string RandomName(const std::string& folder) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::minstd_rand random(std::random_device{}());
    std::string name = folder + "/.pigmo-save-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// Gives the unnamed file `name`: through /proc, else by its descriptor.
// ENOENT when neither can be had.
int LinkAs(int fd, const std::string& name) {
    const std::string alias = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, alias.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;
    if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EPERM || errno == EACCES) errno = ENOENT;  // the descriptor alone may not be linked
    return -1;
}

// Names the finished unnamed file: a fresh name in the folder, which the
// caller renames over the target. 0, or the error.
int LinkUnnamed(int fd, const std::string& folder, std::string* name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = RandomName(folder);
        if (LinkAs(fd, *name) == 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// An unnamed file in `folder`, or -1 with errno set. EOPNOTSUPP (and, from
// kernels that predate the flag, EISDIR) mean the file system has none. It
// is readable, so that it can be copied when it cannot be named.
int OpenUnnamed(const std::string& folder) {
    return open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// Encodes into `fd` and syncs it. The stream works on a duplicate, so that
// `fd` stays open for naming the file afterwards.
Status WriteFile(const GpImage& image, int fd) {
    int duplicate = dup(fd);
    if (duplicate < 0) return Fail(errno);
    return EncodeAndClose(image, duplicate, true);
}

// The folder is not synced after the rename (nor after naming a new file).
// The file's own sync before it is what keeps a crash from leaving a name
// on a partial file: whichever of the folder's changes reach the disk, the
// target is the old file or the whole new one. Syncing the folder would
// only make the change itself outlast a crash, at about a third of a
// millisecond a save, a quarter of an icon's whole run.
Status Replace(const std::string& temporary, const std::string& path) {
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        return Fail(error);
    }
    return Ok;
}

// Copies the unnamed file, which cannot be named, into a temporary file of
// the same permissions and renames that over the target.
Status CopyUnnamed(int fd, const std::string& path, const std::string& folder) {
    struct stat unnamed {};
    if (fstat(fd, &unnamed) != 0) return Fail(errno);
    std::string temporary = folder + "/.pigmo-save-XXXXXX";
    int copy = mkstemp(temporary.data());
    if (copy < 0) return Fail(errno);
    Status status = fchmod(copy, unnamed.st_mode & 07777) == 0 ? Ok : Fail(errno);
    off_t offset = 0;
    while (status == Ok && offset < unnamed.st_size) {
        const ssize_t sent = sendfile(copy, fd, &offset, static_cast<std::size_t>(unnamed.st_size - offset));
        if (sent <= 0) status = Fail(sent < 0 ? errno : EIO);
    }
    if (status == Ok && fsync(copy) != 0) status = Fail(errno);
    if (close(copy) != 0 && status == Ok) status = Fail(errno);
    if (status != Ok) {
        unlink(temporary.c_str());
        return status;
    }
    return Replace(temporary, path);
}

// A new target is named at once, with no temporary name and no rename; a
// target that exists (or appears meanwhile) is replaced through a
// temporary name, the signals held until it is renamed.
Status NameUnnamed(int fd, const std::string& path, const std::string& folder, const Target& target) {
    HeldSignals held;
    int error = 0;
    if (!target.exists) {
        if (LinkAs(fd, path) == 0) return Ok;
        error = errno;
    }
    if (target.exists || error == EEXIST) {
        std::string name;
        error = LinkUnnamed(fd, folder, &name);
        if (error == 0) return Replace(name, path);
    }
    if (error == ENOENT) return CopyUnnamed(fd, path, folder);  // it cannot be named here
    return Fail(error);
}

Status SaveThroughUnnamed(const GpImage& image, const std::string& path, const std::string& folder, int fd,
                          const Target& target) {
    Status status = TakeOver(fd, target);
    if (status == Ok) status = WriteFile(image, fd);
    if (status == Ok) status = NameUnnamed(fd, path, folder, target);
    close(fd);
    return status;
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
    return Replace(temporary, path);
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
        return Fail(InvalidParameter, "the PNG encoder takes only a compression of 0 to " + std::to_string(kMaxPngLevel));
    // The save's signature carries no thread count: the count in force on
    // this thread.
    compression.threads = pigmo::ThreadCount();
    struct Restore {
        PngCompression previous = saveCompression;
        ~Restore() { saveCompression = previous; }
    } restore;
    saveCompression = compression;
    try {
        return SavePng(*image, filename);
    } catch (const std::bad_alloc&) {
        return Fail(OutOfMemory, DescribeStatus(OutOfMemory));
    }
}

}  // namespace Gdiplus
