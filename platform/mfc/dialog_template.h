// Dialog templates: a dialog's size, caption, style, font and controls, laid
// out in dialog units (a quarter of the font's average character width
// across, an eighth of its height down).
#pragma once

#include <cstddef>
#include <span>

#include "platform/mfc/win_types.h"

// Window styles.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Dialog styles.
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_FIXEDSYS = 0x08;

// Control styles.
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD SS_NOPREFIX = 0x80;

enum class ControlKind { PushButton, StaticText, StaticIcon };

// Controls without an id of their own carry IDC_STATIC.
constexpr UINT IDC_STATIC = 0xFFFF;

struct DialogItemTemplate {
    ControlKind kind;
    UINT id;
    const char* text;  // empty for an icon
    UINT iconId;       // the icon resource of a StaticIcon
    int x, y, cx, cy;
    DWORD style;
};

struct DialogTemplate {
    UINT id;
    int x, y, cx, cy;  // cx and cy are the client area
    DWORD style;
    DWORD exStyle;
    const char* caption;
    const char* fontName;
    int pointSize;
    std::span<const DialogItemTemplate> items;
};
