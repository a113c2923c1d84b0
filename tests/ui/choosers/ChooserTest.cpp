// The DXF and PLT buttons, driven under Wine with the system's own choosers: what reaches the
// fields, what does not, and the main dialog around a running chooser.
#include "ChooserDriver.h"

#include "resources/resource.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace vorlen_test {
namespace {

enum class Chooser { Dxf, Plt };

int ButtonOf(Chooser chooser) {
    return chooser == Chooser::Dxf ? IDC_BROWSE_DXF : IDC_CHOOSE_PLT;
}
int FieldOf(Chooser chooser) {
    return chooser == Chooser::Dxf ? IDC_DXF_PATH : IDC_PLT_PATH;
}
const char* NameOf(Chooser chooser) {
    return chooser == Chooser::Dxf ? "Dxf" : "Plt";
}
void PrintTo(Chooser chooser, std::ostream* out) {
    *out << NameOf(chooser);
}
std::string TestNameOfChooser(const ::testing::TestParamInfo<Chooser>& info) {
    return NameOf(info.param);
}

// The longest path Wine's chooser returns whole: MAX_PATH less the terminator. Wine's new-style
// chooser cuts a longer typed path to this length, and from about 280 characters on both of its
// choosers crash, so longer paths cannot be tried here. Still longer than the 258 characters an
// old fixed-size name buffer kept.
constexpr std::size_t kLongestChooserPath = MAX_PATH - 1;

// One Vorlen (with the stand-in converter beside it) serves a whole suite; a test that leaves a
// chooser open gets a fresh one for the next test.
class ChooserSession : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<ScratchFolder>(L"choosers", true);
        vorlen_ = std::make_unique<VorlenProcess>(*folder_);
    }
    static void TearDownTestSuite() {
        vorlen_.reset();
        folder_.reset();
    }

    void SetUp() override {
        if (OwnsVisibleWindow(Dialog()) || !::IsWindowEnabled(Dialog())) {
            vorlen_ = std::make_unique<VorlenProcess>(*folder_);
        }
        ASSERT_NE(Dialog(), nullptr) << "Vorlen's window did not appear";
        SetText(Field(Chooser::Dxf), L"");
        SetText(Field(Chooser::Plt), L"");
        folder_->ForgetLaunches();
    }

    static HWND Dialog() { return vorlen_->Dialog(); }
    static HWND Field(Chooser chooser) { return vorlen_->Item(FieldOf(chooser)); }
    static std::wstring FieldText(Chooser chooser) { return WindowText(Field(chooser)); }
    static std::wstring DataPath(const std::wstring& relative) { return folder_->Path() + L"\\" + relative; }

    // Presses the chooser's button; the chooser window, owned by the main dialog.
    static HWND Open(Chooser chooser) {
        PostClick(vorlen_->Item(ButtonOf(chooser)));
        return WaitForOwnedWindow(Dialog());
    }
    // Until the chooser is gone and the main dialog, enabled again, has taken back the focus.
    static bool WaitUntilClosed() {
        return PollUntil([] {
            return !OwnsVisibleWindow(Dialog()) && ::IsWindowEnabled(Dialog()) &&
                   ::IsChild(Dialog(), FocusOf(Dialog()));
        });
    }
    // Types into the field with real keys. Under Wine, keys sent right after a chooser has closed
    // are now and then lost on their way; a user would type again, and so does this.
    static void TypeIntoField(Chooser chooser, const std::wstring& text) {
        ASSERT_TRUE(vorlen_test::TypeIntoField(Dialog(), Field(chooser), text))
            << "typing did not arrive: the field holds " << ::testing::PrintToString(FieldText(chooser))
            << ", focus " << ::testing::PrintToString(ClassName(FocusOf(Dialog()))) << " id "
            << ::GetDlgCtrlID(FocusOf(Dialog()));
    }
    // Runs the chooser and confirms the path; false when the chooser stays open.
    static bool Choose(Chooser chooser, const std::wstring& path) {
        const HWND window = Open(chooser);
        if (!window) {
            return false;
        }
        EnterFileName(window, path);
        return WaitUntilClosed();
    }

    static inline std::unique_ptr<ScratchFolder> folder_;
    static inline std::unique_ptr<VorlenProcess> vorlen_;
};

// --- Leaving a chooser without choosing --------------------------------------------------------

struct DismissCase {
    Chooser chooser;
    Dismissal how;
    std::wstring fieldText;  // what the user typed into the field before
};

std::string DismissName(const ::testing::TestParamInfo<DismissCase>& info) {
    static const char* const ways[] = {"CancelButton", "EscapeKey", "CloseCommand"};
    return std::string(NameOf(info.param.chooser)) + ways[static_cast<int>(info.param.how)] +
           (info.param.fieldText.empty() ? "EmptyField" : "TypedField");
}

void PrintTo(const DismissCase& c, std::ostream* out) {
    *out << NameOf(c.chooser) << " chooser, way " << static_cast<int>(c.how);
}

class LeavingAChooser : public ChooserSession, public ::testing::WithParamInterface<DismissCase> {};

