// The main dialog driven as a user drives it, headless: its buttons, the
// file dialog, the message boxes, the system menu and the about box.
#include <climits>
#include <cstdlib>
#include <deque>
#include <functional>
#include <new>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include "fixtures.h"
#include "gui/quant_app.h"
#include "gui/quant_dlg.h"
#include "gui/resource.h"
#include "imaging/convert_to_32bpp_argb.h"
#include "imaging/create_bitmap.h"
#include "platform/gdiplus/image_codecs.h"
#include "programs/quantize_image.h"

using pigmo::imaging::BitmapHandle;
using pigmo::imaging::BitmapOwner;
using pigmo::imaging::ConvertTo32bppArgb;
using pigmo::imaging::CreateBitmap;
using pigmo::imaging::LoadBitmapHandleFromFile;

using namespace Gdiplus;

// Allocation failure on demand: while armed, any single request above the
// limit throws, as a real shortage would.
namespace {
// Size in bytes; zero disarms it. A test sets it right before the action under test, and the
// handler from ExpectBox clears it before it touches the message box. The last line of cleanup()
// clears it too.
std::size_t failAbove = 0;
void* Allocate(std::size_t size) {
    // The limit itself still passes: with 1 << 14 set, a request for 16,384 bytes succeeds and one
    // for 16,385 throws. Requests are judged singly, not by their sum.
    if (failAbove && size > failAbove) throw std::bad_alloc();
    // malloc(0) may return null, which would be taken for a shortage here, while operator new has
    // to return a real pointer even for size zero.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace
// Replacing the global operators puts every ordinary `new` in the program under the limit, the
// containers of the code under test included. Direct calls of malloc are not counted.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The nothrow forms report a shortage by null. An exception that left a noexcept function would
// end the test program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try { return Allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return Allocate(size); } catch (...) { return nullptr; }
}
// Memory from the operators above comes from malloc, so each delete form has to end in free. The
// sized forms have no use for the size. Over-aligned new and delete are not replaced and keep to
// the library's own pair.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The using-declarations make these members public here, so the tests can compare bitmaps and
// pointers directly instead of judging by the window alone.
class TestDlg : public CQuantDlg {
public:
    using CQuantDlg::BuildDecoderFilter;
    using CQuantDlg::m_converted;
    using CQuantDlg::m_source;
};

// Handles the modal windows that open while a test acts, one handler per
// window in order. A modal window with no handler left is closed and noted.
class ModalScript : public QObject {
public:
    // A modal window runs its own event loop inside the call that opened it, so the test's code
    // stands still meanwhile. The timer keeps firing in that inner loop, which is how Poll() gets
    // to act on the window.
    ModalScript() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &ModalScript::Poll);
        timer_.start();
    }
    // Queue the handler before the action that opens the window. Most handlers write to locals of
    // the test by reference, so those must live until the window has closed.
    void Then(std::function<void(QWidget*)> handler) { handlers_.push_back(std::move(handler)); }
    bool Done() const { return handlers_.empty(); }
    // Titles of the windows that were closed for want of a handler. cleanup() demands that this
    // list is empty.
    QStringList unexpected;

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // A window is handled once. It may stay the active modal window for further ticks, while
        // its handler waits or while it closes, and must not use up the next handler. The QPointer
        // turns null when the window is destroyed, so a later window at the same address still
        // counts as new.
        if (!modal || !modal->isVisible() || modal == last_.data()) return;
        // Set before the handler runs: a handler that spins the event loop, as QTest::qWait does,
        // lets the timer enter Poll() again for the same window.
        last_ = modal;
        if (handlers_.empty()) {
            unexpected << modal->windowTitle();
            // Without this the window's loop would never end and the test would hang. The cast
            // relies on every modal window here being a QDialog.
            static_cast<QDialog*>(modal)->reject();
            return;
        }
        // Taken off the queue before the call, because the handler may open another modal window
        // or enter Poll() again through an event loop. The front must then already be the next
        // handler.
        auto handler = std::move(handlers_.front());
        handlers_.pop_front();
        handler(modal);
    }
    QTimer timer_;
    QPointer<QWidget> last_;
    std::deque<std::function<void(QWidget*)>> handlers_;
};

// Copied out of the message box while it is up, since the assertions run after it has closed. The
// defaults differ from what the tests expect, so a box that never came fails them: waitCursorGone
// starts false and the icon starts as NoIcon.
struct BoxSeen {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool waitCursorGone = false;
    QImage screen;  // the main dialog while the box is up
};

// What the file dialog showed, copied by the handler from ExpectFileDialog before the dialog is
// closed. A test that finds `filters` still empty knows that no file dialog came up.
struct FileDialogSeen {
    QString directory;
    QStringList filters;
    QStringList shown;           // the entries as the file type box lists them
    QStringList listedPatterns;  // what the list of files is filtered by
    QString selectedFilter;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
};

// Compares the target of each descriptor's link with the path, character for character. The path
// must therefore be absolute and spelled as the kernel reports it.
bool IsOpen(const std::string& path) {
    QDir fds("/proc/self/fd");
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char target[4096];
        // readlink adds no terminating zero, so the string is built from the returned length. It
        // gives -1 for a descriptor that has been closed since the listing, such as the one used
        // to read the folder itself; such entries are skipped.
        ssize_t n = ::readlink(("/proc/self/fd/" + fd.toStdString()).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) return true;
    }
    return false;
}

// Makes a colour opaque, so that literals can be written without alpha: 0xFF0000 becomes
// 0xFFFF0000, the form in which QImage::pixel returns an opaque red.
ARGB Rgb(QRgb pixel) { return pixel | 0xFF000000u; }

// An 8-bit bitmap in comparable form: indices row after row from the top, width entries per row,
// without the padding that a stride may add.
struct Indexed {
    std::vector<ARGB> palette;
    std::vector<BYTE> indices;
};

// Failure shows as an empty palette or empty indices, not as an error. Callers have to check for
// that before they index into the result or take two equal results as a success.
Indexed ReadIndexed(BitmapHandle& bitmap) {
    Indexed result;
    INT size = 0;
    // A ColorPalette ends in a variable number of entries, so the size in bytes is asked for first
    // and a raw block of that size receives it.
    if (GdipGetImagePaletteSize(bitmap.NativeImage(), &size) == Ok) {
        std::vector<BYTE> block(static_cast<std::size_t>(size));
        auto* palette = reinterpret_cast<ColorPalette*>(block.data());
        if (GdipGetImagePalette(bitmap.NativeImage(), palette, size) == Ok)
            result.palette.assign(palette->Entries, palette->Entries + palette->Count);
    }
    UINT width = bitmap.GetWidth(), height = bitmap.GetHeight();
    BitmapData data{};
    Rect all{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (bitmap.LockBits(all, ImageLockModeRead, PixelFormat8bppIndexed, &data) != Ok) return result;
    for (UINT y = 0; y < height; ++y) {
        // The stride can be longer than the row and can be negative. Widened to a signed type
        // first, it stays negative; an int multiplied by the unsigned y would wrap around.
        const BYTE* row = static_cast<const BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(data.Stride) * y;
        result.indices.insert(result.indices.end(), row, row + width);
    }
    // A bitmap left locked reads as no pixels, which no comparison accepts.
    if (bitmap.UnlockBits(&data) != Ok) result.indices.clear();
    return result;
}

// Pixels with alpha around the dialog's threshold of 10.
TestImage AlphaRamp(int width, int height) {
    // Both sides must be at least 2, because the colour steps below divide by width - 1 and height
    // - 1.
    TestImage image{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The upper half cycles through alpha 0 to 23, so values fall on both sides of 10: x =
            // 1, y = 1 gives exactly 10, x = 1, y = 0 gives 7.
            std::uint32_t alpha = static_cast<std::uint32_t>((x * 7 + y * 3) % 24);
            // The lower half is well above the threshold but mostly not opaque: 0 becomes 255 and
            // 23 becomes 255 - 115 = 140.
            if (y >= height / 2) alpha = 255 - alpha * 5;
            // Red rises from 0 at the left edge to 255 at the right, green likewise from top to
            // bottom, and blue stays at 0x40. At width 60, x = 59 gives 59 * 255 / 59 = 255.
            image.pixels.push_back((alpha << 24) | (static_cast<std::uint32_t>(x * 255 / (width - 1)) << 16) |
                                   (static_cast<std::uint32_t>(y * 255 / (height - 1)) << 8) | 0x40u);
        }
    return image;
}

}  // namespace

// Qt Test runs every private slot as a test, apart from the four set-up and clean-up names and the
// `_data` functions that supply rows. The helpers therefore stand outside the slots section. Each
// test, and each data row, gets a new dialog and a new ModalScript from init(); the files and the
// app object are shared.
class MainDialogTest : public QObject {
    Q_OBJECT

    CQuantApp app_;
    QTemporaryDir dir_;
    // The folder the file dialog should start in. initTestCase() makes it the user's pictures
    // folder, and the test images lie there.
    QString pictures_;
    std::unique_ptr<TestDlg> dlg_;
    std::unique_ptr<ModalScript> script_;

    std::string Path(const char* name) const { return (pictures_ + "/" + name).toStdString(); }

