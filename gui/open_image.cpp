// The Open command and the filter of its file dialog.
#include <cstdlib>
#include <string>

#include "gui/decoder_filter.h"
#include "gui/load_bitmap_from_file.h"
#include "gui/quant_dlg.h"
#include "platform/gdiplus/failure_reason.h"
#include "platform/gdiplus/image_codecs.h"
#include "platform/mfc/file_dialog.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/win_app.h"

const std::string& CQuantDlg::BuildDecoderFilter() {
    Gdiplus::UINT count = 0;
    Gdiplus::UINT size = 0;
    std::string filter;
    if (Gdiplus::GdipGetImageDecodersSize(&count, &size) == Gdiplus::Ok && count > 0 && size >= count * sizeof(Gdiplus::ImageCodecInfo)) {
        auto* decoders = static_cast<Gdiplus::ImageCodecInfo*>(std::malloc(size));
        if (decoders && Gdiplus::GdipGetImageDecoders(count, size, decoders) == Gdiplus::Ok)
            filter = FormatDecoderFilter({decoders, count});
        else
            filter = FormatDecoderFilter({});
        std::free(decoders);
    } else {
        filter = FormatDecoderFilter({});
    }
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
    Gdiplus::ClearFailureReason();
    m_source = LoadBitmapFromFile(path.c_str());
    if (m_source && m_source->NativeImage()) {
        ShowBitmap(*m_source);
        return;
    }
    // Nothing to show: clear the earlier picture before saying why.
    SetBackgroundImage(nullptr, BACKGR_TOPLEFT, TRUE, TRUE);
    // A handle keeps the reason beside its status; without one the file
    // could not even be opened, and the platform says why.
    const std::string& reason = m_source ? m_source->LastReason() : Gdiplus::FailureReason();
    std::string message = "Cannot open the image file '" + path + "'";
    if (!reason.empty()) message += ":\n" + reason;
    AfxMessageBox(message.c_str());
}
