// ACAD_TABLE grid: row heights, column widths and the cells, from the AcDbTable groups.
//
// The record has three stretches: the entity and its block reference up to the block name (group 2),
// the table's own groups (counts, heights, widths, margins), and from the first 171 on one set of
// groups per cell in row-major order. Cells repeat codes with meanings of their own (91 and 92 are
// override flags there, 176 after a block is an attribute count), so the record is read in order.
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include "dxf/entities.h"
#include "dxf/tokenizer.h"
#include "dxf/values.h"

namespace plot::dxf {
namespace {

// Group 101 starts an embedded object: its groups are not the table's.
constexpr int kEmbeddedObject = 101;

// A number of the grid, read without throwing and without marking the record corrupt: the table is
// still drawn through its block when its cells are damaged.
std::optional<double> gridNumber(const Token& token) {
    const NumberReading reading = readNumber(token);
    return reading.status == NumberReading::Status::Valid ? std::optional<double>(reading.value)
                                                          : std::nullopt;
}

class TableGridReader {
  public:
    TableGridReader(Values& values, TableGrid& grid) : values_(values), grid_(grid) {}

    void read(const Token& t) {
        if (!named_) {
            named_ = t.code == 2;  // the block name ends the block reference
        } else if (t.code == 171) {
            finishCell();
            grid_.cells.emplace_back();
            cell_ = {};
            grid_.cells.back().type = integer(t);
        } else if (grid_.cells.empty()) {
            readTableGroup(t);
        } else {
            readCellGroup(t, grid_.cells.back());
        }
    }

    void finishCell() {
        if (grid_.cells.empty()) {
            return;
        }
        TableCell& cell = grid_.cells.back();
        if (cell.text.empty() && !cell_.valueText.empty()) {
            cell.text = decoded(cell_.valueText);
        }
    }

  private:
    // What one cell has read so far.
    struct CellState {
        std::string chunks;       // 2 and 3 groups, waiting for the closing 1
        std::string valueText;    // 302: the text of a cell value (AC1021 files and later)
        bool textClosed = false;  // a 1 has ended the text
        bool columnSpanRead = false;
        bool rowSpanRead = false;  // a later 176 counts a block's attribute definitions
    };

    void readTableGroup(const Token& t) {
        switch (t.code) {
            case 91:
                grid_.rowCount = integer(t);
                break;
            case 92:
                grid_.columnCount = integer(t);
                break;
            case 141:
                grid_.rowHeights.push_back(number(t));
                break;
            case 142:
                grid_.columnWidths.push_back(number(t));
                break;
            case 40:
                grid_.horizontalMargin = number(t);
                break;
            case 41:
                grid_.verticalMargin = number(t);
                break;
            default:
                break;
        }
    }

    void readCellGroup(const Token& t, TableCell& cell) {
        switch (t.code) {
            case 172:
                cell.flags = integer(t);
                break;
            case 173:
                cell.merged = integer(t) != 0;
                break;
            case 174:
                cell.autofit = integer(t) != 0;
                break;
            case 175:
                readOnce(cell_.columnSpanRead, cell.columnSpan, t);
                break;
            case 176:
                readOnce(cell_.rowSpanRead, cell.rowSpan, t);
                break;
            case 145:
                cell.rotation = number(t);
                break;
            case 140:
                cell.textHeight = number(t);
                break;
            case 170:
                cell.alignment = integer(t);
                break;
            default:
                readCellText(t, cell);
                readBorder(t, cell);
                break;
        }
    }

    // Long texts come as 250-character chunks (2 or 3) closed by the last piece in group 1.
    void readCellText(const Token& t, TableCell& cell) {
        const bool room = cell_.chunks.size() + cell_.valueText.size() <= 4 * kMaxMTextBytes;
        if (!room) {
            grid_.cut = true;  // decoding never makes text longer than four times its bytes
        }
        if ((t.code == 2 || t.code == 3) && !cell_.textClosed && room) {
            cell_.chunks += t.text;
        } else if (t.code == 1 && !cell_.textClosed) {
            cell_.chunks += t.text;
            cell.text = decoded(cell_.chunks);
            cell_.chunks.clear();
            cell_.textClosed = true;
        } else if (t.code == 302 && room) {
            cell_.valueText += t.text;
        }
    }

    static void readBorder(const Token& t, TableCell& cell) {
        bool* visible = t.code == 289   ? &cell.topVisible
                        : t.code == 285 ? &cell.rightVisible
                        : t.code == 286 ? &cell.bottomVisible
                        : t.code == 288 ? &cell.leftVisible
                                        : nullptr;
        if (visible != nullptr) {
            const std::optional<double> value = gridNumber(t);
            *visible = !(value && *value == 0.0);  // only a clear 0 hides the border
        }
    }

    void readOnce(bool& read, int& field, const Token& t) {
        if (!read) {
            field = std::max(integer(t), 1);
            read = true;
        }
    }

    std::string decoded(const std::string& raw) {
        std::string text = values_.decoder().decode(raw);
        grid_.cut = cutToMaxMText(text) || grid_.cut;
        return text;
    }

    double number(const Token& t) {
        const std::optional<double> value = gridNumber(t);
        if (!value) {
            grid_.damaged = true;
        }
        return value.value_or(0.0);
    }

    int integer(const Token& t) {
        const double value = number(t);
        if (value != std::floor(value)) {
            grid_.damaged = true;
            return 0;
        }
        return static_cast<int>(
            std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    }

    Values& values_;
    TableGrid& grid_;
    CellState cell_;
    bool named_ = false;
};

}  // namespace

void readTableGrid(const Record& record, Values& values, TableGrid& grid) {
    TableGridReader reader(values, grid);
    for (const Token& t : record.groups) {
        if (t.code == kEmbeddedObject) {
            break;
        }
        reader.read(t);
    }
    reader.finishCell();
}

}  // namespace plot::dxf
