// Menus over QMenu. Items carry a command id; a separator has id 0.
#pragma once

#include <string>

#include "platform/mfc/win_types.h"

class QMenu;

constexpr UINT MF_STRING = 0x0;
constexpr UINT MF_SEPARATOR = 0x800;

class CMenu {
public:
    explicit CMenu(QMenu* menu) : menu_(menu) {}

    // Adds a separator (MF_SEPARATOR) or a text item (MF_STRING) at the end;
    // '&' marks the mnemonic.
    BOOL AppendMenu(UINT flags, UINT id = 0, const char* text = nullptr);
    int GetMenuItemCount() const;
    // 0 for a separator; 0xFFFFFFFF for a position that does not exist.
    UINT GetMenuItemID(int position) const;
    std::string GetMenuString(int position) const;

    QMenu* GetSafeMenu() const { return menu_; }

private:
    QMenu* menu_;
};
