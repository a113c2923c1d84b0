// ACAD_TABLE without its block: the grid lines and the cell texts rebuilt from the table's rows, columns
// and cells. Plain geometry in the table's own frame: origin at its insertion point, the top-left
// corner; x along the table, rows going down (negative y). The resolver places it and draws the texts.
#pragma once

#include <cstddef>

#include "dxf/drawing.h"
#include "resolve/annotations.h"

namespace plot::resolve {

struct TableSize {
    std::size_t rows = 0;
    std::size_t columns = 0;
};

// The rows and columns a grid is drawn with: one per row height and column width. None (0 x 0) when
// the grid cannot be drawn: no heights or widths, declared counts (91, 92) that disagree with them,
// negative sizes, or numbers that could not be read.
TableSize drawableSize(const dxf::TableGrid& grid);

// Cell margins where the table gives none (40, 41): a third of the cell's text height, as the default
// table style pairs 0.06 margins with 0.18 text.
inline constexpr double kMarginPerTextHeight = 1.0 / 3.0;
// Text height of a cell that gives none (140): this much of its first row's height (a metric table's
// 4.5 high text stands in rows 11.14 high).
inline constexpr double kTextHeightPerRowHeight = 0.4;
// Alignment of a cell that gives none (170): middle centre.
inline constexpr int kDefaultCellAlignment = 5;

// Adds the grid lines (outer border and the lines between cells, none inside a merged cell nor where a
// cell hides its border) and each text cell's text at its alignment inside the cell, a margin off its
// edges, wrapped to the cell's width. Returns how many block cells had their content left out.
// `size` must come from drawableSize; merges overlapping another are taken as unmerged cells.
std::size_t buildTable(const dxf::TableGrid& grid, TableSize size, Annotation& out);

}  // namespace plot::resolve
