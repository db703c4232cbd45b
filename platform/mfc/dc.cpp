// Device contexts over QPainter.
#include "platform/mfc/dc.h"

#include <QPainter>
#include <QWidget>

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    if (!painter_ || !icon) return FALSE;
    int size = GetSystemMetrics(SM_CXICON);
    painter_->drawPixmap(x, y, icon->icon.pixmap(size, size));
    return TRUE;
}

void CDC::FillDialogColor(const QWidget* widget, const CRect& rect) {
    if (!painter_ || !widget) return;
    painter_->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()),
                       widget->palette().color(QPalette::Window));
}

// painter_ stays null when there is no window or it is not handling a paint event, and the drawing
// methods then return early.
CPaintDC::CPaintDC(const PaintSurface* window) {
    QWidget* widget = window ? window->WidgetBeingPainted() : nullptr;
    if (widget) painter_ = new QPainter(widget);
}

// Only this class deletes the painter, because it made it; a plain CDC leaves its painter to the
// caller.
CPaintDC::~CPaintDC() { delete painter_; }
