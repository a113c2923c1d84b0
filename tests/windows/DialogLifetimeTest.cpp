// How the dialog, and with it the program, ends -- and what does not end it.
#include "VorlenDriver.h"

#include "resources/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vorlen_test {
namespace {

// Ends without starting a converter: nothing recorded and no child process left.
::testing::AssertionResult EndedWithoutLaunching(const VorlenProcess& vorlen, const ScratchFolder& folder) {
    // The wait comes first because a program still running could start a converter after the
    // checks below.
    if (!vorlen.WaitForExit()) {
        return ::testing::AssertionFailure() << "Vorlen is still running";
    }
    // The two checks complement each other: a converter still running may not have written its
    // record yet, and one that has finished is no longer a process but has left its launch file.
    if (vorlen.HasRunningChild() || !folder.Launches().empty()) {
        return ::testing::AssertionFailure() << "a converter was started";
    }
    return ::testing::AssertionSuccess();
}

// The parameter is the control id of the field that has the focus when Enter is pressed.
class EnterInAField : public ::testing::TestWithParam<int> {};

TEST_P(EnterInAField, EndsTheProgramWithoutConverting) {
    // Declared before the process and so destroyed after it: a program still running is ended
    // before its folder is deleted. The other tests keep the same order.
    ScratchFolder folder(L"enter", true);
    VorlenProcess vorlen(folder);
    ASSERT_NE(vorlen.Dialog(), nullptr);
    const HWND field = vorlen.Item(GetParam());
    FocusField(vorlen.Dialog(), field);
    TypeText(vorlen.Dialog(), L"C:\\in\\a.dxf");
    // Input is queued and handled later by the dialog. Waiting for the text shows that the keys
    // reached this field, so Enter is tried in a filled field and not in an empty one.
    ASSERT_TRUE(PollUntil([&] { return WindowText(field) == L"C:\\in\\a.dxf"; }));

    PressKey(vorlen.Dialog(), VK_RETURN);

    EXPECT_TRUE(EndedWithoutLaunching(vorlen, folder));
}

INSTANTIATE_TEST_SUITE_P(Fields,
                         EnterInAField,
                         ::testing::Values(IDC_DXF_PATH, IDC_PLT_PATH),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // The returned word ends the test's name, as in
                             // EndsTheProgramWithoutConverting/Dxf; it has to be unique and made
                             // of letters, digits or underscores.
                             return std::string(info.param == IDC_DXF_PATH ? "Dxf" : "Plt");
                         });

TEST(Escape, EndsTheProgram) {
    ScratchFolder folder(L"escape", true);
    VorlenProcess vorlen(folder);
    ASSERT_NE(vorlen.Dialog(), nullptr);

    PressKey(vorlen.Dialog(), VK_ESCAPE);

    EXPECT_TRUE(EndedWithoutLaunching(vorlen, folder));
}

// A close request from outside, as from the taskbar, ends the dialog like Esc.
TEST(CloseRequest, EndsTheProgram) {
    ScratchFolder folder(L"close-request", true);
    VorlenProcess vorlen(folder);
    ASSERT_NE(vorlen.Dialog(), nullptr);

    ::PostMessageW(vorlen.Dialog(), WM_CLOSE, 0, 0);

    EXPECT_TRUE(EndedWithoutLaunching(vorlen, folder));
}

// Both runs use the same folder, so text kept beside the executable would show up in the second
// run just as text kept elsewhere would.
TEST(SecondRun, StartsEmptyAndNothingIsStored) {
    ScratchFolder folder(L"second-run", true);
    {
        VorlenProcess first(folder);
        ASSERT_NE(first.Dialog(), nullptr);
        // No field is clicked first: the text lands in the DXF field because the dialog starts
        // with the focus there.
        TypeText(first.Dialog(), L"C:\\in\\a.dxf");
        ASSERT_TRUE(PollUntil([&] { return WindowText(first.Item(IDC_DXF_PATH)) == L"C:\\in\\a.dxf"; }));
        PressKey(first.Dialog(), VK_RETURN);
        // By the time the process has ended, whatever it stores on closing has been written, so
        // the checks below come late enough.
        ASSERT_TRUE(first.WaitForExit());
    }
    HKEY key = nullptr;
    // Success would mean that the key exists, so any error code passes.
    EXPECT_NE(
        ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\应用程序向导生成的本地应用程序", 0, KEY_READ, &key),
        ERROR_SUCCESS)
        << "a registry key was created";

    VorlenProcess second(folder);

    ASSERT_NE(second.Dialog(), nullptr);
    EXPECT_EQ(WindowText(second.Item(IDC_DXF_PATH)), L"");
    EXPECT_EQ(WindowText(second.Item(IDC_PLT_PATH)), L"");
}

