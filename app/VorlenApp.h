#pragma once

#include "framework/CWinApp.h"

// Vorlen: runs the main dialog and ends when it ends.
class CVorlenApp : public CWinApp {
  public:
    CVorlenApp();
    ~CVorlenApp() override = default;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CVorlenApp theApp;
