// Message maps: the messages a class handles, by table.
#include "platform/mfc/message_map.h"

namespace {

// Finds the handler for a message by walking static tables from the most derived class to the
// root. Matches compares the message and, for WM_COMMAND, also the id in the low word and the
// notification code in the high word of wParam.
bool Matches(const AFX_MSGMAP_ENTRY& entry, UINT message, WPARAM wParam) {
    if (entry.message != message) return false;
    if (message != WM_COMMAND) return true;
    return entry.id == LOWORD(wParam) && entry.code == HIWORD(wParam);
}

}  // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The root has no handlers, and its null base ends the walk.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

bool CCmdTarget::OnCmdMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler; ++entry) {
            if (!Matches(*entry, message, wParam)) continue;
            LRESULT value = entry->handler(this, wParam, lParam);
            if (result) *result = value;
            // The first match wins, so a derived entry hides a base one.
            return true;
        }
    }
    return false;
}
