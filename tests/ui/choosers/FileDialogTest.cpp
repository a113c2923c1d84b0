// CFileDialog on its own: the filter text it splits, and the old-style chooser it falls back to,
// run on a thread of this process and driven from the test thread.
#include "ChooserDriver.h"

#include "framework/CFileDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vorlen_test {
namespace {

// Tests CFileDialog without the main dialog. SplitFileFilter is run over a table of filter strings
// and its pairs are compared, while the old-style chooser is really opened and driven through its
// window. DoModal blocks its caller, so ChooserThread runs it on a second thread while the test
// thread finds the window, fills it in and dismisses it. The tests read Result and PathName after
// Finished has returned true, because the second thread sets them without a lock.
struct FilterCase {
    const char* name;
    const wchar_t* filter;
    std::vector<FileType> expected;
};

void PrintTo(const FilterCase& c, std::ostream* out) {
    *out << c.name;
}

class FilterSplit : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterSplit, GivesTheDisplayPatternPairs) {
    EXPECT_EQ(SplitFileFilter(GetParam().filter), GetParam().expected);
}

// A display text counts only when a bar closes it: in A|*.a|B the trailing B is dropped, while
// (*.plt)|*.plt keeps its pattern without a last bar. An empty display text ends the list, so
// B|*.b| after the double bar is not read.
INSTANTIATE_TEST_SUITE_P(
    Filters,
    FilterSplit,
    ::testing::Values(FilterCase{"OnePair", L"(*.dxf)|*.dxf|", {{L"(*.dxf)", L"*.dxf"}}},
                      FilterCase{"TwoPairsEndedByTwoBars",
                                 L"Drawings|*.dxf;*.dwg|All files|*.*||",
                                 {{L"Drawings", L"*.dxf;*.dwg"}, {L"All files", L"*.*"}}},
                      FilterCase{"NoClosingBar", L"(*.plt)|*.plt", {{L"(*.plt)", L"*.plt"}}},
                      FilterCase{"DisplayWithoutBarDropped", L"A|*.a|B", {{L"A", L"*.a"}}},
                      FilterCase{"EmptyDisplayEndsTheList", L"A|*.a||B|*.b|", {{L"A", L"*.a"}}},
                      FilterCase{"Empty", L"", {}},
                      FilterCase{"None", nullptr, {}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// A chooser run modally on a thread of its own, the way a handler runs it on the UI thread.
class ChooserThread {
  public:
    // The thread starts in the body, after the members are initialised, so Run finds dialog_ and
    // result_ ready.
    explicit ChooserThread(std::unique_ptr<CFileDialog> dialog) : dialog_(std::move(dialog)) {
        thread_ = ::CreateThread(nullptr, 0, &Run, this, 0, &threadId_);
    }
    // Run holds a pointer to this object, so it must stay at one address.
    ChooserThread(const ChooserThread&) = delete;
    ChooserThread& operator=(const ChooserThread&) = delete;
    // A failed ASSERT can leave the test with the chooser still open. It is then cancelled, and
    // the wait gives Run time to return before the members it uses are destroyed.
    ~ChooserThread() {
        if (thread_ && !Finished(0)) {
            if (const HWND window = Window(0)) {
                ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            }
            Finished(15000);
        }
        if (thread_) {
            ::CloseHandle(thread_);
        }
    }

    // The chooser's window, once it shows.
    HWND Window(DWORD timeoutMs = 15000) const {
        HWND found = nullptr;
        // EnumThreadWindows also returns FALSE when the callback stops it, so success is read from
        // found instead.
        PollUntil(
            [&] {
                ::EnumThreadWindows(threadId_, &FindVisible, reinterpret_cast<LPARAM>(&found));
                return found != nullptr;
            },
            timeoutMs);
        return found;
    }
    // False means the time ran out; a timeout of 0 only looks and does not wait.
    bool Finished(DWORD timeoutMs = 15000) const {
        return ::WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0;
    }
    INT_PTR Result() const { return result_; }
    std::wstring PathName() const { return dialog_->GetPathName().Str(); }

  private:
    static DWORD WINAPI Run(void* self) {
        auto* chooser = static_cast<ChooserThread*>(self);
        chooser->result_ = chooser->dialog_->DoModal();
        return 0;
    }
    static BOOL CALLBACK FindVisible(HWND window, LPARAM found) {
        if (!::IsWindowVisible(window)) {
            return TRUE;
        }
        *reinterpret_cast<HWND*>(found) = window;
        // Stops at the first visible window, so a later one cannot replace it.
        return FALSE;
    }

    std::unique_ptr<CFileDialog> dialog_;
    // Differs from both IDOK (1) and IDCANCEL (2), so a run that has not ended cannot pass for
    // either.
    INT_PTR result_ = -1;
    DWORD threadId_ = 0;
    HANDLE thread_ = nullptr;
};

std::unique_ptr<CFileDialog> OldStyleDxfChooser() {
    // The last FALSE selects the old style; OFN_HIDEREADONLY is what the read-only box check
    // depends on.
    return std::make_unique<CFileDialog>(TRUE, L"", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                         L"(*.dxf)|*.dxf|", nullptr, 0, FALSE);
}

class OldStyleChooser : public ::testing::Test {
  protected:
    ScratchFolder folder_{L"old-style", false};
};

TEST_F(OldStyleChooser, OffersTheFilterAndNoReadOnlyBox) {
    ChooserThread chooser(OldStyleDxfChooser());
    const HWND window = chooser.Window();
    ASSERT_NE(window, nullptr) << "no chooser opened";

    EXPECT_NE(::GetDlgItem(window, kOldChooserFileName), nullptr) << "not the old-style chooser";
    EXPECT_EQ(FileTypes(window), std::vector<std::wstring>{L"(*.dxf)"});
    const HWND readOnly = ::GetDlgItem(window, kChooserReadOnly);
    // The box may be missing or merely hidden; both pass.
    EXPECT_TRUE(!readOnly || !::IsWindowVisible(readOnly)) << "the read-only box shows";
}

TEST_F(OldStyleChooser, ReturnsTheWholeConfirmedPath) {
    const std::wstring path = folder_.Path() + L"\\旧式 chooser\\" + std::wstring(120, L'p') + L".dxf";
    CreateEmptyFile(path);
    ChooserThread chooser(OldStyleDxfChooser());
    const HWND window = chooser.Window();
    ASSERT_NE(window, nullptr) << "no chooser opened";

    EnterFileName(window, path);

    ASSERT_TRUE(chooser.Finished()) << "the chooser stayed open";
    EXPECT_EQ(chooser.Result(), IDOK);
    EXPECT_EQ(chooser.PathName(), path);
}

TEST_F(OldStyleChooser, CancelReturnsNoPath) {
    ChooserThread chooser(OldStyleDxfChooser());
    const HWND window = chooser.Window();
    ASSERT_NE(window, nullptr) << "no chooser opened";
    // A name is left in the chooser so that the empty PathName below shows Cancel discarded it.
    SetText(FileNameField(window), folder_.Path() + L"\\typed.dxf");

    Dismiss(window, Dismissal::CancelButton);

    ASSERT_TRUE(chooser.Finished()) << "the chooser stayed open";
    EXPECT_EQ(chooser.Result(), IDCANCEL);
    EXPECT_EQ(chooser.PathName(), L"");
}

}  // namespace
}  // namespace vorlen_test
