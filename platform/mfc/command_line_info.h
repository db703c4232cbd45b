// What the program is asked to do at start, read from its command line by
// CWinApp::ParseCommandLine.
#pragma once

#include <string>

class CCommandLineInfo {
public:
    // The file to open at start; empty when the command line names none.
    std::string m_strFileName;
};
