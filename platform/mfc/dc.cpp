#include "platform/mfc/dc.h"

#include <QPainter>
#include <QWidget>

#include "platform/mfc/wnd.h"

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    if (!painter_ || !icon) return FALSE;
    int size = GetSystemMetrics(SM_CXICON);
    painter_->drawPixmap(x, y, icon->icon.pixmap(size, size));
    return TRUE;
}

void CDC::FillDialogColor(const CWnd& wnd, const CRect& rect) {
    if (!painter_ || !wnd.m_hWnd) return;
    painter_->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()),
                       wnd.m_hWnd->palette().color(QPalette::Window));
}

CPaintDC::CPaintDC(CWnd* wnd) {
    if (wnd && wnd->m_hWnd && wnd->IsPainting()) painter_ = new QPainter(wnd->m_hWnd);
}

CPaintDC::~CPaintDC() { delete painter_; }
