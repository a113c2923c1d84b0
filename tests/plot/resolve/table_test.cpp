// ACAD_TABLE without its block: grid lines and text anchors of small grids worked out by hand (merged
// cells, hidden borders, alignments, turned cells, margins); grids that cannot be drawn; the resolved
// table placed and turned, drawn through its block where it has one, and refused when too large.
#include "resolve/table.h"

#include <gtest/gtest.h>

#include "item_paths.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace plot::resolve {

using test::pathOf;
namespace {

constexpr double kPi = std::numbers::pi;

dxf::TableCell textCell(std::string text, int alignment = 0, double height = 0.0, double rotation = 0.0) {
    dxf::TableCell cell;
    cell.text = std::move(text);
    cell.alignment = alignment;
    cell.textHeight = height;
    cell.rotation = rotation;
    return cell;
}

dxf::TableCell mergedCell() {
    dxf::TableCell cell;
    cell.merged = true;
    return cell;
}

dxf::TableGrid gridOf(std::vector<double> heights,
                      std::vector<double> widths,
                      std::vector<dxf::TableCell> cells) {
    dxf::TableGrid grid;
    grid.rowCount = static_cast<int>(heights.size());
    grid.columnCount = static_cast<int>(widths.size());
    grid.rowHeights = std::move(heights);
    grid.columnWidths = std::move(widths);
    grid.cells = std::move(cells);
    return grid;
}

Annotation built(const dxf::TableGrid& grid) {
    Annotation out;
    buildTable(grid, drawableSize(grid), out);
    return out;
}

using Segment = std::pair<std::pair<double, double>, std::pair<double, double>>;

std::vector<Segment> segmentsOf(const Annotation& annotation) {
    std::vector<Segment> segments;
    for (const auto& stroke : annotation.strokes) {
        EXPECT_EQ(stroke.size(), 2u);
        segments.push_back({{stroke.front().x, stroke.front().y}, {stroke.back().x, stroke.back().y}});
    }
    std::sort(segments.begin(), segments.end());
    return segments;
}

std::vector<Segment> sorted(std::vector<Segment> segments) {
    std::sort(segments.begin(), segments.end());
    return segments;
}

// Rows 10, 8, 6 high; columns 20, 30, 40 wide. A title across the first row, the first column's
// lower two cells merged, and the middle cell hiding its bottom border.
TEST(TableGridLines, SkipMergedCellsAndHiddenBorders) {
    dxf::TableCell title = textCell("");
    title.columnSpan = 3;
    dxf::TableCell tall = textCell("");
    tall.rowSpan = 2;
    dxf::TableCell open = textCell("");
    open.bottomVisible = false;
    const dxf::TableGrid grid = gridOf({10, 8, 6}, {20, 30, 40},
                                       {title, mergedCell(), mergedCell(), tall, open, textCell(""),
                                        mergedCell(), textCell(""), textCell("")});
    const std::vector<Segment> expected = sorted({
        {{0, 0}, {0, -24}},
        {{0, 0}, {90, 0}},
        {{0, -10}, {90, -10}},
        {{0, -24}, {90, -24}},
        {{20, -10}, {20, -24}},
        {{50, -10}, {50, -24}},
        {{50, -18}, {90, -18}},
        {{90, 0}, {90, -24}},
    });
    EXPECT_EQ(segmentsOf(built(grid)), expected);
}

// Merges that overlap (a damaged table) leave the later one a single cell; a span past the table's
// edge is clipped to it.
TEST(TableGridLines, OverlappingAndOverlongMergesStayInsideTheGrid) {
    dxf::TableCell wide = textCell("");
    wide.columnSpan = 2;
    dxf::TableCell tall = textCell("");
    tall.rowSpan = 9;
    const dxf::TableGrid grid =
        gridOf({1, 1}, {1, 1, 1}, {textCell(""), tall, wide, textCell(""), textCell("")});
    // (0,1) takes (1,1); (0,2) would take (0,2) and beyond the edge: clipped to itself.
    const std::vector<Segment> expected = sorted({
        {{0, 0}, {0, -2}},
        {{0, 0}, {3, 0}},
        {{0, -1}, {1, -1}},
        {{0, -2}, {3, -2}},
        {{1, 0}, {1, -2}},
        {{2, 0}, {2, -2}},
        {{2, -1}, {3, -1}},
        {{3, 0}, {3, -2}},
    });
    EXPECT_EQ(segmentsOf(built(grid)), expected);
}

struct AnchorCase {
    const char* name;
    dxf::TableCell cell;
    double horizontalMargin;  // negative: the table gives none
    double verticalMargin;
    Point3 position;
    int attachment;
    double width;
    double height;
};

class TableTextAnchors : public testing::TestWithParam<AnchorCase> {};

// The cell stands first in a table of two rows 10 high and columns 40 and 20 wide.
TEST_P(TableTextAnchors, SitAtTheAlignmentAMarginInside) {
    const AnchorCase& c = GetParam();
    dxf::TableGrid grid = gridOf({10, 10}, {40, 20}, {c.cell, textCell(""), textCell(""), textCell("")});
    if (c.cell.rowSpan == 2) {
        grid.cells[1] = mergedCell();
        grid.cells[2] = mergedCell();
        grid.cells[3] = mergedCell();
    }
    grid.horizontalMargin = c.horizontalMargin;
    grid.verticalMargin = c.verticalMargin;
    const Annotation out = built(grid);
    ASSERT_EQ(out.texts.size(), 1u);
    const AnnotationText& text = out.texts[0];
    EXPECT_EQ(text.content, "x");
    EXPECT_NEAR(text.position.x, c.position.x, 1e-9);
    EXPECT_NEAR(text.position.y, c.position.y, 1e-9);
    EXPECT_EQ(text.attachment, c.attachment);
    EXPECT_NEAR(text.width, c.width, 1e-9);
    EXPECT_NEAR(text.height, c.height, 1e-9);
    EXPECT_NEAR(text.rotation, c.cell.rotation, 1e-12);
}

dxf::TableCell spanning(dxf::TableCell cell) {
    cell.rowSpan = 2;
    cell.columnSpan = 2;
    return cell;
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    TableTextAnchors,
    testing::Values(
        AnchorCase{"topLeftTableMargins", textCell("x", 1, 3), 1, 0.5, {1, -0.5, 0}, 1, 38, 3},
        // No margins given: a third of the text height.
        AnchorCase{"middleCentreByDefault", textCell("x", 0, 3), -1, -1, {20, -5, 0}, 5, 38, 3},
        AnchorCase{"bottomRight", textCell("x", 9, 3), -1, -1, {39, -9, 0}, 9, 38, 3},
        // No text height: 0.4 of the row's, margins a third of that.
        AnchorCase{"heightFromTheRow", textCell("x", 1), -1, -1, {4.0 / 3, -4.0 / 3, 0}, 1, 40 - 8.0 / 3, 4},
        AnchorCase{"marginsWiderThanTheCell", textCell("x", 1, 3), 30, 0, {20, 0, 0}, 1, 0, 3},
        AnchorCase{"mergedCellCentre", spanning(textCell("x", 5, 3)), -1, -1, {30, -10, 0}, 5, 58, 3},
        // Turned text: the cell's corner is the text's own corner that faces it; it wraps along the
        // cell's height.
        AnchorCase{"quarterTurnTopLeft", textCell("x", 1, 3, kPi / 2), -1, -1, {1, -1, 0}, 3, 8, 3},
        AnchorCase{"halfTurnBottomLeft", textCell("x", 7, 3, kPi), -1, -1, {1, -9, 0}, 3, 38, 3},
        AnchorCase{"backQuarterTurnTopRight", textCell("x", 3, 3, -kPi / 2), -1, -1, {39, -1, 0}, 1, 8, 3},
        AnchorCase{"backQuarterTurnMiddleLeft", textCell("x", 4, 3, -kPi / 2), -1, -1, {1, -5, 0}, 8, 8, 3}),
    [](const testing::TestParamInfo<AnchorCase>& info) { return std::string(info.param.name); });

// Block cells keep their place in the grid; their content is counted, not drawn.
TEST(TableTexts, BlockCellsAreCountedAndEmptyCellsSilent) {
    dxf::TableCell block;
    block.type = 2;
    const dxf::TableGrid grid = gridOf({5}, {5, 5, 5}, {block, textCell(""), textCell("a")});
    Annotation out;
    EXPECT_EQ(buildTable(grid, drawableSize(grid), out), 1u);
    ASSERT_EQ(out.texts.size(), 1u);
    EXPECT_EQ(out.texts[0].content, "a");
    EXPECT_EQ(out.strokes.size(), 6u);  // two rows of lines, four columns of lines
}

TEST(TableSize, GridsThatCannotBeDrawnHaveNone) {
    struct Case {
        const char* name;
        dxf::TableGrid grid;
        std::size_t rows;
        std::size_t columns;
    };
    const dxf::TableGrid plain = gridOf({1, 2}, {3, 4, 5}, {});
    dxf::TableGrid undeclared = plain;
    undeclared.rowCount = 0;
    undeclared.columnCount = 0;
    dxf::TableGrid moreRowsDeclared = plain;
    moreRowsDeclared.rowCount = 3;
    dxf::TableGrid fewerColumnsDeclared = plain;
    fewerColumnsDeclared.columnCount = 2;
    dxf::TableGrid negativeWidth = plain;
    negativeWidth.columnWidths[1] = -4;
    dxf::TableGrid infiniteHeight = plain;
    infiniteHeight.rowHeights[0] = HUGE_VAL;
    dxf::TableGrid damaged = plain;
    damaged.damaged = true;
    const Case cases[] = {
        {"plain", plain, 2, 3},
        {"undeclared", undeclared, 2, 3},
        {"moreRowsDeclared", moreRowsDeclared, 0, 0},
        {"fewerColumnsDeclared", fewerColumnsDeclared, 0, 0},
        {"negativeWidth", negativeWidth, 0, 0},
        {"infiniteHeight", infiniteHeight, 0, 0},
        {"damaged", damaged, 0, 0},
        {"noColumns", gridOf({1}, {}, {}), 0, 0},
    };
    for (const Case& c : cases) {
        const TableSize size = drawableSize(c.grid);
        EXPECT_EQ(size.rows, c.rows) << c.name;
        EXPECT_EQ(size.columns, c.columns) << c.name;
    }
}

// ---- resolved tables ---------------------------------------------------------------------------

dxf::Entity tableEntity(const std::string& block, dxf::TableGrid grid, dxf::Vec3 at, double rotationDeg) {
    dxf::Insert insert;
    insert.table = true;
    insert.blockName = block;
    insert.insertion = at;
    insert.rotationDeg = rotationDeg;
    insert.tableGrid = std::make_shared<const dxf::TableGrid>(std::move(grid));
    dxf::Entity entity;
    entity.common.color = 3;
    entity.data = std::move(insert);
    return entity;
}

dxf::Entity lineEntity(dxf::Vec3 a, dxf::Vec3 b) {
    dxf::Entity entity;
    entity.data = dxf::Line{a, b};
    return entity;
}

void expectNear(Point3 actual, Point3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.z, expected.z, 1e-9);
}

