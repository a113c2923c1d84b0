#pragma once

// Drives the file chooser that a Vorlen button opens, from outside the process, as a user would.

#include "tests/windows/VorlenDriver.h"

#include <windows.h>

#include <string>
#include <vector>

namespace vorlen_test {

// The system chooser's own controls (the common dialog identifiers).
constexpr int kChooserFileName = 0x480;     // the file name field of the new-style chooser
constexpr int kOldChooserFileName = 0x47c;  // the file name box of the old-style chooser
constexpr int kChooserFileType = 0x470;     // the file type list
constexpr int kChooserReadOnly = 0x410;     // the old-style chooser's read-only check box

// The chooser's file name field, new style or old.
HWND FileNameField(HWND chooser);

// Presses a Vorlen button without waiting for its handler, which runs the chooser modally.
void PostClick(HWND button);

// The visible top-level window owned by owner, or null once none appears within the time.
HWND WaitForOwnedWindow(HWND owner, DWORD timeoutMs = 15000);
// Whether owner still owns a visible top-level window.
bool OwnsVisibleWindow(HWND owner);

// The texts of the chooser's file type list.
std::vector<std::wstring> FileTypes(HWND chooser);

// Writes the name into the chooser's file name field and presses its OK button.
void EnterFileName(HWND chooser, const std::wstring& name);

// Answers a message box that the chooser shows (IDYES, IDNO).
void Answer(HWND messageBox, int button);

// The ways a user leaves a chooser without choosing.
enum class Dismissal { CancelButton, EscapeKey, CloseCommand };
void Dismiss(HWND chooser, Dismissal how);

// Clicks into the field and types the text with real input, as a user would, until the field holds
// exactly that text; false after a few tries. Under Wine the first click and keys after a chooser
// has closed are now and then lost; a user would click and type again, and so does this.
bool TypeIntoField(HWND dialog, HWND field, const std::wstring& text);

// Creates an empty file, and the folders above it.
void CreateEmptyFile(const std::wstring& path);

}  // namespace vorlen_test
