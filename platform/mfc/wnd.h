// Windows over Qt widgets. Every message reaches the window through
// SendMessage: the message map first, the default handling otherwise.
#pragma once

#include <memory>

#include "platform/mfc/dc.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/message_map.h"
#include "platform/mfc/rect.h"

class QWidget;

constexpr UINT WM_DESTROY = 0x0002;

#define ON_WM_DESTROY()                                                   \
    {WM_DESTROY, 0, 0, [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(target)->OnDestroy();                     \
         return 0;                                                         \
     }},

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The window's own system menu: Close, then what the program appends.
    // nullptr when the window has no WS_SYSMENU style. Shift+F10, the Menu
    // key, Alt+Space (where no window manager takes it) and a right click on
    // the window open it; choosing an item sends WM_SYSCOMMAND with the
    // item's id.
    CMenu* GetSystemMenu(BOOL revert);
    // Opens the system menu at a position on the screen.
    void ShowSystemMenu(int globalX, int globalY);

    BOOL IsIconic() const;
    void GetClientRect(CRect* rect) const;
    // Big and small icons share the window's one icon set in Qt.
    HICON SetIcon(HICON icon, BOOL bigIcon);
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    BOOL DestroyWindow();

    // True while the window handles a paint event, the only time a CPaintDC draws.
    bool IsPainting() const { return painting_; }
    // Called by the widget for each paint event.
    void PaintFromToolkit();

    QWidget* m_hWnd = nullptr;

protected:
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    void OnDestroy() {}

    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default erasing: the dialog colour over the whole client area.
    virtual void EraseBackground(CDC& dc);

    // Takes ownership of `widget` as this window; builds the system menu when asked.
    void Attach(QWidget* widget, bool withSystemMenu);

private:
    std::unique_ptr<CMenu> systemMenu_;
    HICON icon_ = nullptr;
    bool painting_ = false;
};
