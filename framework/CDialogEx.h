#pragma once

#include "CWnd.h"
#include "FrameworkIds.h"

#include <windows.h>

// A modal dialog built from a dialog template in the application's resources.
class CDialogEx : public CWnd {
  public:
    CDialogEx(UINT templateId, CWnd* parent = nullptr);

    // Runs the dialog until EndDialog; returns the value passed to it, or -1 when the dialog could
    // not be created.
    virtual INT_PTR DoModal();
    void EndDialog(int result) { ::EndDialog(m_hWnd, result); }
    DWORD GetHelpContext() const override { return HID_BASE_RESOURCE + templateId_; }

  protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Validates the update region; the background was drawn by WM_ERASEBKGND.
    void OnPaint();

    DECLARE_MESSAGE_MAP()

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleInitDialog(HWND window);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool RouteCommand(UINT code, UINT id);
    void PostInitDialog(const RECT& templatePosition);

    UINT templateId_;
    CWnd* parent_;
};
