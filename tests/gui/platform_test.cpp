// The parts below the dialog that only the dialog program uses: colour-
// managed loading from a stream, device bitmaps, the Pictures folder, the
// file dialog's filter text and the minimised icon's position; and the
// desktop entry, which offers the program for the types its decoders read.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "fixtures.h"
#include "gui/decoder_filter.h"
#include "gui/icon_position.h"
#include "gui/load_bitmap_from_file.h"
#include "imaging/bitmap_handle.h"
#include "platform/gdiplus/device_bitmap.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/image_codecs.h"
#include "platform/shell/special_folder.h"
#include "platform/shell/stream.h"
#include "tests/support/imaging_platform.h"

using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::LoadBitmapHandleFromFile;

using namespace Gdiplus;

namespace {

// The first pixel of a decoded bitmap as 0xAARRGGBB, through a draw onto
// 32-bit ARGB so that every pixel format reads the same way.
ARGB FirstPixel(BitmapHandle& bitmap) {
    // A failed draw returns 0, which cannot pass for a good read: over the opaque black background
    // used here even a fully transparent pixel comes out as 0xFF000000.
    HBITMAP device = nullptr;
    // Opaque background: not premultiplied.
    if (GdipCreateHBITMAPFromBitmap(bitmap.NativeImage(), &device, 0xFF000000u) != Ok) return 0;
    // The pixel is copied out before DeleteObject, because the pixel array goes with the device
    // bitmap.
    ARGB pixel = device->pixels[0];
    DeleteObject(device);
    return pixel;
}

// Shift 24 picks alpha, 16 red, 8 green and 0 blue, so Channel(0xFF336699, 8) is 0x66. The mask
// drops the higher channels that the shift leaves in place.
int Channel(ARGB pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// A stream over bytes in memory that counts its references.
class MemoryStream final : public IStream {
public:
    explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}
    ULONG AddRef() override { return ++references; }
    // Reaching zero deletes nothing, so a stream on the stack can be handed out and its count
    // still read after the last user lets go.
    ULONG Release() override { return --references; }  // the test owns the object
    // A request for more than is left copies the remainder and returns S_FALSE: 10 bytes asked
    // with 4 left gives n = 4. At the end n is 0. The subtraction cannot wrap, because position_
    // stays at or below the size here and in SeekTo.
    HRESULT Read(void* buffer, ULONG size, ULONG* bytesRead) override {
        ULONG n = static_cast<ULONG>(std::min<std::size_t>(size, bytes_.size() - position_));
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        if (bytesRead) *bytesRead = n;
        return n == size ? S_OK : S_FALSE;
    }
    HRESULT SeekTo(std::uint64_t offset) override {
        // An offset equal to the size is accepted and makes the next read return nothing. A larger
        // one is refused with the position unchanged, which keeps the subtraction in Read from
        // wrapping.
        if (offset > bytes_.size()) return E_FAIL;
        position_ = static_cast<std::size_t>(offset);
        return S_OK;
    }
    HRESULT GetSize(std::uint64_t* size) override {
        *size = bytes_.size();
        return S_OK;
    }
    ~MemoryStream() override = default;

    // Starts at 1 for the test's own hold, so 2 means that one other party holds the stream.
    ULONG references = 1;

private:
    std::string bytes_;
    std::size_t position_ = 0;
};

// A file that cannot be opened gives an empty string, the same result as an empty file. Callers
// notice through the checks that follow, not through an error here.
std::string ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

}  // namespace

