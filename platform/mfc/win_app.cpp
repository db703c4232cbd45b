// The application object and the program's run.
#include "platform/mfc/win_app.h"

#include <QApplication>
#include <QCursor>

#include "platform/mfc/resources.h"

namespace {

// Keeps track of the application object and carries the program from start to exit code. The
// CWinApp constructor stores its object in this pointer, through which AfxGetApp, AfxGetMainWnd
// and AfxWinMain reach it. An application object must therefore exist before AfxWinMain is called,
// which otherwise returns 1 without running anything.
CWinApp* theApplication = nullptr;

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName ? appName : "") { theApplication = this; }

CWinApp::~CWinApp() {
    // A later object may have taken over the pointer, and its registration has to survive this
    // one's end.
    if (theApplication == this) theApplication = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(const char* key) { m_pszRegistryKey = key; }

void CWinApp::DoWaitCursor(int code) {
    if (!qApp) return;
    if (code > 0) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        // Counts the cursors pushed here, so that an unmatched -1 is ignored instead of popping an
        // override cursor set elsewhere.
        ++waitCursorCount_;
    } else if (code < 0 && waitCursorCount_ > 0) {
        QApplication::restoreOverrideCursor();
        --waitCursorCount_;
    } else if (code == 0 && waitCursorCount_ > 0 && QApplication::overrideCursor() == nullptr) {
        // The count stays unchanged, since it still includes the cursor that this push replaces.
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) const {
    info.m_strFileName = m_arguments.empty() ? std::string() : m_arguments.front();
}

// The program has no help content of its own.
void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return theApplication; }

CWnd* AfxGetMainWnd() { return theApplication ? theApplication->m_pMainWnd : nullptr; }

int AfxWinMain(int argc, char** argv) {
    QApplication application(argc, argv);  // removes its own options from argv
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    // The bytes as given: a file name need not be valid in any encoding.
    if (argc > 1) app->m_arguments.assign(argv + 1, argv + argc);
    QApplication::setApplicationName(QString::fromUtf8(app->m_pszAppName));
    if (const ResourceModule* resources = AfxGetResourceHandle()) {
        QApplication::setApplicationVersion(QString::fromUtf8(resources->version.fileVersion));
        QApplication::setApplicationDisplayName(QString::fromUtf8(resources->version.fileDescription));
    }
    if (app->InitInstance()) QApplication::exec();
    // Runs whether or not InitInstance succeeded; the event loop's own return value is not used.
    return app->ExitInstance();
}
