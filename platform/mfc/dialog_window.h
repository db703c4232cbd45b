// The Qt window of a dialog: turns the toolkit's events into the messages
// of its CDialog.
#pragma once

#include <QDialog>

class CDialog;

class DialogWindow : public QDialog {
public:
    DialogWindow(CDialog* owner, QWidget* parent, Qt::WindowFlags flags);

    // Ends the modal loop (or hides a modeless dialog) with `result`.
    void End(int result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;

private:
    void ShowSystemMenuAtCorner();

    CDialog* owner_;
    bool ending_ = false;
};
