#include "VorlenDriver.h"

#include <tlhelp32.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vorlen_test {

namespace {

// A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Empties the folder from the inside out, since RemoveDirectoryW takes only empty folders. The
// search is closed before that, as its open handle would hold the folder. A path that does not
// exist is passed over quietly, which the ScratchFolder constructor relies on.
void DeleteTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Following "." would recurse without end, and ".." would lead out of the folder being
            // deleted.
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring child = path + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTree(child);
            } else {
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
}

// Returns bare file names, so callers put the folder in front again. No match gives an empty list.
std::vector<std::wstring> FilesMatching(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        names.emplace_back(entry.cFileName);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return names;
}

// Travels through EnumWindows as its LPARAM: the process id goes in, the window comes out.
struct DialogSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindDialogOfProcess(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<DialogSearch*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    // #32770 is the system's class for dialogs. TRUE continues the enumeration and FALSE below
    // ends it, so the first visible dialog of the process wins.
    if (owner != search->processId || !::IsWindowVisible(window) || ClassName(window) != L"#32770") {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}

BOOL CALLBACK CollectVisible(HWND window, LPARAM context) {
    if (::IsWindowVisible(window)) {
        reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    }
    return TRUE;
}

// Events passed in a single SendInput call are not mixed with other input, which keeps a press and
// its release together.
void Send(std::vector<INPUT> inputs) {
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// With KEYEVENTF_UNICODE the virtual key must be 0 and the scan code field carries a UTF-16 unit;
// for an ordinary key it is the other way round.
INPUT Key(WORD virtualKey, wchar_t unit, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = unit;
    input.ki.dwFlags = flags;
    return input;
}

// Windows may refuse a change of the foreground window, so the request is repeated until the
// dialog really is in front.
void BringToFront(HWND dialog) {
    PollUntil([&] {
        ::SetForegroundWindow(dialog);
        return ::GetForegroundWindow() == dialog;
    });
}

}  // namespace

// One set of paths for the whole test process, handed out by reference so that it can be filled in
// before the tests use it.
ProgramPaths& Programs() {
    static ProgramPaths paths;
    return paths;
}

// Wine shows the Unix root as drive Z:, so "/b/Vorlen.exe" becomes "Z:\b\Vorlen.exe"; a path
// without a leading slash gets no drive. Each byte becomes one character, so paths need to be
// ASCII.
std::wstring WindowsPath(const char* path) {
    std::wstring converted;
    for (const char* c = path; *c; ++c) {
        converted += *c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    return path[0] == '/' ? L"Z:" + converted : converted;
}

bool PollUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition()) {
            return true;
        }
        // The deadline is looked at after the condition, so the condition is tried at least once,
        // even with a timeout of 0.
        if (::GetTickCount64() >= deadline) {
            return false;
        }
        ::Sleep(20);
    }
}

ScratchFolder::ScratchFolder(const std::wstring& name, bool withConverter) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash. The process id keeps test programs running
    // side by side apart, as in "vorlen-1234-enter".
    path_ = std::wstring(temp) + L"vorlen-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + name;
    // Clears what an earlier run with the same id and name may have left, so old launch files are
    // not counted.
    DeleteTree(path_);
    ::CreateDirectoryW(path_.c_str(), nullptr);
    ::CopyFileW(Programs().vorlen.c_str(), (path_ + L"\\Vorlen.exe").c_str(), FALSE);
    if (withConverter) {
        ::CopyFileW(Programs().standInConverter.c_str(), (path_ + L"\\plot.exe").c_str(), FALSE);
    }
}

ScratchFolder::~ScratchFolder() {
    DeleteTree(path_);
}

void ScratchFolder::Add(const std::wstring& source, const std::wstring& name) const {
    ::CopyFileW(source.c_str(), (path_ + L"\\" + name).c_str(), FALSE);
}

std::vector<Launch> ScratchFolder::Launches() const {
    std::vector<Launch> launches;
    for (const std::wstring& name : FilesMatching(path_ + L"\\launch-*.a")) {
        // Cuts off the two characters of ".a": "launch-4711.a" leads to "launch-4711.w".
        const std::wstring base = path_ + L"\\" + name.substr(0, name.size() - 2);
        const std::string wideBytes = ReadBytes(base + L".w");
        // The file holds UTF-16LE, two bytes to a character on Windows, so 10 bytes make 5
        // characters.
        std::wstring wide(wideBytes.size() / sizeof(wchar_t), L'\0');
        std::copy(wideBytes.begin(), wideBytes.begin() + wide.size() * sizeof(wchar_t),
                  reinterpret_cast<char*>(wide.data()));
        launches.push_back({ReadBytes(base + L".a"), wide});
    }
    return launches;
}

