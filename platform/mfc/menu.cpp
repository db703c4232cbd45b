// Menus over QMenu.
#include "platform/mfc/menu.h"

#include <QAction>
#include <QMenu>

// Wraps a QMenu that it does not own, keeping each text item's command id in its action's data.
// Positions count separators too, and are looked up in the menu's current action list.
BOOL CMenu::AppendMenu(UINT flags, UINT id, const char* text) {
    if (flags & MF_SEPARATOR) {
        menu_->addSeparator();
        return TRUE;
    }
    if (!text) return FALSE;
    QAction* action = menu_->addAction(QString::fromUtf8(text));
    action->setData(id);
    return TRUE;
}

int CMenu::GetMenuItemCount() const { return static_cast<int>(menu_->actions().size()); }

UINT CMenu::GetMenuItemID(int position) const {
    const auto actions = menu_->actions();
    if (position < 0 || position >= actions.size()) return 0xFFFFFFFFu;
    QAction* action = actions[position];
    return action->isSeparator() ? 0 : action->data().toUInt();
}

std::string CMenu::GetMenuString(int position) const {
    const auto actions = menu_->actions();
    if (position < 0 || position >= actions.size()) return {};
    // The text comes back with its '&' mnemonic marker still in it.
    return actions[position]->text().toStdString();
}
