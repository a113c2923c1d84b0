#include "resolve/table.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace plot::resolve {
namespace {

constexpr double kQuarterTurn = std::numbers::pi / 2.0;

bool validSizes(const std::vector<double>& sizes) {
    return std::all_of(sizes.begin(), sizes.end(),
                       [](double size) { return std::isfinite(size) && size >= 0.0; });
}

// Where each row or column starts, measured from the table's top-left corner: n + 1 offsets.
std::vector<double> offsets(const std::vector<double>& sizes, std::size_t count) {
    std::vector<double> starts(count + 1, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        starts[i + 1] = starts[i] + sizes[i];
    }
    return starts;
}

// The cells of the grid, row-major, with the merged regions they belong to.
class CellGrid {
  public:
    CellGrid(const dxf::TableGrid& grid, TableSize size)
        : grid_(grid), size_(size), owner_(size.rows * size.columns) {
        for (std::size_t i = 0; i < owner_.size(); ++i) {
            owner_[i] = i;
        }
        mergeRegions();
    }

    const dxf::TableCell& cell(std::size_t index) const {
        static const dxf::TableCell kEmpty{};
        return index < grid_.cells.size() ? grid_.cells[index] : kEmpty;
    }
    std::size_t index(std::size_t row, std::size_t column) const { return row * size_.columns + column; }
    // The first cell of the merged region a cell belongs to (the cell itself when not merged).
    std::size_t owner(std::size_t row, std::size_t column) const { return owner_[index(row, column)]; }
    bool isOwner(std::size_t i) const { return owner_[i] == i; }
    std::size_t rowSpan(std::size_t i) const { return spanRows_.empty() ? 1 : spanRows_[i]; }
    std::size_t columnSpan(std::size_t i) const { return spanColumns_.empty() ? 1 : spanColumns_[i]; }

  private:
    // Each merge's first cell claims the cells its spans cover, clipped to the table. A merge that
    // would take a cell another one has claimed stays a single cell; the scans are budgeted so that
    // overlapping merges in a damaged table cost no more than a few passes over the grid.
    void mergeRegions() {
        std::size_t budget = 4 * owner_.size();
        for (std::size_t i = 0; i < owner_.size() && i < grid_.cells.size(); ++i) {
            const dxf::TableCell& first = grid_.cells[i];
            if (!isOwner(i) || first.merged || (first.rowSpan <= 1 && first.columnSpan <= 1)) {
                continue;
            }
            const std::size_t row = i / size_.columns;
            const std::size_t column = i % size_.columns;
            const std::size_t rows =
                std::min<std::size_t>(static_cast<std::size_t>(first.rowSpan), size_.rows - row);
            const std::size_t columns =
                std::min<std::size_t>(static_cast<std::size_t>(first.columnSpan), size_.columns - column);
            if (rows * columns > budget || !unclaimed(row, column, rows, columns)) {
                continue;
            }
            budget -= rows * columns;
            claim(i, rows, columns);
        }
    }

    bool unclaimed(std::size_t row, std::size_t column, std::size_t rows, std::size_t columns) const {
        for (std::size_t r = row; r < row + rows; ++r) {
            for (std::size_t c = column; c < column + columns; ++c) {
                if (!isOwner(index(r, c))) {
                    return false;
                }
            }
        }
        return true;
    }

    void claim(std::size_t first, std::size_t rows, std::size_t columns) {
        if (spanRows_.empty()) {
            spanRows_.assign(owner_.size(), 1);
            spanColumns_.assign(owner_.size(), 1);
        }
        spanRows_[first] = rows;
        spanColumns_[first] = columns;
        const std::size_t row = first / size_.columns;
        const std::size_t column = first % size_.columns;
        for (std::size_t r = row; r < row + rows; ++r) {
            for (std::size_t c = column; c < column + columns; ++c) {
                owner_[index(r, c)] = first;
            }
        }
    }

