// Every drawing of the shared corpus converts to a well-formed plot that fills the sheet.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/convert.h"
#include "dxf/reader.h"
#include "resolve/resolve.h"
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

// Corpus drawings with wide polylines, XLINE/RAY, MLINE and ACAD_TABLE plot them: none is skipped, and
// resolve gives the items they make (filled outlines: SOLIDs and the bands of wide polylines; unbounded
// lines; paths: MLINE elements and the tables' grid lines among the rest). The counts are the whole
// drawing's: the showcase's arrowheads, frames, mesh edges and multileaders are among them.
TEST(CorpusKinds, WidePolylinesConstructionLinesMultilinesAndTablesArePlotted) {
    struct Case {
        const char* file;
        std::size_t filled;
        std::size_t unbounded;
        std::size_t paths;
    };
    const std::vector<Case> cases = {
        {"r12-polylines-bulge-width-ocs.dxf", 54, 0, 18},
        {"r2000-entity-showcase.dxf", 42, 2, 439},
        {"r2000-entity-showcase-binary.dxf", 42, 2, 439},
        {"r2018-binary-netdxf.dxf", 21, 2, 215},
    };
    for (const Case& c : cases) {
        const fs::path path = fs::path(VORLEN_DXF_CORPUS) / c.file;
        if (!fs::exists(path)) {
            GTEST_SKIP() << "skipped: corpus not found";
        }
        const dxf::Drawing drawing = dxf::readDrawing(plot::checks::readFile(path.string()));
        Warnings warnings = drawing.warnings;
        const auto items = resolve::resolve(drawing, warnings);
        for (const char* kind : {"XLINE", "RAY", "MLINE", "ACAD_TABLE"}) {
            EXPECT_EQ(warnings.count(std::string(kind) + " entities skipped"), 0u) << c.file << ": " << kind;
        }
        std::size_t filled = 0;
        std::size_t unbounded = 0;
        std::size_t paths = 0;
        for (const resolve::Item& item : items) {
            const auto* hatch = std::get_if<resolve::HatchShape>(&item.shape);
            filled += hatch != nullptr && hatch->solid ? 1 : 0;
            unbounded += std::holds_alternative<resolve::UnboundedLineShape>(item.shape) ? 1 : 0;
            paths += std::holds_alternative<resolve::PathShape>(item.shape) ||
                             std::holds_alternative<resolve::LineShape>(item.shape)
                         ? 1
                         : 0;
        }
        EXPECT_EQ(filled, c.filled) << c.file;
        EXPECT_EQ(unbounded, c.unbounded) << c.file;
        EXPECT_EQ(paths, c.paths) << c.file;
    }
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
    std::size_t dashedShapes;       // lines and curves drawn as dashes
    std::size_t tooFine;            // drawn solid: the pattern repeats within 0.3 mm on paper
    std::size_t withoutShapes = 0;  // drawn solid: the shape file of their shapes is not at hand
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
    EXPECT_EQ(result.patterns.withoutShapes, c.withoutShapes);
    EXPECT_GE(result.patterns.dashes, c.dashedShapes);
}

INSTANTIATE_TEST_SUITE_P(
    Files,
    CorpusLinetypes,
    // Dash-dot centre lines, hidden edges, dashed schematic wires.
    testing::Values(LinetypeCase{"r2013-flange-paperspace.dxf", 11, 0},
                    LinetypeCase{"r2013-curtain-wall-details.dxf", 12, 0},
                    // Its gas line is dashed; its batting, drawn by shapes of a file it lacks, is solid.
                    LinetypeCase{"r2018-binary-netdxf.dxf", 2, 0, 1},
                    LinetypeCase{"r2000-mirrored-inserts-schematic-cp1251.dxf", 5, 0},
                    // Centre lines 2 m long in a profile 9 km wide: far too fine for a pen.
                    LinetypeCase{"r2018-sewer-profile.dxf", 0, 34},
                    // Centre lines shorter than one repeat of their pattern stay solid.
                    LinetypeCase{"r2000-building-heating-plan-cp1251.dxf", 0, 0},
                    // Its dashed lines are short samples (solid); its patterns with texts and shapes
                    // are too fine for the sheet.
                    LinetypeCase{"r2000-entity-showcase.dxf", 0, 8}),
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
