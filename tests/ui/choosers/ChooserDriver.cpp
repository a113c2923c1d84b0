/*
 * Finds a chooser through the window that owns it, then works it with window messages or with real
 * mouse and key input. A test posts the click that opens the chooser, waits for the owned window
 * to show, and passes that handle to the functions that read the file types, enter a name or leave
 * the chooser. Button presses are posted, so the test is not held up while a modal loop runs; the
 * type list is read with sent messages, which wait for their answers. Nothing is kept between
 * calls.
 */
#include "ChooserDriver.h"

#include <iterator>

namespace vorlen_test {

namespace {

// EnumWindows passes its callback a single value, so this carries the owner in and the match out.
struct OwnedSearch {
    HWND owner;
    HWND found;
};

// TRUE goes on to the next top-level window; FALSE ends the search at the first visible match.
BOOL CALLBACK FindOwned(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<OwnedSearch*>(context);
    if (!::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != search->owner) {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}

HWND OwnedWindow(HWND owner) {
    OwnedSearch search{owner, nullptr};
    ::EnumWindows(&FindOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void CreateFolders(const std::wstring& folder) {
    const std::size_t parentEnd = folder.find_last_of(L'\\');
    // Creates the parents first. The last backslash of "C:\a" is at index 2, so the recursion
    // stops before the bare drive. Folders that already exist only make the call fail, which is
    // ignored.
    if (parentEnd != std::wstring::npos && parentEnd > 2) {
        CreateFolders(folder.substr(0, parentEnd));
    }
    ::CreateDirectoryW(folder.c_str(), nullptr);
}

INPUT MouseAt(int x, int y, DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Absolute mouse positions run over 65536 steps across the primary screen, whatever its size:
    // x = 960 of 1920 becomes 32768.
    input.mi.dx = x * 65536 / ::GetSystemMetrics(SM_CXSCREEN);
    input.mi.dy = y * 65536 / ::GetSystemMetrics(SM_CYSCREEN);
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
    return input;
}

void ClickInto(HWND dialog, HWND field) {
    // Real input goes to whatever window lies under the pointer, so the dialog must be in front
    // first.
    PollUntil([&] {
        ::SetForegroundWindow(dialog);
        return ::GetForegroundWindow() == dialog;
    });
    RECT box{};
    ::GetWindowRect(field, &box);
    const int x = (box.left + box.right) / 2;
    const int y = (box.top + box.bottom) / 2;
    INPUT clicks[] = {MouseAt(x, y, MOUSEEVENTF_MOVE), MouseAt(x, y, MOUSEEVENTF_LEFTDOWN),
                      MouseAt(x, y, MOUSEEVENTF_LEFTUP)};
    ::SendInput(static_cast<UINT>(std::size(clicks)), clicks, sizeof(INPUT));
}

}  // namespace

void PostClick(HWND button) {
    ::PostMessageW(button, BM_CLICK, 0, 0);
}

HWND WaitForOwnedWindow(HWND owner, DWORD timeoutMs) {
    HWND found = nullptr;
    PollUntil(
        [&] {
            found = OwnedWindow(owner);
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

bool OwnsVisibleWindow(HWND owner) {
    return OwnedWindow(owner) != nullptr;
}

std::vector<std::wstring> FileTypes(HWND chooser) {
    const HWND list = ::GetDlgItem(chooser, kChooserFileType);
    const LRESULT count = ::SendMessageW(list, CB_GETCOUNT, 0, 0);
    std::vector<std::wstring> types;
    for (LRESULT index = 0; index < count; ++index) {
        const LRESULT length = ::SendMessageW(list, CB_GETLBTEXTLEN, index, 0);
        // One character more for the terminating null that the list box text ends with. An error
        // comes back negative and counts as length 0.
        std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        const LRESULT copied =
            ::SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
        types.push_back(text);
    }
    return types;
}

HWND FileNameField(HWND chooser) {
    const HWND field = ::GetDlgItem(chooser, kChooserFileName);
    return field ? field : ::GetDlgItem(chooser, kOldChooserFileName);
}

void EnterFileName(HWND chooser, const std::wstring& name) {
    SetText(FileNameField(chooser), name);
    ::PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(chooser, IDOK)));
}

void Answer(HWND messageBox, int button) {
    ::PostMessageW(messageBox, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(messageBox, button)));
}

void Dismiss(HWND chooser, Dismissal how) {
    switch (how) {
        case Dismissal::CancelButton:
            PostClick(::GetDlgItem(chooser, IDCANCEL));
            return;
        case Dismissal::EscapeKey:
            PressKey(chooser, VK_ESCAPE);
            return;
        case Dismissal::CloseCommand:
            ::PostMessageW(chooser, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
    }
}

bool TypeIntoField(HWND dialog, HWND field, const std::wstring& text) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Clears what an earlier try left behind, so that its characters can't mix with the new
        // ones.
        SetText(field, L"");
        ClickInto(dialog, field);
        if (!PollUntil([&] { return FocusOf(dialog) == field; }, 2000)) {
            continue;
        }
        TypeText(dialog, text);
        if (PollUntil([&] { return WindowText(field) == text; }, 3000)) {
            return true;
        }
    }
    return false;
}

void CreateEmptyFile(const std::wstring& path) {
    CreateFolders(path.substr(0, path.find_last_of(L'\\')));
    // CREATE_ALWAYS also empties a file that is already there.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
    }
}

}  // namespace vorlen_test
