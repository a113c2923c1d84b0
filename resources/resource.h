// Resource identifiers of Vorlen.exe, shared by the resource script and the code.
#pragma once

#define IDD_MAIN_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_DXF_PATH 1000
#define IDC_PLT_PATH 1001
#define IDC_BROWSE_DXF 1002
#define IDC_CHOOSE_PLT 1003
#define IDC_CLOSE 1004
#define IDC_CONVERT 1005
