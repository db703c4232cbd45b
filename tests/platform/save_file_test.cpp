// What a save does to the place it writes to: a killed save leaves nothing,
// a replaced file keeps its permissions and owner, devices and FIFOs are
// written into, other kinds of file are refused, and every refusal says why.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/ioctl.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "gdiplus_session.h"
#include "platform/gdiplus/failure_reason.h"
#include "tests/support/syscall_filter.h"

using namespace Gdiplus;
namespace fs = std::filesystem;

namespace {

std::string ContentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SaveTarget : public ::testing::Test {
protected:
    void SetUp() override {
        ::testing::Test::SetUp();
        std::string pattern = (fs::temp_directory_path() / "pigmo-save-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        image_ = NewImage(3, 2, PixelFormat24bppRGB);
        WriteRow(image_.get(), 0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    }
    void TearDown() override {
        fs::remove_all(folder_);
        ::testing::Test::TearDown();
    }

    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Status Save(const std::string& path, GpImage* image = nullptr) {
        ClearFailureReason();
        return GdipSaveImageToFile(image ? image : image_.get(), path.c_str(), &PngEncoderClsid, nullptr);
    }

    // The bytes a save of the test image gives in a plain new file.
    std::string ReferenceBytes() {
        std::string path = PathOf("reference.png");
        EXPECT_EQ(Save(path), Ok);
        std::string bytes = ContentOf(path);
        fs::remove(path);
        return bytes;
    }

    fs::path folder_;
    ImagePtr image_;
};

// Noise compresses badly, so encoding it takes long enough to be caught.
ImagePtr NoiseImage(INT side) {
    ImagePtr image = NewImage(side, side, PixelFormat32bppARGB);
    BitmapData data{};
    EXPECT_EQ(GdipBitmapLockBits(image.get(), nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    std::mt19937 random(11);
    for (INT y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(data.Scan0) + data.Stride * y);
        for (INT x = 0; x < side; ++x) row[x] = static_cast<std::uint32_t>(random());
    }
    EXPECT_EQ(GdipBitmapUnlockBits(image.get(), &data), Ok);
    return image;
}

// Bytes already written by `pid` into a file of `folder` it holds open, or
// -1 while it holds none.
long long BytesInFileOpenedBy(pid_t pid, const fs::path& folder) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        char target[4096];
        ssize_t n = readlink(fd.path().c_str(), target, sizeof target - 1);
        if (n <= 0 || std::string(target, static_cast<std::size_t>(n)).rfind(folder.string() + "/", 0) != 0) continue;
        struct stat file {};
        if (stat(fd.path().c_str(), &file) == 0) return file.st_size;
    }
    return -1;
}

// Saves `image` to `path` in a child process that first calls `prepare`
// (which may refuse system calls for the rest of its life) and kills the
// child once `midway` bytes are in the file it writes; -1 midway lets it
// finish. The child's wait status.
int SaveInChild(GpImage* image, const std::string& path, const fs::path& folder, long long midway,
                bool (*prepare)() = nullptr) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (prepare && !prepare()) _exit(3);
        _exit(GdipSaveImageToFile(image, path.c_str(), &PngEncoderClsid, nullptr) == Ok ? 0 : 1);
    }
    if (midway >= 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (BytesInFileOpenedBy(child, folder) < midway && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        kill(child, SIGKILL);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}

TEST_F(SaveTarget, KilledSaveLeavesNothingBehind) {
    std::string path = PathOf("out.png");
    std::ofstream(path) << "earlier";
    ImagePtr noise = NoiseImage(3000);  // 36 MB that stay about as large in the file
    const int status = SaveInChild(noise.get(), path, folder_, 4 << 20);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save ended before it could be killed midway";
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(ContentOf(path), "earlier");
}

// Without /proc, and without the capability to link a file by its
// descriptor alone (a chroot, a bare container), the unnamed file cannot be
// named: it is copied. A kill while it is written still leaves nothing, and
// a save left alone gives the same file as ever.
bool WithoutProcOrLinkingByDescriptor() {
    return FilterSyscalls({{__NR_linkat, ENOENT}, {__NR_link, ENOENT}, {__NR_access, ENOENT},
                           {__NR_faccessat, ENOENT}, {__NR_faccessat2, ENOENT}});
}

TEST_F(SaveTarget, WithoutProcAKilledSaveLeavesNothingBehind) {
    std::string path = PathOf("out.png");
    std::ofstream(path) << "earlier";
    const std::string reference = ReferenceBytes();
    int status = SaveInChild(image_.get(), path, folder_, -1, WithoutProcOrLinkingByDescriptor);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(ContentOf(path), reference);

    std::ofstream(path) << "earlier";
    ImagePtr noise = NoiseImage(3000);
    status = SaveInChild(noise.get(), path, folder_, 4 << 20, WithoutProcOrLinkingByDescriptor);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save ended before it could be killed midway";
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(ContentOf(path), "earlier");
}

// A new file is named at once, with no temporary name and no rename, so that
// no instant exists in which a kill could leave one: a save that would be
// killed at any rename completes.
bool KilledAtAnyRename() {
    return FilterSyscalls({{__NR_rename}, {__NR_renameat}, {__NR_renameat2}});
}

TEST_F(SaveTarget, ANewFileIsNamedWithoutARename) {
    const std::string reference = ReferenceBytes();
    const int status = SaveInChild(image_.get(), PathOf("out.png"), folder_, -1, KilledAtAnyRename);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(ContentOf(PathOf("out.png")), reference);
}

// An existing file is replaced through a temporary name; the signals that
// end a program are held from the naming to the rename, so that a SIGTERM
// in that instant ends the program only once the new file is in place. The
// instant is made to last: a supervising process holds the rename, sends
// the saving process SIGTERM, then lets the rename go on.
TEST_F(SaveTarget, TerminatedBetweenNamingAndRenamingLeavesTheNewFileOnly) {
    const std::string path = PathOf("out.png");
    const std::string reference = ReferenceBytes();
    std::ofstream(path) << "earlier";
    std::fflush(nullptr);
    const pid_t supervisor = fork();
    ASSERT_GE(supervisor, 0);
    if (supervisor == 0) {
        const int listener =
            InstallSyscallFilter({{__NR_rename, 0, -1, 0, true}, {__NR_renameat, 0, -1, 0, true},
                                  {__NR_renameat2, 0, -1, 0, true}});
        if (listener <= 0) _exit(3);
        const pid_t saver = fork();
        if (saver == 0) {
            close(listener);
            _exit(GdipSaveImageToFile(image_.get(), path.c_str(), &PngEncoderClsid, nullptr) == Ok ? 0 : 1);
        }
        seccomp_notif request{};
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) _exit(4);
        kill(saver, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time to end the saver, were it not held
        seccomp_notif_resp response{};
        response.id = request.id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
        int status = 0;
        if (waitpid(saver, &status, 0) != saver) _exit(5);
        _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(supervisor, &status, 0), supervisor);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "no seccomp listener here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(ContentOf(path), reference);
}

TEST_F(SaveTarget, ReplacedFileKeepsItsPermissionsAndOwner) {
    const bool root = geteuid() == 0;
    const mode_t mask = umask(022);
    for (mode_t mode : {0600, 0640, 0664, 0751}) {
        SCOPED_TRACE(mode);
        std::string path = PathOf("out.png");
        std::ofstream(path) << "earlier";
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(chown(path.c_str(), 4321, 8765), 0);
        }

        ASSERT_EQ(Save(path), Ok);
        struct stat saved {};
        ASSERT_EQ(stat(path.c_str(), &saved), 0);
        EXPECT_EQ(saved.st_mode & 07777, mode);
        EXPECT_EQ(ContentOf(path).substr(1, 3), "PNG");
        if (root) {
            EXPECT_EQ(saved.st_uid, 4321u);
            EXPECT_EQ(saved.st_gid, 8765u);
        }
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"out.png"});
    }
    // A new file gets what the umask leaves, not the owner-only permissions
    // of a temporary file.
    std::string fresh = PathOf("fresh.png");
    ASSERT_EQ(Save(fresh), Ok);
    EXPECT_EQ(fs::status(fresh).permissions(), static_cast<fs::perms>(0644));
    umask(mask);
}