TEST_P(LeavingAChooser, KeepsTheFieldAsItWas) {
    const DismissCase& c = GetParam();
    CreateEmptyFile(DataPath(L"left\\drawing.dxf"));
    if (!c.fieldText.empty()) {
        TypeIntoField(c.chooser, c.fieldText);
    }
    const HWND chooser = Open(c.chooser);
    ASSERT_NE(chooser, nullptr) << "no chooser opened";
    // A name in the chooser that must not leak into the field.
    SetText(::GetDlgItem(chooser, kChooserFileName), DataPath(L"left\\drawing.dxf"));

    Dismiss(chooser, c.how);

    ASSERT_TRUE(WaitUntilClosed()) << "the chooser stayed open";
    EXPECT_EQ(FieldText(c.chooser), c.fieldText);
    EXPECT_EQ(FieldText(c.chooser == Chooser::Dxf ? Chooser::Plt : Chooser::Dxf), L"");
}

INSTANTIATE_TEST_SUITE_P(
    Ways,
    LeavingAChooser,
    ::testing::Values(DismissCase{Chooser::Dxf, Dismissal::CancelButton, L""},
                      DismissCase{Chooser::Dxf, Dismissal::CancelButton, L"C:\\手写\\a b.dxf"},
                      DismissCase{Chooser::Dxf, Dismissal::EscapeKey, L"typed.dxf"},
                      DismissCase{Chooser::Dxf, Dismissal::CloseCommand, L"typed.dxf"},
                      DismissCase{Chooser::Plt, Dismissal::CancelButton, L""},
                      DismissCase{Chooser::Plt, Dismissal::CancelButton, L"D:\\输出\\b c.plt"},
                      DismissCase{Chooser::Plt, Dismissal::EscapeKey, L"typed.plt"},
                      DismissCase{Chooser::Plt, Dismissal::CloseCommand, L"typed.plt"}),
    DismissName);

// --- Confirming a file ------------------------------------------------------------------------

struct ConfirmCase {
    const char* name;
    Chooser chooser;
    std::wstring relativePath;  // below the test's scratch folder
    bool fileExists;
};

void PrintTo(const ConfirmCase& c, std::ostream* out) {
    *out << c.name;
}

// A path below the scratch folder of exactly kLongestChooserPath characters.
std::wstring LongestRelativePath(const std::wstring& scratchFolder, const wchar_t* extension) {
    const std::wstring head = L"long\\";
    const std::size_t fixed = scratchFolder.size() + 1 + head.size() + std::wcslen(extension);
    return head + std::wstring(kLongestChooserPath - fixed, L'n') + extension;
}

class ConfirmingAChooser : public ChooserSession, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmingAChooser, ReplacesTheWholeFieldWithTheChosenFullPath) {
    const ConfirmCase& c = GetParam();
    const std::wstring relative =
        c.relativePath.empty()
            ? LongestRelativePath(folder_->Path(), c.chooser == Chooser::Dxf ? L".dxf" : L".plt")
            : c.relativePath;
    const std::wstring path = DataPath(relative);
    if (c.fileExists) {
        CreateEmptyFile(path);
    } else {
        CreateEmptyFile(DataPath(relative.substr(0, relative.find_last_of(L'\\')) + L"\\other.txt"));
    }
    // Longer than any chosen path, so a partial overwrite would show.
    SetText(Field(c.chooser), L"C:\\typed by hand\\" + std::wstring(400, L'x') + L".dxf");

    ASSERT_TRUE(Choose(c.chooser, path)) << "the chooser stayed open";

