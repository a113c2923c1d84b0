/*
 * Shows a file open or save chooser and keeps the chosen path. DoModal picks an owner window and
 * tries the Common Item Dialog first. If that cannot be created or configured, it falls back to
 * the older GetOpenFileNameW or GetSaveFileNameW. Both routes read the same stored settings, which
 * the constructor copies from its text arguments and splits from the filter. Both leave their
 * result in path_.
 */
#include "CFileDialog.h"

#include "CWinApp.h"

#include <commdlg.h>
#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace {

// Owns one reference to a COM object.
template <typename Interface>
class ComPtr {
  public:
    ComPtr() = default;
    // Copying is disabled because two owners would release the same reference twice.
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (object_) {
            object_->Release();
        }
    }

    Interface* operator->() const { return object_; }
    Interface& operator*() const { return *object_; }
    // The slot a creating call fills; the object must be empty.
    Interface** Put() { return &object_; }

  private:
    Interface* object_ = nullptr;
};

// GetDisplayName returns text allocated by COM, which has to be freed with CoTaskMemFree rather
// than delete.
struct CoTaskMemDeleter {
    void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};
using CoTaskMemText = std::unique_ptr<wchar_t, CoTaskMemDeleter>;

// COM initialised as a single-threaded apartment for the lifetime of the object, as the new-style
// chooser needs. Usable() is false when the thread already runs in a multithreaded apartment.
class ComApartment {
  public:
    // S_FALSE, returned when the thread is already a single-threaded apartment, also counts as
    // success and also needs a matching CoUninitialize.
    ComApartment()
        : initialised_(
              SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        // A failed initialisation must not be balanced, or it would undo one made by other code on
        // this thread.
        if (initialised_) {
            ::CoUninitialize();
        }
    }

    bool Usable() const { return initialised_; }

  private:
    bool initialised_;
};

// The OFN_ flags that have a counterpart among the new-style chooser's options.
struct FlagAndOption {
    DWORD flag;
    FILEOPENDIALOGOPTIONS option;
};
constexpr std::array kMatchingOptions{
    FlagAndOption{OFN_OVERWRITEPROMPT, FOS_OVERWRITEPROMPT},
    FlagAndOption{OFN_NOCHANGEDIR, FOS_NOCHANGEDIR},
    FlagAndOption{OFN_NOVALIDATE, FOS_NOVALIDATE},
    FlagAndOption{OFN_PATHMUSTEXIST, FOS_PATHMUSTEXIST},
    FlagAndOption{OFN_FILEMUSTEXIST, FOS_FILEMUSTEXIST},
    FlagAndOption{OFN_CREATEPROMPT, FOS_CREATEPROMPT},
    FlagAndOption{OFN_SHAREAWARE, FOS_SHAREAWARE},
    FlagAndOption{OFN_NOREADONLYRETURN, FOS_NOREADONLYRETURN},
    FlagAndOption{OFN_NOTESTFILECREATE, FOS_NOTESTFILECREATE},
    FlagAndOption{OFN_NODEREFERENCELINKS, FOS_NODEREFERENCELINKS},
    FlagAndOption{OFN_DONTADDTORECENT, FOS_DONTADDTORECENT},
    FlagAndOption{OFN_FORCESHOWHIDDEN, FOS_FORCESHOWHIDDEN},
};

// Starts from the chooser's own options and overrides just those in the table. With
// OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, for example, the overwrite prompt is set, while
// FOS_PATHMUSTEXIST and FOS_FILEMUSTEXIST are cleared even if the chooser had them on by default.
FILEOPENDIALOGOPTIONS OptionsFromFlags(FILEOPENDIALOGOPTIONS options, DWORD flags) {
    for (const auto& [flag, option] : kMatchingOptions) {
        options = (flags & flag) ? options | option : options & ~option;
    }
    // Restricts the choice to file-system items, so that ChosenPath can ask for a file-system
    // path.
    return options | FOS_FORCEFILESYSTEM;
}

