/*
 * Finds the handler for a message by searching linked tables of entries. Dispatch starts at the
 * map of the object's own class and follows the base links until an entry matches or the root map
 * is passed. The matching entry's thunk then calls the handler.
 */
#include "CCmdTarget.h"

namespace {

const MessageMapEntry* FindEntry(const MessageMap* map, UINT message, UINT code, UINT id) {
    // Derived maps are searched before their bases, so a derived entry hides a base entry with the
    // same message, code and id.
    for (; map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->thunk; ++entry) {
            if (entry->message == message && entry->code == code && entry->id == id) {
                return entry;
            }
        }
    }
    return nullptr;
}

}  // namespace

const MessageMap* CCmdTarget::GetThisMessageMap() {
    // An entry with a null thunk ends a table, so this one counts as empty.
    static const MessageMapEntry entries[] = {{0, 0, 0, nullptr}};
    static const MessageMap map{nullptr, entries};
    return &map;
}

std::optional<LRESULT> CCmdTarget::Dispatch(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam) {
    const MessageMapEntry* entry = FindEntry(GetMessageMap(), message, code, id);
    if (!entry) {
        // No value means that no handler exists, which differs from a handler that returned 0.
        return std::nullopt;
    }
    return entry->thunk(*this, wParam, lParam);
}
