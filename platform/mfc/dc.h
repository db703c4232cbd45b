// Device contexts over QPainter. A CPaintDC exists only while its window
// paints; outside of that it draws nothing.
#pragma once

#include "platform/mfc/icon.h"
#include "platform/mfc/rect.h"

class QPainter;
class QWidget;
class CDC;

// What a paint context draws on: a window's widget, during its paint event.
class PaintSurface {
public:
    // The widget while it handles a paint event, the only time a CPaintDC
    // draws; nullptr otherwise.
    virtual QWidget* WidgetBeingPainted() const = 0;

protected:
    ~PaintSurface() = default;
};

using HDC = CDC*;

class CDC {
public:
    explicit CDC(QPainter* painter = nullptr) : painter_(painter) {}
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() { return this; }
    QPainter* Painter() const { return painter_; }

    // Draws the icon at the system's large icon size.
    BOOL DrawIcon(int x, int y, HICON icon);
    // Fills with the dialog colour of the widget's palette; nothing for no widget.
    void FillDialogColor(const QWidget* widget, const CRect& rect);

protected:
    QPainter* painter_;
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(const PaintSurface* window);
    ~CPaintDC() override;
};
