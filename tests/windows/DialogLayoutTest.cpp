// The main dialog read back from the live window: what the user sees when Vorlen starts.
#include "VorlenDriver.h"

#include "resources/resource.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
#include <string>
#include <vector>

namespace vorlen_test {
namespace {

// Window class names ignore case in Windows: an edit control may report "Edit" where the table
// below has "edit". Lowering the reported name makes the two comparable.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return text;
}

// A hidden in-process dialog built from Vorlen.exe's own template: it converts dialog units to
// pixels with the same font as the live dialog.
class DialogUnits {
  public:
    DialogUnits() {
        // Mapped as data, the executable runs none of its code, yet its resources can still be
        // looked up through this handle.
        module_.reset(::LoadLibraryExW(Programs().vorlen.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        const HRSRC found = ::FindResourceW(module_.get(), MAKEINTRESOURCEW(IDD_MAIN_DIALOG), RT_DIALOG);
        const auto* bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(module_.get(), found)));
        if (!bytes) {
            return;
        }
        // The mapped resource is read-only, and one byte of the template has to change, so the
        // change is made in a copy. When the template is not found, the return above leaves
        // window_ null and Ready() false.
        std::vector<BYTE> hidden(bytes, bytes + ::SizeofResource(module_.get(), found));
        // DLGTEMPLATEEX starts with two 2-byte fields, the 4-byte help id and the 4-byte extended
        // style, so the style fills bytes 12 to 15, lowest byte first. WS_VISIBLE is 0x10000000;
        // shifted right by 24 it is 0x10, the bit cleared in byte 15. Without this the helper
        // would flash up beside the live dialog. The offset holds for extended templates, not for
        // the older DLGTEMPLATE.
        hidden[15] &= ~static_cast<BYTE>(WS_VISIBLE >> 24);  // style, fourth byte of DLGTEMPLATEEX's
        window_ = ::CreateDialogIndirectParamW(
            nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(hidden.data()), nullptr,
            [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    }
    // The window goes first; module_ is released after this body, when the members are destroyed.
    ~DialogUnits() {
        if (window_) {
            ::DestroyWindow(window_);
        }
    }
    bool Ready() const { return window_ != nullptr; }
    // Like the dialog manager, converts the origin and the size each on its own.
    RECT ToPixels(int x, int y, int width, int height) const {
        // MapDialogRect scales right as a horizontal and bottom as a vertical value, whatever they
        // mean, so a width and a height can travel in them.
        RECT units{x, y, width, height};
        ::MapDialogRect(window_, &units);
        // Adding after the conversion matters because each value is rounded. With a horizontal
        // base unit of 7, x = 3 and width = 3 give 5 + 5 = 10, while converting 6 in one go gives
        // 10.5, rounded to 11.
        return {units.left, units.top, units.left + units.right, units.top + units.bottom};
    }

  private:
    struct Free {
        void operator()(HMODULE module) const { ::FreeLibrary(module); }
    };
    std::unique_ptr<std::remove_pointer_t<HMODULE>, Free> module_;
    HWND window_ = nullptr;
};

// GetWindowRect answers in screen coordinates; mapping the rectangle as two points from the
// desktop (null) to the dialog gives client coordinates, the ones ToPixels yields.
RECT ClientBoxOf(HWND control, HWND dialog) {
    RECT box{};
    ::GetWindowRect(control, &box);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

::testing::AssertionResult SameBox(const RECT& actual, const RECT& expected) {
    if (::EqualRect(&actual, &expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "at (" << actual.left << "," << actual.top << ")-(" << actual.right << "," << actual.bottom
           << "), expected (" << expected.left << "," << expected.top << ")-(" << expected.right << ","
           << expected.bottom << ")";
}

// One running program serves the whole suite. The tests here read its state without typing or
// clicking, so they can run in any order; a test that changed a field or the focus would disturb
// StartsWithTheFocusInAnEmptyDxfField.
class MainDialogLayout : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The folder must exist first, since the process is started from the copy of Vorlen.exe
        // inside it. No converter is put there, as no test here converts.
        folder_ = std::make_unique<ScratchFolder>(L"layout", false);
        vorlen_ = std::make_unique<VorlenProcess>(*folder_);
        units_ = std::make_unique<DialogUnits>();
    }
    static void TearDownTestSuite() {
        // Taken down in reverse: the process has to be gone before the folder is deleted, because
        // Windows does not delete the file of a running executable.
        units_.reset();
        vorlen_.reset();
        folder_.reset();
    }
    // A fatal failure here keeps the test body from running, so the tests can use the dialog and
    // the units without checking them again.
    void SetUp() override {
        ASSERT_NE(vorlen_->Dialog(), nullptr) << "Vorlen's window did not appear";
        ASSERT_TRUE(units_->Ready());
    }
    static HWND Dialog() { return vorlen_->Dialog(); }

    static inline std::unique_ptr<ScratchFolder> folder_;
    static inline std::unique_ptr<VorlenProcess> vorlen_;
    static inline std::unique_ptr<DialogUnits> units_;
};

struct ControlCase {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    int x, y, width, height;
    DWORD styles;  // beyond WS_CHILD | WS_VISIBLE
};

// Places are in dialog units and rows follow the template, not the screen: the close button comes
// before the convert button although it stands to the right of it (226 against 169).
const ControlCase kControls[] = {
    {IDC_DXF_PATH, L"edit", L"", 20, 40, 178, 14, WS_TABSTOP | ES_AUTOHSCROLL},
    {IDC_PLT_PATH, L"edit", L"", 20, 67, 178, 14, WS_TABSTOP | ES_AUTOHSCROLL},
    {IDC_BROWSE_DXF, L"button", L"DXF 文件路径", 203, 39, 61, 14, WS_TABSTOP | BS_PUSHBUTTON},
    {IDC_CHOOSE_PLT, L"button", L"保存 plt 文件", 203, 67, 61, 14, WS_TABSTOP | BS_PUSHBUTTON},
    {IDC_CLOSE, L"button", L"关闭", 226, 97, 50, 20, WS_TABSTOP | BS_PUSHBUTTON},
    {IDC_CONVERT, L"button", L"转换", 169, 97, 50, 20, WS_TABSTOP | BS_PUSHBUTTON},
    {-1, L"static", L"注意： 文件路径不要有空格,dxf文件版本Autocad2002或以下", 17, 14, 188, 8,
     WS_GROUP | SS_LEFT},
};

// Walks the dialog's children in z-order, which is the order the dialog manager created them in. A
// missing or swapped control therefore shows up at its own row and usually at the rows after it.
TEST_F(MainDialogLayout, ControlsStandInTemplateOrderWithTheirTextsPlacesAndStyles) {
    HWND control = ::GetWindow(Dialog(), GW_CHILD);
    for (const ControlCase& expected : kControls) {
        SCOPED_TRACE(::testing::Message() << "control " << expected.id);
        ASSERT_NE(control, nullptr);
        // A static control's id of -1 may come back as 65535; cut to 16 signed bits both read as
        // -1. Ids in the table must stay below 32768 for the same reason.
        EXPECT_EQ(static_cast<short>(::GetDlgCtrlID(control)), expected.id);
        EXPECT_EQ(Lower(ClassName(control)), expected.className);
        EXPECT_EQ(WindowText(control), expected.text);
        EXPECT_TRUE(SameBox(ClientBoxOf(control, Dialog()),
                            units_->ToPixels(expected.x, expected.y, expected.width, expected.height)));
        const DWORD style = static_cast<DWORD>(::GetWindowLongW(control, GWL_STYLE));
        // Asks that the listed bits are set; further style bits on the control do not fail the
        // test.
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | expected.styles), WS_CHILD | WS_VISIBLE | expected.styles);
        if (expected.styles & BS_PUSHBUTTON || Lower(ClassName(control)) == L"button") {
            EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON)) << "a default push button";
        }
        control = ::GetWindow(control, GW_HWNDNEXT);
    }
    // After the last row the chain must be at its end, or the dialog has a control the table does
    // not know.
    EXPECT_EQ(control, nullptr) << "more controls than the template has";
}

