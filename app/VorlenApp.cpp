/*
 * Defines the one application object and runs the whole program inside InitInstance, which
 * prepares the framework, shows the main dialog modally and then returns.
 */
#include "app/VorlenApp.h"

#include "framework/CMFCVisualManager.h"
#include "framework/CShellManager.h"
#include "framework/ControlContainer.h"
#include "ui/VorlenDlg.h"

#include <commctrl.h>

#include <memory>

BEGIN_MESSAGE_MAP(CVorlenApp, CWinApp)
ON_COMMAND(ID_HELP, &CVorlenApp::OnHelp)
END_MESSAGE_MAP()

CVorlenApp theApp;

CVorlenApp::CVorlenApp() {
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

BOOL CVorlenApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    // Must come before the dialog is built and run, because it loads the language library from
    // which the dialog template may be taken.
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    auto shellManager = std::make_unique<CShellManager>();
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
    SetRegistryKey(L"应用程序向导生成的本地应用程序");

    CVorlenDlg dialog;
    // Set before DoModal so that help and file choosers without a parent can find the main window
    // while it runs.
    m_pMainWnd = &dialog;
    dialog.DoModal();

    shellManager.reset();
    return FALSE;
}
