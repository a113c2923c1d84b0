// TEXT control codes and MTEXT inline codes to plain text, runs and stacks.
#include <gtest/gtest.h>

#include "dxf/text_codes.h"
#include "dxf/text_decoder.h"

namespace plot::dxf {
namespace {

// Compares four ways of reading TEXT and MTEXT codes with hand-written results: plain text from
// expandControlCodes, plain lines from mtextLines, formatted runs from textRuns, and runs per
// paragraph, with fonts and stacks, from mtextParagraphs. The tables feed parameterised tests
// whose one body reads a case through GetParam(), so a new case needs only a new row. Runs are
// compared whole, so a changed split between runs fails even when the text is the same. No test
// depends on another or on their order.
struct ControlCase {
    const char* input;
    const char* expected;
};

class ControlCodes : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlCodes, Expand) {
    EXPECT_EQ(expandControlCodes(GetParam().input), GetParam().expected);
}

// Three digits after %% make one character code: %%065 is A, and %%0661 is 066, which is B,
// followed by a literal 1. The underline, overline and strike codes leave nothing in the text. An
// unknown letter or a bare %% stays as written instead of being dropped.
INSTANTIATE_TEST_SUITE_P(TextCodes,
                         ControlCodes,
                         testing::Values(ControlCase{"plain", "plain"},
                                         ControlCase{"%%c50", "⌀50"},
                                         ControlCase{"%%C50", "⌀50"},
                                         ControlCase{"90%%d", "90°"},
                                         ControlCase{"%%p0.1", "±0.1"},
                                         ControlCase{"50%%%", "50%"},
                                         ControlCase{"%%uunder%%u and %%oover%%O %%kstruck",
                                                     "under and over struck"},
                                         ControlCase{"%%065%%0661", "AB1"},
                                         ControlCase{"%%z stays", "%%z stays"},
                                         ControlCase{"100%", "100%"},
                                         ControlCase{"%%", "%%"},
                                         ControlCase{"", ""}));

struct MTextCase {
    const char* input;
    std::vector<std::string> lines;
};

class MTextCodes : public testing::TestWithParam<MTextCase> {};

TEST_P(MTextCodes, SplitIntoPlainLines) {
    EXPECT_EQ(mtextLines(GetParam().input), GetParam().lines);
}

// Codes with a parameter run to the next semicolon; without one, \fArial swallows the rest of the
// text. \P, \n, \X and ^J each end a line, so a closing \P leaves an empty last line, and empty
// input still gives one empty line. A stack adds no blank before itself: 1 followed by \S1^2;
// reads 11/2.
INSTANTIATE_TEST_SUITE_P(
    TextCodes,
    MTextCodes,
    testing::Values(MTextCase{"one line", {"one line"}},
                    MTextCase{"first\\Psecond\\P", {"first", "second", ""}},
                    MTextCase{"a\\nb\\Xc^Jd", {"a", "b", "c", "d"}},
                    MTextCase{"{\\fArial|b1|i0|c0|p34;Bold} text", {"Bold text"}},
                    MTextCase{"\\A1;\\H2.5x;\\W0.8;\\Q15;\\T1.1;\\C1;\\c255;\\pxi-3,l3;Body", {"Body"}},
                    MTextCase{"\\LUnder\\l \\OOver\\o \\KStrike\\k", {"Under Over Strike"}},
                    MTextCase{"1\\S1^2; in, \\S3/4; and \\S5#8;", {"11/2 in, 3/4 and 5/8"}},
                    MTextCase{"\\\\server\\{x\\}", {"\\server{x}"}},
                    MTextCase{"non\\~breaking", {"non breaking"}},
                    MTextCase{"tab^Icol", {"tab col"}},
                    MTextCase{"%%c20 \\P%%d", {"⌀20 ", "°"}},
                    MTextCase{"{\\H2;{\\C3;nested}}", {"nested"}},
                    MTextCase{"unterminated \\fArial", {"unterminated "}},
                    MTextCase{"trailing backslash\\", {"trailing backslash"}},
                    MTextCase{"", {""}}));

TEST(TextCodes, UnderlineAndOverlineToggleRuns) {
    // Each code flips one flag and so starts a new run: %%u before b sets underline, %%o before c
    // adds overline, the second %%u leaves d overlined only, and %%O clears that, the capital
    // meaning the same. The flags in a run are underline, then overline.
    const TextLine runs = textRuns("a%%ub%%oc%%ud%%O%%%");
    EXPECT_EQ(runs, (TextLine{{"a", {}, false, false},
                              {"b", {}, true, false},
                              {"c", {}, true, true},
                              {"d", {}, false, true},
                              {"%", {}, false, false}}));
}

TEST(TextCodes, MTextFontSwitchesLastToTheEndOfTheirGroup) {
    // The closing brace undoes the font and the underline together, so B is back to the defaults.
    // The backslash after the escaped UTF-8 character also ends its last hex escape.
    const std::vector<TextLine> lines =
        mtextParagraphs("A{\\fSimSun|b0|i0|c134|p2;\xE4\xB8\xAD\\Lx}B\\Fromans,gbcbig|c134;C\\PD\\lE");
    // Ends the test on a wrong count, because lines[0] and lines[1] are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    // The third member is true for a \f font and false for a \F font, where a comma separates two
    // names.
    const InlineFont simSun{"SimSun", "", true};
    const InlineFont romans{"romans", "gbcbig", false};
    EXPECT_EQ(lines[0], (TextLine{{"A", {}, false, false},
                                  {"\xE4\xB8\xAD", simSun, false, false},
                                  {"x", simSun, true, false},
                                  {"B", {}, false, false},
                                  {"C", romans, false, false}}));
    // Underline is already off when \l comes, so the code must not split D from E.
    EXPECT_EQ(lines[1], (TextLine{{"DE", romans, false, false}}))
        << "a font switch outside any group holds across paragraphs";
}

TextRun plainRun(const char* text) {
    return TextRun{text, {}, false, false};
}

// The shown text is passed in rather than built from the parts, so each row also states how they
// are joined: a slash for all three kinds, and none when one part is empty.
TextRun stackRun(const char* shown, const char* top, const char* bottom, StackKind kind) {
    return TextRun{shown, {}, false, false, TextStack{top, bottom, kind}};
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct StackCase {
    const char* name;
    const char* input;
    TextLine runs;
};

class Stacks : public testing::TestWithParam<StackCase> {};

TEST_P(Stacks, SplitIntoParts) {
    const std::vector<TextLine> lines = mtextParagraphs(GetParam().input);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], GetParam().runs);
}

