/*
 * Pins down, character for character, the command line that BuildConverterCommand makes from a DXF
 * path and a PLT path. A table of cases covers empty, blank-holding and non-ASCII paths. Two
 * single tests add a literal line and a path of thousands of characters. The expected text is
 * built independently of the tested function, so a change to its spacing or wording fails here.
 */
#include "convert/ConverterCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Spells a run of blanks as a count, since 4 and 5 are hard to tell apart inside a literal.
std::wstring Blanks(std::size_t count) {
    return std::wstring(count, L' ');
}

struct CommandCase {
    const char* name;
    std::wstring dxfPath;
    std::wstring pltPath;
    std::wstring expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

class BuildConverterCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(BuildConverterCommandTest, ComposesTheFixedLine) {
    const CommandCase& c = GetParam();
    EXPECT_EQ(BuildConverterCommand(c.dxfPath.c_str(), c.pltPath.c_str()).Str(), c.expected);
}

// An empty path leaves the blanks on both sides of it standing, so runs merge: with both empty, 4
// + 5 + 4 = 13. Blanks around a path add up likewise: 4 + 2 = 6 before the DXF path, 1 + 5 + 1 = 7
// between the two.
INSTANTIATE_TEST_SUITE_P(
    Paths,
    BuildConverterCommandTest,
    testing::Values(
        CommandCase{"TypicalPaths", L"C:\\in\\a.dxf", L"C:\\out\\a.plt",
                    L"plot.exe" + Blanks(4) + L"PDMS" + Blanks(4) + L"C:\\in\\a.dxf" + Blanks(5) +
                        L"C:\\out\\a.plt" + Blanks(4) + L"autosize"},
        CommandCase{"BothEmpty", L"", L"", L"plot.exe" + Blanks(4) + L"PDMS" + Blanks(13) + L"autosize"},
        CommandCase{"DxfEmpty", L"", L"b.plt",
                    L"plot.exe" + Blanks(4) + L"PDMS" + Blanks(9) + L"b.plt" + Blanks(4) + L"autosize"},
        CommandCase{"PltEmpty", L"a.dxf", L"",
                    L"plot.exe" + Blanks(4) + L"PDMS" + Blanks(4) + L"a.dxf" + Blanks(9) + L"autosize"},
        CommandCase{"BlanksInsideKeptUnquoted", L"C:\\my drawings\\a b.dxf", L"D:\\out dir\\c.plt",
                    L"plot.exe" + Blanks(4) + L"PDMS" + Blanks(4) + L"C:\\my drawings\\a b.dxf" + Blanks(5) +
                        L"D:\\out dir\\c.plt" + Blanks(4) + L"autosize"},
        CommandCase{"BlanksAroundKept", L"  C:\\a.dxf ", L" C:\\b.plt  ",
                    L"plot.exe" + Blanks(4) + L"PDMS" + Blanks(6) + L"C:\\a.dxf" + Blanks(7) + L"C:\\b.plt" +
                        Blanks(6) + L"autosize"},
        CommandCase{"QuotesAndChineseUntouched", L"\"C:\\图纸\\中文.dxf\"", L"C:\\出图\\中文.plt",
                    L"plot.exe" + Blanks(4) + L"PDMS" + Blanks(4) + L"\"C:\\图纸\\中文.dxf\"" + Blanks(5) +
                        L"C:\\出图\\中文.plt" + Blanks(4) + L"autosize"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST(BuildConverterCommand, MatchesTheDocumentedExampleByteForByte) {
    const char expected[] = "plot.exe    PDMS    C:\\in\\a.dxf     C:\\out\\a.plt    autosize";
    const CString command = BuildConverterCommand(L"C:\\in\\a.dxf", L"C:\\out\\a.plt");
    // The array's size counts its terminating zero, hence the - 1. Asserted, not expected, because
    // the loop below indexes `expected` by the command's length.
    ASSERT_EQ(command.GetLength(), static_cast<int>(sizeof expected - 1));
    for (int i = 0; i < command.GetLength(); ++i) {
        EXPECT_EQ(static_cast<unsigned>(command.Str()[i]), static_cast<unsigned char>(expected[i]))
            << "at " << i;
    }
}

TEST(BuildConverterCommand, KeepsAPathOfThousandsOfCharactersWhole) {
    std::wstring longPath = L"C:\\";
    for (int level = 0; longPath.size() < 5000; ++level) {
        longPath += L"folder" + std::to_wstring(level) + L"\\";
    }
    longPath += L"drawing.dxf";
    const CString command = BuildConverterCommand(longPath.c_str(), L"C:\\out.plt");
    // 37 is everything but the paths: 8 + 4 + 4 + 4 before the DXF path, 5 between the paths, 4 +
    // 8 after them. 10 is the length of C:\out.plt.
    EXPECT_EQ(command.GetLength(), static_cast<int>(37 + longPath.size() + 10));
    EXPECT_EQ(command.Str().substr(20, longPath.size()), longPath);
    EXPECT_EQ(command.Str().substr(20 + longPath.size()),
              Blanks(5) + L"C:\\out.plt" + Blanks(4) + L"autosize");
}

}  // namespace
