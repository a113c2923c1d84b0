/*
 * Turns a text and its transform into labels, one for each line that is not empty. Stacks are
 * flattened to plain lines, the character size is settled, and only then are the lines wrapped,
 * since wrapping measures with that size. Sizes, wrapping and baselines are worked out in the
 * text's own units; the transform then carries each start point, direction and size into world XY.
 * Every width comes from one formula, so fitting, wrapping, alignment and extents agree.
 */
#include "hpgl/text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "text/layout.h"

namespace plot::hpgl {
namespace {

using flatten::Vec2;

// Counts the bytes that start a character, skipping UTF-8 continuation bytes, so the count matches
// what plotterCharacters puts out.
std::size_t decodedLength(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Greedy word wrap in one pass: a line longer than `width` breaks at the last blank that keeps it
// within; a single word longer than the width stays whole.
std::vector<std::string> wrapLines(const std::vector<std::string>& lines, double charWidth, double width) {
    // A width of zero, below zero or NaN means no wrapping.
    if (!(width > 0.0)) {
        return lines;
    }
    std::vector<std::string> wrapped;
    for (const std::string& line : lines) {
        std::size_t start = 0;       // byte where the current output line starts
        std::size_t characters = 0;  // characters from start to the scanning point
        std::size_t blank = std::string::npos;
        std::size_t charactersAtBlank = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) {
                continue;
            }
            if (line[i] == ' ') {
                blank = i;
                charactersAtBlank = characters;
            }
            ++characters;
            // With charWidth 1 and width 7, "ab cd ef" reaches 7 characters (width 10) at the 'e'
            // and breaks into "ab cd" and "ef"; the count restarts at 7 - 6 = 1. Blanks never
            // cause a break themselves, so trailing ones may hang over.
            if (line[i] != ' ' && blank != std::string::npos && labelWidth(characters, charWidth) > width) {
                wrapped.push_back(line.substr(start, blank - start));
                start = blank + 1;
                characters -= charactersAtBlank + 1;
                blank = std::string::npos;
            }
        }
        // An empty line is kept as an empty line, so the lines below it hold their places.
        wrapped.push_back(line.substr(start));
    }
    return wrapped;
}

// The plotter's font has no stacks: a stack is written inline, as its run's text ("top/bottom").
std::vector<std::string> plainLines(const std::vector<resolve::TextLine>& lines) {
    std::vector<std::string> plain;
    plain.reserve(lines.size());
    for (const resolve::TextLine& line : lines) {
        std::string& text = plain.emplace_back();
        for (const resolve::TextRun& run : line) {
            text += run.text;
        }
    }
    return plain;
}

}  // namespace

std::string plotterCharacters(const std::string& utf8, int& replaced) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // Control characters fall outside this range too, among them 0x03, which ends a label in
        // the plot. The count is added to `replaced`, never reset here.
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(static_cast<char>(byte));
            continue;
        }
        if ((byte & 0xC0) == 0x80) {
            continue;  // continuation of a character already replaced
        }
        out.push_back('?');
        ++replaced;
    }
    return out;
}

// Three characters of width 1 take 2 x 1.5 + 1 = 4.
double labelWidth(std::size_t count, double charWidth) {
    return count == 0 ? 0.0 : (static_cast<double>(count) - 1.0) * kAdvancePerWidth * charWidth + charWidth;
}

