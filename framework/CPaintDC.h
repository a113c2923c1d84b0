#pragma once

#include "CWnd.h"

#include <windows.h>

// The device context of one WM_PAINT: BeginPaint on construction, EndPaint on destruction.
class CPaintDC {
  public:
    explicit CPaintDC(CWnd* window) : window_(window->m_hWnd), dc_(::BeginPaint(window_, &paint_)) {}
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    ~CPaintDC() { ::EndPaint(window_, &paint_); }

    HDC GetSafeHdc() const { return dc_; }
    operator HDC() const { return dc_; }
    bool DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(dc_, x, y, icon) != FALSE; }

  private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};
