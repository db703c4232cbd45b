// Windows over Qt widgets.
#include "platform/mfc/wnd.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

// Turns window messages into operations on a Qt widget. SendMessage offers a message to the
// message map first, and DefWindowProc handles what is left, sometimes by sending another: Close
// in the system menu becomes WM_SYSCOMMAND, then WM_CLOSE, then WM_COMMAND with IDCANCEL. Attach
// supplies the widget these calls work on, and DestroyWindow, also run by this destructor, deletes
// it.
CWnd::~CWnd() { DestroyWindow(); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnCmdMsg(message, wParam, lParam, &result)) return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits do not take part in the comparison: 0xF063 & 0xFFF0 gives 0xF060,
        // which is SC_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(WM_CLOSE);
        return 0;
    case WM_CLOSE:
        // Closing a dialog is its Cancel command.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
        return 0;
    case WM_PAINT: {
        CPaintDC dc(this);
        EraseBackground(dc);
        return 0;
    }
    case WM_ICONERASEBKGND: {
        // wParam carries the address of a CDC, which must stay alive during the call; 0 skips the
        // filling.
        auto* dc = reinterpret_cast<CDC*>(wParam);
        CRect client;
        GetClientRect(&client);
        if (dc) dc->FillDialogColor(m_hWnd, client);
        return 1;
    }
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(icon_);
    default:
        return 0;
    }
}

void CWnd::OnSysCommand(UINT id, LPARAM lParam) { DefWindowProc(WM_SYSCOMMAND, id, lParam); }

void CWnd::OnPaint() { DefWindowProc(WM_PAINT, 0, 0); }

void CWnd::EraseBackground(CDC& dc) {
    CRect client;
    GetClientRect(&client);
    dc.FillDialogColor(m_hWnd, client);
}

void CWnd::PaintFromToolkit() {
    painting_ = true;
    SendMessage(WM_PAINT);
    painting_ = false;
}

void CWnd::Attach(QWidget* widget, bool withSystemMenu) {
    m_hWnd = widget;
    if (!withSystemMenu) return;
    auto* menu = new QMenu(widget);
    systemMenu_ = std::make_unique<CMenu>(menu);
    systemMenu_->AppendMenu(MF_STRING, SC_CLOSE, "&Close");
    // With the widget as context object, Qt drops this connection when the widget is deleted.
    QObject::connect(menu, &QMenu::triggered, widget,
                     [this](QAction* action) { SendMessage(WM_SYSCOMMAND, action->data().toUInt(), 0); });
}

CMenu* CWnd::GetSystemMenu(BOOL) { return systemMenu_.get(); }

void CWnd::ShowSystemMenu(int globalX, int globalY) {
    if (systemMenu_) systemMenu_->GetSafeMenu()->popup(QPoint(globalX, globalY));
}

BOOL CWnd::IsIconic() const { return m_hWnd && m_hWnd->isMinimized() ? TRUE : FALSE; }

void CWnd::GetClientRect(CRect* rect) const {
    if (!rect) return;
    *rect = CRect{};
    if (m_hWnd) *rect = CRect{0, 0, m_hWnd->width(), m_hWnd->height()};
}

HICON CWnd::SetIcon(HICON icon, BOOL) {
    HICON previous = icon_;
    icon_ = icon;
    if (m_hWnd) m_hWnd->setWindowIcon(icon ? icon->icon : QIcon());
    return previous;
}

void CWnd::Invalidate(BOOL) {
    if (m_hWnd) m_hWnd->update();
}

void CWnd::UpdateWindow() {
    if (m_hWnd) m_hWnd->repaint();
}

BOOL CWnd::DestroyWindow() {
    // Makes a repeated call, such as the destructor's after an explicit one, do nothing.
    if (!m_hWnd) return FALSE;
    // Sent while m_hWnd is still set, so a handler can use the widget.
    SendMessage(WM_DESTROY);
    systemMenu_.reset();
    QWidget* widget = m_hWnd;
    // Cleared before the delete, so anything that calls back during the widget's destruction finds
    // no window and cannot delete it twice.
    m_hWnd = nullptr;
    delete widget;
    return TRUE;
}