// One row 10 high, columns 40 and 20 wide, at (100, 200) turned a quarter: the table's top edge runs up
// world y from its insertion point, its rows go towards +x.
TEST(ResolvedTable, WithoutItsBlockTheGridIsPlacedAndTurned) {
    dxf::TableCell block;
    block.type = 2;
    for (const char* blockName : {"*T1", "*EMPTY", ""}) {
        dxf::Drawing drawing;
        drawing.blocks["*EMPTY"] = dxf::Block{"*EMPTY", {}, 0, {}};
        drawing.entities.push_back(
            tableEntity(blockName, gridOf({10}, {40, 20}, {textCell("x", 1, 3), block}), {100, 200, 0}, 90));
        Warnings warnings;
        const Items items = resolve(drawing, warnings);
        std::vector<std::pair<Point3, Point3>> lines;
        std::vector<Point3> anchors;
        for (const Item& item : items) {
            EXPECT_EQ(item.color, 3);
            if (const std::optional<PathShape> path = pathOf(item)) {
                lines.emplace_back(item.transform().apply(path->vertices.front().position),
                                   item.transform().apply(path->vertices.back().position));
            } else if (dxf::dataIf<TextShape>(item.shape) != nullptr) {
                anchors.push_back(item.transform().apply({0, 0, 0}));
            }
        }
        ASSERT_EQ(lines.size(), 5u) << blockName;   // top, bottom and three column lines
        expectNear(lines[0].first, {100, 200, 0});  // the top edge
        expectNear(lines[0].second, {100, 260, 0});
        ASSERT_EQ(anchors.size(), 1u) << blockName;
        expectNear(anchors[0], {101, 201, 0});  // top-left, a margin of 1 in from both edges
        EXPECT_EQ(warnings,
                  (Warnings{{"ACAD_TABLE block cell content skipped (no block to draw it from)", 1}}))
            << blockName;
    }
}

