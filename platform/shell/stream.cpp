// Reference-counted read streams on files.
#include "platform/shell/stream.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Serves a regular file as a reference-counted stream over a POSIX descriptor.
// SHCreateStreamOnFileW opens and checks the file, then gives the descriptor to a FileStream whose
// single initial reference belongs to the caller. The last Release deletes the object, which
// closes the descriptor. Read and SeekTo share the descriptor's position.
class FileStream final : public IStream {
public:
    explicit FileStream(int fd) : fd_(fd) {}

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The decremented value is kept in a local because the object may be gone by the return.
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT Read(void* buffer, ULONG size, ULONG* bytesRead) override {
        ULONG total = 0;
        auto* out = static_cast<char*>(buffer);
        while (total < size) {
            // read may deliver less than asked, hence the loop: with 60 bytes left, a request for
            // 100 ends with total 60 and S_FALSE.
            ssize_t n = ::read(fd_, out + total, size - total);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                if (bytesRead) *bytesRead = total;
                return E_FAIL;
            }
            if (n == 0) break;
            total += static_cast<ULONG>(n);
        }
        if (bytesRead) *bytesRead = total;
        return total == size ? S_OK : S_FALSE;
    }

    HRESULT SeekTo(std::uint64_t offset) override {
        return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? E_FAIL : S_OK;
    }

    HRESULT GetSize(std::uint64_t* size) override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return E_FAIL;
        *size = static_cast<std::uint64_t>(st.st_size);
        return S_OK;
    }

private:
    ~FileStream() override { ::close(fd_); }

    int fd_;
    std::atomic<ULONG> references_{1};
};

}  // namespace

HRESULT SHCreateStreamOnFileW(const char* path, DWORD mode, IStream** stream) {
    // The sharing bit is masked out first: 0x40 leaves 0 and passes, 0x41 leaves 1 and is refused.
    if (!path || !stream || (mode & ~STGM_SHARE_DENY_NONE) != STGM_READ) return E_INVALIDARG;
    *stream = nullptr;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? STG_E_ACCESSDENIED : STG_E_FILENOTFOUND;
    struct stat st {};
    // Checks the opened descriptor, not the path, so the answer concerns the very file that will
    // be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return STG_E_FILENOTFOUND;
    }
    auto* created = new (std::nothrow) FileStream(fd);
    if (!created) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    *stream = created;
    return S_OK;
}
