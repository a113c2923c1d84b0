/*
 * Holds printable() to a table of byte strings and the visible form expected for each. Printable
 * ASCII and the valid UTF-8 from U+00A0 upwards in the table pass unchanged, while control
 * characters and bytes that form no valid UTF-8 turn into backslash escapes.
 */
#include "cli/console.h"

#include <gtest/gtest.h>

namespace plot::cli {
namespace {

// The name becomes the suffix of the test's name, where gtest takes only letters, digits and
// underscores.
struct PrintableCase {
    const char* name;
    std::string text;
    std::string shown;
};

class Printable : public testing::TestWithParam<PrintableCase> {};

// Names from a drawing reach the terminal only as visible text: nothing in them may move the cursor,
// ring, start an escape sequence or begin a line of its own.
TEST_P(Printable, EscapesWhatATerminalWouldActOn) {
    EXPECT_EQ(printable(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table,
                         Printable,
                         testing::Values(PrintableCase{"plainAndChinese", "层 A-1 (图框)", "层 A-1 (图框)"},
                                         PrintableCase{"escapeSequence", "red\x1b[31m", "red\\x1b[31m"},
                                         PrintableCase{"bellReturnNewline", "a\x07\r\nplot: error: x",
                                                       "a\\x07\\x0d\\x0aplot: error: x"},
                                         PrintableCase{"deleteAndTab", "a\x7f\tb", "a\\x7f\\x09b"},
                                         PrintableCase{"c1ControlAsUtf8",
                                                       "a\xC2\x9B"
                                                       "31m",
                                                       "a\\u009b31m"},
                                         PrintableCase{"rawC1Byte",
                                                       "a\x9B"
                                                       "31m",
                                                       "a\\x9b31m"},
                                         PrintableCase{"cutUtf8Sequence", "\xE4\xB8", "\\xe4\\xb8"},
                                         PrintableCase{"overlongEncoding", "\xC0\xAF", "\\xc0\\xaf"},
                                         PrintableCase{"latinAfterC1Range", "caf\xC3\xA9 \xC2\xA0",
                                                       "caf\xC3\xA9 \xC2\xA0"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plot::cli
