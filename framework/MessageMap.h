#pragma once

#include <windows.h>

class CCmdTarget;

// One row of a static message map: a window message, and for WM_COMMAND the notification code and
// the control or command identifier. The thunk calls the member handler on the object.
struct MessageMapEntry {
    UINT message;
    UINT code;
    UINT id;
    LRESULT (*thunk)(CCmdTarget& target, WPARAM wParam, LPARAM lParam);
};

// A class's own entries, ended by a row with no thunk, and the accessor of its base class's map.
struct MessageMap {
    const MessageMap* (*base)();
    const MessageMapEntry* entries;
};

// Declares the map of a class; goes into the class body.
#define DECLARE_MESSAGE_MAP()                     \
  public:                                         \
    static const MessageMap* GetThisMessageMap(); \
                                                  \
  protected:                                      \
    const MessageMap* GetMessageMap() const override;

// The entries are built inside a member function so that the thunks may call protected handlers.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                       \
    const MessageMap* theClass::GetMessageMap() const {                              \
        return GetThisMessageMap();                                                  \
    }                                                                                \
    const MessageMap* theClass::GetThisMessageMap() {                                \
        using ThisClass [[maybe_unused]] = theClass;                                 \
        static const MessageMap* (*const baseMap)() = &baseClass::GetThisMessageMap; \
        static const MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                          \
    { 0, 0, 0, nullptr }                           \
    }                                              \
    ;                                              \
    static const MessageMap map{baseMap, entries}; \
    return &map;                                   \
    }

#define ON_COMMAND(id, memberFxn)                                                              \
    {WM_COMMAND, 0, static_cast<UINT>(id), [](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT { \
         (static_cast<ThisClass&>(target).*(memberFxn))();                                     \
         return 0;                                                                             \
     }},

#define ON_BN_CLICKED(id, memberFxn) ON_COMMAND(id, memberFxn)

#define ON_WM_PAINT()                                                    \
    {WM_PAINT, 0, 0, [](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass&>(target).OnPaint();                      \
         return 0;                                                       \
     }},

#define ON_WM_QUERYDRAGICON()                                                                 \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT {              \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass&>(target).OnQueryDragIcon()); \
     }},