TEST_F(MainDialogLayout, PathFieldsHaveABorder) {
    for (const int id : {IDC_DXF_PATH, IDC_PLT_PATH}) {
        const HWND field = vorlen_->Item(id);
        const bool border = ::GetWindowLongW(field, GWL_STYLE) & WS_BORDER;
        const bool sunken =
            ::GetWindowLongW(field, GWL_EXSTYLE) & WS_EX_CLIENTEDGE;  // how edits draw WS_BORDER
        EXPECT_TRUE(border || sunken) << "field " << id;
    }
}

// Each step starts from the control the step before found, so seven entries make six steps. The
// first field stands again at the end to show that Tab wraps around. GetNextDlgTabItem works out
// the next stop without moving the focus.
TEST_F(MainDialogLayout, TabGoesThroughFieldsAndButtonsInTemplateOrder) {
    const int order[] = {IDC_DXF_PATH, IDC_PLT_PATH, IDC_BROWSE_DXF, IDC_CHOOSE_PLT,
                         IDC_CLOSE,    IDC_CONVERT,  IDC_DXF_PATH};
    HWND control = vorlen_->Item(order[0]);
    for (std::size_t i = 1; i < std::size(order); ++i) {
        control = ::GetNextDlgTabItem(Dialog(), control, FALSE);
        EXPECT_EQ(::GetDlgCtrlID(control), order[i]) << "step " << i;
    }
}

