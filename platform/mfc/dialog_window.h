// The Qt window of a dialog: turns the toolkit's events into the messages
// of the window that owns it (its CDialog).
#pragma once

#include <QDialog>

class CWnd;

class DialogWindow : public QDialog {
public:
    DialogWindow(CWnd* owner, QWidget* parent, Qt::WindowFlags flags);

    // Ends the modal loop (or hides a modeless dialog) with `result`.
    void End(int result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;

private:
    void ShowSystemMenuAtCorner();

    CWnd* owner_;
    bool ending_ = false;
};
