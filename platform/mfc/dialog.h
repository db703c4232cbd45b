// Dialogs built from a dialog template: the window, its font and its
// controls are made from the template, then OnInitDialog runs, then the
// window shows. Buttons send WM_COMMAND with their id; OK and Cancel end
// the dialog.
#pragma once

#include "platform/mfc/wnd.h"

class DialogWindow;
class QWidget;

class CDialog : public CWnd {
public:
    // Without a parent, the dialog belongs to the application's main window.
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Runs the dialog modally and destroys its window when it ends; the
    // result that EndDialog gave, or -1 when the window could not be made.
    virtual INT_PTR DoModal();
    // Makes the window modeless and runs OnInitDialog; shows it when the
    // template says visible.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);

    virtual BOOL OnInitDialog();
    void EndDialog(int result);

protected:
    virtual void OnOK();
    virtual void OnCancel();

    DECLARE_MESSAGE_MAP()

private:
    bool MakeWindow(UINT templateId, CWnd* parent);
    // What the dialog manager does when OnInitDialog returns TRUE.
    void FocusFirstTabStop();

    UINT templateId_;
    CWnd* parent_;
    DialogWindow* window_ = nullptr;
    QWidget* firstTabStop_ = nullptr;  // a child of window_
};
