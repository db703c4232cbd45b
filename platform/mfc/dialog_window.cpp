// The Qt window of a dialog.
#include "platform/mfc/dialog_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QShortcut>

#include "platform/mfc/wnd.h"

namespace {

// Window managers keep Alt+Space for their own window menu; Shift+F10 and
// the Menu key are left to programs, as the keys of a context menu.
const QKeySequence kSystemMenuKeys[] = {
    QKeySequence(Qt::ALT | Qt::Key_Space),
    QKeySequence(Qt::SHIFT | Qt::Key_F10),
    QKeySequence(Qt::Key_Menu),
};

}  // namespace

DialogWindow::DialogWindow(CWnd* owner, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), owner_(owner) {
    for (const QKeySequence& keys : kSystemMenuKeys) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &DialogWindow::ShowSystemMenuAtCorner);
    }
}

void DialogWindow::ShowSystemMenuAtCorner() {
    QPoint corner = mapToGlobal(QPoint(0, 0));
    owner_->ShowSystemMenu(corner.x(), corner.y());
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

// The Menu key's own context menu event is left to its shortcut, which
// opens the menu at the corner; a click opens it where it is.
void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Keyboard) return;
    owner_->ShowSystemMenu(event->globalPos().x(), event->globalPos().y());
}

// Escape: the dialog's Cancel command.
void DialogWindow::reject() { owner_->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }
