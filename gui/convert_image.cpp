// The Convert command: the source reduced to 256 colours and shown in its place.
#include <new>

#include "gui/quant_dlg.h"
#include "imaging/convert_to_32bpp_argb.h"
#include "imaging/create_bitmap.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/win_app.h"
#include "programs/quantize_image.h"

using pigmo::imaging::BitmapHandle;
using pigmo::imaging::ConvertTo32bppArgb;
using pigmo::imaging::CreateBitmap;

namespace {

// Quantizes m_source into a fresh 8-bit m_converted and shows the result. Failures after the wait
// cursor is on leave through ReportConversionFailure; otherwise OnConvertImage turns the cursor
// off itself.
constexpr const char* kSucceeded = "Converted to 256 colors successfully";
constexpr const char* kFailed = "Failed to convert to 256 colors";
constexpr const char* kNoImage = "There is no image to convert. Open an image first.";
constexpr const char* kNoMemory = "Not enough memory to convert the image to 256 colors";

}  // namespace

// Call this only after DoWaitCursor(1), which its -1 balances. The cursor goes back before the
// message box waits for the user.
void CQuantDlg::ReportConversionFailure(const char* message) {
    if (m_source) ShowBitmap(*m_source);
    AfxGetApp()->DoWaitCursor(-1);
    AfxMessageBox(message);
}

void CQuantDlg::OnConvertImage() {
    if (!m_source || !m_source->NativeImage()) {
        AfxMessageBox(kNoImage);
        return;
    }
    CWinApp* app = AfxGetApp();
    app->DoWaitCursor(1);
    bool converted = false;
    try {
        Gdiplus::UINT width = m_source->GetWidth();
        Gdiplus::UINT height = m_source->GetHeight();
        // This drops the result of an earlier conversion, so a later failure shows the source
        // again.
        m_converted = CreateBitmap(width, height, Gdiplus::PixelFormat8bppIndexed);
        if (!m_converted || !m_converted->NativeImage()) return ReportConversionFailure(kFailed);

        BitmapHandle* argb = ConvertTo32bppArgb(*m_source);
        if (!argb) return ReportConversionFailure(kFailed);
        // The converter may hand back the very bitmap it was given; resetting to that pointer
        // would delete it while still in use. A different one becomes the new source, replacing
        // the old.
        if (argb != m_source.get()) m_source.reset(argb);

        converted = QuantizeImage(*m_source, *m_converted, m_settings);
        ShowBitmap(*m_converted);
    } catch (const std::bad_alloc&) {
        return ReportConversionFailure(kNoMemory);
    }
    app->DoWaitCursor(-1);
    AfxMessageBox(converted ? kSucceeded : kFailed);
}