// The click is posted, not sent, so the test does not wait inside a call to a window that is about
// to be destroyed.
TEST(CloseButton, EndsTheProcessWithStatusZeroWhileFieldsHoldText) {
    ScratchFolder folder(L"close", true);
    VorlenProcess vorlen(folder);
    ASSERT_NE(vorlen.Dialog(), nullptr);
    SetText(vorlen.Item(IDC_DXF_PATH), L"C:\\in\\a.dxf");
    SetText(vorlen.Item(IDC_PLT_PATH), L"C:\\out\\a.plt");

    ::PostMessageW(vorlen.Item(IDC_CLOSE), BM_CLICK, 0, 0);

    EXPECT_TRUE(EndedWithoutLaunching(vorlen, folder));
    // Meaningful because the line above has waited for the end; a process still running would
    // report STILL_ACTIVE, 259, and fail here too.
    EXPECT_EQ(vorlen.ExitCode(), 0u);
}

TEST(CommandLineArguments, ChangeNothing) {
    ScratchFolder folder(L"arguments", true);
    VorlenProcess vorlen(folder,
                         L"C:\\in\\a.dxf /RestartByRestartManager:{6B29FC40-CA47-1067-B31D-00DD010662DA} -x");
    ASSERT_NE(vorlen.Dialog(), nullptr);
    EXPECT_EQ(WindowText(vorlen.Dialog()), L"Vorlen");
    EXPECT_EQ(WindowText(vorlen.Item(IDC_DXF_PATH)), L"");
    EXPECT_EQ(WindowText(vorlen.Item(IDC_PLT_PATH)), L"");

    ::SendMessageW(vorlen.Item(IDC_CONVERT), BM_CLICK, 0, 0);

    std::vector<Launch> launches;
    // The converter writes its record some time after the click. Each round assigns the list anew,
    // so launches holds the records of the round that succeeded.
    ASSERT_TRUE(PollUntil([&] { return !(launches = folder.Launches()).empty(); }));
    // Both fields are empty, so neither a path nor any of the arguments given to Vorlen may
    // appear. The comparison is exact, runs of blanks included.
    EXPECT_EQ(launches[0].narrowCommandLine, "plot.exe    PDMS             autosize");
}

// F1 asks for help on the dialog. There is no help file, so a window says so -- the system's help
// viewer or the program's own message; the test answers it with No (which also ends a plain OK
// box). The dialog must outlive it and stay usable.
TEST(HelpKey, AsksForHelpWithoutCrashingOrEndingTheDialog) {
    ScratchFolder folder(L"help", true);
    VorlenProcess vorlen(folder);
    ASSERT_NE(vorlen.Dialog(), nullptr);
    // The list comes back sorted, which the binary search below relies on.
    const std::vector<HWND> before = VisibleTopLevelWindows();
    // Compares the desktop of the moment with the one before F1. Windows of other processes count
    // as well, since the help viewer need not belong to Vorlen.
    const auto newWindows = [&] {
        std::vector<HWND> added;
        for (const HWND window : VisibleTopLevelWindows()) {
            if (!std::binary_search(before.begin(), before.end(), window)) {
                added.push_back(window);
            }
        }
        return added;
    };

    PressKey(vorlen.Dialog(), VK_F1);

    ASSERT_TRUE(PollUntil([&] { return !newWindows().empty(); }, 30000)) << "F1 showed nothing";
    // Every round lists the new windows afresh and answers them again, which also covers a window
    // that opens after another was closed.
    EXPECT_TRUE(PollUntil([&] {
        for (const HWND window : newWindows()) {
            ::PostMessageW(window, WM_COMMAND, IDNO, 0);
        }
        return newWindows().empty();
    }));
    EXPECT_TRUE(vorlen.IsRunning());
    EXPECT_TRUE(Responds(vorlen.Dialog()));
    // A modal box disables its owner while it is open, so the dialog may need a moment to be
    // enabled again.
    EXPECT_TRUE(PollUntil([&] { return ::IsWindowEnabled(vorlen.Dialog()) != FALSE; }));
    EXPECT_TRUE(::IsWindowVisible(vorlen.Dialog()));

    // Esc still ending the program shows that the dialog handles keys after the help window is
    // gone.
    PressKey(vorlen.Dialog(), VK_ESCAPE);
    EXPECT_TRUE(vorlen.WaitForExit());
}

}  // namespace
}  // namespace vorlen_test