// The reader is there before the save, as in a pipeline; the small PNG fits
// the pipe's buffer, so the save needs no second thread to finish.
TEST_F(SaveTarget, FifoReceivesThePngAndStaysAFifo) {
    std::string expected = ReferenceBytes();
    ASSERT_LT(expected.size(), 4096u);
    std::string path = PathOf("pipe");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    EXPECT_EQ(Save(path), Ok);
    std::string received(8192, '\0');
    ssize_t n = read(reader, received.data(), received.size());
    close(reader);
    received.resize(n > 0 ? static_cast<std::size_t>(n) : 0);

    EXPECT_EQ(received, expected);
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"pipe"});
}

// A character device of the system, made in the test folder when we are
// root: a save that wrongly replaced the device would otherwise replace the
// system's own, which only root can do.
std::string DeviceNode(const fs::path& folder, const char* name, unsigned minor) {
    std::string system = std::string("/dev/") + name;
    if (geteuid() != 0) return system;
    std::string own = (folder / name).string();
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return {};
    return own;
}

// Written into, never replaced: the full device refuses the bytes and is
// still the same device afterwards.
TEST_F(SaveTarget, FullDeviceSaysNoSpaceAndStaysADevice) {
    std::string full = DeviceNode(folder_, "full", 7);
    ASSERT_FALSE(full.empty());
    struct stat before {};
    ASSERT_EQ(stat(full.c_str(), &before), 0);
    ASSERT_TRUE(S_ISCHR(before.st_mode));

    EXPECT_EQ(Save(full), Win32Error);
    EXPECT_EQ(FailureReason(), "no space left on device");

    struct stat after {};
    ASSERT_EQ(stat(full.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, makedev(1, 7));
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(SaveTarget, NullDeviceTakesTheBytes) {
    std::string null = DeviceNode(folder_, "null", 3);
    ASSERT_FALSE(null.empty());
    EXPECT_EQ(Save(null), Ok);
    EXPECT_TRUE(fs::is_character_file(null));
}

TEST_F(SaveTarget, OtherKindsOfFileAreRefusedAndLeftAlone) {
    fs::create_directory(PathOf("folder"));
    std::ofstream(PathOf("folder/inside")) << "x";

    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = PathOf("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string name;
        fs::file_type kind;
        const char* reason;
    };
    std::vector<Case> cases = {{"folder", fs::file_type::directory, "is a directory"},
                               {"socket", fs::file_type::socket, "is a socket"}};
    if (mknod(PathOf("block").c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0)  // needs root
        cases.push_back({"block", fs::file_type::block, "is a block device"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(Save(PathOf(c.name)), Ok);
        EXPECT_EQ(FailureReason(), c.reason);
        EXPECT_EQ(fs::symlink_status(PathOf(c.name)).type(), c.kind);
    }
    close(listener);
    EXPECT_EQ(ContentOf(PathOf("folder/inside")), "x");
    EXPECT_EQ(FolderEntries().size(), cases.size());
}

TEST_F(SaveTarget, MissingFoldersAreNamedAsSuch) {
    std::ofstream(PathOf("plain")) << "x";
    for (const std::string& path : {PathOf("missing/out.png"), PathOf("plain/out.png")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Save(path), FileNotFound);
        EXPECT_EQ(FailureReason(), "no such folder");
    }
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"plain"});
}

TEST_F(SaveTarget, UnwritableFolderSaysPermissionDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
    fs::create_directory(PathOf("locked"));
    fs::permissions(PathOf("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Save(PathOf("locked/out.png")), AccessDenied);
    EXPECT_EQ(FailureReason(), "permission denied");
    fs::permissions(PathOf("locked"), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(PathOf("locked")));
}

// The link itself is replaced; the file it pointed to is left as it was.
TEST_F(SaveTarget, SymbolicLinkIsReplacedByTheNewFile) {
    std::ofstream(PathOf("elsewhere")) << "kept";
    fs::create_symlink(PathOf("elsewhere"), PathOf("link.png"));
    ASSERT_EQ(Save(PathOf("link.png")), Ok);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(PathOf("link.png"))));
    EXPECT_EQ(ContentOf(PathOf("link.png")), ReferenceBytes());
    EXPECT_EQ(ContentOf(PathOf("elsewhere")), "kept");
}

}  // namespace
