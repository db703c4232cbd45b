// The main dialog: Open and Convert to 256 colors, the picture as its
// background, and an About entry in its system menu.
#pragma once

#include <string>

#include "imaging/bitmap_handle.h"
#include "platform/mfc/dialog_ex.h"
#include "platform/shell/special_folder.h"
#include "quantizer/quantizer_settings.h"

// The dialog's job when the program gives none: its alpha threshold, one
// thread, the built-in limits.
pigmo::quantizer::QuantizerSettings DialogSettings();

class CQuantDlg : public CDialogEx {
public:
    // `fileToOpen`, when not empty, is opened as the dialog starts, as if
    // chosen in the Open dialog; a relative path is taken from the current
    // folder. `settings` are those Convert quantizes with.
    explicit CQuantDlg(std::string fileToOpen = {},
                       const pigmo::quantizer::QuantizerSettings& settings = DialogSettings());
    ~CQuantDlg() override;

    BOOL OnInitDialog() override;

protected:
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnOpenImage();
    void OnConvertImage();

    // Loads the file as the source and shows it, or says why it cannot.
    void OpenImageFile(const std::string& path);
    // Fills m_filterText from the installed decoders, NUL-separated.
    const std::string& BuildDecoderFilter();
    // Makes a device bitmap of `bitmap` and shows it as the background.
    void ShowBitmap(pigmo::imaging::BitmapHandle& bitmap);
    // The source again, the wait cursor gone, and `message` in a box.
    void ReportConversionFailure(const char* message);

    HICON m_appIcon;
    char m_picturesFolder[MAX_PATH] = {};
    std::string m_filterText;
    pigmo::imaging::BitmapOwner m_source;
    pigmo::imaging::BitmapOwner m_converted;
    std::string m_fileToOpen;
    pigmo::quantizer::QuantizerSettings m_settings;

    DECLARE_MESSAGE_MAP()
};