std::vector<Label> layoutText(const flatten::TextRef& text, Warnings& warnings) {
    const resolve::TextShape& shape = *text.shape;
    std::vector<Label> labels;
    const std::vector<std::string> plain = plainLines(shape.lines);
    if (plain.empty()) {
        return labels;
    }
    double height = shape.height;
    double charWidth = height * shape.widthFactor * kAdvancePerHeight / kAdvancePerWidth;
    const std::size_t firstLength = decodedLength(plain.front());
    // Width grows in proportion to charWidth, so dividing by the width at 1 gives the size that
    // fits: 4 characters measure 5.5, and a fitWidth of 11 gives 2. Only the first line is
    // measured. The height must be scaled before charWidth is overwritten, as it needs the old
    // value.
    if (shape.fitWidth > 0.0 && firstLength > 0) {
        const double fitted = shape.fitWidth / labelWidth(firstLength, 1.0);
        if (shape.scaleHeightToFit) {
            height *= fitted / charWidth;
        }
        charWidth = fitted;
    }
    const resolve::Affine3& t = text.transform;
    const geometry::Point3 run3 = t.applyLinear({1.0, 0.0, 0.0});
    const geometry::Point3 up3 = t.applyLinear({0.0, 1.0, 0.0});
    const Vec2 run{run3.x, run3.y};
    const Vec2 up{up3.x, up3.y};
    const double runLength = std::hypot(run.x, run.y);
    const double cross = run.x * up.y - run.y * up.x;
    // Negated comparisons reject NaN as well.
    if (!(runLength > 1e-12) || !(std::abs(cross) > 1e-12 * runLength)) {
        return labels;  // seen edge-on: nothing to draw in the XY plane
    }
    const bool mirrored = cross < 0.0;
    // The height is taken at right angles to the baseline, so a sheared frame does not stretch it.
    const double worldHeight = height * std::abs(cross) / runLength;
    const double worldWidth = charWidth * runLength;
    // The clamp keeps the tangent away from its pole at 90 degrees.
    const double slant = std::tan(std::clamp(shape.obliqueDeg, -85.0, 85.0) * std::numbers::pi / 180.0);
    const std::vector<std::string> lines = wrapLines(plain, charWidth, shape.wrapWidth);
    double baseline = text::firstBaseline(shape.vAlign, height, lines.size(), shape.lineSpacing,
                                          kDescentPerHeight * height);
    for (const std::string& line : lines) {
        int replaced = 0;
        Label label;
        label.text = plotterCharacters(line, replaced);
        if (replaced > 0) {
            warnings["characters the plotter font cannot draw, replaced by '?'"] += replaced;
        }
        const double width = labelWidth(label.text.size(), charWidth);
        const double x = text::alignedStart(shape.hAlign, width);
        const geometry::Point3 start = t.apply({x, baseline, 0.0});
        // Stepped before the empty check, so a blank line still takes up its space.
        baseline -= shape.lineSpacing;
        if (label.text.empty()) {
            continue;
        }
        label.origin = {start.x, start.y};
        label.direction = {run.x / runLength, run.y / runLength};
        // The label starts at the far end and runs back. With run (1, 0), up (0, -1), start (5, 0)
        // and width 4, the origin becomes (9, 0) and the direction (-1, 0). `run` is not
        // normalised, so it carries the local width into world units.
        if (mirrored) {
            label.origin = {start.x + run.x * width, start.y + run.y * width};
            label.direction = {-label.direction.x, -label.direction.y};
        }
        label.height = worldHeight;
        label.charWidth = worldWidth;
        label.slant = slant;
        label.color = text.color;
        if (std::isfinite(label.origin.x) && std::isfinite(label.origin.y) && std::isfinite(worldHeight)) {
            labels.push_back(std::move(label));
        }
    }
    return labels;
}

// Boxes all four corners, since a turned label can reach its limits at any of them; `n` is the
// direction turned 90 degrees to the left.
flatten::Box labelExtents(const Label& label) {
    const Vec2 d = label.direction;
    const Vec2 n{-d.y, d.x};
    const double w = labelWidth(label.text.size(), label.charWidth);
    const double h = label.height;
    flatten::Box box;
    for (const auto& [along, across] : {std::pair{0.0, 0.0}, {w, 0.0}, {0.0, h}, {w, h}}) {
        box.add(
            Vec2{label.origin.x + d.x * along + n.x * across, label.origin.y + d.y * along + n.y * across});
    }
    return box;
}

}  // namespace plot::hpgl