    EXPECT_EQ(FieldText(c.chooser), path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths,
    ConfirmingAChooser,
    ::testing::Values(ConfirmCase{"DxfExisting", Chooser::Dxf, L"drawings\\part.dxf", true},
                      ConfirmCase{"DxfNotExisting", Chooser::Dxf, L"drawings\\not yet there.dxf", false},
                      ConfirmCase{"DxfBlanks", Chooser::Dxf, L"my drawings\\gear wheel 2.dxf", true},
                      ConfirmCase{"DxfChinese", Chooser::Dxf, L"图纸目录\\齿轮零件.dxf", true},
                      ConfirmCase{"DxfLongest", Chooser::Dxf, L"", true},
                      ConfirmCase{"PltNew", Chooser::Plt, L"plots\\part.plt", false},
                      ConfirmCase{"PltBlanks", Chooser::Plt, L"my plots\\gear wheel 2.plt", false},
                      ConfirmCase{"PltChinese", Chooser::Plt, L"输出\\齿轮 图.plt", false},
                      ConfirmCase{"PltLongest", Chooser::Plt, L"", false}),
    [](const ::testing::TestParamInfo<ConfirmCase>& info) { return std::string(info.param.name); });

// --- What each chooser offers -----------------------------------------------------------------

class ChooserKind : public ChooserSession, public ::testing::WithParamInterface<Chooser> {};

TEST_P(ChooserKind, OffersTheSingleTypeOfItsField) {
    const HWND chooser = Open(GetParam());
    ASSERT_NE(chooser, nullptr) << "no chooser opened";

    const std::vector<std::wstring> expected{GetParam() == Chooser::Dxf ? L"(*.dxf)" : L"(*.plt)"};
    EXPECT_EQ(FileTypes(chooser), expected);

    Dismiss(chooser, Dismissal::CancelButton);
    EXPECT_TRUE(WaitUntilClosed());
}

// The old-style chooser is only the stand-in where the new style cannot be created.
TEST_P(ChooserKind, IsTheNewStyleChooser) {
    const HWND chooser = Open(GetParam());
    ASSERT_NE(chooser, nullptr) << "no chooser opened";

    EXPECT_NE(::GetDlgItem(chooser, kChooserFileName), nullptr);
    EXPECT_EQ(::GetDlgItem(chooser, kOldChooserFileName), nullptr);

    Dismiss(chooser, Dismissal::CancelButton);
    EXPECT_TRUE(WaitUntilClosed());
}

INSTANTIATE_TEST_SUITE_P(Choosers,
                         ChooserKind,
                         ::testing::Values(Chooser::Dxf, Chooser::Plt),
                         TestNameOfChooser);

using SaveChooser = ChooserSession;

TEST_F(SaveChooser, AsksBeforeReturningAFileThatExists) {
    const std::wstring path = DataPath(L"plots\\existing.plt");
    CreateEmptyFile(path);
    SetText(Field(Chooser::Plt), L"before.plt");
    const HWND chooser = Open(Chooser::Plt);
    ASSERT_NE(chooser, nullptr) << "no chooser opened";

    EnterFileName(chooser, path);
    const HWND firstQuestion = WaitForOwnedWindow(chooser);
    ASSERT_NE(firstQuestion, nullptr) << "no question before overwriting";
    Answer(firstQuestion, IDNO);

    ASSERT_TRUE(PollUntil([&] { return !::IsWindow(firstQuestion); }));
    EXPECT_TRUE(::IsWindowVisible(chooser)) << "refusing must leave the chooser open";
    EXPECT_EQ(FieldText(Chooser::Plt), L"before.plt");

    EnterFileName(chooser, path);
    const HWND secondQuestion = WaitForOwnedWindow(chooser);
    ASSERT_NE(secondQuestion, nullptr) << "no question before overwriting";
    Answer(secondQuestion, IDYES);

    ASSERT_TRUE(WaitUntilClosed()) << "the chooser stayed open";
    EXPECT_EQ(FieldText(Chooser::Plt), path);
}

// --- The main dialog around a chooser ---------------------------------------------------------

class MainDialogAroundAChooser : public ChooserSession, public ::testing::WithParamInterface<Chooser> {};

TEST_P(MainDialogAroundAChooser, IsDisabledWhileItIsOpenAndUsableAfter) {
    const HWND chooser = Open(GetParam());
    ASSERT_NE(chooser, nullptr) << "no chooser opened";

    EXPECT_FALSE(::IsWindowEnabled(Dialog()));
    EXPECT_EQ(::GetWindow(chooser, GW_OWNER), Dialog());

    Dismiss(chooser, Dismissal::CancelButton);
    ASSERT_TRUE(WaitUntilClosed()) << "the main dialog stayed disabled";
    EXPECT_TRUE(Responds(Dialog()));
    TypeIntoField(GetParam(), L"after.txt");
}

INSTANTIATE_TEST_SUITE_P(Choosers,
                         MainDialogAroundAChooser,
                         ::testing::Values(Chooser::Dxf, Chooser::Plt),
                         TestNameOfChooser);

using ChosenPaths = ChooserSession;

TEST_F(ChosenPaths, ConvertExactlyLikeTypedOnes) {
    const std::wstring dxf = DataPath(L"图纸\\gear.dxf");
    const std::wstring plt = DataPath(L"图纸\\gear.plt");
    CreateEmptyFile(dxf);
    ASSERT_TRUE(Choose(Chooser::Dxf, dxf));
    ASSERT_TRUE(Choose(Chooser::Plt, plt));
    ::SendMessageW(vorlen_->Item(IDC_CONVERT), BM_CLICK, 0, 0);
    std::vector<Launch> launches;
    ASSERT_TRUE(PollUntil([&] { return (launches = folder_->Launches()).size() == 1; }));
    const Launch chosen = launches[0];
    folder_->ForgetLaunches();

    SetText(Field(Chooser::Dxf), L"");
    SetText(Field(Chooser::Plt), L"");
    TypeIntoField(Chooser::Dxf, dxf);
    TypeIntoField(Chooser::Plt, plt);
    ::SendMessageW(vorlen_->Item(IDC_CONVERT), BM_CLICK, 0, 0);
    ASSERT_TRUE(PollUntil([&] { return (launches = folder_->Launches()).size() == 1; }));

    EXPECT_EQ(chosen.narrowCommandLine, launches[0].narrowCommandLine);
    EXPECT_EQ(chosen.wideCommandLine, launches[0].wideCommandLine);
    EXPECT_EQ(chosen.wideCommandLine, L"plot.exe    PDMS    " + dxf + L"     " + plt + L"    autosize");
}

}  // namespace
}  // namespace vorlen_test
