// Convert, seen from the converter's side: the stand-in plot.exe beside Vorlen.exe records the
// exact command line it was started with.
#include "VorlenDriver.h"

#include "resources/resource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vorlen_test {
namespace {

std::wstring Widened(const std::string& narrow) {
    std::wstring wide(narrow.size(), L'\0');
    // One wide character per byte is always room enough; the returned count then trims the rest.
    // In GBK the four bytes CD BC D6 BD become two characters.
    wide.resize(static_cast<std::size_t>(::MultiByteToWideChar(CP_ACP, 0, narrow.data(),
                                                               static_cast<int>(narrow.size()), wide.data(),
                                                               static_cast<int>(wide.size()))));
    return wide;
}

// Typed goes in through TypeText, Pasted in one step through SetText; the clipboard is not used.
enum class Entry { Typed, Pasted };

struct LaunchCase {
    const char* name;
    Entry entry;
    std::wstring dxfPath;
    std::wstring pltPath;
    // Empty skips the case here too, as AccentsPasted does.
    std::string expectedIn936;   // the line in the Chinese ANSI code page
    std::string expectedIn1252;  // the line in the Western one; empty: not checked there
};

void PrintTo(const LaunchCase& c, std::ostream* out) {
    *out << c.name;
}

// One Vorlen with the stand-in converter beside it serves every case; each case fills the fields,
// presses Convert and reads what the converter received.
class ConvertLaunches : public ::testing::TestWithParam<LaunchCase> {
  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<ScratchFolder>(L"launch", true);
        vorlen_ = std::make_unique<VorlenProcess>(*folder_);
    }
    static void TearDownTestSuite() {
        // The process was started from the folder, so it goes before the folder does.
        vorlen_.reset();
        folder_.reset();
    }
    void SetUp() override {
        ASSERT_NE(vorlen_->Dialog(), nullptr) << "Vorlen's window did not appear";
        // A record left by an earlier case would satisfy WaitForLaunches(1) at once with the wrong
        // line.
        folder_->ForgetLaunches();
    }

    static void Fill(Entry entry, int id, const std::wstring& text) {
        const HWND field = vorlen_->Item(id);
        // The previous case's text is still in the field, and typed keys would be added to it.
        SetText(field, L"");
        if (entry == Entry::Typed) {
            FocusField(vorlen_->Dialog(), field);
            TypeText(vorlen_->Dialog(), text);
        } else {
            SetText(field, text);
        }
        // Typed keys may need time to arrive, and pressing Convert too early would send a partial
        // path.
        ASSERT_TRUE(PollUntil([&] { return WindowText(field) == text; })) << "field " << id;
    }

    // SendMessageW returns after the click is handled, but the converter records its line in its
    // own time, hence the polling in WaitForLaunches.
    static void PressConvert() { ::SendMessageW(vorlen_->Item(IDC_CONVERT), BM_CLICK, 0, 0); }

    // On a timeout this returns the records seen so far, so callers must check the size
    // themselves.
    static std::vector<Launch> WaitForLaunches(std::size_t count) {
        std::vector<Launch> launches;
        PollUntil([&] {
            launches = folder_->Launches();
            return launches.size() >= count;
        });
        return launches;
    }

    static inline std::unique_ptr<ScratchFolder> folder_;
    static inline std::unique_ptr<VorlenProcess> vorlen_;
};

TEST_P(ConvertLaunches, ConverterReceivesTheExactLineAndFieldsStayAsTheyWere) {
    const LaunchCase& c = GetParam();
    // Any code page other than 936 picks the Western text, so the next check must also rule out
    // pages other than 1252.
    const std::string& expected = ::GetACP() == 936 ? c.expectedIn936 : c.expectedIn1252;
    if (expected.empty() || (::GetACP() != 936 && ::GetACP() != 1252)) {
        GTEST_SKIP() << "not checked in code page " << ::GetACP();
    }
    Fill(c.entry, IDC_DXF_PATH, c.dxfPath);
    Fill(c.entry, IDC_PLT_PATH, c.pltPath);

    PressConvert();

    const std::vector<Launch> launches = WaitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].narrowCommandLine, expected);
    EXPECT_EQ(launches[0].wideCommandLine, Widened(expected));
    // The fields must keep the original characters even where the line holds '?'.
    EXPECT_EQ(WindowText(vorlen_->Item(IDC_DXF_PATH)), c.dxfPath);
    EXPECT_EQ(WindowText(vorlen_->Item(IDC_PLT_PATH)), c.pltPath);
    EXPECT_TRUE(vorlen_->IsRunning());
}

