#pragma once

#include "framework/CDialogEx.h"
#include "resources/resource.h"

// The main window: the DXF and PLT path fields, Convert and Close.
class CVorlenDlg : public CDialogEx {
  public:
    explicit CVorlenDlg(CWnd* parent = nullptr);
    ~CVorlenDlg() override = default;

  protected:
    BOOL OnInitDialog() override;
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedClose();
    void OnBnClickedBrowseDxf();
    void OnBnClickedChoosePlt();
    void OnBnClickedConvert();

    DECLARE_MESSAGE_MAP()

  private:
    HICON m_hIcon;  // a shared resource icon: never destroyed
};
