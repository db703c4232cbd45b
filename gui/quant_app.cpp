// The application object of the dialog program.
#include "gui/quant_app.h"

#include "gui/quant_dlg.h"
#include "gui/resources.h"
#include "platform/mfc/common_controls.h"

BEGIN_MESSAGE_MAP(CQuantApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CQuantApp::CQuantApp() : CWinApp("Pigmo"), m_settings(DialogSettings()) { AfxSetResourceHandle(&PigmoResources()); }

CQuantApp::~CQuantApp() = default;

BOOL CQuantApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // A failed start leaves every imaging call failing; the dialog still opens.
    (void)Gdiplus::GdiplusStartup(&m_gdiplusToken, &m_gdiplusStartupInput, nullptr);
    CWinApp::InitInstance();
    SetRegistryKey("Local AppWizard-Generated Applications");

    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    {
        CQuantDlg dialog(commandLine.m_strFileName, m_settings);
        m_pMainWnd = &dialog;
        dialog.DoModal();
        m_pMainWnd = nullptr;
    }  // both bitmaps go with the dialog, before the platform shuts down
    return FALSE;
}

int CQuantApp::ExitInstance() {
    Gdiplus::GdiplusShutdown(m_gdiplusToken);
    return CWinApp::ExitInstance();
}