// The pattern has no extension, so the .a and .w files both go, and unfinished .partial ones with
// them.
void ScratchFolder::ForgetLaunches() const {
    for (const std::wstring& name : FilesMatching(path_ + L"\\launch-*")) {
        ::DeleteFileW((path_ + L"\\" + name).c_str());
    }
}

VorlenProcess::VorlenProcess(const ScratchFolder& folder, const std::wstring& arguments) {
    const std::wstring exe = folder.Path() + L"\\Vorlen.exe";
    // The quotes keep a path with blanks together as the first argument.
    std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it gets the buffer of a string that is
    // not const.
    if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.Path().c_str(), &startup, &process_)) {
        return;
    }
    DialogSearch search{process_.dwProcessId, nullptr};
    // If no dialog appears in time, found stays null and so does dialog_; the tests check Dialog()
    // for that.
    PollUntil([&] {
        ::EnumWindows(&FindDialogOfProcess, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    dialog_ = search.found;
}

VorlenProcess::~VorlenProcess() {
    if (!process_.hProcess) {
        return;
    }
    if (IsRunning()) {
        ::TerminateProcess(process_.hProcess, 1);
        // TerminateProcess returns before the process is gone. Without the wait the executable
        // could still be locked when ScratchFolder deletes it.
        WaitForExit();
    }
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
}

bool VorlenProcess::WaitForExit(DWORD timeoutMs) const {
    return ::WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

DWORD VorlenProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

// Looks for direct children. An entry keeps its parent's id after the parent has ended, so this
// still works once Vorlen has exited.
bool VorlenProcess::HasRunningChild() const {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set.
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found;
         more = ::Process32NextW(snapshot, &entry)) {
        found = entry.th32ParentProcessID == process_.dwProcessId;
    }
    ::CloseHandle(snapshot);
    return found;
}

// Sends WM_GETTEXT itself because GetWindowTextW does not fetch the text of a control in another
// process. The reply is the number of characters copied; if the window hangs for 5 seconds, length
// stays 0 and the result is empty.
std::wstring WindowText(HWND window) {
    std::wstring text(65536, L'\0');
    DWORD_PTR length = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                          SMTO_ABORTIFHUNG, 5000, &length);
    text.resize(length);
    return text;
}

std::wstring ClassName(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return name;
}

void SetText(HWND field, const std::wstring& text) {
    ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Clicks the middle of the field, as a user would, then waits for the focus so that keys sent next
// arrive there.
void FocusField(HWND dialog, HWND field) {
    BringToFront(dialog);
    RECT box{};
    ::GetWindowRect(field, &box);
    const int x = (box.left + box.right) / 2;
    const int y = (box.top + box.bottom) / 2;
    INPUT mouse{};
    mouse.type = INPUT_MOUSE;
    // Absolute mouse positions run from 0 to 65535 across the primary screen, whatever its size: x
    // = 960 on a screen 1920 wide becomes 32768.
    mouse.mi.dx = x * 65536 / ::GetSystemMetrics(SM_CXSCREEN);
    mouse.mi.dy = y * 65536 / ::GetSystemMetrics(SM_CYSCREEN);
    mouse.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    INPUT down = mouse;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    INPUT up = mouse;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    Send({mouse, down, up});
    PollUntil([&] { return FocusOf(dialog) == field; });
}

// Each UTF-16 unit is sent as a press and a release, independent of the keyboard layout. The text
// goes to the control that has the focus, and the function does not wait for it to arrive.
void TypeText(HWND dialog, const std::wstring& text) {
    BringToFront(dialog);
    std::vector<INPUT> inputs;
    for (const wchar_t unit : text) {
        inputs.push_back(Key(0, unit, KEYEVENTF_UNICODE));
        inputs.push_back(Key(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
    }
    Send(inputs);
}

void PressKey(HWND dialog, WORD virtualKey) {
    BringToFront(dialog);
    Send({Key(virtualKey, 0, 0), Key(virtualKey, 0, KEYEVENTF_KEYUP)});
}

// GetFocus sees just the caller's own thread, so the thread that owns the dialog is asked. If that
// fails, the zeroed structure gives null.
HWND FocusOf(HWND dialog) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info);
    return info.hwndFocus;
}

std::vector<HWND> VisibleTopLevelWindows() {
    std::vector<HWND> windows;
    ::EnumWindows(&CollectVisible, reinterpret_cast<LPARAM>(&windows));
    std::sort(windows.begin(), windows.end());
    return windows;
}

bool Responds(HWND dialog) {
    DWORD_PTR result = 0;
    // WM_NULL has no effect, so a nonzero return says simply that the dialog's thread still
    // handles messages.
    return ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0;
}

}  // namespace vorlen_test
