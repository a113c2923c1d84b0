// The two buttons beside the path fields: each runs a file chooser and, when the user confirms a
// file, puts its whole path into the field. Cancelling or closing the chooser changes nothing.
#include "ui/VorlenDlg.h"

#include "framework/CFileDialog.h"

void CVorlenDlg::OnBnClickedBrowseDxf() {
    CFileDialog chooser(TRUE, L"", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, L"(*.dxf)|*.dxf|",
                        nullptr, 0, TRUE);
    if (chooser.DoModal() == IDOK) {
        SetDlgItemText(IDC_DXF_PATH, chooser.GetPathName());
    }
}

void CVorlenDlg::OnBnClickedChoosePlt() {
    CFileDialog chooser(FALSE, L"plotfile", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        L"(*.plt)|*.plt|", nullptr, 0, TRUE);
    if (chooser.DoModal() == IDOK) {
        SetDlgItemText(IDC_PLT_PATH, chooser.GetPathName());
    }
}
