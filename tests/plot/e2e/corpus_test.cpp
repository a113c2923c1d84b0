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

}  // namespace
}  // namespace plot::cli
