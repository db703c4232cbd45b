// Dialogs built from a dialog template.
#include "platform/mfc/dialog.h"

#include <QLabel>
#include <QPushButton>

#include "platform/mfc/dialog_units.h"
#include "platform/mfc/dialog_window.h"
#include "platform/mfc/resources.h"
#include "platform/mfc/win_app.h"

namespace {

Qt::WindowFlags FlagsFor(const DialogTemplate& dialog) {
    Qt::WindowFlags flags = (dialog.exStyle & WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    // WS_CAPTION is made of two style bits, so both must be set; a bare border shares one of them
    // and must not bring a title bar.
    if ((dialog.style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (dialog.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (dialog.style & WS_SYSMENU) {
        if (dialog.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
        if (dialog.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    }
    return flags;
}

// The control becomes a child of `window`, which deletes it through Qt's ownership. A kind not
// handled here gives nullptr, which the caller skips.
QWidget* MakeControl(CDialog* dialog, const DialogItemTemplate& item, QWidget* window) {
    switch (item.kind) {
    case ControlKind::PushButton: {
        auto* button = new QPushButton(QString::fromUtf8(item.text), window);
        button->setDefault(item.style & BS_DEFPUSHBUTTON);
        button->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
        UINT id = item.id;
        // A click travels as WM_COMMAND through the message map, so a button with the id IDOK ends
        // in OnOK. The id is captured by value, and with `window` as context the connection ends
        // when the window is destroyed.
        QObject::connect(button, &QPushButton::clicked, window,
                         [dialog, id] { dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); });
        return button;
    }
    case ControlKind::StaticText: {
        auto* label = new QLabel(QString::fromUtf8(item.text), window);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::StaticIcon: {
        auto* label = new QLabel(window);
        if (HICON icon = AfxLoadIcon(item.iconId)) {
            int size = GetSystemMetrics(SM_CXICON);
            label->setPixmap(icon->icon.pixmap(size, size));
        }
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    }
    return nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

CDialog::~CDialog() { DestroyWindow(); }

bool CDialog::MakeWindow(UINT templateId, CWnd* parent) {
    const DialogTemplate* dialog = AfxFindDialogTemplate(templateId);
    // An unknown template or a window that already exists fails before anything is changed.
    if (!dialog || m_hWnd) return false;
    if (!parent) parent = AfxGetMainWnd();
    // A dialog that is itself the main window would otherwise become its own parent.
    if (parent == this) parent = nullptr;
    QWidget* parentWidget = parent ? parent->m_hWnd : nullptr;

    window_ = new DialogWindow(this, parentWidget, FlagsFor(*dialog));
    window_->setWindowTitle(QString::fromUtf8(dialog->caption ? dialog->caption : ""));
    // The font comes first: the template's positions and sizes are in units measured from it.
    QFont font = DialogFont(dialog->fontName, dialog->pointSize);
    window_->setFont(font);
    DialogBaseUnits units = BaseUnitsOf(font);

    // Without a parent the template's position is on the screen, otherwise
    // it is relative to the parent's client area.
    QRect frame = MapDialogRect(units, dialog->x, dialog->y, dialog->cx, dialog->cy);
    // A top-level window moves in screen coordinates. With the parent's client area at (100, 50)
    // and a frame at (10, 20), the dialog lands at (110, 70).
    QPoint origin = parentWidget ? parentWidget->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    window_->resize(frame.size());
    window_->move(origin + frame.topLeft());
    if (!(dialog->style & WS_THICKFRAME)) window_->setFixedSize(frame.size());

    firstTabStop_ = nullptr;
    for (const DialogItemTemplate& item : dialog->items) {
        QWidget* control = MakeControl(this, item, window_);
        if (!control) continue;
        control->setGeometry(MapDialogRect(units, item.x, item.y, item.cx, item.cy));
        control->setVisible(item.style & WS_VISIBLE);
        // Template order decides: the first control that is both visible and a tab stop is
        // remembered for the initial focus.
        bool takesFocus = (item.style & WS_TABSTOP) && (item.style & WS_VISIBLE);
        if (takesFocus && !firstTabStop_) firstTabStop_ = control;
    }
    Attach(window_, dialog->style & WS_SYSMENU);
    return true;
}

// Gives -1 when the window cannot be made, otherwise what exec returns. Both pointers are cleared
// afterwards because they refer to the window just destroyed.
INT_PTR CDialog::DoModal() {
    if (!MakeWindow(templateId_, parent_)) return -1;
    if (OnInitDialog()) FocusFirstTabStop();
    int result = window_->exec();
    DestroyWindow();
    window_ = nullptr;
    firstTabStop_ = nullptr;
    return result;
}

// Returns without waiting for the dialog to end. A null `parent` keeps the one given to the
// constructor, and a template without WS_VISIBLE leaves the window hidden.
BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    templateId_ = templateId;
    if (parent) parent_ = parent;
    if (!MakeWindow(templateId_, parent_)) return FALSE;
    if (OnInitDialog()) FocusFirstTabStop();
    const DialogTemplate* dialog = AfxFindDialogTemplate(templateId_);
    if (dialog && (dialog->style & WS_VISIBLE)) window_->show();
    return TRUE;
}

// TRUE lets DoModal and Create focus the first tab stop; an override that sets the focus itself
// returns FALSE to keep it.
BOOL CDialog::OnInitDialog() { return TRUE; }

// Without this, Qt gives the focus to the dialog's default button when it
// shows, which is the last button marked default, not the first control.
void CDialog::FocusFirstTabStop() {
    if (firstTabStop_) firstTabStop_->setFocus(Qt::OtherFocusReason);
}

void CDialog::EndDialog(int result) {
    // Does nothing before the window is made. m_hWnd is checked too, since Create leaves window_
    // set.
    if (window_ && m_hWnd) window_->End(result);
}

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
