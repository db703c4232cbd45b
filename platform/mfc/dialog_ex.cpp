// A dialog that draws a device bitmap as its background.
#include "platform/mfc/dialog_ex.h"

#include <QImage>
#include <QPainter>

// Paints a bitmap over the dialog's normal background and tracks who must delete it.
// SetBackgroundImage stores the handle, position and ownership, and EraseBackground reads the
// handle and position when the window is erased. OnDestroy and the destructor both call
// ReleaseBackground, which clears the handle so that a second call does nothing.
BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDialogEx::CDialogEx(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

CDialogEx::~CDialogEx() {
    // The window goes first, while this class's message map still applies.
    DestroyWindow();
    ReleaseBackground();
}

void CDialogEx::ReleaseBackground() {
    if (ownsBackground_ && background_) DeleteObject(background_);
    background_ = nullptr;
    ownsBackground_ = false;
}

void CDialogEx::SetBackgroundImage(HBITMAP bitmap, BackgroundLocation location, BOOL autoDestroy, BOOL repaint) {
    // Setting the same bitmap again must not delete it; only its position and ownership change.
    if (bitmap != background_) ReleaseBackground();
    background_ = bitmap;
    location_ = location;
    ownsBackground_ = bitmap && autoDestroy;
    if (repaint) {
        Invalidate(TRUE);
        UpdateWindow();
    }
}

void CDialogEx::OnDestroy() {
    ReleaseBackground();
    CDialog::OnDestroy();
}

void CDialogEx::EraseBackground(CDC& dc) {
    CDialog::EraseBackground(dc);
    QPainter* painter = dc.Painter();
    if (!painter || !background_ || background_->width == 0 || background_->height == 0) return;

    const int width = static_cast<int>(background_->width);
    const int height = static_cast<int>(background_->height);
    // The QImage borrows the pixels without copying them, so the bitmap must outlive the drawing.
    const QImage picture(reinterpret_cast<const uchar*>(background_->pixels.data()), width, height,
                         static_cast<qsizetype>(width) * 4, QImage::Format_ARGB32_Premultiplied);
    CRect client;
    GetClientRect(&client);
    if (location_ == BACKGR_TILE) {
        for (int y = 0; y < client.Height(); y += height)
            for (int x = 0; x < client.Width(); x += width) painter->drawImage(x, y, picture);
        return;
    }
    bool right = location_ == BACKGR_TOPRIGHT || location_ == BACKGR_BOTTOMRIGHT;
    bool bottom = location_ == BACKGR_BOTTOMLEFT || location_ == BACKGR_BOTTOMRIGHT;
    // A bitmap 100 wide in a client area 80 wide is drawn at x = -20, so the right edges still
    // meet.
    painter->drawImage(right ? client.Width() - width : 0, bottom ? client.Height() - height : 0, picture);
}
