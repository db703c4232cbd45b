// Device contexts over QPainter. A CPaintDC exists only while its window
// paints; outside of that it draws nothing.
#pragma once

#include "platform/mfc/icon.h"
#include "platform/mfc/rect.h"

class QPainter;
class CWnd;
class CDC;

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
    // Fills with the dialog colour of the window's palette.
    void FillDialogColor(const CWnd& wnd, const CRect& rect);

protected:
    QPainter* painter_;
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
};