// Applies the settings before the chooser is shown. False makes the caller fall back to the
// old-style chooser, so nothing here may be visible to the user yet.
bool Configure(IFileDialog& dialog,
               DWORD flags,
               const std::vector<FileType>& fileTypes,
               const std::optional<std::wstring>& defaultExtension,
               const std::wstring& fileName) {
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog.GetOptions(&options)) || FAILED(dialog.SetOptions(OptionsFromFlags(options, flags)))) {
        return false;
    }
    if (!fileTypes.empty()) {
        std::vector<COMDLG_FILTERSPEC> specs;
        for (const FileType& type : fileTypes) {
            // The specs only point into fileTypes, which must stay unchanged until SetFileTypes
            // has returned.
            specs.push_back({type.display.c_str(), type.pattern.c_str()});
        }
        if (FAILED(dialog.SetFileTypes(static_cast<UINT>(specs.size()), specs.data()))) {
            return false;
        }
    }
    // An empty extension is still an extension: the chooser then completes names from the selected
    // file type.
    if (defaultExtension && FAILED(dialog.SetDefaultExtension(defaultExtension->c_str()))) {
        return false;
    }
    return fileName.empty() || SUCCEEDED(dialog.SetFileName(fileName.c_str()));
}

std::optional<std::wstring> ChosenPath(IFileDialog& dialog) {
    ComPtr<IShellItem> item;
    if (FAILED(dialog.GetResult(item.Put()))) {
        return std::nullopt;
    }
    wchar_t* raw = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &raw))) {
        return std::nullopt;
    }
    // Ownership is taken before the text is copied, so it is freed even if the copy throws.
    const CoTaskMemText path(raw);
    return std::wstring(path.get());
}

// The old-style chooser's filter: pairs of NUL-terminated texts, ended by an empty text.
std::wstring OldStyleFilter(const std::vector<FileType>& fileTypes) {
    // One type with display "Text" and pattern "*.txt" becomes Text, NUL, *.txt, NUL, NUL. The
    // embedded terminators are why the text is built in a wstring and not with C string calls.
    std::wstring filter;
    for (const FileType& type : fileTypes) {
        filter.append(type.display).push_back(L'\0');
        filter.append(type.pattern).push_back(L'\0');
    }
    filter.push_back(L'\0');
    return filter;
}

// The longest path the system can name, and its terminator.
constexpr std::size_t kOldStyleBufferLength = 32768;

}  // namespace

// For "Drawing|*.dxf|All|*.*||" the first pass finds bars at 7 and 13 and stores Drawing with
// *.dxf. The second starts at 14, finds bars at 17 and 21 and stores All with *.*. The third
// starts at 22, directly on a bar, so the display text is empty and the loop ends.
std::vector<FileType> SplitFileFilter(const wchar_t* filter) {
    std::vector<FileType> types;
    if (!filter) {
        return types;
    }
    const std::wstring_view text(filter);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t displayEnd = text.find(L'|', start);
        if (displayEnd == std::wstring_view::npos || displayEnd == start) {
            break;
        }
        // A last pattern without a closing bar runs to the end of the text: npos is cut down to
        // the text size, and the next start then lies past the end and stops the loop.
        const std::size_t patternEnd = std::min(text.find(L'|', displayEnd + 1), text.size());
        types.push_back({std::wstring(text.substr(start, displayEnd - start)),
                         std::wstring(text.substr(displayEnd + 1, patternEnd - displayEnd - 1))});
        start = patternEnd + 1;
    }
    return types;
}

// A null default extension is stored as no value, apart from an empty one, because the two behave
// differently. Texts are copied, but parentWnd is kept as a pointer and must still be valid when
// DoModal runs.
CFileDialog::CFileDialog(BOOL openFileDialog,
                         const wchar_t* defaultExtension,
                         const wchar_t* fileName,
                         DWORD flags,
                         const wchar_t* filter,
                         CWnd* parentWnd,
                         DWORD structSize,
                         BOOL vistaStyle)
    : open_(openFileDialog != FALSE),
      defaultExtension_(defaultExtension ? std::optional<std::wstring>(defaultExtension) : std::nullopt),
      fileName_(fileName ? fileName : L""),
      flags_(flags),
      fileTypes_(SplitFileFilter(filter)),
      parent_(parentWnd),
      structSize_(structSize),
      newStyle_(vistaStyle != FALSE) {}