    const dxf::TableGrid& grid_;
    TableSize size_;
    std::vector<std::size_t> owner_;
    std::vector<std::size_t> spanRows_;  // per first cell of a merge; empty while nothing is merged
    std::vector<std::size_t> spanColumns_;
};

// Runs of grid line pieces along one line, joined into strokes where they meet.
class LineRuns {
  public:
    explicit LineRuns(Annotation& out) : out_(out) {}

    void piece(bool drawn, Point3 from, Point3 to) {
        if (drawn && open_) {
            end_ = to;
        } else if (drawn) {
            start_ = from;
            end_ = to;
            open_ = true;
        } else {
            finish();
        }
    }

    void finish() {
        if (open_) {
            out_.strokes.push_back({start_, end_});
            open_ = false;
        }
    }

  private:
    Annotation& out_;
    Point3 start_;
    Point3 end_;
    bool open_ = false;
};

// One family of grid lines: `lines` + 1 lines of `pieces` pieces each. A piece lies between the cells
// before and after its line (only one at the border); it is left out inside a merged region and where
// either cell hides the border it shares.
template <class CellAt, class Hides, class Ends>
void addLines(std::size_t lines, std::size_t pieces, CellAt cellAt, Hides hides, Ends ends, Annotation& out) {
    for (std::size_t line = 0; line <= lines; ++line) {
        LineRuns runs(out);
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            const bool hasBefore = line > 0;
            const bool hasAfter = line < lines;
            const std::size_t before = hasBefore ? cellAt(line - 1, piece) : 0;
            const std::size_t after = hasAfter ? cellAt(line, piece) : 0;
            const bool drawn = !(hasBefore && hasAfter && before == after) &&
                               !(hasBefore && hides(before, true)) && !(hasAfter && hides(after, false));
            const auto [from, to] = ends(line, piece);
            runs.piece(drawn, from, to);
        }
        runs.finish();
    }
}

// The lines between rows (and above the first, below the last), then between columns.
void addGridLines(const CellGrid& cells,
                  TableSize size,
                  const std::vector<double>& tops,
                  const std::vector<double>& lefts,
                  Annotation& out) {
    addLines(
        size.rows, size.columns,
        [&](std::size_t row, std::size_t column) { return cells.owner(row, column); },
        [&](std::size_t cell, bool above) {
            return above ? !cells.cell(cell).bottomVisible : !cells.cell(cell).topVisible;
        },
        [&](std::size_t row, std::size_t column) {
            return std::pair<Point3, Point3>{{lefts[column], -tops[row], 0.0},
                                             {lefts[column + 1], -tops[row], 0.0}};
        },
        out);
    addLines(
        size.columns, size.rows,
        [&](std::size_t column, std::size_t row) { return cells.owner(row, column); },
        [&](std::size_t cell, bool left) {
            return left ? !cells.cell(cell).rightVisible : !cells.cell(cell).leftVisible;
        },
        [&](std::size_t column, std::size_t row) {
            return std::pair<Point3, Point3>{{lefts[column], -tops[row], 0.0},
                                             {lefts[column], -tops[row + 1], 0.0}};
        },
        out);
}

// The box a cell's text stands in: x from left to right, y from top down to bottom (top > bottom).
struct CellBox {
    double left = 0.0;
    double right = 0.0;
    double top = 0.0;
    double bottom = 0.0;
};

// The MTEXT attachment that puts text turned by `rotation` at the cell alignment `alignment` (both
// 1..9): the alignment's side of the cell, read in the text's own turned frame. Turns round to the
// nearest quarter, as cells are only ever turned by quarters.
int turnedAttachment(int alignment, double rotation) {
    const int h = (alignment - 1) % 3 - 1;  // -1 left, 0 centre, 1 right
    const int v = 1 - (alignment - 1) / 3;  // 1 top, 0 middle, -1 bottom
    const long quarter = ((std::lround(rotation / kQuarterTurn) % 4) + 4) % 4;
    static constexpr int kCos[] = {1, 0, -1, 0};
    static constexpr int kSin[] = {0, 1, 0, -1};
    // The alignment vector turned back by the rotation.
    const int x = kCos[quarter] * h + kSin[quarter] * v;
    const int y = -kSin[quarter] * h + kCos[quarter] * v;
    return 3 * (1 - y) + (x + 1) + 1;
}

