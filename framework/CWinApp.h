#pragma once

#include "CCmdTarget.h"
#include "CString.h"
#include "CWnd.h"
#include "FrameworkIds.h"
#include "ModuleHandle.h"

#include <windows.h>

// The application: one global object of a class derived from this. The entry routine hands it the
// process and calls InitInstance, which does all of the program's work.
class CWinApp : public CCmdTarget {
  public:
    // Without a name the application is named after its executable file.
    explicit CWinApp(const wchar_t* appName = nullptr);
    ~CWinApp() override;

    // Loads language resources beside the executable and registers for restart.
    virtual BOOL InitInstance();
    // The process's exit status once InitInstance has returned.
    virtual int ExitInstance() { return 0; }

    // Names the registry key under which the application would keep settings; nothing is stored.
    void SetRegistryKey(const wchar_t* key) { registryKey_ = key; }

    // Called once by the entry routine, before InitInstance.
    void AttachProcess(HINSTANCE instance, const wchar_t* commandLine);
    HINSTANCE ResourceHandle() const;
    const CString& AppName() const { return appName_; }

    CWnd* m_pMainWnd = nullptr;
    DWORD m_dwRestartManagerSupportFlags = 0;
    HINSTANCE m_hInstance = nullptr;
    const wchar_t* m_lpCmdLine = L"";

  protected:
    // Opens the main window's topic in the application's help file.
    void OnHelp();

    DECLARE_MESSAGE_MAP()

  private:
    void LoadLanguageResources(const CString& exeBase);
    void RegisterForRestart() const;

    CString appName_;
    CString helpFilePath_;
    CString registryKey_;
    ModuleHandle languageResources_;
};

// The one application object, or null before it is built.
CWinApp* AfxGetApp();
// Where dialog templates and icons come from: the language library, else the executable.
HINSTANCE AfxGetResourceHandle();
