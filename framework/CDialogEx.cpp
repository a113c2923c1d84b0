/*
 * Runs a modal dialog and turns its window messages into message map calls. DoModal passes the
 * object through DialogBoxParamW to DialogProc, which stores it in the window and forwards later
 * messages to it. Commands and F1 go through RouteCommand, and other messages go straight to
 * Dispatch.
 */
#include "CDialogEx.h"

#include "CPaintDC.h"
#include "CWinApp.h"

BEGIN_MESSAGE_MAP(CDialogEx, CWnd)
ON_COMMAND(IDOK, &CDialogEx::OnOK)
ON_COMMAND(IDCANCEL, &CDialogEx::OnCancel)
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

// GetKeyState sets the high bit of a key that is down, which makes the result negative.
bool AnyModifierDown() {
    return ::GetKeyState(VK_SHIFT) < 0 || ::GetKeyState(VK_CONTROL) < 0 || ::GetKeyState(VK_MENU) < 0;
}

}  // namespace

CDialogEx::CDialogEx(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

INT_PTR CDialogEx::DoModal() {
    const HWND owner = parent_ ? parent_->m_hWnd : nullptr;
    return ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(templateId_), owner, &DialogProc,
                             reinterpret_cast<LPARAM>(this));
}

void CDialogEx::OnPaint() {
    CPaintDC dc(this);
}

INT_PTR CALLBACK CDialogEx::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        return reinterpret_cast<CDialogEx*>(lParam)->HandleInitDialog(window);
    }
    auto* dialog = reinterpret_cast<CDialogEx*>(::GetWindowLongPtrW(window, DWLP_USER));
    if (!dialog) {
        // Messages such as WM_SETFONT arrive before WM_INITDIALOG has stored the object, so they
        // are left to the system.
        return FALSE;
    }
    // This is the last message a window gets, so the link is cut in both directions here.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
        return FALSE;
    }
    return dialog->HandleMessage(message, wParam, lParam);
}

INT_PTR CDialogEx::HandleInitDialog(HWND window) {
    m_hWnd = window;
    RECT templatePosition{};
    ::GetWindowRect(window, &templatePosition);
    // The position was read just before this call, so PostInitDialog can tell whether OnInitDialog
    // moved or resized the window.
    const BOOL focusFirstTabStop = OnInitDialog();
    PostInitDialog(templatePosition);
    return focusFirstTabStop;
}

// A dialog that neither its template nor OnInitDialog placed is centred.
void CDialogEx::PostInitDialog(const RECT& templatePosition) {
    const LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    // These styles mean that the template already decides the placement, or that the window is a
    // child.
    if (style & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN | WS_CHILD)) {
        return;
    }
    RECT now{};
    ::GetWindowRect(m_hWnd, &now);
    if (!::EqualRect(&now, &templatePosition)) {
        return;
    }
    CenterWindow();
}

INT_PTR CDialogEx::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        // The high word is the notification code, which is 0 for a button click, and the low word
        // is the control or menu id.
        return RouteCommand(HIWORD(wParam), LOWORD(wParam));
    }
    if (message == WM_HELP) {
        // F1 alone asks for help on the dialog; with a modifier it is left to the system.
        return !AnyModifierDown() && RouteCommand(0, ID_HELP);
    }
    const std::optional<LRESULT> result = Dispatch(message, 0, 0, wParam, lParam);
    if (!result) {
        return FALSE;
    }
    if (message == WM_QUERYDRAGICON) {
        return static_cast<INT_PTR>(*result);  // this one is returned, not stored
    }
    ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, *result);
    // TRUE tells the system that the message was handled and that its result is in DWLP_MSGRESULT.
    return TRUE;
}

// A command goes to the dialog's map first, then to the application's.
bool CDialogEx::RouteCommand(UINT code, UINT id) {
    // Tests whether a handler ran, not what it returned, so a result of 0 still stops the search.
    if (Dispatch(WM_COMMAND, code, id, 0, 0)) {
        return true;
    }
    CWinApp* app = AfxGetApp();
    return app && app->Dispatch(WM_COMMAND, code, id, 0, 0);
}
