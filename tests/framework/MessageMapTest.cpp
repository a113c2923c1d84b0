// Message maps: which handler a message, a command or a notification reaches.
#include "framework/CCmdTarget.h"
#include "framework/CString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Base : public CCmdTarget {
  public:
    // Handlers append their names here, each with a trailing blank, so one comparison checks which
    // ran, in what order and how often.
    std::string calls;

    void OnPaint() { calls += "Base::OnPaint "; }
    void OnConvert() { calls += "Base::OnConvert "; }
    void OnClose() { calls += "Base::OnClose "; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Base, CCmdTarget)
ON_WM_PAINT()
ON_BN_CLICKED(1005, &Base::OnConvert)
ON_BN_CLICKED(1004, &Base::OnClose)
END_MESSAGE_MAP()

class Derived : public Base {
  public:
    void OnPaint() { calls += "Derived::OnPaint "; }
    // A made-up value, not a real cursor: it is only compared, never used as a handle.
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(static_cast<INT_PTR>(0x1234)); }
    void OnConvertAgain() { calls += "Derived::OnConvertAgain "; }

    DECLARE_MESSAGE_MAP()
};

// WM_PAINT and button 1005 repeat entries of Base to test precedence; 1004 is left out so that it
// has to be found in Base.
BEGIN_MESSAGE_MAP(Derived, Base)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(1005, &Derived::OnConvertAgain)
END_MESSAGE_MAP()

TEST(MessageMap, TheDerivedClassEntryWinsOverTheBaseEntry) {
    Derived target;
    EXPECT_TRUE(target.Dispatch(WM_PAINT, 0, 0, 0, 0));
    // For WM_COMMAND the notification code comes before the control's identifier. Base::OnConvert
    // is missing from the log below because the search ends at the first match.
    EXPECT_TRUE(target.Dispatch(WM_COMMAND, BN_CLICKED, 1005, 0, 0));
    EXPECT_EQ(target.calls, "Derived::OnPaint Derived::OnConvertAgain ");
}

TEST(MessageMap, BaseEntriesServeWhatTheDerivedMapLacks) {
    Derived target;
    EXPECT_TRUE(target.Dispatch(WM_COMMAND, BN_CLICKED, 1004, 0, 0));
    EXPECT_EQ(target.calls, "Base::OnClose ");
}

// 1003 has no entry at all, 1005 is mapped for BN_CLICKED but not for EN_CHANGE, and the drag icon
// is mapped in Derived alone, which a Base object must not see.
TEST(MessageMap, CommandsMatchBothIdentifierAndNotificationCode) {
    Base target;
    EXPECT_FALSE(target.Dispatch(WM_COMMAND, BN_CLICKED, 1003, 0, 0));
    EXPECT_FALSE(target.Dispatch(WM_COMMAND, EN_CHANGE, 1005, 0, 0));
    EXPECT_FALSE(target.Dispatch(WM_QUERYDRAGICON, 0, 0, 0, 0));
    EXPECT_EQ(target.calls, "");
}

TEST(MessageMap, HandlerResultIsTheMessageResult) {
    Derived target;
    EXPECT_EQ(target.Dispatch(WM_QUERYDRAGICON, 0, 0, 0, 0), 0x1234);
}

TEST(CString, BufferFilledByTheSystemEndsAtItsTerminator) {
    CString text = L"old text that is longer";
    wchar_t* buffer = text.GetBuffer(8);
    buffer[0] = L'a';
    buffer[1] = L'b';
    buffer[2] = L'\0';
    // Called without a length, it takes the text up to the first terminator, so nothing of the
    // longer old text may show after "ab".
    text.ReleaseBuffer();
    EXPECT_EQ(text.Str(), L"ab");
    EXPECT_EQ(text.GetLength(), 2);
}

TEST(CString, GrowsTheBufferToTheAskedLength) {
    CString text;
    wchar_t* buffer = text.GetBuffer(300);
    // Fills indexes 0 to 298 and leaves 299, the last of the 300 asked for, to the terminator.
    std::fill(buffer, buffer + 299, L'x');
    buffer[299] = L'\0';
    text.ReleaseBuffer();
    EXPECT_EQ(text.GetLength(), 299);
}

}  // namespace