    // Finds a button by its exact visible text, null if there is none. Most callers pass the
    // result straight to a click, so a changed caption has to be changed here in the tests too.
    QPushButton* Button(const char* text) const {
        for (QPushButton* button : dlg_->m_hWnd->findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8(text)) return button;
        return nullptr;
    }
    QImage Screen() const { return dlg_->m_hWnd->grab().toImage(); }
    // What the window's repaints left on the screen, as opposed to Screen(),
    // which paints the window afresh.
    QImage OnScreen() const {
        QWidget* window = dlg_->m_hWnd;
        // Converted to RGB32 so that a comparison with Screen(), converted likewise, is about
        // colours and not about image formats.
        return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The bare background. A pixel of this colour tells the tests that no picture is drawn there.
    QColor DialogColor() const { return dlg_->m_hWnd->palette().color(QPalette::Window); }

    // Call it before the action that brings up the box, and keep `seen` alive until the box has
    // closed.
    void ExpectBox(BoxSeen& seen) {
        script_->Then([this, &seen](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // Some other dialog came up instead. It is closed so that the test can go on, and
            // `seen` keeps its defaults, which the test's comparisons then reject.
            if (!box) return static_cast<QDialog*>(modal)->reject();
            // First of all, since the steps below, above all the grab of the dialog, need blocks
            // larger than a test's limit.
            failAbove = 0;
            seen.text = box->text();
            seen.title = box->windowTitle();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            // No override cursor means that the dialog took its wait cursor back before it opened
            // the box, not after.
            seen.waitCursorGone = QApplication::overrideCursor() == nullptr;
            seen.screen = Screen();
            // Ends the box's loop, so the dialog's code that opened it carries on, and after that
            // the test.
            box->button(QMessageBox::Ok)->click();
        });
    }
    // An empty `pick` cancels the dialog. The path is copied into the handler, while `seen` is
    // held by reference and must outlive the dialog.
    void ExpectFileDialog(FileDialogSeen& seen, const QString& pick) {
        script_->Then([&seen, pick](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) return static_cast<QDialog*>(modal)->reject();
            seen.directory = dialog->directory().absolutePath();
            seen.filters = dialog->nameFilters();
            // The object names are those of Qt's own file dialog widgets. If a child is not found,
            // its list stays empty and the checks in openShowsPicture() fail.
            if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
                for (int i = 0; i < types->count(); ++i) seen.shown << types->itemText(i);
            if (auto* model = dialog->findChild<QFileSystemModel*>("qt_filesystem_model"))
                seen.listedPatterns = model->nameFilters();
            seen.selectedFilter = dialog->selectedNameFilter();
            seen.mode = dialog->fileMode();
            if (pick.isEmpty()) return dialog->reject();
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(pick);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // QFileDialog's version still runs and checks the entered name.
            static_cast<QDialog*>(dialog)->accept();
        });
    }
    // Opens a file through the real file dialog; a failing file's box goes to `box`.
    void Open(const std::string& path, BoxSeen* box = nullptr, FileDialogSeen* seen = nullptr) {
        // Handlers are used in order, so the file dialog's goes in before the message box's. The
        // click returns only after both windows have closed, which is why a local can take the
        // unwanted details. Without `box`, a message box counts as unexpected and cleanup() fails
        // the test.
        FileDialogSeen ignored;
        ExpectFileDialog(seen ? *seen : ignored, QString::fromStdString(path));
        if (box) ExpectBox(*box);
        QTest::mouseClick(Button("Open"), Qt::LeftButton);
    }
    // Success and failure both end in a message box, so one is expected in either case and the
    // text tells them apart.
    BoxSeen Convert() {
        BoxSeen box;
        ExpectBox(box);
        QTest::mouseClick(Button("Convert to 256 colors"), Qt::LeftButton);
        return box;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        pictures_ = dir_.path() + "/Pictures";
        QVERIFY(QDir(dir_.path()).mkpath("Pictures"));
        QVERIFY(QDir(dir_.path()).mkpath("config"));
        // Qt looks up the user's folders in user-dirs.dirs under this folder. With the variable
        // set, the start folder of the file dialog does not depend on who runs the tests.
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        QVERIFY(WriteBytes((dir_.path() + "/config/user-dirs.dirs").toStdString(),
                           "XDG_PICTURES_DIR=\"" + pictures_.toStdString() + "\"\n"));
        // Most tests create the dialog directly and do not pass through InitInstance, so GDI+ has
        // to be started here, before the first bitmap.
        QCOMPARE(GdiplusStartup(&app_.m_gdiplusToken, &app_.m_gdiplusStartupInput, nullptr), Ok);

        // Left half red, top right blue, bottom right fully transparent, with the borders at x =
        // 20 and y = 15.
        TestImage quadrants = Solid(40, 30, 0xFFFF0000u);
        for (int y = 0; y < 30; ++y)
            for (int x = 20; x < 40; ++x) quadrants.pixels[y * 40 + x] = y < 15 ? 0xFF0000FFu : 0x00000000u;
        QVERIFY(WritePng(Path("quadrants.png"), quadrants, PngKind::Rgba));
        QVERIFY(WritePng(Path("gradient.png"), Gradient(64, 48), PngKind::Rgb));
        QVERIFY(WritePng(Path("alpha.png"), AlphaRamp(60, 40), PngKind::Rgba));
        QVERIFY(WritePng(Path("green.png"), Solid(30, 20, 0xFF00FF00u), PngKind::Rgb));
        // Begins with the PNG signature but has no valid chunk after it, so it is taken for a PNG
        // and then fails to decode.
        QVERIFY(WriteBytes(Path("broken.png"), "\x89PNG\r\n\x1a\n not really"));
        QVERIFY(WritePng(Path("large.png"), Solid(900, 700, 0xFF00FF00u), PngKind::Rgb));
    }
    void cleanupTestCase() { GdiplusShutdown(app_.m_gdiplusToken); }

