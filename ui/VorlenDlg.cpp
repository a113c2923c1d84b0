/*
 * Routes the main dialog's messages to handlers. The two path fields carry the data: the choosers
 * write them, and Convert reads them back to build and launch the converter command. The icon
 * loaded in the constructor serves the title bar, the minimised painting and the drag cursor.
 */
#include "ui/VorlenDlg.h"

#include "convert/ConverterCommand.h"
#include "convert/LaunchConverter.h"
#include "framework/CPaintDC.h"
#include "framework/CWinApp.h"

#include <cstdlib>

BEGIN_MESSAGE_MAP(CVorlenDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_CLOSE, &CVorlenDlg::OnBnClickedClose)
ON_BN_CLICKED(IDC_BROWSE_DXF, &CVorlenDlg::OnBnClickedBrowseDxf)
ON_BN_CLICKED(IDC_CHOOSE_PLT, &CVorlenDlg::OnBnClickedChoosePlt)
ON_BN_CLICKED(IDC_CONVERT, &CVorlenDlg::OnBnClickedConvert)
END_MESSAGE_MAP()

CVorlenDlg::CVorlenDlg(CWnd* parent)
    : CDialogEx(IDD_MAIN_DIALOG, parent),
      m_hIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

BOOL CVorlenDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);
    // TRUE lets Windows give the first control the focus.
    return TRUE;
}

// Minimised, the window shows its icon centred; otherwise it paints like any dialog.
void CVorlenDlg::OnPaint() {
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    // Constructing this validates the update region; without it WM_PAINT would keep coming.
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int iconWidth = ::GetSystemMetrics(SM_CXICON);
    const int iconHeight = ::GetSystemMetrics(SM_CYICON);
    RECT client{};
    GetClientRect(&client);
    // The +1 rounds an odd gap up: client 37, icon 32 gives 3.
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CVorlenDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CVorlenDlg::OnBnClickedClose() {
    // Ends the process from inside the handler, so DoModal never returns to its caller.
    std::exit(0);
}

void CVorlenDlg::OnBnClickedConvert() {
    CString dxfPath;
    CString pltPath;
    GetDlgItemText(IDC_DXF_PATH, dxfPath);
    GetDlgItemText(IDC_PLT_PATH, pltPath);
    LaunchConverter(BuildConverterCommand(dxfPath, pltPath));
}
