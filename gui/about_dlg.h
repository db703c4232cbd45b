// The About box of the dialog program.
#pragma once

#include "platform/mfc/dialog_ex.h"

class CAboutDlg : public CDialogEx {
public:
    CAboutDlg();
    ~CAboutDlg() override;

    DECLARE_MESSAGE_MAP()
};
