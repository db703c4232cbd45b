// The application object of the dialog program: starts the imaging
// platform, runs the main dialog modally, shuts the platform down.
#pragma once

#include "platform/gdiplus/gdiplus.h"
#include "platform/mfc/win_app.h"
#include "quantizer/quantizer_settings.h"

class CQuantApp : public CWinApp {
public:
    // Also installs the program's resources.
    CQuantApp();
    ~CQuantApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Version 1, no debug callback, nothing suppressed: the record's defaults.
    Gdiplus::GdiplusStartupInput m_gdiplusStartupInput;
    Gdiplus::ULONG_PTR m_gdiplusToken = 0;
    // What the main dialog converts with; the program sets its job here
    // before the application runs.
    pigmo::quantizer::QuantizerSettings m_settings;

    DECLARE_MESSAGE_MAP()
};
