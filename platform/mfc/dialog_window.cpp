#include "platform/mfc/dialog_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QShortcut>

#include "platform/mfc/dialog.h"

DialogWindow::DialogWindow(CDialog* owner, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), owner_(owner) {
    auto* systemMenuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(systemMenuKey, &QShortcut::activated, this, [this] {
        QPoint corner = mapToGlobal(QPoint(0, 0));
        owner_->ShowSystemMenu(corner.x(), corner.y());
    });
}

void DialogWindow::End(int result) {
    ending_ = true;
    done(result);
    ending_ = false;
}

void DialogWindow::paintEvent(QPaintEvent*) { owner_->PaintFromToolkit(); }

// The close box is the system menu's Close: the dialog decides in its handler.
void DialogWindow::closeEvent(QCloseEvent* event) {
    if (ending_) {
        event->accept();
        return;
    }
    event->ignore();
    owner_->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    owner_->ShowSystemMenu(event->globalPos().x(), event->globalPos().y());
}

// Escape: the dialog's Cancel command.
void DialogWindow::reject() { owner_->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }
