// The file-open dialog, a non-native QFileDialog. The filter is the
// NUL-separated form: display text, NUL, patterns separated by ';', NUL,
// ... and one more NUL at the end. Every entry is offered, in order.
#pragma once

#include <string>

#include "platform/mfc/wnd.h"

constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;

struct OPENFILENAME {
    const char* lpstrFilter = nullptr;
    DWORD nFilterIndex = 0;  // 1-based; 0 selects the first entry
    const char* lpstrInitialDir = nullptr;
    const char* lpstrDefExt = nullptr;
    DWORD Flags = 0;
};

class CFileDialog {
public:
    explicit CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr, const char* fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                         CWnd* parent = nullptr, DWORD size = 0, BOOL vistaStyle = TRUE);

    // IDOK when a file was chosen, IDCANCEL otherwise.
    INT_PTR DoModal();
    // The full path of the chosen file (UTF-8).
    std::string GetPathName() const { return path_; }

    OPENFILENAME m_ofn;

private:
    bool open_;
    std::string fileName_;
    CWnd* parent_;
    std::string path_;
};