    void init() {
        // The script exists before the dialog, so a modal window that opened during Create() would
        // already be dealt with.
        script_ = std::make_unique<ModalScript>();
        dlg_ = std::make_unique<TestDlg>();
        app_.m_pMainWnd = dlg_.get();
        QVERIFY(dlg_->Create(IDD_MAIN));
        // The tests click and read pixels at once, which needs a window that is already on the
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(dlg_->m_hWnd));
    }
    void cleanup() {
        // This and the next check together demand that the windows which opened match the script
        // exactly: none missing, none extra.
        QVERIFY2(script_->Done(), "a modal window the test waited for did not open");
        QCOMPARE(script_->unexpected, QStringList());
        // Cleared before the dialog is destroyed, so the app object does not point to a dead
        // window.
        app_.m_pMainWnd = nullptr;
        dlg_.reset();
        script_.reset();
        failAbove = 0;
    }

    void startUpLayout() {
        QWidget* window = dlg_->m_hWnd;
        QCOMPARE(window->windowTitle(), QString("Pigmo"));
        // QFontInfo gives the font really in use, whereas QFont gives the one asked for. A
        // substituted family would show only here.
        QFontInfo font(window->font());
        QCOMPARE(font.family(), QString("DejaVu Sans"));
        QCOMPARE(window->font().pointSize(), 8);

        QFontMetrics metrics(window->font());
        // The average letter width, rounded: 52 letters over 26 is twice the average, and (n + 1)
        // / 2 halves it. An advance of 364 gives 14, then 7.
        int charWidth = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
        int charHeight = metrics.height();
        // Dialog units: a quarter of the letter width across, an eighth of the letter height down,
        // rounded to the nearest pixel. With a width of 7, 50 units are (350 + 2) / 4 = 88 pixels;
        // with a height of 13, 14 units are (182 + 4) / 8 = 23.
        auto x = [&](int units) { return (units * charWidth + 2) / 4; };
        auto y = [&](int units) { return (units * charHeight + 4) / 8; };
        QCOMPARE(window->size(), QSize(x(320), y(200)));
        QPushButton* open = Button("Open");
        QPushButton* convert = Button("Convert to 256 colors");
        QVERIFY(open && convert);
        QCOMPARE(open->geometry(), QRect(x(173), y(179), x(50), y(14)));
        QCOMPARE(convert->geometry(), QRect(x(229), y(179), x(84), y(14)));
        QVERIFY(open->isVisible() && open->isEnabled() && convert->isVisible() && convert->isEnabled());
        QVERIFY(!dlg_->GetBackgroundImage());
        QCOMPARE(Screen().pixelColor(10, 10), DialogColor());

        // Resizing moves no control.
        window->resize(window->width() + 50, window->height() + 40);
        QCOMPARE(open->geometry(), QRect(x(173), y(179), x(50), y(14)));
    }

    // The first tab stop, Open, has the focus, so Enter at start opens a file.
    void initialFocusIsOpen() {
        // Until the window is active, QApplication::focusWidget() may be null.
        QVERIFY(QTest::qWaitForWindowActive(dlg_->m_hWnd));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Button("Open")));
        FileDialogSeen seen;
        // Cancelled at once; that the handler filled `filters` is proof enough that Enter opened
        // the dialog.
        ExpectFileDialog(seen, QString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!seen.filters.isEmpty());
    }

    void openShowsPicture() {
        FileDialogSeen seen;
        Open(Path("quadrants.png"), nullptr, &seen);
        QCOMPARE(seen.directory, pictures_);
        QCOMPARE(seen.mode, QFileDialog::ExistingFile);
        QVERIFY(seen.filters.size() >= 3);
        QVERIFY(seen.filters.first().startsWith("All Supported Formats ("));
        QVERIFY(seen.filters.first().contains("*.png"));
        // The label already holds a pattern in brackets, and Qt's filter syntax needs its own
        // group after it, hence the doubled look.
        QVERIFY(seen.filters.contains("PNG files(*.png) (*.png)"));
        // Shown as built, without the patterns repeated after the text.
        QCOMPARE(seen.shown.size(), seen.filters.size());
        QCOMPARE(seen.shown.first(), QString("All Supported Formats"));
        QVERIFY(seen.shown.contains("PNG files(*.png)"));
        QVERIFY(seen.shown.contains("BMP files(*.bmp;*.dib;*.rle)"));
        QCOMPARE(seen.selectedFilter, seen.shown.first());
        // Although the box hides the patterns, they must still reach the model that filters the
        // files.
        QVERIFY(seen.listedPatterns.contains("*.png") && seen.listedPatterns.contains("*.webp"));

        QVERIFY(dlg_->m_source && dlg_->m_source->NativeImage());
        QImage screen = Screen();
        // The picture is drawn unscaled from the window's top left corner, so both share
        // coordinates: (30, 5) lies right of 20 and above 15, in the blue part.
        QCOMPARE(screen.pixel(5, 5), Rgb(0xFF0000));
        QCOMPARE(screen.pixel(30, 5), Rgb(0x0000FF));
        QCOMPARE(screen.pixelColor(30, 25), DialogColor());  // transparent: the dialog shows through
        QCOMPARE(screen.pixelColor(45, 5), DialogColor());   // beyond the picture
        // The source keeps its file open, shared for reading.
        QVERIFY(IsOpen(Path("quadrants.png")));
    }

    void convertShowsResultThenSays() {
        Open(Path("gradient.png"));
        QVERIFY(IsOpen(Path("gradient.png")));
        BoxSeen box = Convert();
        QCOMPARE(box.text, QString("Converted to 256 colors successfully"));
        QCOMPARE(box.title, QString("Pigmo"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(box.waitCursorGone);

        QCOMPARE(dlg_->m_source->GetPixelFormat(), PixelFormat32bppARGB);
        QCOMPARE(dlg_->m_converted->GetPixelFormat(), PixelFormat8bppIndexed);
        QCOMPARE(dlg_->m_converted->GetWidth(), 64u);
        QCOMPARE(dlg_->m_converted->GetHeight(), 48u);
        // The 32-bit copy replaced the decoded image, which closed the file.
        QVERIFY(!IsOpen(Path("gradient.png")));

        // Already on screen when the box came up: the result, pixel for pixel.
        Indexed result = ReadIndexed(*dlg_->m_converted);
        // Also guards the loop below, which indexes up to 64 * 48 - 1 = 3071; a failed read would
        // have left the list empty.
        QCOMPARE(result.indices.size(), std::size_t{64 * 48});
        int differing = 0;
        TestImage source = Gradient(64, 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                ARGB expected = result.palette[result.indices[y * 64 + x]];
                QCOMPARE(box.screen.pixel(x, y), expected);
                differing += expected != source.At(x, y);
            }
        QVERIFY(differing > 0);  // 3072 colours do not all survive
    }

    void convertTwiceRepeats() {
        Open(Path("gradient.png"));
        BoxSeen first = Convert();
        Indexed firstResult = ReadIndexed(*dlg_->m_converted);
        BitmapHandle* source = dlg_->m_source.get();
        BoxSeen second = Convert();
        QCOMPARE(second.text, first.text);
        // Comparing addresses shows that no new copy was made: the first conversion had already
        // left a 32-bit source behind.
        QCOMPARE(dlg_->m_source.get(), source);  // the 32-bit source is used directly
        Indexed secondResult = ReadIndexed(*dlg_->m_converted);
        QCOMPARE(secondResult.palette, firstResult.palette);
        QCOMPARE(secondResult.indices, firstResult.indices);
        QCOMPARE(second.screen, first.screen);
    }

    // The dialog's result is exactly the quantizer's at threshold 10 on the same pixels.
    void resultMatchesQuantizer() {
        Open(Path("alpha.png"));
        QCOMPARE(Convert().text, QString("Converted to 256 colors successfully"));
        Indexed dialog = ReadIndexed(*dlg_->m_converted);

        // Runs the quantizer on the same file without the dialog, with the threshold as the only
        // thing that varies.
        auto quantize = [this](int threshold) {
            BitmapOwner source = LoadBitmapHandleFromFile(Path("alpha.png").c_str());
            BitmapHandle* argb = ConvertTo32bppArgb(*source);
            // ConvertTo32bppArgb may hand back its own argument. The copy is owned here only if it
            // is another object; otherwise `source` and `copy` would both delete it.
            BitmapOwner copy(argb == source.get() ? nullptr : argb);
            BitmapOwner destination = CreateBitmap(60, 40, PixelFormat8bppIndexed);
            bool written = QuantizeImage(*argb, *destination, threshold, 1);
            Indexed result = ReadIndexed(*destination);
            // A failed run gives an empty result, which the check of the expected palette catches
            // before two empty results could pass as equal.
            return written ? result : Indexed{};
        };
        Indexed expected = quantize(kDialogAlphaThreshold);
        QVERIFY(!expected.palette.empty());
        QCOMPARE(dialog.palette, expected.palette);
        QCOMPARE(dialog.indices, expected.indices);
        // Without this difference the comparison above would also pass if the dialog used the
        // wrong threshold.
        QVERIFY(quantize(1).indices != expected.indices);  // the threshold matters for this image
    }

    // A picture larger than the window lies under both buttons; the repaints
    // of a resize and of the message box's own loop draw them above it.
    void buttonsDrawnDuringBoxAfterResize() {
        QWidget* window = dlg_->m_hWnd;
        Open(Path("large.png"));
        window->resize(window->width() + 120, window->height() + 90);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QImage onScreen;
        QImage expected;
        script_->Then([&](QWidget* modal) {
            // Poll() keeps ticking during this wait and leaves the box alone because it is already
            // noted as handled.
            QTest::qWait(50);  // let the box's loop handle the pending paints
            onScreen = OnScreen();
            expected = Screen().convertToFormat(QImage::Format_RGB32);
            static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(Button("Convert to 256 colors"), Qt::LeftButton);
        QCOMPARE(onScreen.size(), window->size());
        QCOMPARE(onScreen.pixel(5, 5), Rgb(0x00FF00));
        for (const char* text : {"Open", "Convert to 256 colors"}) {
            QRect place = Button(text)->geometry();
            // Counts pixels that still have the picture's pure green. For a button of 100 x 20
            // pixels, fewer than 200 may.
            int covered = 0;
            for (int y = place.top(); y <= place.bottom(); ++y)
                for (int x = place.left(); x <= place.right(); ++x) covered += onScreen.pixel(x, y) == Rgb(0x00FF00);
            QVERIFY2(covered < place.width() * place.height() / 10, text);  // the button's face, not the picture
            QCOMPARE(onScreen.copy(place), expected.copy(place));
        }
    }

    void secondOpenReplacesPicture() {
        Open(Path("gradient.png"));
        Convert();
        BitmapHandle* result = dlg_->m_converted.get();
        Open(Path("green.png"));
        QCOMPARE(Screen().pixel(3, 3), Rgb(0x00FF00));
        // The old picture was 64 x 48 and covered this point; the new one is 30 x 20 and does not.
        // The dialog's colour here shows that the old picture was erased.
        QCOMPARE(Screen().pixelColor(40, 30), DialogColor());
        QCOMPARE(dlg_->m_converted.get(), result);  // kept, no longer shown
        QCOMPARE(dlg_->m_source->GetWidth(), 30u);
    }

    void cancelChangesNothing() {
        Open(Path("quadrants.png"));
        BitmapHandle* source = dlg_->m_source.get();
        HBITMAP picture = dlg_->GetBackgroundImage();
        FileDialogSeen seen;
        ExpectFileDialog(seen, QString());
        QTest::mouseClick(Button("Open"), Qt::LeftButton);
        QVERIFY(!seen.filters.isEmpty());
        // Same addresses and handles, not just equal pixels: cancelling must not even reload the
        // picture.
        QCOMPARE(dlg_->m_source.get(), source);
        QCOMPARE(dlg_->GetBackgroundImage(), picture);
        QCOMPARE(Screen().pixel(5, 5), Rgb(0xFF0000));
    }

    void convertWithoutImage() {
        BoxSeen box = Convert();
        QVERIFY(box.text.contains("no image to convert"));
        QCOMPARE(box.title, QString("Pigmo"));
        QVERIFY(!dlg_->m_converted);
        QVERIFY(!dlg_->GetBackgroundImage());
        QVERIFY(box.waitCursorGone);
    }

    void unreadableFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not decodable") << "broken.png" << "truncated PNG data";
        QTest::newRow("vanished before loading") << "gone.png" << "no such file";
    }
    // The box names the file and says why it could not be opened.
    void unreadableFile() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // A good picture comes first, so that the checks below can tell whether it is gone after
        // the failed open.
        Open(Path("quadrants.png"));
        std::string path = Path(name.toUtf8().constData());
        if (name == "gone.png") {
            // The file dialog insists on an existing file: remove it while the dialog is up.
            QVERIFY(WriteBytes(path, "soon gone"));
            FileDialogSeen seen;
            script_->Then([path](QWidget* modal) {
                auto* dialog = static_cast<QFileDialog*>(modal);
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
                static_cast<QDialog*>(dialog)->accept();
                // After accept(), which needs the file to exist, but still inside the handler. The
                // dialog's code goes on to load the file only once the handler has returned.
                std::remove(path.c_str());
            });
            BoxSeen box;
            ExpectBox(box);
            QTest::mouseClick(Button("Open"), Qt::LeftButton);
            QVERIFY(box.text.contains(QString::fromStdString(path)));
            QVERIFY2(box.text.endsWith(reason), qPrintable(box.text));
            QCOMPARE(box.screen.pixelColor(5, 5), DialogColor());
        } else {
            BoxSeen box;
            Open(path, &box);
            QVERIFY(box.text.contains(QString::fromStdString(path)));
            QVERIFY2(box.text.endsWith(reason), qPrintable(box.text));
            QCOMPARE(box.title, QString("Pigmo"));
            QCOMPARE(box.screen.pixelColor(5, 5), DialogColor());  // no stale picture
        }
        QVERIFY(!dlg_->GetBackgroundImage());
        // The failed open dropped the earlier source as well, so there is nothing left to convert.
        BoxSeen convert = Convert();
        QVERIFY(convert.text.contains("no image to convert"));
        QVERIFY(!dlg_->GetBackgroundImage());
    }

    // Drawing fails on a locked bitmap, so no 32-bit copy can be had.
    void conversionCopyFails() {
        Open(Path("gradient.png"));
        BitmapHandle* source = dlg_->m_source.get();
        BitmapData data{};
        // The lock is held across the first conversion and released before the second, which then
        // succeeds on the same source: the failure left it intact.
        QCOMPARE(source->LockBits({0, 0, 64, 48}, ImageLockModeRead, PixelFormat24bppRGB, &data), Ok);
        BoxSeen box = Convert();
        QCOMPARE(box.text, QString("Failed to convert to 256 colors"));
        QVERIFY(box.waitCursorGone);
        QCOMPARE(dlg_->m_source.get(), source);
        QCOMPARE(source->UnlockBits(&data), Ok);
        QCOMPARE(Convert().text, QString("Converted to 256 colors successfully"));
    }

    // A source too large for any result bitmap (its pixels are never read).
    void resultBitmapNotCreated() {
        // GDI+ uses the caller's buffer in place, so it has to outlive the bitmap; static storage
        // does.
        static BYTE pixels[4];
        GpBitmap* huge = nullptr;
        // The stride fits the width: INT_MAX pixels of one bit need 268,435,456 bytes a row, which
        // is 1 << 28.
        QCOMPARE(GdipCreateBitmapFromScan0(INT_MAX, INT_MAX, 1 << 28, PixelFormat1bppIndexed, pixels, &huge), Ok);
        dlg_->m_source.reset(new BitmapHandle(huge, Ok));
        BoxSeen box = Convert();
        QCOMPARE(box.text, QString("Failed to convert to 256 colors"));
        QVERIFY(box.waitCursorGone);
        // The handle object exists but holds no native image. The next conversion must replace it,
        // which the last lines check.
        QVERIFY(dlg_->m_converted && !dlg_->m_converted->NativeImage());
        Open(Path("green.png"));
        QCOMPARE(Convert().text, QString("Converted to 256 colors successfully"));
    }

    void outOfMemoryReported() {
        Open(Path("gradient.png"));
        // 8,192 slots of more than two bytes each exceed 16,384 bytes. The limit is set after
        // Open(), so that loading and the file dialog are not hit.
        failAbove = 1 << 14;  // the colour cache of a 64 x 48 image, 8,192 slots, is larger
        BoxSeen box = Convert();
        QVERIFY(box.text.contains("memory"));
        QVERIFY(box.waitCursorGone);
        // The original picture is still on show, not a half-made result.
        QCOMPARE(box.screen.pixel(0, 0), Rgb(Gradient(64, 48).At(0, 0)));
        QCOMPARE(Convert().text, QString("Converted to 256 colors successfully"));
    }

    void systemMenu() {
        CMenu* menu = dlg_->GetSystemMenu(FALSE);
        QVERIFY(menu);
        QCOMPARE(menu->GetMenuItemCount(), 3);
        QCOMPARE(menu->GetMenuItemID(0), SC_CLOSE);
        // A separator has no command, and its ID reads as 0.
        QCOMPARE(menu->GetMenuItemID(1), 0u);
        QVERIFY(menu->GetSafeMenu()->actions()[1]->isSeparator());
        QCOMPARE(menu->GetMenuItemID(2), IDM_ABOUT);
        QCOMPARE(QString::fromStdString(menu->GetMenuString(2)), QString("&About Pigmo..."));

        QString title;
        QStringList labels;
        bool modal = false;
        script_->Then([&](QWidget* about) {
            title = about->windowTitle();
            modal = about->isModal();
            for (QLabel* label : about->findChildren<QLabel*>())
                if (!label->text().isEmpty()) labels << label->text();
            for (QPushButton* button : about->findChildren<QPushButton*>())
                if (button->text() == "OK") button->click();
        });
        // Returns only after the About box has closed, so the captured values can be checked right
        // below.
        menu->GetSafeMenu()->actions()[2]->trigger();
        QCOMPARE(title, QString("About Pigmo"));
        QVERIFY(modal);
        QVERIFY(labels.contains("Pigmo, Version 1.0"));

        // A right click opens the menu.
        QWidget* window = dlg_->m_hWnd;
        // A simulated mouse click does not bring a context menu event with it, so the event is
        // built and sent by hand.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), window->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(window, &click);
        QVERIFY(menu->GetSafeMenu()->isVisible());
        menu->GetSafeMenu()->hide();

        // Close ends the dialog.
        menu->GetSafeMenu()->actions()[0]->trigger();
        QVERIFY(!window->isVisible());
    }

    void systemMenuFromKeyboard_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Shift+F10") << QKeySequence(Qt::SHIFT | Qt::Key_F10);
        QTest::newRow("Menu key") << QKeySequence(Qt::Key_Menu);
        QTest::newRow("Alt+Space") << QKeySequence(Qt::ALT | Qt::Key_Space);
    }
    // The keys open the dialog's own menu at its corner; its About item, chosen
    // by keyboard too, opens the About box.
    void systemMenuFromKeyboard() {
        QFETCH(QKeySequence, keys);
        QWidget* window = dlg_->m_hWnd;
        QVERIFY(QTest::qWaitForWindowActive(window));
        QMenu* menu = dlg_->GetSystemMenu(FALSE)->GetSafeMenu();
        // Sent to the focused control, as real keys are, so the menu has to open although a button
        // holds the focus.
        QTest::keySequence(QApplication::focusWidget(), keys);
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->pos(), window->mapToGlobal(QPoint(0, 0)));

        QString title;
        script_->Then([&title](QWidget* about) {
            title = about->windowTitle();
            static_cast<QDialog*>(about)->reject();
        });
        QTest::keyClick(menu, Qt::Key_Up);  // from the top, the last item
        QTest::keyClick(menu, Qt::Key_Return);
        QCOMPARE(title, QString("About Pigmo"));
        QVERIFY(!menu->isVisible() && window->isVisible());
    }

    void fileOnCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("message");
        QString green = QString::fromStdString(Path("green.png"));
        QString missing = QString::fromStdString(Path("missing.png"));
        QTest::newRow("a picture") << QStringList{green} << true << QString();
        QTest::newRow("relative to the current folder") << QStringList{"green.png"} << true << QString();
        QTest::newRow("the first of two") << QStringList{green, missing} << true << QString();
        // The argument is relative but the message gives the full path. The readable second file
        // is not used as a fallback.
        QTest::newRow("a missing file") << QStringList{"missing.png", green} << false
                                        << "Cannot open the image file '" + missing + "':\nno such file";
        QTest::newRow("an empty argument") << QStringList{""} << false << QString();
        QTest::newRow("none") << QStringList{} << false << QString();
    }
    // The program's start as its main function runs it, with a command line:
    // the file's picture in the dialog, or the Open command's message for it
    // and then the empty dialog.
    void fileOnCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, picture);
        QFETCH(QString, message);
        QString folder = QDir::currentPath();
        // Lets the relative names in the rows resolve to the test images.
        QVERIFY(QDir::setCurrent(pictures_));
        app_.m_arguments.clear();
        for (const QString& argument : arguments) app_.m_arguments.push_back(argument.toStdString());

        QString boxText;
        bool boxBeforeDialog = false;
        if (!message.isEmpty())
            script_->Then([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box) return static_cast<QDialog*>(modal)->reject();
                boxText = box->text();
                // The dialog that InitInstance made, not dlg_. The box already belongs to it while
                // it is still hidden.
                QWidget* dialog = AfxGetMainWnd()->m_hWnd;
                boxBeforeDialog = box->parentWidget() == dialog && !dialog->isVisible();
                box->button(QMessageBox::Ok)->click();
            });
        QImage shown;
        HBITMAP background = nullptr;
        // InitInstance runs the dialog itself as a modal window, so it takes a handler too, queued
        // after the one for the message box. Rejecting it lets InitInstance return.
        script_->Then([&](QWidget* modal) {
            background = static_cast<CQuantDlg*>(AfxGetMainWnd())->GetBackgroundImage();
            shown = modal->grab().toImage();
            static_cast<QDialog*>(modal)->reject();  // Escape ends the program
        });
        // FALSE is the MFC way to say that the program is over and needs no message loop.
        QCOMPARE(app_.InitInstance(), FALSE);
        app_.ExitInstance();
        // Restored before the first comparison, because a failing one leaves the function at once
        // and would keep later tests in this folder.
        QVERIFY(QDir::setCurrent(folder));

        QCOMPARE(boxText, message);
        QVERIFY(message.isEmpty() || boxBeforeDialog);
        QVERIFY(!shown.isNull());
        QCOMPARE(background != nullptr, picture);
        if (picture) {
            QCOMPARE(shown.pixel(3, 3), Rgb(0x00FF00));
            // The last pixel of the 30 x 20 picture; (30, 20) is the first point beyond its
            // corner.
            QCOMPARE(shown.pixel(29, 19), Rgb(0x00FF00));
            QCOMPARE(shown.pixelColor(30, 20), DialogColor());
        } else {
            QCOMPARE(shown.pixelColor(3, 3), DialogColor());
        }
    }

    void aboutIds() {
        // Windows keeps the low four bits of a system command for itself, so they are masked off:
        // 0x001F & 0xFFF0 is 0x0010, while 0x0020 stays 0x0020 and opens nothing.
        for (UINT id = 0x0010; id <= 0x001F; ++id) {
            bool seen = false;
            script_->Then([&seen](QWidget* about) {
                seen = about->windowTitle() == "About Pigmo";
                static_cast<QDialog*>(about)->reject();  // Escape
            });
            dlg_->SendMessage(WM_SYSCOMMAND, id, 0);
            QVERIFY2(seen, qPrintable(QString::number(id, 16)));
        }
        dlg_->SendMessage(WM_SYSCOMMAND, 0x0020, 0);
        QCOMPARE(script_->unexpected, QStringList());
        QVERIFY(dlg_->m_hWnd->isVisible());
    }

    void minimizedPaintsIcon_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QPoint>("corner");
        // The corner is (side - 32 + 1) / 2 in whole numbers: 69 / 2 = 34 and 29 / 2 = 14. At side
        // 20, -11 / 2 is cut towards zero to -5, and the icon overhangs the window on all sides.
        QTest::newRow("100 x 60") << 100 << 60 << QPoint(34, 14);
        QTest::newRow("20 x 20") << 20 << 20 << QPoint(-5, -5);
    }
    void minimizedPaintsIcon() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QPoint, corner);
        // The corners in the rows hold only for icons of 32 pixels.
        QCOMPARE(GetSystemMetrics(SM_CXICON), 32);
        QWidget* window = dlg_->m_hWnd;
        window->resize(width, height);
        window->setWindowState(Qt::WindowMinimized);
        QVERIFY(dlg_->IsIconic());

        QImage painted(width, height, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        // Empty flags leave out the window's background and its children. Only the dialog's own
        // painting lands in the image, so it has to fill the background itself to match.
        window->render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
        QImage expected(width, height, QImage::Format_ARGB32_Premultiplied);
        expected.fill(DialogColor());
        QPainter painter(&expected);
        painter.drawPixmap(corner, window->windowIcon().pixmap(32, 32));
        painter.end();
        QCOMPARE(painted, expected);
        QCOMPARE(dlg_->SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(AfxLoadIcon(IDR_APP_ICON)));
    }

    void realDecoderFilter() {
        const std::string& filter = dlg_->BuildDecoderFilter();
        QVERIFY(filter.size() > 2);
        // The filter is a run of strings, each ended by a zero, with one more zero to end the
        // list. The last string's zero is part of the text, and the one that std::string adds
        // behind it ends the list.
        QCOMPARE(filter.back(), '\0');
        QCOMPARE(filter.c_str()[filter.size()], '\0');
        // The length is passed because the text has zeros inside. The last zero is left out, or
        // the split would add an empty item.
        QStringList items = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size() - 1)).split(QChar(0));
        UINT count = 0, size = 0;
        QCOMPARE(GdipGetImageDecodersSize(&count, &size), Ok);
        // A label and a pattern for the combined entry, then the same pair for each decoder: 5
        // decoders would give 12 items.
        QCOMPARE(items.size(), qsizetype(2 + 2 * count));
        QCOMPARE(items[0], QString("All Supported Formats"));
        QVERIFY(items[1].contains("*.png"));
        QCOMPARE(items[1], items[1].toLower());
        QVERIFY(items.contains("PNG files(*.png)"));
    }
};

// Creates the QApplication before the test object, which the widgets need. The .moc file has to be
// included because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