TEST_F(MainDialogLayout, StartsWithTheFocusInAnEmptyDxfField) {
    // The driver returns as soon as the dialog is visible, which can be before the focus has
    // settled, hence the polling.
    EXPECT_TRUE(PollUntil([] { return FocusOf(Dialog()) == vorlen_->Item(IDC_DXF_PATH); }));
    EXPECT_EQ(WindowText(vorlen_->Item(IDC_DXF_PATH)), L"");
    EXPECT_EQ(WindowText(vorlen_->Item(IDC_PLT_PATH)), L"");
}

TEST_F(MainDialogLayout, WindowIsAFixedCaptionedPopupWithItsOwnTaskbarButton) {
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(Dialog(), GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongW(Dialog(), GWL_EXSTYLE));
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a
    // test for nonzero would pass with just one of them.
    EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_CAPTION),
              static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CAPTION));
    EXPECT_EQ(style & WS_SYSMENU, 0u) << "no system menu, so no close box";
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u) << "not resizable";
    EXPECT_NE(exStyle & WS_EX_APPWINDOW, 0u);
    EXPECT_EQ(::GetWindow(Dialog(), GW_OWNER), nullptr);
    EXPECT_EQ(WindowText(Dialog()), L"Vorlen");
}

TEST_F(MainDialogLayout, ClientAreaHasTheTemplateSize) {
    RECT client{};
    ::GetClientRect(Dialog(), &client);
    // A client rectangle starts at (0,0), so it compares directly with the converted size. The
    // size in a dialog template is that of the client area, without caption and frame.
    EXPECT_TRUE(SameBox(client, units_->ToPixels(0, 0, 302, 146)));
}

TEST_F(MainDialogLayout, IsCentredInTheWorkArea) {
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT window{};
    ::GetWindowRect(Dialog(), &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    // One pixel either way allows for rounding when the free space is odd: 1040 high with a window
    // of 301 leaves 739, and half of that is 369 or 370.
    EXPECT_NEAR(window.left, area.left + (area.right - area.left - width) / 2, 1);
    EXPECT_NEAR(window.top, area.top + (area.bottom - area.top - height) / 2, 1);
}

}  // namespace
}  // namespace vorlen_test
