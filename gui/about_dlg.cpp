// The About box.
#include "gui/about_dlg.h"

#include "gui/resource.h"

// Builds the dialog from its IDD_ABOUT resource, adding no message handlers.
CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUT) {}

CAboutDlg::~CAboutDlg() = default;

BEGIN_MESSAGE_MAP(CAboutDlg, CDialogEx)
END_MESSAGE_MAP()
