#include "CWinApp.h"

#include <windows.h>

// The program's entry routine: hands the process to the one application object and runs it. The
// application does all its work in InitInstance (a dialog program never runs a message loop of
// its own), so the exit status comes straight from ExitInstance.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    CWinApp* app = AfxGetApp();
    if (!app) {
        return -1;
    }
    app->AttachProcess(instance, commandLine);
    app->InitInstance();
    return app->ExitInstance();
}