AnnotationText cellText(const dxf::TableGrid& grid,
                        const dxf::TableCell& cell,
                        const CellBox& box,
                        double firstRowHeight) {
    AnnotationText text;
    text.content = cell.text;
    text.height = cell.textHeight > 0.0 ? cell.textHeight : kTextHeightPerRowHeight * firstRowHeight;
    text.rotation = std::isfinite(cell.rotation) ? cell.rotation : 0.0;
    const double width = box.right - box.left;
    const double height = box.top - box.bottom;
    const double horizontal =
        std::min(grid.horizontalMargin >= 0.0 ? grid.horizontalMargin : kMarginPerTextHeight * text.height,
                 width / 2.0);
    const double vertical = std::min(
        grid.verticalMargin >= 0.0 ? grid.verticalMargin : kMarginPerTextHeight * text.height, height / 2.0);
    const int alignment = cell.alignment >= 1 && cell.alignment <= 9 ? cell.alignment : kDefaultCellAlignment;
    const int h = (alignment - 1) % 3;
    const int v = (alignment - 1) / 3;
    const double xs[] = {box.left + horizontal, (box.left + box.right) / 2.0, box.right - horizontal};
    const double ys[] = {box.top - vertical, (box.top + box.bottom) / 2.0, box.bottom + vertical};
    text.position = {xs[h], ys[v], 0.0};
    text.attachment = turnedAttachment(alignment, text.rotation);
    const bool across = std::lround(text.rotation / kQuarterTurn) % 2 != 0;
    text.width = across ? height - 2.0 * vertical : width - 2.0 * horizontal;
    return text;
}

}  // namespace

TableSize drawableSize(const dxf::TableGrid& grid) {
    const std::size_t rows = grid.rowHeights.size();
    const std::size_t columns = grid.columnWidths.size();
    const bool countsAgree = (grid.rowCount == 0 || static_cast<std::size_t>(grid.rowCount) == rows) &&
                             (grid.columnCount == 0 || static_cast<std::size_t>(grid.columnCount) == columns);
    if (grid.damaged || rows == 0 || columns == 0 || !countsAgree || !validSizes(grid.rowHeights) ||
        !validSizes(grid.columnWidths)) {
        return {};
    }
    return {rows, columns};
}

std::size_t buildTable(const dxf::TableGrid& grid, TableSize size, Annotation& out) {
    const std::vector<double> tops = offsets(grid.rowHeights, size.rows);
    const std::vector<double> lefts = offsets(grid.columnWidths, size.columns);
    const CellGrid cells(grid, size);
    addGridLines(cells, size, tops, lefts, out);
    std::size_t blockCells = 0;
    for (std::size_t i = 0; i < size.rows * size.columns && i < grid.cells.size(); ++i) {
        const dxf::TableCell& cell = grid.cells[i];
        if (!cells.isOwner(i)) {
            continue;
        }
        if (cell.type == 2) {
            ++blockCells;
            continue;
        }
        if (cell.text.empty()) {
            continue;
        }
        const std::size_t row = i / size.columns;
        const std::size_t column = i % size.columns;
        const CellBox box{lefts[column], lefts[column + cells.columnSpan(i)], -tops[row],
                          -tops[row + cells.rowSpan(i)]};
        out.texts.push_back(cellText(grid, cell, box, grid.rowHeights[row]));
    }
    return blockCells;
}

}  // namespace plot::resolve
