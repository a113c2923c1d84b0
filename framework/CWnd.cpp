/*
 * Reads dialog item text and centres windows through Win32 calls on the stored handle.
 */
#include "CWnd.h"

int CWnd::GetDlgItemText(int id, CString& text) const {
    const HWND item = ::GetDlgItem(m_hWnd, id);
    // A missing control gives length 0, and the buffer still has room for the terminating null.
    const int length = item ? ::GetWindowTextLengthW(item) : 0;
    const int copied = ::GetDlgItemTextW(m_hWnd, id, text.GetBuffer(length + 1), length + 1);
    text.ReleaseBuffer();
    return copied;
}

void CWnd::CenterWindow() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        return;
    }
    const RECT area = monitor.rcWork;
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int left = (area.left + area.right) / 2 - width / 2;
    int top = (area.top + area.bottom) / 2 - height / 2;
    // A window larger than the work area keeps its top left corner inside it.
    left = left + width > area.right ? area.right - width : left;
    top = top + height > area.bottom ? area.bottom - height : top;
    // These two clamps come last so that they win: a 2000 wide window in a 0 to 1920 area goes
    // from -40 to -80 above, then to 0 here.
    left = left < area.left ? area.left : left;
    top = top < area.top ? area.top : top;
    ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