constexpr StackKind kTolerance = StackKind::Tolerance;
constexpr StackKind kFraction = StackKind::Fraction;
constexpr StackKind kDiagonal = StackKind::Diagonal;

// The separator is looked for before %% codes are decoded, so the slash made by %%047 splits
// nothing. A backslash makes the next character literal: in \Sa\;b/c\\;d the first semicolon
// belongs to the top and the second ends the stack. A %%u in the content is removed without
// underlining. Some UTF-8 literals are cut in two because a hex escape would otherwise take the
// digits after it, as with \x80 before 20.
INSTANTIATE_TEST_SUITE_P(
    TextCodes,
    Stacks,
    testing::Values(
        // The blank after '^' is part of the separator, as CAD programs write it.
        StackCase{"Tolerance",
                  "%%c20\\S+0.021^ -0.005;",
                  {plainRun("\xE2\x8C\x80"
                            "20"),
                   stackRun("+0.021/-0.005", "+0.021", "-0.005", kTolerance)}},
        StackCase{"ToleranceWithoutBlank", "\\S+0.1^0;", {stackRun("+0.1/0", "+0.1", "0", kTolerance)}},
        StackCase{"EmptyTopIsASubscript", "B\\S^ 1;", {plainRun("B"), stackRun("1", "", "1", kTolerance)}},
        StackCase{"EmptyBottomIsASuperscript",
                  "m\\S2^;",
                  {plainRun("m"), stackRun("2", "2", "", kTolerance)}},
        StackCase{"Fraction", "\\S1/2;", {stackRun("1/2", "1", "2", kFraction)}},
        StackCase{"DiagonalBetweenText",
                  "2\\S1#4;\" x",
                  {plainRun("2"), stackRun("1/4", "1", "4", kDiagonal), plainRun("\" x")}},
        StackCase{"OnlyTheFirstSeparatorSplits",
                  "\\S1/2^3#4;",
                  {stackRun("1/2^3#4", "1", "2^3#4", kFraction)}},
        StackCase{"EscapedSeparatorsArePlain",
                  "\\Sa\\^b\\/c\\#d#e;",
                  {stackRun("a^b/c#d/e", "a^b/c#d", "e", kDiagonal)}},
        StackCase{"EscapedSemicolonAndBackslash",
                  "\\Sa\\;b/c\\\\;d",
                  {stackRun("a;b/c\\", "a;b", "c\\", kFraction), plainRun("d")}},
        StackCase{"PercentCodes",
                  "\\S%%p0.1^ %%u%%c%%d%%u;",
                  {stackRun("\xC2\xB1"
                            "0.1/\xE2\x8C\x80\xC2\xB0",
                            "\xC2\xB1"
                            "0.1",
                            "\xE2\x8C\x80\xC2\xB0",
                            kTolerance)}},
        StackCase{"ACodedSlashDoesNotSplit", "\\S1%%0472;", {plainRun("1/2")}},
        StackCase{"WithoutSeparatorPlainText", "x\\Sa\\;b;y", {plainRun("xa;by")}},
        StackCase{"BothPartsEmptyDropped", "a\\S/;b", {plainRun("ab")}},
        StackCase{"Unterminated", "\\S3/8", {stackRun("3/8", "3", "8", kFraction)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextCodes, AStackTakesTheFormatItStandsIn) {
    const std::vector<TextLine> lines = mtextParagraphs("{\\fArial|b0;\\L\\S1#2;}x");
    ASSERT_EQ(lines.size(), 1u);
    // stackRun gives the default format, so the font and underline in force inside the group are
    // added here; the x after the brace has neither.
    TextRun stack = stackRun("1/2", "1", "2", kDiagonal);
    stack.font = InlineFont{"Arial", "", true};
    stack.underline = true;
    EXPECT_EQ(lines[0], (TextLine{stack, plainRun("x")}));
}

TEST(TextCodes, UnicodeEscapesInAStackAreDecodedWithTheContent) {
    const TextDecoder decoder;
    // The decoder runs first and has to leave \S, ^ and the semicolon for mtextParagraphs. It
    // takes four hex digits, so \U+00B10.1 becomes the plus-minus sign followed by 0.1.
    const std::vector<TextLine> lines = mtextParagraphs(decoder.decode("\\S\\U+00B10.1^ \\U+2205;"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (TextLine{stackRun("\xC2\xB1"
                                           "0.1/\xE2\x88\x85",
                                           "\xC2\xB1"
                                           "0.1",
                                           "\xE2\x88\x85", kTolerance)}));
}

}  // namespace
}  // namespace plot::dxf
