// The Open command and the filter of its file dialog.
#include <cstdlib>
#include <string>

#include "gui/decoder_filter.h"
#include "gui/load_bitmap_from_file.h"
#include "gui/quant_dlg.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/mfc/file_dialog.h"
#include "platform/mfc/win_app.h"

// Asks for the number of decoders and the bytes they take, then fetches the records into one block
// of that size. If a step fails, the filter is built from an empty list, which gives "All
// Supported Formats||".
const std::string& CQuantDlg::BuildDecoderFilter() {
    Gdiplus::UINT count = 0;
    Gdiplus::UINT size = 0;
    Gdiplus::GdipGetImageDecodersSize(&count, &size);
    std::string filter;
    if (count > 0 && size >= count * sizeof(Gdiplus::ImageCodecInfo)) {
        auto* decoders = static_cast<Gdiplus::ImageCodecInfo*>(std::malloc(size));
        if (decoders && Gdiplus::GdipGetImageDecoders(count, size, decoders) == Gdiplus::Ok)
            filter = FormatDecoderFilter({decoders, count});
        else
            filter = FormatDecoderFilter({});
        // Freed only after the filter has its own copy of the text the records point to; free also
        // accepts the null of a failed malloc.
        std::free(decoders);
    } else {
        filter = FormatDecoderFilter({});
    }
    // Kept in a member because OnOpenImage stores a bare pointer to this text, which must stay
    // valid while the file dialog runs.
    m_filterText = filter;
    if (!m_filterText.empty()) SeparateWithNul(m_filterText);
    return m_filterText;
}

void CQuantDlg::OnOpenImage() {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, nullptr, AfxGetMainWnd());
    SHGetSpecialFolderPathW(nullptr, m_picturesFolder, CSIDL_MYPICTURES, false);
    dialog.m_ofn.lpstrInitialDir = m_picturesFolder;
    dialog.m_ofn.lpstrFilter = BuildDecoderFilter().c_str();
    if (dialog.DoModal() != IDOK) return;
    OpenImageFile(dialog.GetPathName());
}

void CQuantDlg::OpenImageFile(const std::string& path) {
    // Cleared first, so that a reason left by an earlier failure is not reported for this file.
    Gdiplus::ClearFailureReason();
    // The earlier source is replaced even when loading fails. A later Convert then finds no image
    // and says so, instead of converting a picture that is no longer shown.
    m_source = LoadBitmapFromFile(path.c_str());
    if (m_source && m_source->NativeImage()) {
        ShowBitmap(*m_source);
        return;
    }
    // Nothing to show: clear the earlier picture before saying why.
    SetBackgroundImage(nullptr, BACKGR_TOPLEFT, TRUE, TRUE);
    std::string message = "Cannot open the image file '" + path + "'";
    if (!Gdiplus::FailureReason().empty()) message += ":\n" + Gdiplus::FailureReason();
    AfxMessageBox(message.c_str());
}