// Qt Test calls the private slots as tests in the order of declaration. initTestCase runs before
// the others and cleanupTestCase after them, and a slot named with _data fills the table of rows
// for the slot it is named after, which then runs once per row.
class PlatformTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Optional so that the platform starts in initTestCase, where its status can be checked, and
    // stops in cleanupTestCase rather than with the test object's own lifetime.
    std::optional<ImagingPlatform> platform_;

    // Gives the full path of a file in the temporary directory. The result is a temporary string,
    // so a c_str() taken from it lasts until the end of the calling expression; that is enough for
    // the loader calls below.
    std::string Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)).toStdString(); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        platform_.emplace();
        QCOMPARE(platform_->status(), Ok);
    }
    void cleanupTestCase() { platform_.reset(); }

    // The dialog's loader converts to sRGB; the console tool's leaves the
    // pixels as stored. Linear 128 is sRGB 188, linear 64 is sRGB 137.
    void embeddedProfile_data() {
        // "stored" is the channel value in the file and "converted" the value after colour
        // management, both for all three colour channels, since the images are grey.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("converted");
        const TestImage grey128 = Solid(4, 3, 0xFF808080u);
        const TestImage grey64 = Solid(4, 3, 0xFF404040u);
        // 300 bytes of 'x' do not form a profile, so the loader is expected to go on as if the
        // file had none.
        const std::string corrupt(300, 'x');
        QVERIFY(WritePng(Path("linear.png"), grey128, PngKind::Rgb, LinearRgbProfile()));
        QVERIFY(WritePng(Path("linear64.png"), grey64, PngKind::Rgba, LinearRgbProfile()));
        QVERIFY(WritePng(Path("linear-grey.png"), grey128, PngKind::Grey, LinearGreyProfile()));
        QVERIFY(WritePng(Path("plain.png"), grey128, PngKind::Rgb));
        QVERIFY(WriteRgbTiff(Path("linear.tif"), grey128, LinearRgbProfile()));
        QVERIFY(WriteRgbTiff(Path("corrupt.tif"), grey128, {corrupt.begin(), corrupt.end()}));
        QVERIFY(WriteRgbTiff(Path("grey-profile-on-rgb.tif"), grey128, LinearGreyProfile()));
        // For 128 the linear value is 128 / 255 = 0.502, and the sRGB curve gives 1.055 *
        // 0.502^(1/2.4) - 0.055 = 0.737, which is 188 of 255. For 64 the same steps give 0.251,
        // then 0.538 and 137.
        QTest::newRow("RGB PNG, linear profile") << "linear.png" << 128 << 188;
        QTest::newRow("RGBA PNG, linear profile") << "linear64.png" << 64 << 137;
        QTest::newRow("grey PNG, grey linear profile") << "linear-grey.png" << 128 << 188;
        QTest::newRow("PNG without profile") << "plain.png" << 128 << 128;
        QTest::newRow("TIFF, linear profile") << "linear.tif" << 128 << 188;
        QTest::newRow("TIFF, corrupt profile ignored") << "corrupt.tif" << 128 << 128;
        // A grey profile cannot describe three-channel pixels, so the values stay at 128. The same
        // profile does apply in the grey PNG row above.
        QTest::newRow("TIFF, grey profile on RGB ignored") << "grey-profile-on-rgb.tif" << 128 << 128;
    }
    void embeddedProfile() {
        QFETCH(QString, file);
        QFETCH(int, stored);
        QFETCH(int, converted);
        // Kept in a named string because path.c_str() is used by both loads.
        std::string path = dir_.filePath(file).toStdString();

        BitmapOwner asStored = LoadBitmapHandleFromFile(path.c_str());
        QVERIFY(asStored);
        QCOMPARE(asStored->GetLastStatus(), Ok);
        ARGB storedPixel = FirstPixel(*asStored);
        // Compared exactly, since this loader must not touch the values. The managed load below
        // gets a tolerance instead.
        for (int shift : {16, 8, 0}) QCOMPARE(Channel(storedPixel, shift), stored);

        BitmapOwner managed = LoadBitmapFromFile(path.c_str());
        QVERIFY(managed);
        QCOMPARE(managed->GetLastStatus(), Ok);
        ARGB pixel = FirstPixel(*managed);
        // Colour conversion must leave alpha alone, and a failed read in FirstPixel, which gives
        // 0, is caught here as well.
        QCOMPARE(Channel(pixel, 24), 255);
        // One step either way is allowed for rounding in the colour conversion. The message shows
        // the whole pixel in hexadecimal, so a failure reveals which channel moved.
        for (int shift : {16, 8, 0}) QVERIFY2(std::abs(Channel(pixel, shift) - converted) <= 1,
                                               qPrintable(QString::number(pixel, 16)));
    }

    void loaderFailures() {
        // A file that is not there gives no handle at all, while one that exists but cannot be
        // decoded gives a handle with a failed status. Callers therefore have to test the pointer
        // first and the status second.
        QVERIFY(!LoadBitmapFromFile(Path("missing.png").c_str()));
        QVERIFY(WriteBytes(Path("garbage.png"), "not an image"));
        BitmapOwner garbage = LoadBitmapFromFile(Path("garbage.png").c_str());
        QVERIFY(garbage);
        // The handle exists but holds no image, so code that goes on to the native image has to
        // allow for null.
        QVERIFY(!garbage->NativeImage());
        QVERIFY(garbage->GetLastStatus() != Ok);
        // A truncated PNG fails cleanly.
        QVERIFY(WritePng(Path("whole.png"), Gradient(40, 40), PngKind::Rgb));
        std::string whole = ReadFile(dir_.filePath("whole.png"));
        // Half of a valid file keeps the PNG signature and header, so decoding gets past
        // recognising the format and fails in the data that follows.
        QVERIFY(WriteBytes(Path("truncated.png"), whole.substr(0, whole.size() / 2)));
        BitmapOwner truncated = LoadBitmapFromFile(Path("truncated.png").c_str());
        QVERIFY(truncated);
        QVERIFY(truncated->GetLastStatus() != Ok);
    }

    // The bitmap holds its own reference to the stream until it is disposed.
    void streamReference() {
        QVERIFY(WritePng(Path("ref.png"), Solid(2, 2, 0xFF102030u), PngKind::Rgb));
        MemoryStream stream(ReadFile(dir_.filePath("ref.png")));
        GpBitmap* bitmap = nullptr;
        QCOMPARE(GdipCreateBitmapFromStreamICM(&stream, &bitmap), Ok);
        // One reference is the test's own and the other was added by the bitmap, which may still
        // need the stream after the call has returned.
        QCOMPARE(stream.references, ULONG{2});
        QCOMPARE(GdipDisposeImage(bitmap), Ok);
        QCOMPARE(stream.references, ULONG{1});

        // The text starts with a GIF signature but no usable image follows. The failed creation
        // has to give back whatever references it took, or the count below would stay above 1.
        MemoryStream bad(std::string("GIF89a broken"));
        QVERIFY(GdipCreateBitmapFromStreamICM(&bad, &bitmap) != Ok);
        // The variable still held the address of the image disposed above, so this passes because
        // the failing call itself writes null to its output.
        QVERIFY(!bitmap);
        QCOMPARE(bad.references, ULONG{1});
        QCOMPARE(GdipCreateBitmapFromStreamICM(nullptr, &bitmap), InvalidParameter);
    }

    // Premultiplied pixels over the background; background 0 keeps
    // transparency, so the window behind shows through.
    void deviceBitmap_data() {
        QTest::addColumn<uint>("pixel");
        QTest::addColumn<uint>("background");
        QTest::addColumn<uint>("expected");
        QTest::newRow("opaque") << 0xFF336699u << 0u << 0xFF336699u;
        // Alpha 0x80 is 128, so red becomes 255 * 128 / 255 = 128 = 0x80, and alpha is kept as it
        // is.
        QTest::newRow("half red") << 0x80FF0000u << 0u << 0x80800000u;
        QTest::newRow("transparent") << 0x00FFFFFFu << 0u << 0x00000000u;
        // With alpha 0 the colour 0x123456 contributes nothing and the background comes through
        // unchanged.
        QTest::newRow("transparent over white") << 0x00123456u << 0xFFFFFFFFu << 0xFFFFFFFFu;
        // The background counts for 255 - 128 = 127. Red is 128 + 127 = 255, while green and blue
        // get 127 = 0x7F from the white alone.
        QTest::newRow("half red over white") << 0x80FF0000u << 0xFFFFFFFFu << 0xFFFF7F7Fu;
    }
    void deviceBitmap() {
        QFETCH(uint, pixel);
        QFETCH(uint, background);
        QFETCH(uint, expected);
        GpBitmap* bitmap = nullptr;
        QCOMPARE(GdipCreateBitmapFromScan0(3, 2, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
        // Byte 8 of row 1 is the third pixel, at 4 bytes each. With a width of 3 it has to arrive
        // at index 1 * 3 + 2 = 5 below, which checks that rows run from the top down and without
        // padding; upside down it would land at index 2.
        std::memcpy(bitmap->Row(1) + 8, &pixel, 4);
        HBITMAP device = nullptr;
        QCOMPARE(GdipCreateHBITMAPFromBitmap(bitmap, &device, background), Ok);
        QCOMPARE(device->width, 3u);
        QCOMPARE(device->height, 2u);
        QCOMPARE(device->pixels[5], expected);
        DeleteObject(device);
        QCOMPARE(GdipDisposeImage(bitmap), Ok);
    }
    void deviceBitmapOfIndexedAndBroken() {
        GpBitmap* bitmap = nullptr;
        QCOMPARE(GdipCreateBitmapFromScan0(2, 1, 0, PixelFormat8bppIndexed, nullptr, &bitmap), Ok);
        // Entry 0 is opaque blue and entry 1 is fully transparent red. The first pixel is set to
        // index 1 and the second is left at 0, the value a new bitmap starts with.
        bitmap->palette = {0xFF0000FFu, 0x00FF0000u};
        bitmap->Row(0)[0] = 1;
        HBITMAP device = nullptr;
        QCOMPARE(GdipCreateHBITMAPFromBitmap(bitmap, &device, 0), Ok);
        // Transparent red premultiplies to all zeros, so the palette's alpha is honoured and the
        // red does not leak through.
        QCOMPARE(device->pixels[0], 0x00000000u);
        QCOMPARE(device->pixels[1], 0xFF0000FFu);
        DeleteObject(device);
        QCOMPARE(GdipDisposeImage(bitmap), Ok);

        QCOMPARE(GdipCreateHBITMAPFromBitmap(nullptr, &device, 0), InvalidParameter);
        // The variable still held the deleted bitmap's address, so the refused call must have
        // written null.
        QVERIFY(!device);
        QVERIFY(!DeleteObject(nullptr));
    }

    void picturesFolder() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray homePath = home.path().toUtf8();
        qputenv("HOME", homePath);
        // Both variables point into the temporary home, so neither the real Pictures folder nor
        // the real user-dirs.dirs of whoever runs the tests takes part.
        qputenv("XDG_CONFIG_HOME", homePath + "/config");
        char path[MAX_PATH];

        // No user-dirs.dirs: $HOME/Pictures, which must exist unless created.
        QVERIFY(!SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYPICTURES, false));
        // The buffer was not initialised, so the empty string has to come from the failed call. A
        // caller that ignores the result then sees no leftover text.
        QCOMPARE(path[0], '\0');
        // With the last argument false the call looks but does not create. With true, in the next
        // call, it makes the folder and succeeds.
        QVERIFY(!QDir(home.path() + "/Pictures").exists());
        QVERIFY(SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYPICTURES, true));
        QCOMPARE(QString::fromUtf8(path), home.path() + "/Pictures");

        // XDG_PICTURES_DIR with $HOME and escapes; comments and other keys skipped.
        QVERIFY(QDir(home.path()).mkpath("config"));
        // The folder is made beforehand because the lookup below passes false and would fail if it
        // did not exist.
        QVERIFY(QDir(home.path()).mkpath("My Pics"));
        QVERIFY(WriteBytes(home.path().toStdString() + "/config/user-dirs.dirs",
                           "# XDG_PICTURES_DIR=\"/wrong\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
                           "XDG_PICTURES_DIR=\"$HOME/My\\ Pics\"\n"));
        QVERIFY(SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYPICTURES, false));
        QCOMPARE(QString::fromUtf8(path), home.path() + "/My Pics");

        // A relative value is not a path: back to $HOME/Pictures.
        QVERIFY(WriteBytes(home.path().toStdString() + "/config/user-dirs.dirs", "XDG_PICTURES_DIR=\"Pics\"\n"));
        // This succeeds without creating anything because the Pictures folder is still there from
        // the call with true above.
        QVERIFY(SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYPICTURES, false));
        QCOMPARE(QString::fromUtf8(path), home.path() + "/Pictures");

        // A path of 260 bytes or more does not fit the buffer.
        std::string longPath = "/" + std::string(300, 'p');
        // The value is 301 bytes with its slash. It is absolute, so it is not replaced by
        // $HOME/Pictures as the relative one was, and the call fails instead.
        QVERIFY(WriteBytes(home.path().toStdString() + "/config/user-dirs.dirs",
                           "XDG_PICTURES_DIR=\"" + longPath + "\"\n"));
        QVERIFY(!SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYPICTURES, true));
        QCOMPARE(path[0], '\0');
        // Creation was asked for, yet a path that cannot be returned must not leave a folder
        // behind either.
        QVERIFY(!QDir(QString::fromStdString(longPath)).exists());

        QVERIFY(!SHGetSpecialFolderPathW(nullptr, path, 0x05, false));
    }

    // Descriptions keep their case, patterns do not; a decoder without
    // patterns (a null string here) still has its entry.
    void formatDecoderFilter_data() {
        QTest::addColumn<QStringList>("decoders");  // description and patterns of each, in turn
        QTest::addColumn<QString>("filter");
        // The first entry is written even with no decoders; its pattern list is then empty, which
        // leaves two bars in a row.
        QTest::newRow("none") << QStringList{} << QString("All Supported Formats||");
        QTest::newRow("two") << QStringList{"BMP", "*.BMP;*.DIB", "PNG", "*.PNG"}
                             << QString("All Supported Formats|*.bmp;*.dib;*.png|BMP files(*.bmp;*.dib)|*.bmp;*.dib|"
                                        "PNG files(*.png)|*.png|");
        // WebP has no patterns but still takes its place in the joined list, hence the semicolon
        // left after *.ico. Its own entry has empty brackets and an empty pattern part, so each
        // entry keeps its pair of fields.
        QTest::newRow("seven") << QStringList{"BMP", "*.BMP;*.DIB;*.RLE", "JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF",
                                              "GIF", "*.GIF", "TIFF", "*.TIF;*.TIFF", "PNG", "*.PNG",
                                              "ICO", "*.ICO", "WebP", QString()}
                               << QString("All Supported Formats|*.bmp;*.dib;*.rle;*.jpg;*.jpeg;*.jpe;*.jfif;*.gif;"
                                          "*.tif;*.tiff;*.png;*.ico;|"
                                          "BMP files(*.bmp;*.dib;*.rle)|*.bmp;*.dib;*.rle|"
                                          "JPEG files(*.jpg;*.jpeg;*.jpe;*.jfif)|*.jpg;*.jpeg;*.jpe;*.jfif|"
                                          "GIF files(*.gif)|*.gif|"
                                          "TIFF files(*.tif;*.tiff)|*.tif;*.tiff|"
                                          "PNG files(*.png)|*.png|"
                                          "ICO files(*.ico)|*.ico|"
                                          "WebP files()||");
    }
    void formatDecoderFilter() {
        QFETCH(QStringList, decoders);
        QFETCH(QString, filter);
        std::vector<std::string> texts;
        // All strings are stored before any pointer is taken. The records keep only c_str()
        // pointers, and growing the vector later could move the strings and leave those pointers
        // dangling.
        for (const QString& text : decoders) texts.push_back(text.toStdString());
        std::vector<ImageCodecInfo> records(texts.size() / 2);
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].FormatDescription = texts[2 * i].c_str();
            // Null is looked up in the QString list because toStdString turns a null string into
            // an empty one, and the two have to stay distinct here.
            records[i].FilenameExtension = decoders[2 * i + 1].isNull() ? nullptr : texts[2 * i + 1].c_str();
        }
        QCOMPARE(QString::fromStdString(FormatDecoderFilter(records)), filter);
    }

    void separateWithNul() {
        std::string filter = "All Supported Formats|*.bmp;*.dib;*.png|BMP files(*.bmp;*.dib)|*.bmp;*.dib|"
                             "PNG files(*.png)|*.png|";
        SeparateWithNul(filter);
        // Each bar is replaced in place, so the length does not change: 22 + 18 + 23 + 12 + 17 + 6
        // = 98, counting the separator after each part.
        QCOMPARE(filter.size(), std::size_t{98});
        // The explicit length is needed because a string built from the literal alone would stop
        // at the first NUL, after 21 characters.
        QCOMPARE(filter, std::string("All Supported Formats\0*.bmp;*.dib;*.png\0BMP files(*.bmp;*.dib)\0"
                                     "*.bmp;*.dib\0PNG files(*.png)\0*.png\0", 98));
        // The last bar became one NUL and the string's own terminator is the other. A file dialog
        // reads such a list up to two NULs in a row.
        QCOMPARE(filter.c_str()[filter.size()], '\0');  // the second NUL at the end
    }

    void minimizedIconPosition_data() {
        QTest::addColumn<int>("client");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("position");
        // The expected positions follow (client - icon + 1) / 2 in integer arithmetic: (100 - 32 +
        // 1) / 2 = 69 / 2 = 34.
        QTest::newRow("100 wide") << 100 << 32 << 34;
        // (20 - 32 + 1) / 2 is -11 / 2 = -5, where rounding down would give -6. A negative
        // position means that the icon starts outside the client area.
        QTest::newRow("20 wide truncates toward zero") << 20 << 32 << -5;
        // (30 - 32 + 1) / 2 is -1 / 2, which truncates to 0.
        QTest::newRow("30 wide") << 30 << 32 << 0;
        QTest::newRow("odd pixel to the far side") << 33 << 32 << 1;
    }
    void minimizedIconPosition() {
        QFETCH(int, client);
        QFETCH(int, icon);
        QFETCH(int, position);
        QCOMPARE(MinimizedIconPosition(client, icon), position);
    }

    // File managers offer "Open with Pigmo" for the listed types and pass the
    // chosen file on the command line.
    void desktopEntry() {
        QStringList lines = QString::fromStdString(ReadFile(PIGMO_DESKTOP_ENTRY)).split('\n');
        QVERIFY(lines.contains("Exec=Pigmo %f"));
        QStringList typeLines = lines.filter(QRegularExpression("^MimeType="));
        QCOMPARE(typeLines.size(), qsizetype(1));
        // "MimeType=" is nine characters long. The list may end with a semicolon, and skipping
        // empty parts keeps that from adding a blank type.
        QStringList listed = typeLines.first().mid(9).split(';', Qt::SkipEmptyParts);

        UINT count = 0, size = 0;
        QCOMPARE(GdipGetImageDecodersSize(&count, &size), Ok);
        // The size is in bytes and comes from the first call. The block has to outlive the loop
        // below, which reads the records in it.
        std::vector<unsigned char> block(size);
        auto* decoders = reinterpret_cast<ImageCodecInfo*>(block.data());
        QCOMPARE(GdipGetImageDecoders(count, size, decoders), Ok);
        QStringList expected;
        for (UINT i = 0; i < count; ++i) {
            QString type = QString::fromUtf8(decoders[i].MimeType);
            expected << type;
            // The shared MIME database names icons by their registered type,
            // which is what a file manager asks for.
            if (type == "image/x-icon") expected << "image/vnd.microsoft.icon";
        }
        // Sorting both lists makes the order in the desktop entry irrelevant. The comparison still
        // works both ways: a decoder type that is not listed fails, and so does a listed type that
        // no decoder reports.
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(listed, expected);
    }
};

QTEST_MAIN(PlatformTest)
#include "platform_test.moc"
