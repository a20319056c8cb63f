// Message maps: each class's table is searched from the most derived class to its bases, so
// an entry of a derived class takes a message before the framework's own entry for it.
#include "platform/framework/afx.h"

CCmdTarget::~CCmdTarget() = default;

const AFX_MSGMAP *CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP *CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

static bool EntryMatches(const AFX_MSGMAP_ENTRY &entry, UINT message, UINT code, UINT id) {
    if (entry.message != message)
        return false;
    // Commands are told apart by their id and notification code; every other message by
    // its number alone.
    return message != WM_COMMAND || (entry.code == code && entry.id == id);
}

bool CCmdTarget::DispatchMessage(UINT message, UINT code, UINT id, WPARAM wparam, LPARAM lparam,
                                 LRESULT *result) {
    for (const AFX_MSGMAP *map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY *entry = map->lpEntries; entry->handler != nullptr; ++entry) {
            if (!EntryMatches(*entry, message, code, id))
                continue;
            const LRESULT handled = entry->handler(this, wparam, lparam);
            if (result)
                *result = handled;
            return true;
        }
    }
    return false;
}
