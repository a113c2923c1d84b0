#pragma once

#include "CCmdTarget.h"
#include "CString.h"

#include <windows.h>

// A window seen from the program: the handle and one-call helpers. The window itself belongs to
// the system's window manager; CWnd does not destroy it.
class CWnd : public CCmdTarget {
  public:
    HWND m_hWnd = nullptr;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    bool IsIconic() const { return ::IsIconic(m_hWnd) != FALSE; }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    HICON SetIcon(HICON icon, bool big) {
        return reinterpret_cast<HICON>(
            SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
    }
    int GetDlgItemText(int id, CString& text) const;
    void SetDlgItemText(int id, const wchar_t* text) { ::SetDlgItemTextW(m_hWnd, id, text); }

    // The topic of this window in the application's help file; 0 when it has none.
    virtual DWORD GetHelpContext() const { return 0; }

    // Centres the window in the work area of the monitor that holds it.
    void CenterWindow();

    static const MessageMap* GetThisMessageMap() { return CCmdTarget::GetThisMessageMap(); }
};