INT_PTR CFileDialog::DoModal() {
    // Cleared first so that a cancelled run does not leave the path of an earlier one.
    path_.clear();
    const HWND owner = ChooseOwner();
    if (newStyle_) {
        // Only a missing value leads to the old-style chooser. A cancelled new-style chooser
        // returns IDCANCEL, which is a value, so the user is not asked twice.
        if (const std::optional<INT_PTR> result = RunNewStyle(owner)) {
            return *result;
        }
    }
    return RunOldStyle(owner);
}

// The parent when one was given; otherwise the window the user is working in, else the
// application's main window.
HWND CFileDialog::ChooseOwner() const {
    // A given parent without a window is not replaced by the active window; it goes on to the main
    // window below.
    HWND owner = parent_ ? parent_->m_hWnd : ::GetActiveWindow();
    if (!owner) {
        const CWinApp* app = AfxGetApp();
        owner = app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
    }
    // Only a top-level window can own the chooser.
    return owner ? ::GetAncestor(owner, GA_ROOT) : nullptr;
}

std::optional<INT_PTR> CFileDialog::RunNewStyle(HWND owner) {
    // Declared before the dialog pointer so that it is destroyed after it: the COM object must be
    // released before CoUninitialize runs.
    const ComApartment apartment;
    if (!apartment.Usable()) {
        return std::nullopt;
    }
    ComPtr<IFileDialog> dialog;
    const CLSID& kind = open_ ? CLSID_FileOpenDialog : CLSID_FileSaveDialog;
    if (FAILED(::CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                  reinterpret_cast<void**>(dialog.Put())))) {
        return std::nullopt;
    }
    if (!Configure(*dialog, flags_, fileTypes_, defaultExtension_, fileName_)) {
        return std::nullopt;
    }
    // Show disables the owner while the chooser is open.
    if (FAILED(dialog->Show(owner))) {
        // Once Show has been called, every failure counts as a cancel, since falling back now
        // could open a second chooser.
        return IDCANCEL;
    }
    std::optional<std::wstring> path = ChosenPath(*dialog);
    if (!path) {
        return IDCANCEL;
    }
    path_ = std::move(*path);
    return IDOK;
}

INT_PTR CFileDialog::RunOldStyle(HWND owner) {
    const std::wstring filter = OldStyleFilter(fileTypes_);
    // This buffer carries the suggested name in and the chosen path out.
    std::wstring buffer(kOldStyleBufferLength, L'\0');
    // At most 32767 characters are copied, so at least one terminator remains after the name.
    std::copy_n(fileName_.begin(), std::min(fileName_.size(), buffer.size() - 1), buffer.begin());

    OPENFILENAMEW request{};
    // A size of 0 means the whole structure. A larger size than this build knows is capped, so the
    // system never reads past the request.
    request.lStructSize = structSize_ ? std::min<DWORD>(structSize_, sizeof request) : sizeof request;
    request.hwndOwner = owner;
    // Without file types the filter would be a lone terminator, so null is passed instead.
    request.lpstrFilter = fileTypes_.empty() ? nullptr : filter.c_str();
    // The index counts from 1, so this selects the first file type.
    request.nFilterIndex = 1;
    request.lpstrFile = buffer.data();
    request.nMaxFile = static_cast<DWORD>(buffer.size());
    request.lpstrDefExt = defaultExtension_ ? defaultExtension_->c_str() : nullptr;
    request.Flags = flags_ | OFN_EXPLORER | OFN_ENABLESIZING;

    const BOOL confirmed = open_ ? ::GetOpenFileNameW(&request) : ::GetSaveFileNameW(&request);
    if (!confirmed) {
        return IDCANCEL;
    }
    // Copies up to the first terminator, dropping the unused rest of the buffer.
    path_.assign(buffer.c_str());
    return IDOK;
}
