// ACAD_TABLE grids: the AcDbTable groups read in order, cell by cell, as the AC1015 and the AC1021 formats
// write them; damaged and oversized cells.
#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "dxf/reader.h"
#include "fixtures.h"

namespace plot::dxf::test {
namespace {

const TableGrid& gridOf(const Entity& entity) {
    return *std::get<Insert>(entity.data).tableGrid;
}

// Codes that mean one thing in the table and another in a cell (91, 92, 140, 176) or before the block
// name (92, the proxy graphics size) each stand where they would mislead a reader that took the first
// or the last of a code.
TEST(TableGrid, CellGroupsAreReadInOrderWithMergedCells) {
    const Entity entity = readOne(R"(0 ACAD_TABLE
8 GRID
92 4044
100 AcDbBlockReference
2 *T9
10 5
20 6
30 0
100 AcDbTable
11 1
21 0
31 0
91 2
92 3
40 0.5
41 0.25
140 0.18
141 10
141 8
142 20
142 30
142 40
171 1
172 0
173 0
174 0
175 3
176 1
177 0
178 0
145 0
2 Parts li
2 st of the pu
1 mp
140 4
170 5
171 1
173 1
175 1
176 1
1
171 1
173 1
175 1
176 1
1
171 2
173 0
175 1
176 1
91 262144
92 0
340 30
144 1.5
176 2
331 3A
300 tag
171 1
175 1
176 1
145 1.5707963267948966
1 turned
289 0
285 1
288 0
140 2.5
171 1
1 last)");
    const auto& insert = std::get<Insert>(entity.data);
    EXPECT_EQ(insert.blockName, "*T9");
    EXPECT_EQ(insert.insertion, (Vec3{5, 6, 0}));
    EXPECT_EQ(entity.common.layer, "GRID");
    const TableGrid& grid = *insert.tableGrid;
    EXPECT_EQ(grid.rowCount, 2);
    EXPECT_EQ(grid.columnCount, 3);
    EXPECT_EQ(grid.rowHeights, (std::vector<double>{10, 8}));
    EXPECT_EQ(grid.columnWidths, (std::vector<double>{20, 30, 40}));
    EXPECT_EQ(grid.horizontalMargin, 0.5);
    EXPECT_EQ(grid.verticalMargin, 0.25);
    EXPECT_FALSE(grid.damaged);
    ASSERT_EQ(grid.cells.size(), 6u);

    const TableCell& title = grid.cells[0];
    EXPECT_EQ(title.type, 1);
    EXPECT_FALSE(title.merged);
    EXPECT_EQ(title.columnSpan, 3);
    EXPECT_EQ(title.rowSpan, 1);
    EXPECT_EQ(title.text, "Parts list of the pump");
    EXPECT_EQ(title.textHeight, 4);
    EXPECT_EQ(title.alignment, 5);
    EXPECT_TRUE(grid.cells[1].merged);
    EXPECT_TRUE(grid.cells[2].merged);

    const TableCell& block = grid.cells[3];
    EXPECT_EQ(block.type, 2);
    EXPECT_EQ(block.rowSpan, 1);  // the second 176 counts the block's attribute definitions
    EXPECT_EQ(block.text, "");

    const TableCell& turned = grid.cells[4];
    EXPECT_EQ(turned.text, "turned");
    EXPECT_DOUBLE_EQ(turned.rotation, std::numbers::pi / 2);
    EXPECT_EQ(turned.textHeight, 2.5);
    EXPECT_FALSE(turned.topVisible);
    EXPECT_TRUE(turned.rightVisible);
    EXPECT_TRUE(turned.bottomVisible);
    EXPECT_FALSE(turned.leftVisible);

    const TableCell& last = grid.cells[5];
    EXPECT_EQ(last.text, "last");
    EXPECT_EQ(last.textHeight, 0);  // none of its own
    EXPECT_EQ(last.alignment, 0);
    EXPECT_EQ(last.columnSpan, 1);
}

// From the AC1021 format on, a cell's text stands in its value (301 CELL_VALUE ... 304): group 1, or only
// the formatted string 302 when the value is not plain text.
TEST(TableGrid, CellValuesOfLaterVersions) {
    const Entity entity = readOne(R"(0 ACAD_TABLE
100 AcDbBlockReference
2 *T12
10 0
20 0
30 0
100 AcDbTable
91 1
92 2
141 13
142 60
142 60
171 1
175 1
176 1
91 262144
92 0
301 CELL_VALUE
93 6
90 4
1 Text
94 0
300
302 Text
304 ACVALUE_END
171 1
175 1
176 1
301 CELL_VALUE
93 6
90 2
302 12.50
304 ACVALUE_END)");
    const TableGrid& grid = gridOf(entity);
    EXPECT_EQ(grid.rowCount, 1);
    EXPECT_EQ(grid.columnCount, 2);
    ASSERT_EQ(grid.cells.size(), 2u);
    EXPECT_EQ(grid.cells[0].text, "Text");
    EXPECT_EQ(grid.cells[1].text, "12.50");
}

// The chunks are joined before they are decoded: a double-byte character may be split between them.
TEST(TableGrid, ChunksAreJoinedBeforeDecoding) {
    const std::string file = fromPairs(
                                 "0 SECTION\n2 HEADER\n9 $ACADVER\n1 AC1015\n9 $DWGCODEPAGE\n3 ANSI_936\n"
                                 "0 ENDSEC\n") +
                             entitiesFile(
                                 "0 ACAD_TABLE\n2 *T1\n141 1\n142 1\n171 1\n2 A\xD6\n1 \xD0"
                                 "B");
    const Drawing drawing = readDrawing(file);
    ASSERT_EQ(drawing.entities.size(), 1u);
    ASSERT_EQ(gridOf(drawing.entities[0]).cells.size(), 1u);
    EXPECT_EQ(gridOf(drawing.entities[0]).cells[0].text, "A中B");
}

// A number in the grid that cannot be read marks the grid damaged (it is not rebuilt) but keeps the
// table, which its block still draws; an overlong cell text is cut with a warning.
TEST(TableGrid, DamagedAndOversizedCells) {
    for (const char* damage :
         {"141 abc\n142 1", "141 1\n142 1e300", "141 1\n142 1\n171 1.5", "141 1\n142 1\n171 1\n140 nan"}) {
        std::string pairs = "0 ACAD_TABLE\n2 *T1\n10 1\n20 2\n30 0\n";
        pairs += damage;
        const Drawing drawing = readDrawing(entitiesFile(pairs));
        ASSERT_EQ(drawing.entities.size(), 1u) << damage;
        const auto& insert = std::get<Insert>(drawing.entities[0].data);
        EXPECT_TRUE(insert.tableGrid->damaged) << damage;
        EXPECT_EQ(insert.insertion, (Vec3{1, 2, 0})) << damage;
        EXPECT_TRUE(drawing.warnings.empty()) << damage;
    }

    std::string pairs = "0 ACAD_TABLE\n2 *T1\n141 1\n142 1\n171 1\n175 -4\n176 0\n";
    const std::string chunk(250, 'x');
    for (std::size_t size = 0; size <= kMaxMTextBytes; size += chunk.size()) {
        pairs += "3 ";
        pairs += chunk;
        pairs += '\n';
    }
    pairs += "1 end";
    const Drawing drawing = readDrawing(entitiesFile(pairs));
    ASSERT_EQ(drawing.entities.size(), 1u);
    const TableGrid& grid = gridOf(drawing.entities[0]);
    ASSERT_EQ(grid.cells.size(), 1u);
    EXPECT_EQ(grid.cells[0].text.size(), kMaxMTextBytes);
    EXPECT_EQ(grid.cells[0].columnSpan, 1);  // spans below one are one
    EXPECT_EQ(grid.cells[0].rowSpan, 1);
    EXPECT_TRUE(grid.cut);
    EXPECT_EQ(drawing.warnings.at("ACAD_TABLE cell text longer than 64 KiB cut at that length"), 1);
}

}  // namespace
}  // namespace plot::dxf::test
