// Every drawing of the shared corpus converts to a well-formed plot that fills the sheet.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/convert.h"
#include "plot_checks.h"

namespace plot::cli {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpusFiles() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(VORLEN_DXF_CORPUS, error)) {
        if (entry.path().extension() == ".dxf") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        names.push_back("none");  // keeps the suite visible; the test skips
    }
    return names;
}

// Drawings whose model space is empty on purpose: they convert to a plot without strokes.
bool modelSpaceEmpty(const std::string& name) {
    return name == "r2004-paperspace-layouts.dxf";
}

class Corpus : public testing::TestWithParam<std::string> {};

TEST_P(Corpus, ConvertsToAWellFormedPlotFittedToTheSheet) {
    const fs::path path = fs::path(VORLEN_DXF_CORPUS) / GetParam();
    if (!fs::exists(path)) {
        GTEST_SKIP() << "skipped: corpus not found";
    }
    ConvertOptions options;
    options.autosize = true;
    const ConvertResult result = convert(plot::checks::readFile(path.string()), options);
    const auto summary = plot::checks::checkPlot(result.hpgl);
    for (const std::string& problem : summary.problems) {
        ADD_FAILURE() << problem;
    }
    if (modelSpaceEmpty(GetParam())) {
        EXPECT_EQ(summary.penDownPairs, 0u);
        EXPECT_EQ(result.warnings.count("nothing to plot in model space"), 1u);
        return;
    }
    EXPECT_GT(summary.penDownPairs + summary.labels, 0u);
    // A3 landscape with 10 mm margins: 400 .. 16400 x 400 .. 11480; rounding and the coarse extents
    // pass may stray by a few plotter units. One side of the drawing touches the margins.
    const std::int64_t slack = 40;
    EXPECT_GE(summary.minX, 400 - slack);
    EXPECT_GE(summary.minY, 400 - slack);
    EXPECT_LE(summary.maxX, 16400 + slack);
    EXPECT_LE(summary.maxY, 11480 + slack);
    const bool fillsWidth = summary.minX <= 400 + slack && summary.maxX >= 16400 - slack;
    const bool fillsHeight = summary.minY <= 400 + slack && summary.maxY >= 11480 - slack;
    EXPECT_TRUE(fillsWidth || fillsHeight)
        << summary.minX << "," << summary.minY << " " << summary.maxX << "," << summary.maxY;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(corpusFiles()), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
});

// Drawings whose lines carry linetypes: what the flatten stage made of them on an autosized A3 sheet.
struct LinetypeCase {
    const char* file;
    std::size_t dashedShapes;  // lines and curves drawn as dashes
    std::size_t tooFine;       // drawn solid: the pattern repeats within 0.3 mm on paper
};

class CorpusLinetypes : public testing::TestWithParam<LinetypeCase> {};

TEST_P(CorpusLinetypes, AreDrawnAsDashes) {
    const LinetypeCase& c = GetParam();
    const fs::path path = fs::path(VORLEN_DXF_CORPUS) / c.file;
    if (!fs::exists(path)) {
        GTEST_SKIP() << "skipped: corpus not found";
    }
    ConvertOptions options;
    options.autosize = true;
    const ConvertResult result = convert(plot::checks::readFile(path.string()), options);
    EXPECT_EQ(result.patterns.dashedShapes, c.dashedShapes);
    EXPECT_EQ(result.patterns.tooFine, c.tooFine);
    EXPECT_GE(result.patterns.dashes, c.dashedShapes);
}

INSTANTIATE_TEST_SUITE_P(
    Files,
    CorpusLinetypes,
    // Dash-dot centre lines, hidden edges, dashed schematic wires.
    testing::Values(LinetypeCase{"r2013-flange-paperspace.dxf", 11, 0},
                    LinetypeCase{"r2013-curtain-wall-details.dxf", 12, 0},
                    // Its gas line is dashed; its batting, drawn by shapes, is solid.
                    LinetypeCase{"r2018-binary-netdxf.dxf", 2, 0},
                    LinetypeCase{"r2000-mirrored-inserts-schematic-cp1251.dxf", 5, 0},
                    // Centre lines 2 m long in a profile 9 km wide: far too fine for a pen.
                    LinetypeCase{"r2018-sewer-profile.dxf", 0, 34},
                    // Centre lines shorter than one repeat of their pattern stay solid.
                    LinetypeCase{"r2000-building-heating-plan-cp1251.dxf", 0, 0},
                    // Its dashed lines are short samples (solid), most of its fine patterns draw
                    // shapes (solid), the one left is too fine.
                    LinetypeCase{"r2000-entity-showcase.dxf", 0, 1}),
    [](const auto& info) {
        std::string name = info.param.file;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

}  // namespace
}  // namespace plot::cli
