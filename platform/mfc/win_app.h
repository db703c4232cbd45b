// The application object. The program defines exactly one, at namespace
// scope; AfxWinMain makes the Qt application, runs InitInstance and then
// the event loop if InitInstance returned true, and ends with ExitInstance.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/command_line_info.h"
#include "platform/mfc/icon.h"
#include "platform/mfc/wnd.h"

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    // The process exit code.
    virtual int ExitInstance();

    // Names where settings would live; this layer stores nothing.
    void SetRegistryKey(const char* key);
    // 1 shows the wait cursor, -1 takes one showing away, 0 shows it again
    // if it is due.
    void DoWaitCursor(int code);
    HICON LoadIcon(UINT id) const { return AfxLoadIcon(id); }
    // The first argument is the file to open, as a file manager passes it;
    // later ones are not used, and an empty one names no file.
    void ParseCommandLine(CCommandLineInfo& info) const;

    const char* m_pszAppName;  // the caption of the program's message boxes
    const char* m_pszRegistryKey = nullptr;
    CWnd* m_pMainWnd = nullptr;
    // The arguments after the program's name, the toolkit's own options
    // (such as -platform) taken out; AfxWinMain sets them.
    std::vector<std::string> m_arguments;

    // The standard Help command.
    void OnHelp();

protected:
    DECLARE_MESSAGE_MAP()

private:
    int waitCursorCount_ = 0;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

int AfxWinMain(int argc, char** argv);
