#pragma once

#include "MessageMap.h"

#include <optional>

// The root of every class that receives messages and commands through a message map.
class CCmdTarget {
  public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // The base of all maps: it has no entries.
    static const MessageMap* GetThisMessageMap();

    // Runs the first matching handler of this object's map or its bases' maps; nothing when none
    // matches.
    std::optional<LRESULT> Dispatch(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam);

  protected:
    virtual const MessageMap* GetMessageMap() const { return GetThisMessageMap(); }
};
