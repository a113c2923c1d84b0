#pragma once

#include "CString.h"
#include "CWnd.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// One entry of a chooser's file-type list: the text the user sees and the pattern it stands for.
struct FileType {
    std::wstring display;
    std::wstring pattern;

    friend bool operator==(const FileType&, const FileType&) = default;
};

// Splits a filter of the form "display|pattern|display|pattern|...|" into its pairs. The list ends
// at its end or at an empty display text; a display text with no bar after it is dropped.
std::vector<FileType> SplitFileFilter(const wchar_t* filter);

// The system's file open or save chooser, run modally. Built with the arguments a handler knows;
// DoModal shows it and GetPathName returns what the user chose.
//
// The new-style chooser (the Common Item Dialog) is used when asked for and available; otherwise the
// old-style one. The OFN_ flags are carried over to the new style by meaning: each option with a
// matching flag is set when the flag is passed and cleared when it is not, and only file-system items
// can be chosen.
class CFileDialog {
  public:
    explicit CFileDialog(BOOL openFileDialog,
                         const wchar_t* defaultExtension = nullptr,
                         const wchar_t* fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         const wchar_t* filter = nullptr,
                         CWnd* parentWnd = nullptr,
                         DWORD structSize = 0,
                         BOOL vistaStyle = TRUE);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;
    virtual ~CFileDialog() = default;

    // Runs the chooser; IDOK when the user confirmed a file, IDCANCEL otherwise (cancelled, closed, or
    // the chooser could not be shown).
    virtual INT_PTR DoModal();

    // The whole path of the chosen file, however long; empty before a confirmed DoModal.
    CString GetPathName() const { return CString(path_); }

  private:
    // Empty when the new-style chooser cannot be created; otherwise what it returned.
    std::optional<INT_PTR> RunNewStyle(HWND owner);
    INT_PTR RunOldStyle(HWND owner);
    HWND ChooseOwner() const;

    bool open_;
    std::optional<std::wstring> defaultExtension_;
    std::wstring fileName_;
    DWORD flags_;
    std::vector<FileType> fileTypes_;
    CWnd* parent_;
    DWORD structSize_;
    bool newStyle_;
    std::wstring path_;
};
