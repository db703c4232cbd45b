// Registration of the standard control classes. Qt's widgets need none, so
// this only checks its argument.
#pragma once

#include "platform/mfc/win_types.h"

constexpr DWORD ICC_WIN95_CLASSES = 0xFF;

struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);
