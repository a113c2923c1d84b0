/*
 * Turns the text of a tolerance frame into strokes, arcs, filled arrowheads and texts in plain
 * frame coordinates. Parsing comes first: parseFrameText splits lines into rows and rows into
 * compartments, and a compartment becomes a list of segments that hold either plain text or one
 * symbol letter. buildToleranceFrame then walks those rows downwards, measures text through the
 * caller's widthOf, and draws symbols itself from lines and arcs through SymbolCell. A segment's
 * symbol value of 0 means plain text in both halves, and the letters accepted while parsing must
 * be ones drawSymbol can draw.
 */
#include "resolve/tolerance.h"

#include <cctype>
#include <cmath>
#include <numbers>
#include <string_view>

namespace plot::resolve {
namespace {

constexpr double kPi = std::numbers::pi;
// Row height as a multiple of the text height: text 2.5 high stands in rows 5 high.
constexpr double kRowHeightPerText = 2.0;

// Only `text` is lowered, so `prefix` must be given in lower case. `at` must not exceed
// text.size(), or the unsigned subtraction wraps and the length check passes.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

void addText(FrameCompartment& compartment, std::string_view text) {
    if (text.empty()) {
        return;
    }
    // Text joins the last segment unless that one is a symbol, so a run of plain characters added
    // one at a time still ends up as a single text to measure and draw.
    if (compartment.empty() || compartment.back().symbol != 0) {
        compartment.push_back({});
    }
    compartment.back().text += text;
}

// "{\Fgdt;" at `at`: its letters become symbols; returns where the group ends, or `at` when it does
// not close. `lastClose`: the text's last '}' (npos for none), so that unclosed groups cost no search.
std::size_t readSymbolGroup(std::string_view text,
                            std::size_t at,
                            std::size_t lastClose,
                            FrameCompartment& compartment) {
    constexpr std::string_view kOpen = "{\\fgdt;";
    // The caller has already matched the opening at `at`. A last brace that lies before the
    // group's contents cannot close it, so the search is skipped; without this, many unclosed
    // openings would each scan the rest of the text.
    if (lastClose == std::string_view::npos || lastClose < at + kOpen.size()) {
        return at;
    }
    const std::size_t close = text.find('}', at + kOpen.size());
    if (close == std::string_view::npos) {
        return at;
    }
    for (std::size_t i = at + kOpen.size(); i < close; ++i) {
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (isFrameSymbol(letter)) {
            // Letters are stored in lower case, the form drawSymbol switches on; other characters
            // of the group stay as plain text in their original case.
            compartment.push_back({{}, letter});
        } else {
            addText(compartment, text.substr(i, 1));
        }
    }
    return close + 1;
}

// Scans for symbol groups while `plain` marks the start of text not yet added. For example,
// `A{\Fgdt;n}0.1` gives text "A", symbol n, text "0.1". An opening that never closes is stepped
// over like any other character and so stays visible as plain text.
FrameCompartment parseCompartment(std::string_view text) {
    FrameCompartment compartment;
    const std::size_t lastClose = text.rfind('}');
    std::size_t plain = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (startsWithNoCase(text, at, "{\\fgdt;")) {
            FrameCompartment symbols;
            const std::size_t end = readSymbolGroup(text, at, lastClose, symbols);
            if (end != at) {
                // The text before the group has to go in ahead of its symbols to keep the reading
                // order.
                addText(compartment, text.substr(plain, at - plain));
                for (FrameSegment& segment : symbols) {
                    if (segment.symbol == 0) {
                        // Goes through addText rather than push_back so that plain letters from
                        // the group merge with text before it.
                        addText(compartment, segment.text);
                    } else {
                        compartment.push_back(std::move(segment));
                    }
                }
                plain = at = end;
                continue;
            }
        }
        ++at;
    }
    addText(compartment, text.substr(plain));
    return compartment;
}

// Splits at every occurrence of `separator` (compared without case).
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The separator must not be empty, as `at` would then never advance. Neighbouring separators
    // yield empty parts, and the parts are views into `text`, which has to outlive them.
    for (std::size_t at = 0; at + separator.size() <= text.size();) {
        if (startsWithNoCase(text, at, separator)) {
            parts.push_back(text.substr(start, at - start));
            at += separator.size();
            start = at;
        } else {
            ++at;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

bool isFrameSymbol(char letter) {
    // Lower case only, without o, q and v to z. A letter added here also needs a case in
    // drawSymbol, whose default would otherwise draw it as a circled s.
    return std::string_view("abcdefghijklmnprstu").find(letter) != std::string_view::npos;
}

// Empty lines and compartments are kept here and skipped when drawing. A trailing newline
// therefore adds a row with one empty compartment, and empty text gives one such row.
std::vector<FrameRow> parseFrameText(const std::string& text) {
    std::vector<FrameRow> rows;
    for (std::string_view line : split(text, "\n")) {
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        FrameRow& row = rows.emplace_back();
        for (std::string_view part : split(line, "%%v")) {
            row.push_back(parseCompartment(part));
        }
    }
    return rows;
}

// ---- symbols -----------------------------------------------------------------------------------

namespace {

// Draws into a cell one text height square: (0, -0.5) is its lower-left corner, (1, 0.5) its upper
// right, scaled by the text height and placed at `origin` (the middle of its left edge).
class SymbolCell {
  public:
    SymbolCell(Annotation& out, Point3 origin, double size) : out_(out), origin_(origin), size_(size) {}

    Point3 at(double x, double y) const { return {origin_.x + x * size_, origin_.y + y * size_, 0.0}; }

    void line(std::initializer_list<std::pair<double, double>> points) {
        std::vector<Point3> stroke;
        for (const auto& [x, y] : points) {
            stroke.push_back(at(x, y));
        }
        out_.strokes.push_back(std::move(stroke));
    }

    void circle(double x, double y, double radius) { arc(x, y, radius, 0.0, 360.0); }

    // Counter-clockwise from `startDeg` to `endDeg`.
    void arc(double x, double y, double radius, double startDeg, double endDeg) {
        // Marks a closed circle explicitly, since 0 and 360 degrees name the same point.
        const bool full = endDeg - startDeg >= 360.0;
        out_.arcs.push_back(
            ArcShape{at(x, y), radius * size_, startDeg * kPi / 180.0, endDeg * kPi / 180.0, full, false});
    }

    // A line from (x0, y0) to (x1, y1) with a filled arrowhead at its end.
    void arrow(double x0, double y0, double x1, double y1) {
        line({{x0, y0}, {x1, y1}});
        // The two ends must differ, because the direction is divided by this length.
        const double length = std::hypot(x1 - x0, y1 - y0);
        const double ux = (x1 - x0) / length;
        const double uy = (y1 - y0) / length;
        constexpr double kLength = 0.3;
        constexpr double kHalfWidth = 0.08;
        const double bx = x1 - ux * kLength;
        const double by = y1 - uy * kLength;
        // A triangle with its tip at the line's end and its base 0.3 back, 0.08 to either side
        // along the perpendicular (-uy, ux). All of it is in cell units until at() scales it.
        out_.fills.push_back({at(x1, y1), at(bx - uy * kHalfWidth, by + ux * kHalfWidth),
                              at(bx + uy * kHalfWidth, by - ux * kHalfWidth)});
    }

    // A letter in a circle (material conditions, projected zone); the letter half a cell high.
    void circled(char letter) {
        circle(0.5, 0.0, 0.45);
        switch (letter) {
            case 'm':
                line({{0.35, -0.25}, {0.35, 0.25}, {0.5, 0.0}, {0.65, 0.25}, {0.65, -0.25}});
                break;
            case 'l':
                line({{0.4, 0.25}, {0.4, -0.25}, {0.62, -0.25}});
                break;
            case 'p':
                line({{0.4, -0.25}, {0.4, 0.25}, {0.55, 0.25}});
                // The bowl runs from (0.55, 0) to (0.55, 0.25), meeting the ends of the two lines.
                arc(0.55, 0.125, 0.125, -90.0, 90.0);
                line({{0.55, 0.0}, {0.4, 0.0}});
                break;
            default:  // 's'
                // The upper arc ends and the lower arc ends at (0.5, 0), which joins the two into
                // one S.
                arc(0.5, 0.125, 0.125, 30.0, 270.0);
                arc(0.5, -0.125, 0.125, -150.0, 90.0);
                break;
        }
    }

  private:
    Annotation& out_;
    Point3 origin_;
    double size_;
};

void drawSymbol(char letter, SymbolCell& cell) {
    switch (letter) {
        case 'j':  // position
            cell.circle(0.5, 0.0, 0.3);
            cell.line({{0.05, 0.0}, {0.95, 0.0}});
            cell.line({{0.5, -0.45}, {0.5, 0.45}});
            break;
        case 'r':  // concentricity
            cell.circle(0.5, 0.0, 0.2);
            cell.circle(0.5, 0.0, 0.4);
            break;
        case 'i':  // symmetry
            cell.line({{0.05, 0.0}, {0.95, 0.0}});
            cell.line({{0.2, 0.25}, {0.8, 0.25}});
            cell.line({{0.2, -0.25}, {0.8, -0.25}});
            break;
        case 'f':  // parallelism
            cell.line({{0.1, -0.4}, {0.5, 0.4}});
            cell.line({{0.5, -0.4}, {0.9, 0.4}});
            break;
        case 'b':  // perpendicularity
            cell.line({{0.1, -0.4}, {0.9, -0.4}});
            cell.line({{0.5, -0.4}, {0.5, 0.4}});
            break;
        case 'a':  // angularity: 30 degrees on a base line
            // The slope rises 0.8 * tan 30 = 0.46 over the base, ending at about y = 0.06.
            cell.line({{0.9, -0.4}, {0.1, -0.4}, {0.9, -0.4 + 0.8 * std::tan(kPi / 6.0)}});
            break;
        case 'g': {  // cylindricity: a circle between two tangents at 60 degrees
            const double c = std::cos(kPi / 3.0);
            const double s = std::sin(kPi / 3.0);
            constexpr double kRadius = 0.25;
            constexpr double kReach = 0.4;
            for (const double side : {-1.0, 1.0}) {
                // The tangent runs along (c, s), so it touches the circle at the centre plus or
                // minus the radius along the normal (s, -c): about (0.72, -0.125) for side 1.
                const double x = 0.5 + side * s * kRadius;
                const double y = -side * c * kRadius;
                cell.line({{x - c * kReach, y - s * kReach}, {x + c * kReach, y + s * kReach}});
            }
            cell.circle(0.5, 0.0, kRadius);
            break;
        }
        case 'k':  // profile of a line
            // Centred at -0.2 so that the half circle, 0.4 high, sits evenly about the cell's
            // middle.
            cell.arc(0.5, -0.2, 0.4, 0.0, 180.0);
            break;
        case 'd':  // profile of a surface
            cell.arc(0.5, -0.2, 0.4, 0.0, 180.0);
            cell.line({{0.1, -0.2}, {0.9, -0.2}});
            break;
        case 'e':  // circularity
            cell.circle(0.5, 0.0, 0.4);
            break;
        case 'c':  // flatness
            cell.line({{0.05, -0.25}, {0.7, -0.25}, {0.95, 0.25}, {0.3, 0.25}, {0.05, -0.25}});
            break;
        case 'u':  // straightness
            cell.line({{0.05, 0.0}, {0.95, 0.0}});
            break;
        case 'h':  // circular runout
            cell.arrow(0.2, -0.45, 0.8, 0.45);
            break;
        case 't':  // total runout
            cell.arrow(0.05, -0.45, 0.5, 0.45);
            cell.arrow(0.5, -0.45, 0.95, 0.45);
            cell.line({{0.05, -0.45}, {0.5, -0.45}});
            break;
        case 'n':  // diameter
            cell.circle(0.5, 0.0, 0.35);
            cell.line({{0.15, -0.45}, {0.85, 0.45}});
            break;
        default:  // m, l, s, p
            cell.circled(letter);
            break;
    }
}

}  // namespace

// ---- frame -------------------------------------------------------------------------------------

namespace {

// Spaces alone count as empty, while any symbol or other character, a tab included, counts as
// content.
bool isEmpty(const FrameCompartment& compartment) {
    for (const FrameSegment& segment : compartment) {
        if (segment.symbol != 0 || segment.text.find_first_not_of(' ') != std::string::npos) {
            return false;
        }
    }
    return true;
}

// Draws one compartment's contents from `left` (the middle of its left edge); returns its width.
double drawContents(const FrameCompartment& compartment,
                    Point3 left,
                    const FrameSize& size,
                    const TextWidth& widthOf,
                    Annotation& out) {
    // The gap is added on both sides. With gap 1, text height 2, one symbol and a text 5 wide, the
    // width is 1 + 2 + 5 + 1 = 9.
    double x = left.x + size.gap;
    for (const FrameSegment& segment : compartment) {
        if (segment.symbol != 0) {
            SymbolCell cell(out, {x, left.y, 0.0}, size.textHeight);
            drawSymbol(segment.symbol, cell);
            x += size.textHeight;
            continue;
        }
        const double width = widthOf(segment.text);
        // Attachment 4 is middle left, so the text starts at x and is centred on the row's middle.
        out.texts.push_back(AnnotationText{segment.text, {x, left.y, 0.0}, 0.0, size.textHeight, 4, 0.0});
        // An unusable width counts as 0, which keeps a NaN from spreading to every later position
        // in the row.
        x += std::isfinite(width) && width > 0.0 ? width : 0.0;
    }
    return x + size.gap - left.x;
}

}  // namespace

bool buildToleranceFrame(const std::vector<FrameRow>& rows,
                         const FrameSize& size,
                         const TextWidth& widthOf,
                         Annotation& out) {
    // The negated comparison also rejects a NaN height. Nothing has been added to `out` at this
    // point.
    if (!(size.textHeight > 0.0) || !std::isfinite(size.textHeight) || !std::isfinite(size.gap)) {
        return false;
    }
    const double rowHeight = kRowHeightPerText * size.textHeight;
    double middle = 0.0;  // of the row being drawn
    for (const FrameRow& row : rows) {
        double x = 0.0;
        std::vector<double> dividers;
        for (const FrameCompartment& compartment : row) {
            if (isEmpty(compartment)) {
                continue;
            }
            // A divider stands only where an earlier compartment took up width, so skipped empty
            // ones leave neither a double line nor one on the left border.
            if (x > 0.0) {
                dividers.push_back(x);
            }
            x += drawContents(compartment, {x, middle, 0.0}, size, widthOf, out);
        }
        // A row whose compartments are all empty gets no box and does not move `middle`, so the
        // next row closes up.
        if (x <= 0.0) {
            continue;
        }
        const double top = middle + rowHeight / 2.0;
        const double bottom = middle - rowHeight / 2.0;
        out.strokes.push_back(
            {{0.0, bottom, 0.0}, {x, bottom, 0.0}, {x, top, 0.0}, {0.0, top, 0.0}, {0.0, bottom, 0.0}});
        for (const double divider : dividers) {
            out.strokes.push_back({{divider, bottom, 0.0}, {divider, top, 0.0}});
        }
        // With text height 2.5 the first row spans 2.5 to -2.5 and the next is centred on -5,
        // sharing the edge at -2.5.
        middle -= rowHeight;
    }
    return true;
}

}  // namespace plot::resolve
