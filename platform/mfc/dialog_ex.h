// A dialog that can draw a device bitmap as its background.
#pragma once

#include "platform/gdiplus/device_bitmap.h"
#include "platform/mfc/dialog.h"

enum BackgroundLocation {
    BACKGR_TILE = 0,
    BACKGR_TOPLEFT = 1,
    BACKGR_TOPRIGHT = 2,
    BACKGR_BOTTOMLEFT = 3,
    BACKGR_BOTTOMRIGHT = 4,
};

class CDialogEx : public CDialog {
public:
    explicit CDialogEx(UINT templateId, CWnd* parent = nullptr);
    ~CDialogEx() override;

    // Draws `bitmap` behind the controls, at its own size. With autoDestroy
    // the dialog owns the bitmap: it deletes the one it had before and the
    // current one when the window goes. nullptr removes the picture.
    // With repaint the window is redrawn at once.
    void SetBackgroundImage(HBITMAP bitmap, BackgroundLocation location = BACKGR_TILE, BOOL autoDestroy = TRUE,
                            BOOL repaint = TRUE);
    HBITMAP GetBackgroundImage() const { return background_; }

protected:
    void OnDestroy();
    void EraseBackground(CDC& dc) override;

    DECLARE_MESSAGE_MAP()

private:
    void ReleaseBackground();

    HBITMAP background_ = nullptr;
    BackgroundLocation location_ = BACKGR_TILE;
    bool ownsBackground_ = false;
};