// A table with its block is drawn through the block alone, whatever its grid says.
TEST(ResolvedTable, WithItsBlockTheBlockIsDrawn) {
    dxf::Drawing drawing;
    drawing.blocks["*T1"] = dxf::Block{"*T1", {}, 0, {lineEntity({0, 0, 0}, {1, 0, 0})}};
    drawing.entities.push_back(tableEntity("*T1", gridOf({10}, {40, 20}, {textCell("x")}), {5, 0, 0}, 0));
    Warnings warnings;
    const Items items = resolve(drawing, warnings);
    ASSERT_EQ(items.size(), 1u);
    const PathShape path = pathOf(items[0]).value();
    expectNear(items[0].transform().apply(path.vertices.back().position), {6, 0, 0});
    EXPECT_TRUE(warnings.empty());
}

TEST(ResolvedTable, UndrawableOrTooLargeGrids) {
    dxf::Drawing drawing;
    drawing.entities.push_back(tableEntity("*T1", gridOf({10}, {}, {}), {0, 0, 0}, 0));
    Warnings warnings;
    EXPECT_TRUE(resolve(drawing, warnings).empty());
    EXPECT_EQ(warnings, (Warnings{{"ACAD_TABLE without its block and without a readable grid skipped", 1}}));

    drawing.entities = {tableEntity("*T1", gridOf({1, 1}, {1, 1}, {}), {0, 0, 0}, 0)};
    Limits limits;
    limits.maxArrayCells = 3;
    EXPECT_THROW(resolve(drawing, warnings, limits), LimitError);
    limits.maxArrayCells = 4;
    EXPECT_EQ(resolve(drawing, warnings, limits).size(), 6u);  // the grid's lines, no texts
}

}  // namespace
}  // namespace plot::resolve
