#pragma once

// Drives a running Vorlen.exe from outside, as a user would: its window through window messages,
// the keyboard and mouse through real input.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace vorlen_test {

// Where the programs under test are; set by main from the command line.
struct ProgramPaths {
    std::wstring vorlen;
    std::wstring standInConverter;
};
ProgramPaths& Programs();

// A path from the command line as Windows programs see it: backslashes, and a Unix path
// (/tmp/x) reached through Wine's Z: drive.
std::wstring WindowsPath(const char* path);

// Calls condition every few milliseconds until it holds or the time is up; says whether it held.
bool PollUntil(const std::function<bool()>& condition, DWORD timeoutMs = 15000);

// One converter start, as recorded by the stand-in converter.
struct Launch {
    std::string narrowCommandLine;
    std::wstring wideCommandLine;
};

// A fresh folder holding a copy of Vorlen.exe and, if asked, the stand-in plot.exe; removed at the end.
class ScratchFolder {
  public:
    ScratchFolder(const std::wstring& name, bool withConverter);
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::wstring& Path() const { return path_; }
    // Copies a file into the folder under the given name.
    void Add(const std::wstring& source, const std::wstring& name) const;
    std::vector<Launch> Launches() const;
    void ForgetLaunches() const;

  private:
    std::wstring path_;
};

// Vorlen.exe started from a scratch folder, with its main dialog found. Ended on destruction if it
// is still running.
class VorlenProcess {
  public:
    VorlenProcess(const ScratchFolder& folder, const std::wstring& arguments = L"");
    VorlenProcess(const VorlenProcess&) = delete;
    VorlenProcess& operator=(const VorlenProcess&) = delete;
    ~VorlenProcess();

    HWND Dialog() const { return dialog_; }
    HWND Item(int id) const { return ::GetDlgItem(dialog_, id); }
    DWORD Id() const { return process_.dwProcessId; }
    bool WaitForExit(DWORD timeoutMs = 15000) const;
    bool IsRunning() const { return !WaitForExit(0); }
    DWORD ExitCode() const;
    // Whether a process that Vorlen started is still running.
    bool HasRunningChild() const;

  private:
    PROCESS_INFORMATION process_{};
    HWND dialog_ = nullptr;
};

std::wstring WindowText(HWND window);
std::wstring ClassName(HWND window);
void SetText(HWND field, const std::wstring& text);
// Brings the dialog to the front and gives the field the focus with a real mouse click.
void FocusField(HWND dialog, HWND field);
// Types the text with real keyboard input into the focused field of the dialog.
void TypeText(HWND dialog, const std::wstring& text);
void PressKey(HWND dialog, WORD virtualKey);
HWND FocusOf(HWND dialog);
// Visible top-level windows of all processes.
std::vector<HWND> VisibleTopLevelWindows();
// Whether the dialog's thread answers messages.
bool Responds(HWND dialog);

}  // namespace vorlen_test
