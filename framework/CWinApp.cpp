/*
 * Provides the start-up services and help command of an application object. The constructor
 * records the object for AfxGetApp, and AttachProcess then derives the application name and help
 * file path from the executable. InitInstance relies on that instance handle and command line when
 * it loads a language library and registers for restart. AfxGetResourceHandle prefers the language
 * library once one is loaded, so dialogs should be created after InitInstance.
 */
#include "CWinApp.h"

#include <objbase.h>

#include <array>

namespace {

// Set by the constructor and cleared by the destructor; not owned.
CWinApp* currentApp = nullptr;

// A returned length equal to the buffer size means the path was cut, so the buffer doubles from
// 260 to 520 and so on until it fits. A failure returns 0, which ends the loop with an empty path.
CString ModulePath(HMODULE module) {
    CString path;
    for (int size = MAX_PATH;; size *= 2) {
        const DWORD length = ::GetModuleFileNameW(module, path.GetBuffer(size), static_cast<DWORD>(size));
        if (length < static_cast<DWORD>(size)) {
            path.ReleaseBuffer();
            return path;
        }
    }
}

// The path without the extension of its last component.
CString WithoutExtension(const CString& path) {
    const std::wstring& text = path.Str();
    const std::size_t dot = text.find_last_of(L'.');
    const std::size_t slash = text.find_last_of(L"\\/");
    // A dot before the last slash belongs to a folder name, so "C:\v1.2\app" is returned whole.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) {
        return path;
    }
    return text.substr(0, dot);
}

CString FileName(const CString& path) {
    const std::wstring& text = path.Str();
    const std::size_t slash = text.find_last_of(L"\\/");
    return slash == std::wstring::npos ? text : text.substr(slash + 1);
}

// The three-letter abbreviation of a language, such as "CHS" or "ENU"; empty when unknown.
CString LanguageAbbreviation(LANGID language) {
    std::array<wchar_t, 16> text{};
    if (!::GetLocaleInfoW(MAKELCID(language, SORT_DEFAULT), LOCALE_SABBREVLANGNAME, text.data(),
                          static_cast<int>(text.size()))) {
        return {};
    }
    return text.data();
}

}  // namespace

// Applications that want F1 to open their help route ID_HELP to OnHelp in their own map.
BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const wchar_t* appName) : appName_(appName) {
    currentApp = this;
}

CWinApp::~CWinApp() {
    currentApp = nullptr;
}

CWinApp* AfxGetApp() {
    return currentApp;
}

HINSTANCE AfxGetResourceHandle() {
    // Before the application object exists, the executable itself supplies the resources.
    return currentApp ? currentApp->ResourceHandle() : ::GetModuleHandleW(nullptr);
}

void CWinApp::AttachProcess(HINSTANCE instance, const wchar_t* commandLine) {
    m_hInstance = instance;
    // Only the pointer is kept, so the command line must outlive its later use in
    // RegisterForRestart.
    m_lpCmdLine = commandLine ? commandLine : L"";
    // For "C:\bin\app.exe" this gives "C:\bin\app", from which follow the name "app" and the help
    // file "C:\bin\app.HLP".
    const CString exeBase = WithoutExtension(ModulePath(instance));
    if (appName_.IsEmpty()) {
        appName_ = FileName(exeBase);
    }
    helpFilePath_ = exeBase + L".HLP";
}

HINSTANCE CWinApp::ResourceHandle() const {
    return languageResources_ ? languageResources_.get() : m_hInstance;
}

BOOL CWinApp::InitInstance() {
    LoadLanguageResources(WithoutExtension(ModulePath(m_hInstance)));
    RegisterForRestart();
    return TRUE;
}

// Looks for "<exe><LNG>.dll" for the user's and the system's languages, then "<exe>LOC.dll".
void CWinApp::LoadLanguageResources(const CString& exeBase) {
    // The order is the order of preference, because the first library that loads wins. Repeated
    // languages just repeat a failed attempt.
    const std::array languages{::GetUserDefaultUILanguage(), ::GetSystemDefaultUILanguage(),
                               LANGIDFROMLCID(::GetUserDefaultLCID()),
                               LANGIDFROMLCID(::GetSystemDefaultLCID())};
    std::array<CString, languages.size() + 1> suffixes;
    for (std::size_t i = 0; i < languages.size(); ++i) {
        suffixes[i] = LanguageAbbreviation(languages[i]);
    }
    suffixes.back() = L"LOC";
    for (const CString& suffix : suffixes) {
        // An unknown language would otherwise ask for "<exe>.dll", which need not be a language
        // library.
        if (suffix.IsEmpty()) {
            continue;
        }
        const CString path = exeBase + suffix + L".dll";
        // Loaded as data, the library gives access to its resources without running its code.
        languageResources_.reset(::LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (languageResources_) {
            return;
        }
    }
}

// Asks the restart manager, where the system has one, to start the program again with its own
// arguments and a fresh restart identifier.
void CWinApp::RegisterForRestart() const {
    if (!(m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART)) {
        return;
    }
    using RegisterRestart = HRESULT(WINAPI*)(PCWSTR, DWORD);
    // Looked up at run time so that the program still starts on a system whose kernel32.dll lacks
    // the function.
    const auto registerRestart = reinterpret_cast<RegisterRestart>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "RegisterApplicationRestart")));
    if (!registerRestart) {
        return;
    }
    GUID identifier{};
    // The identifier text takes 38 characters with its braces and hyphens, plus a terminator, so
    // 40 are enough.
    std::array<wchar_t, 40> identifierText{};
    if (FAILED(::CoCreateGuid(&identifier)) ||
        !::StringFromGUID2(identifier, identifierText.data(), static_cast<int>(identifierText.size()))) {
        return;
    }
    const CString commandLine = CString(m_lpCmdLine) + L" /RestartByRestartManager:" + identifierText.data();
    // The result is ignored: if registration fails, the program runs on without automatic restart.
    registerRestart(commandLine, 0);
}

void CWinApp::OnHelp() {
    const HWND window = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    // For a CDialogEx the topic is HID_BASE_RESOURCE plus its template id, so changing a template
    // id also changes the help topic it opens.
    const DWORD topic = m_pMainWnd ? m_pMainWnd->GetHelpContext() : 0;
    if (::WinHelpW(window, helpFilePath_, HELP_CONTEXT, topic)) {
        return;
    }
    ::MessageBoxW(window, L"启动帮助失败。", appName_, MB_OK | MB_ICONEXCLAMATION);
}
