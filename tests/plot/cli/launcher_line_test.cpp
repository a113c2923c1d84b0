/*
 * Checks how the launcher's raw command line, which puts no quotes around its paths, is taken
 * apart into a drawing path and a plot path that may hold blanks. splitLauncherLine() looks for
 * the wide gap between the paths: a single split is taken as it is, while several are settled by
 * asking which drawing exists. A recovered line goes on to launcherOptions(), an ambiguous one to
 * ambiguousLauncherLineMessage(). The existence check is passed in as a function, so no test here
 * needs real files. The remaining tests cover the check on words that are already separated and
 * the message about replaced characters.
 */
#include "cli/launcher_line.h"

#include <gtest/gtest.h>

#include <set>

namespace plot::cli {
namespace {

using Outcome = LauncherLine::Outcome;

// The line Vorlen writes for two paths.
std::string vorlenLine(const std::string& dxf, const std::string& plt) {
    // The widths of the gaps carry the layout: four blanks around the mode and before autosize,
    // but five between the two paths. Those five are what tells the paths apart.
    return "plot.exe    PDMS    " + dxf + "     " + plt + "    autosize";
}

// The gap between the paths. Put inside a path, it adds a second place where the line could be
// split.
const std::string kFive = "     ";

struct LineCase {
    const char* name;
    std::string raw;
    // Plays the part of the disk: a drawing path exists only if it is listed here. Plot paths are
    // not listed, as they need not exist yet.
    std::set<std::string> existingDrawings;
    Outcome outcome;
    LauncherPaths paths;  // when recovered
    // Counts the possible splits, not the valid ones: it is 2 for a line with one extra gap even
    // when the existing drawing settles it, and 0 when the line does not have the layout.
    std::size_t candidates;
};

// gtest finds this function through the argument's namespace and shows the case's name in its
// reports; without it, it would print the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class RawLauncherLine : public testing::TestWithParam<LineCase> {};

TEST_P(RawLauncherLine, SplitsByTheLaunchersLayout) {
    const LineCase& c = GetParam();
    const LauncherLine line =
        splitLauncherLine(c.raw, [&](const std::string& path) { return c.existingDrawings.contains(path); });
    EXPECT_EQ(line.outcome, c.outcome);
    EXPECT_EQ(line.candidates.size(), c.candidates);
    // Paths and options are checked for recovered lines only; the other cases leave their expected
    // paths empty.
    if (c.outcome == Outcome::Recovered) {
        EXPECT_EQ(line.paths.input, c.paths.input);
        EXPECT_EQ(line.paths.output, c.paths.output);
        const Options options = launcherOptions(line);
        // The mode comes out in capitals even where the line says pdms, as one of the cases does.
        EXPECT_EQ(options.mode, "PDMS");
        EXPECT_EQ(options.input, c.paths.input);
        EXPECT_EQ(options.output, c.paths.output);
        EXPECT_TRUE(options.convert.autosize);
    }
}

// Most recovered cases list no existing drawing, since a single split needs no proof. With a gap
// inside the drawing's path, 'C:\a' and 'C:\a     b.dxf' both qualify: if just one exists it wins,
// if none or both do the line is ambiguous. A run of blanks longer than five is still one gap: in
// the case with blanks at the edges, 1 + 5 + 1 = 7 blanks part the paths, yet there is one
// candidate.
INSTANTIATE_TEST_SUITE_P(
    Table,
    RawLauncherLine,
    testing::Values(
        LineCase{"NoBlanksInPaths",
                 vorlenLine("C:\\in\\a.dxf", "C:\\out\\a.plt"),
                 {},
                 Outcome::Recovered,
                 {"C:\\in\\a.dxf", "C:\\out\\a.plt"},
                 1},
        LineCase{"SingleBlanks",
                 vorlenLine("C:\\My Drawings\\part 1.dxf", "D:\\out dir\\part 1.plt"),
                 {},
                 Outcome::Recovered,
                 {"C:\\My Drawings\\part 1.dxf", "D:\\out dir\\part 1.plt"},
                 1},
        LineCase{"DoubleBlanks",
                 vorlenLine("C:\\a  b\\c.dxf", "C:\\d  e.plt"),
                 {},
                 Outcome::Recovered,
                 {"C:\\a  b\\c.dxf", "C:\\d  e.plt"},
                 1},
        // Four blanks in a row are one short of the separator between the paths.
        LineCase{"FourBlanksInsideAPath",
                 vorlenLine("C:\\a    b.dxf", "C:\\c    d.plt"),
                 {},
                 Outcome::Recovered,
                 {"C:\\a    b.dxf", "C:\\c    d.plt"},
                 1},
        LineCase{"BlanksAtTheEdgesAreNotPartOfThePaths",
                 vorlenLine("  C:\\a b.dxf ", " C:\\c d.plt   "),
                 {},
                 Outcome::Recovered,
                 {"C:\\a b.dxf", "C:\\c d.plt"},
                 1},
        LineCase{"ChineseFoldersWithBlanks",
                 vorlenLine("C:\\图纸 新建\\part 1.dxf", "C:\\输出 文件\\part 1.plt"),
                 {},
                 Outcome::Recovered,
                 {"C:\\图纸 新建\\part 1.dxf", "C:\\输出 文件\\part 1.plt"},
                 1},
        // What the Western code page makes of them: every Chinese character a '?'.
        LineCase{"ReplacedCharacters",
                 vorlenLine("C:\\?? ??\\part 1.dxf", "C:\\?? ??\\part 1.plt"),
                 {},
                 Outcome::Recovered,
                 {"C:\\?? ??\\part 1.dxf", "C:\\?? ??\\part 1.plt"},
                 1},
        LineCase{"QuotedProgramPathWithBlanks",
                 "\"C:\\Program Files\\Vorlen\\plot.exe\"    PDMS    C:\\a b.dxf     C:\\c d.plt    autosize",
                 {},
                 Outcome::Recovered,
                 {"C:\\a b.dxf", "C:\\c d.plt"},
                 1},
        LineCase{"KeywordsInAnyCaseAndBlanksAfterTheLine",
                 "plot.exe    pdms    C:\\a b.dxf     C:\\c d.plt    AutoSize  ",
                 {},
                 Outcome::Recovered,
                 {"C:\\a b.dxf", "C:\\c d.plt"},
                 1},
        LineCase{"EmptyDrawingPath", vorlenLine("", "C:\\c d.plt"), {}, Outcome::NotLauncherLayout, {}, 0},
        LineCase{"FiveBlanksInTheDrawingsPathItExists",
                 vorlenLine("C:\\a" + kFive + "b.dxf", "C:\\c.plt"),
                 {"C:\\a" + kFive + "b.dxf"},
                 Outcome::Recovered,
                 {"C:\\a" + kFive + "b.dxf", "C:\\c.plt"},
                 2},
        LineCase{"FiveBlanksInThePlotsPathOnlyTheFirstSplitExists",
                 vorlenLine("C:\\a.dxf", "C:\\c" + kFive + "d.plt"),
                 {"C:\\a.dxf"},
                 Outcome::Recovered,
                 {"C:\\a.dxf", "C:\\c" + kFive + "d.plt"},
                 2},
        LineCase{"FiveBlanksNoSplitExists",
                 vorlenLine("C:\\a" + kFive + "b.dxf", "C:\\c.plt"),
                 {},
                 Outcome::Ambiguous,
                 {},
                 2},
        LineCase{"FiveBlanksTwoSplitsExist",
                 vorlenLine("C:\\a" + kFive + "b.dxf", "C:\\c.plt"),
                 {"C:\\a", "C:\\a" + kFive + "b.dxf"},
                 Outcome::Ambiguous,
                 {},
                 2},
        LineCase{"NoAutosize",
                 "plot.exe    PDMS    C:\\a b.dxf     C:\\c d.plt",
                 {},
                 Outcome::NotLauncherLayout,
                 {},
                 0},
        LineCase{"AutosizeNotAWordOfItsOwn",
                 "plot.exe    PDMS    C:\\a b.dxf     C:\\c d.pltautosize",
                 {},
                 Outcome::NotLauncherLayout,
                 {},
                 0},
        LineCase{"UnknownMode",
                 "plot.exe    HPGL2    C:\\a b.dxf     C:\\c d.plt    autosize",
                 {},
                 Outcome::NotLauncherLayout,
                 {},
                 0},
        LineCase{"TypedWithSingleBlanks",
                 "plot PDMS a b.dxf c.plt autosize",
                 {},
                 Outcome::NotLauncherLayout,
                 {},
                 0},
        LineCase{"QuotedPaths",
                 "plot.exe PDMS \"C:\\a b.dxf\"     \"C:\\c d.plt\" autosize",
                 {},
                 Outcome::NotLauncherLayout,
                 {},
                 0},
        LineCase{"OnlyTheProgram", "plot.exe", {}, Outcome::NotLauncherLayout, {}, 0},
        LineCase{"Empty", "", {}, Outcome::NotLauncherLayout, {}, 0}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The words as they stand after the program's name, already separated at blanks.
struct WordsCase {
    std::vector<std::string> words;
    bool mayBeSplit;
};

class LauncherWords : public testing::TestWithParam<WordsCase> {};

TEST_P(LauncherWords, OnlyMoreWordsThanTheSyntaxTakesBetweenModeAndAutosize) {
    EXPECT_EQ(mayBeSplitLauncherLine(GetParam().words), GetParam().mayBeSplit);
}

// Mode, two paths and autosize make four words, which is an ordinary command. A fifth word between
// mode and autosize means that a path was broken at a blank. Both keywords must be in place, in
// any case of letters, so a line that ends in --quiet or starts with HPGL is not taken for the
// launcher's.
INSTANTIATE_TEST_SUITE_P(Table,
                         LauncherWords,
                         testing::Values(WordsCase{{"PDMS", "a.dxf", "b.plt", "autosize"}, false},
                                         WordsCase{{"PDMS", "C:\\a", "b.dxf", "c.plt", "autosize"}, true},
                                         WordsCase{{"pdms", "C:\\a", "b.dxf", "c.plt", "AUTOSIZE"}, true},
                                         WordsCase{{"PDMS", "C:\\a", "b.dxf", "c.plt", "--quiet"}, false},
                                         WordsCase{{"HPGL", "C:\\a", "b.dxf", "c.plt", "autosize"}, false}));

TEST(AmbiguousLauncherLine, MessageNamesTheSplitsTried) {
    // No drawing exists, so neither split can win and the message has to say "none" rather than
    // "more than one".
    const auto exists = [](const std::string&) { return false; };
    const LauncherLine line = splitLauncherLine(vorlenLine("C:\\a" + kFive + "b.dxf", "C:\\c.plt"), exists);
    const std::string message = ambiguousLauncherLineMessage(line);
    EXPECT_NE(message.find("none of the 2 ways"), std::string::npos) << message;
    // The five blanks that were not used as the gap must stay in the quoted path, or the reader
    // could not tell where each split falls.
    EXPECT_NE(message.find("'C:\\a' -> 'b.dxf     C:\\c.plt'"), std::string::npos) << message;
    EXPECT_NE(message.find("'C:\\a     b.dxf' -> 'C:\\c.plt'"), std::string::npos) << message;
}

// Vorlen's line for a drawing path that holds the given number of runs of five blanks.
std::string lineWithBlankRuns(int runs) {
    std::string dxf = "C:\\a";
    for (int i = 0; i < runs; ++i) {
        // Each round adds one more place to split. Together with the real gap before the plot
        // path, n runs give n + 1 ways: one run yields 'C:\a' or 'C:\a     x' as the drawing.
        dxf += kFive + "x";
    }
    return vorlenLine(dxf, "C:\\c.plt");
}

TEST(AmbiguousLauncherLine, ManySplitsAreCountedNotAllNamed) {
    const auto exists = [](const std::string&) { return true; };
    // 20 runs give 21 ways, and as every drawing is said to exist, none can be preferred. The
    // message names 6 of them and counts the other 15.
    const LauncherLine line = splitLauncherLine(lineWithBlankRuns(20), exists);
    ASSERT_EQ(line.outcome, Outcome::Ambiguous);
    const std::string message = ambiguousLauncherLineMessage(line);
    EXPECT_NE(message.find("more than one of the 21 ways"), std::string::npos) << message;
    EXPECT_NE(message.find(" and 15 more"), std::string::npos) << message;
}

TEST(AmbiguousLauncherLine, ALineOfBlankRunsIsRefusedWithoutTryingThemAll) {
    int asked = 0;
    // 5000 runs give 5001 ways, far above the 64 at which the search stops. The counter shows that
    // the line is given up before the first existence check, which for real paths would mean a
    // look at the disk for each split.
    const LauncherLine line = splitLauncherLine(lineWithBlankRuns(5000), [&](const std::string&) {
        ++asked;
        return false;
    });
    EXPECT_EQ(line.outcome, Outcome::Ambiguous);
    EXPECT_EQ(asked, 0);
    EXPECT_NE(ambiguousLauncherLineMessage(line).find("more than 64 ways"), std::string::npos);
}

TEST(ReplacedCharacters, OnlyAQuestionMarkOutsideTheLongPathPrefixIsReported) {
    // Windows allows no question mark in a file name, so one in a path is a sign that a character
    // had no place in the code page. The message names the role, the path and the code page.
    const std::string message = replacedCharactersMessage("input", "C:\\?? ??\\part 1.dxf", 1252);
    EXPECT_NE(message.find("input 'C:\\?? ??\\part 1.dxf'"), std::string::npos) << message;
    EXPECT_NE(message.find("code page 1252"), std::string::npos) << message;
    EXPECT_EQ(replacedCharactersMessage("input", "C:\\图纸 新建\\part 1.dxf", 936), "");
    EXPECT_EQ(replacedCharactersMessage("output", "\\\\?\\C:\\out\\a.plt", 1252), "");
    EXPECT_NE(replacedCharactersMessage("output", "\\\\?\\C:\\out\\?.plt", 1252), "");
}

}  // namespace
}  // namespace plot::cli