const std::string kExample = "plot.exe    PDMS    C:\\in\\a.dxf     C:\\out\\a.plt    autosize";

// The fixed blanks are 4 before the first path, 5 between the paths and 4 before autosize, so two
// empty paths leave 13 in a row. Blanks in the fields add to these: one on each side of the DXF
// path and two after the PLT path give 5, 6 and 6.
INSTANTIATE_TEST_SUITE_P(
    Paths,
    ConvertLaunches,
    ::testing::Values(
        LaunchCase{"TypedExample", Entry::Typed, L"C:\\in\\a.dxf", L"C:\\out\\a.plt", kExample, kExample},
        LaunchCase{"BothEmpty", Entry::Pasted, L"", L"", "plot.exe    PDMS             autosize",
                   "plot.exe    PDMS             autosize"},
        LaunchCase{"BlanksInsideAndAroundKept", Entry::Pasted, L" C:\\my drawings\\a.dxf ",
                   L"D:\\out dir\\b.plt  ",
                   "plot.exe    PDMS     C:\\my drawings\\a.dxf      D:\\out dir\\b.plt      autosize",
                   "plot.exe    PDMS     C:\\my drawings\\a.dxf      D:\\out dir\\b.plt      autosize"},
        // 图纸 and 中文 are CD BC D6 BD and D6 D0 CE C4 in GBK; the Western code page has no such
        // characters and no best fit for them.
        LaunchCase{"ChineseTyped", Entry::Typed, L"C:\\图纸\\中文.dxf", L"C:\\中文.plt",
                   "plot.exe    PDMS    C:\\\xCD\xBC\xD6\xBD\\\xD6\xD0\xCE\xC4.dxf     "
                   "C:\\\xD6\xD0\xCE\xC4.plt    autosize",
                   "plot.exe    PDMS    C:\\??\\??.dxf     C:\\??.plt    autosize"},
        // Western: é is E9, Ā has the best fit A. Chinese: é is A8 A6.
        LaunchCase{"AccentsPasted", Entry::Pasted, L"C:\\é.dxf", L"C:\\Ā.plt", "",
                   "plot.exe    PDMS    C:\\\xE9.dxf     C:\\A.plt    autosize"},
        LaunchCase{"AccentPastedChinese", Entry::Pasted, L"C:\\é.dxf", L"C:\\b.plt",
                   "plot.exe    PDMS    C:\\\xA8\xA6.dxf     C:\\b.plt    autosize", ""}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// The second press does not wait for the first converter. Both lines are equal, so the order of
// the records does not matter.
TEST_F(ConvertLaunches, TwoQuickPressesStartTwoConverters) {
    Fill(Entry::Pasted, IDC_DXF_PATH, L"C:\\in\\a.dxf");
    Fill(Entry::Pasted, IDC_PLT_PATH, L"C:\\out\\a.plt");

    PressConvert();
    PressConvert();

    const std::vector<Launch> launches = WaitForLaunches(2);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].narrowCommandLine, kExample);
    EXPECT_EQ(launches[1].narrowCommandLine, kExample);
}

TEST(ConvertWithoutConverter, ShowsNothingAndLeavesTheDialogUsable) {
    ScratchFolder folder(L"no-converter", false);
    VorlenProcess vorlen(folder);
    ASSERT_NE(vorlen.Dialog(), nullptr);
    SetText(vorlen.Item(IDC_DXF_PATH), L"C:\\in\\a.dxf");
    // Taken once Vorlen's own window is up, so that window does not count as a new one.
    const std::vector<HWND> before = VisibleTopLevelWindows();

    ::SendMessageW(vorlen.Item(IDC_CONVERT), BM_CLICK, 0, 0);

    // Passing means the list stayed the same for the full 1500 ms; a window that closes would fail
    // this as well.
    EXPECT_FALSE(PollUntil([&] { return VisibleTopLevelWindows() != before; }, 1500)) << "a window appeared";
    EXPECT_TRUE(Responds(vorlen.Dialog()));
    EXPECT_TRUE(::IsWindowEnabled(vorlen.Dialog()));
    EXPECT_EQ(WindowText(vorlen.Item(IDC_DXF_PATH)), L"C:\\in\\a.dxf");
    // Real typing shows that input still reaches the dialog, which the enabled flag alone would
    // not prove.
    FocusField(vorlen.Dialog(), vorlen.Item(IDC_PLT_PATH));
    TypeText(vorlen.Dialog(), L"x.plt");
    EXPECT_TRUE(PollUntil([&] { return WindowText(vorlen.Item(IDC_PLT_PATH)) == L"x.plt"; }));
}

}  // namespace
}  // namespace vorlen_test
