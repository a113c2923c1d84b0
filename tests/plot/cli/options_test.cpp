/*
 * Checks the command line parser by passing word lists to parseOptions and looking at the options
 * it returns or at the UsageError it fills. Command lines that should parse are asserted first,
 * with the error's message as the failure text, because the checks after that dereference the
 * result. Rejected ones are rows of a table run through one parameterised test, which wants an
 * empty result and a fragment of the message.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

namespace plot::cli {
namespace {

TEST(Options, PositionalWordsAndKeywordsInAnyCase) {
    UsageError error;
    // The mode is given in lower case and comes back as PDMS, while the paths keep their spelling.
    // The autosize keyword works without dashes.
    const auto options = parseOptions({"pdms", "in.dxf", "out.plt", "AutoSize"}, error);
    ASSERT_TRUE(options) << error.message;
    EXPECT_EQ(options->mode, "PDMS");
    EXPECT_EQ(options->input, "in.dxf");
    EXPECT_EQ(options->output, "out.plt");
    EXPECT_TRUE(options->convert.autosize);
    EXPECT_EQ(options->convert.sheet.widthMm, 420);  // A3 landscape
    EXPECT_EQ(options->convert.marginMm, 10);
    EXPECT_EQ(options->convert.toleranceMm, 0.05);
    EXPECT_EQ(options->convert.coordinates, hpgl::Coordinates::Absolute);
    const auto relative = parseOptions({"PDMS", "in.dxf", "out.plt", "--Relative"}, error);
    ASSERT_TRUE(relative) << error.message;
    EXPECT_EQ(relative->convert.coordinates, hpgl::Coordinates::Relative);
}

// Two threads where the machine has a second processor, unless told otherwise.
TEST(Options, ThreadsByDefaultAndWhenGiven) {
    UsageError error;
    const auto plain = parseOptions({"PDMS", "in.dxf", "out.plt"}, error);
    ASSERT_TRUE(plain) << error.message;
    // The default depends on the machine, so a range is checked: an exact 2 would fail where there
    // is one processor.
    EXPECT_GE(plain->convert.threads, 1u);
    EXPECT_LE(plain->convert.threads, 2u);
    for (const unsigned threads : {1u, 2u}) {
        const auto given =
            parseOptions({"PDMS", "in.dxf", "out.plt", "--threads", std::to_string(threads)}, error);
        ASSERT_TRUE(given) << error.message;
        EXPECT_EQ(given->convert.threads, threads);
    }
}

TEST(Options, SheetMarginToleranceAndPortraitInAnyOrder) {
    UsageError error;
    // With options and their values taken out, the words left are PDMS, a b.dxf and out.plt, and
    // their order alone makes them mode, input and output.
    const auto options = parseOptions({"--portrait", "PDMS", "--sheet", "A1", "a b.dxf", "--MARGIN", "5",
                                       "out.plt", "--tolerance", "0.2", "--quiet"},
                                      error);
    ASSERT_TRUE(options) << error.message;
    // Portrait puts the shorter side of A1 across: 594 wide and 841 high.
    EXPECT_EQ(options->convert.sheet.widthMm, 594);
    EXPECT_EQ(options->convert.sheet.heightMm, 841);
    EXPECT_EQ(options->convert.marginMm, 5);
    // Exact comparison: the parsed text must give the same double as the literal 0.2.
    EXPECT_EQ(options->convert.toleranceMm, 0.2);
    EXPECT_EQ(options->input, "a b.dxf");
    EXPECT_TRUE(options->quiet);
    EXPECT_FALSE(options->convert.autosize);
}

struct BadCase {
    std::vector<std::string> args;
    const char* message;
};

class BadCommandLine : public testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLine, NamesTheProblem) {
    UsageError error;
    EXPECT_FALSE(parseOptions(GetParam().args, error));
    EXPECT_NE(error.message.find(GetParam().message), std::string::npos) << error.message;
}

// The last row fails on a combination: margins of 150 on both sides take 300 mm, more than even
// the 297 mm long side of A4. The 2x row needs trailing characters after a number to be rejected.
INSTANTIATE_TEST_SUITE_P(
    Table,
    BadCommandLine,
    testing::Values(BadCase{{}, "expected MODE INPUT OUTPUT"},
                    BadCase{{"PDMS", "in.dxf"}, "expected MODE INPUT OUTPUT"},
                    BadCase{{"HPGL2", "in.dxf", "out.plt"}, "known modes: PDMS"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "fit"}, "unexpected argument 'fit'"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "--colour"}, "unknown option --colour"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "--sheet"}, "needs a value"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "--sheet", "B4"}, "--sheet takes"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "--margin", "-1"}, "--margin takes"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "--tolerance", "0"}, "--tolerance takes"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "--tolerance", "abc"}, "--tolerance takes"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "--threads", "0"}, "--threads takes 1 or 2"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "--threads", "3"}, "--threads takes 1 or 2"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "--threads", "2x"}, "--threads takes 1 or 2"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "--threads"}, "needs a value"},
                    BadCase{{"PDMS", "in.dxf", "out.plt", "--sheet", "A4", "--margin", "150"},
                            "no drawable area"}));

}  // namespace
}  // namespace plot::cli
