// TEXT control codes and MTEXT inline codes to plain text.
#include <gtest/gtest.h>

#include "dxf/text_codes.h"

namespace plot::dxf {
namespace {

struct ControlCase {
    const char* input;
    const char* expected;
};

class ControlCodes : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlCodes, Expand) {
    EXPECT_EQ(expandControlCodes(GetParam().input), GetParam().expected);
}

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
    const TextLine runs = textRuns("a%%ub%%oc%%ud%%O%%%");
    EXPECT_EQ(runs, (TextLine{{"a", {}, false, false},
                              {"b", {}, true, false},
                              {"c", {}, true, true},
                              {"d", {}, false, true},
                              {"%", {}, false, false}}));
}

TEST(TextCodes, MTextFontSwitchesLastToTheEndOfTheirGroup) {
    const std::vector<TextLine> lines =
        mtextParagraphs("A{\\fSimSun|b0|i0|c134|p2;\xE4\xB8\xAD\\Lx}B\\Fromans,gbcbig|c134;C\\PD\\lE");
    ASSERT_EQ(lines.size(), 2u);
    const InlineFont simSun{"SimSun", "", true};
    const InlineFont romans{"romans", "gbcbig", false};
    EXPECT_EQ(lines[0], (TextLine{{"A", {}, false, false},
                                  {"\xE4\xB8\xAD", simSun, false, false},
                                  {"x", simSun, true, false},
                                  {"B", {}, false, false},
                                  {"C", romans, false, false}}));
    EXPECT_EQ(lines[1], (TextLine{{"DE", romans, false, false}}))
        << "a font switch outside any group holds across paragraphs";
}

}  // namespace
}  // namespace plot::dxf
