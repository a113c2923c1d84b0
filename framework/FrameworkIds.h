#pragma once

// Command and resource identifiers that the framework itself defines.

// The standard Help command, sent when F1 is pressed in a dialog.
#define ID_HELP 0xE146

// Help topics of dialogs: this base plus the dialog's template identifier.
#define HID_BASE_RESOURCE 0x20000

// CWinApp::m_dwRestartManagerSupportFlags: register the process for restart.
#define AFX_RESTART_MANAGER_SUPPORT_RESTART 0x01
