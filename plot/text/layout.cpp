#include "text/layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace plot::text {
namespace {

using flatten::Vec2;
using geometry::Point3;

// SHX fonts put the bottom of the descenders a third of the height below the baseline.
constexpr double kDescentPerHeight = 1.0 / 3.0;
// Underline and overline, as shares of the height from the baseline.
constexpr double kUnderlineY = -0.2;
constexpr double kOverlineY = 1.2;
constexpr char32_t kReplacement = U'?';

// Stacks (MTEXT \S), as shares of the text height h (the capitals' height). Both parts are drawn at
// 70 % of h, the CAD programs' default.
//
// A tolerance (^) or a fraction (/) stands its top part on a baseline 0.45 h above the line's and its
// bottom part on one 0.45 h below it: the top part reaches 1.15 h, a little above the capitals, the
// bottom part's top lies at 0.25 h, 0.2 h below the top part's baseline. A fraction's bar runs through
// the middle of that gap, at 0.35 h, 0.1 h clear of either part, across the stack's width; a fraction
// centres its parts on each other, a tolerance aligns them on the left. A part left empty is a subscript
// or superscript and keeps its place.
//
// A diagonal fraction (#) lifts its top part by 0.3 h, so that it reaches the capitals' top, sets its
// bottom part after it on the line's baseline, and puts between them, over 0.4 h, a bar that rises from
// the baseline to the capitals' top.
constexpr double kStackScale = 0.7;
constexpr double kStackTopBaseline = 0.45;
constexpr double kStackBottomBaseline = -0.45;
constexpr double kFractionBarY = 0.35;
constexpr double kDiagonalTopBaseline = 0.3;
constexpr double kDiagonalBarWidth = 0.4;
// The bars, one stroke a glyph, scaled to size when placed: across a unit, and up and across one.
const fonts::Glyph kHorizontalBar{{{{0.0, 0.0}, {1.0, 0.0}}}, 0.0};
const fonts::Glyph kDiagonalBar{{{{0.0, 0.0}, {1.0, 1.0}}}, 0.0};

// The next code point of UTF-8 text; malformed bytes give U+FFFD one at a time.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = static_cast<unsigned char>(text[i++]);
    if (byte < 0x80) {
        return byte;
    }
    const int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) > text.size()) {
        return 0xFFFD;
    }
    char32_t codePoint = byte & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
        ++i;
    }
    return codePoint;
}

// Ideographs and the punctuation between them: a line may break on either side of them.
bool breaksAround(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The end of the last glyph that is not a space.
double inkWidth(const std::vector<PlacedGlyph>& glyphs) {
    for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it) {
        if (!it->space) {
            return it->x + it->advance;
        }
    }
    return 0.0;
}

LaidLine lineOf(const std::vector<PlacedGlyph>& glyphs, std::size_t from, std::size_t to) {
    LaidLine line;
    while (from < to && glyphs[from].space) {
        ++from;  // a wrapped line neither starts nor ends with the blanks it broke at
    }
    while (to > from && glyphs[to - 1].space) {
        --to;
    }
    if (from >= to) {
        return line;
    }
    const double shift = glyphs[from].x;
    line.glyphs.assign(glyphs.begin() + static_cast<std::ptrdiff_t>(from),
                       glyphs.begin() + static_cast<std::ptrdiff_t>(to));
    for (PlacedGlyph& glyph : line.glyphs) {
        glyph.x -= shift;
    }
    line.width = inkWidth(line.glyphs);
    return line;
}

// Greedy wrapping in one pass: a line that grows past `width` breaks at its last break opportunity;
// a single word wider than the column stays whole.
void wrapInto(LaidLine&& paragraph, double width, std::vector<LaidLine>& out) {
    const std::vector<PlacedGlyph>& glyphs = paragraph.glyphs;
    if (!(width > 0.0) || inkWidth(glyphs) <= width) {
        out.push_back(std::move(paragraph));
        return;
    }
    std::size_t start = 0;
    std::size_t lastBreak = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i].breakBefore && i > start) {
            lastBreak = i;
        }
        const double end = glyphs[i].x + glyphs[i].advance - glyphs[start].x;
        if (end > width && !glyphs[i].space && lastBreak > start) {
            out.push_back(lineOf(glyphs, start, lastBreak));
            start = lastBreak;
            while (start < i && glyphs[start].space) {
                ++start;
            }
        }
    }
    out.push_back(lineOf(glyphs, start, glyphs.size()));
}

}  // namespace

double firstBaseline(resolve::VAlign align,
                     double height,
                     std::size_t lines,
                     double spacing,
                     double descent) {
    const double below = static_cast<double>(lines - 1) * spacing;
    switch (align) {
        case resolve::VAlign::Top:
            return -height;
        case resolve::VAlign::Middle:
            return (height + below) / 2.0 - height;
        case resolve::VAlign::Bottom:
            return below + descent;
        case resolve::VAlign::Baseline:
            break;
    }
    return below;
}

double alignedStart(resolve::HAlign align, double width) {
    switch (align) {
        case resolve::HAlign::Center:
            return -width / 2.0;
        case resolve::HAlign::Right:
            return -width;
        case resolve::HAlign::Left:
            break;
    }
    return 0.0;
}

TextEngine::Chain& TextEngine::chainFor(const std::shared_ptr<const resolve::FontRequest>& request) {
    static const resolve::FontRequest kDefault{};
    const resolve::FontRequest* key = request ? request.get() : &kDefault;
    auto [it, added] = chains_.try_emplace(key);
    if (added) {
        it->second.request = request;
        it->second.sources = fonts_.chain(*key);
        it->second.strokeStyle = key->trueTypeFile.empty() && key->trueTypeFamily.empty();
    }
    return it->second;
}

fonts::GlyphSource* TextEngine::fallback(std::size_t index) {
    if (fallbacks_.size() <= index) {
        fallbacks_.resize(index + 1);
    }
    if (!fallbacks_[index]) {
        fallbacks_[index] = fonts_.fallback(index);
    }
    return *fallbacks_[index];
}

TextEngine::Found TextEngine::find(Chain& chain, char32_t codePoint) {
    if (codePoint < chain.foundAscii.size()) {
        std::optional<Found>& found = chain.foundAscii[codePoint];
        if (!found) {
            found = lookUp(chain, codePoint);
        }
        return *found;
    }
    if (auto it = chain.found.find(codePoint); it != chain.found.end()) {
        return it->second;
    }
    const Found found = lookUp(chain, codePoint);
    chain.found.emplace(codePoint, found);
    return found;
}

TextEngine::Found TextEngine::lookUp(Chain& chain, char32_t codePoint) {
    if (chain.request && chain.request->shapeNumbers) {
        // Shapes come from their own file or not at all: no other font has them.
        fonts::GlyphSource* file = chain.sources.empty() ? nullptr : chain.sources.front();
        return {file, file != nullptr ? file->shapeByNumber(codePoint) : nullptr};
    }
    Found found;
    for (fonts::GlyphSource* source : chain.sources) {
        if (const fonts::Glyph* glyph = source->glyph(codePoint)) {
            found = {source, glyph};
            break;
        }
    }
    for (std::size_t i = 0; found.glyph == nullptr && i < fonts_.fallbackCount(); ++i) {
        fonts::GlyphSource* source = fallback(i);
        if (const fonts::Glyph* glyph = source != nullptr ? source->glyph(codePoint) : nullptr) {
            found = {source, glyph};
        }
    }
    if (found.glyph == nullptr) {
        const auto tried = [&](fonts::GlyphSource* source) {
            if (source != nullptr &&
                std::find(triedNames_.begin(), triedNames_.end(), source->name()) == triedNames_.end()) {
                triedNames_.push_back(source->name());
            }
        };
        std::for_each(chain.sources.begin(), chain.sources.end(), tried);
        for (std::size_t i = 0; i < fonts_.fallbackCount(); ++i) {
            tried(fallback(i));
        }
    }
    return found;
}

std::pair<double, double> TextEngine::ideographBox(fonts::GlyphSource& source) {
    auto [it, added] = ideographBoxes_.try_emplace(&source, 0.0, source.heightUnits());
    if (!added) {
        return it->second;
    }
    for (const char32_t probe : {U'\u56FD', U'\u4E2D'}) {  // 国 fills its cell; 中 nearly
        const fonts::Glyph* glyph = source.glyph(probe);
        if (glyph == nullptr) {
            continue;
        }
        double low = 0.0, high = 0.0;
        bool first = true;
        for (const auto& stroke : glyph->strokes) {
            for (const Vec2& p : stroke) {
                low = first ? p.y : std::min(low, p.y);
                high = first ? p.y : std::max(high, p.y);
                first = false;
            }
        }
        if (high > low) {
            it->second = {low, high - low};
            break;
        }
    }
    return it->second;
}

LaidLine TextEngine::placeRuns(const resolve::TextLine& line, double height, double widthFactor) {
    LaidLine laid;
    std::size_t bytes = 0;
    for (const resolve::TextRun& run : line) {
        bytes += run.text.size();
    }
    laid.glyphs.reserve(bytes);  // at least one byte per character
    Placing placing{laid.glyphs};
    for (const resolve::TextRun& run : line) {
        Chain& chain = chainFor(run.font);
        const std::size_t first = laid.glyphs.size();
        if (run.stack) {
            placeStack(*run.stack, chain, height, widthFactor, placing);
        } else {
            placeText(run.text, chain, height, widthFactor, placing);
        }
        for (std::size_t i = first; i < laid.glyphs.size(); ++i) {
            laid.glyphs[i].underline = run.underline;
            laid.glyphs[i].overline = run.overline;
        }
    }
    laid.width = placing.x;
    return laid;
}

void TextEngine::placeText(std::string_view text,
                           Chain& chain,
                           double height,
                           double widthFactor,
                           Placing& line) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = nextCodePoint(text, i);
        if (c == U'\t') {
            c = U' ';
        } else if (c < 0x20 || c == 0x7F) {
            continue;
        }
        Found found = find(chain, c);
        if (found.glyph == nullptr && chain.request && chain.request->shapeNumbers) {
            continue;  // a missing shape leaves its place empty
        }
        if (found.glyph == nullptr) {
            ++missing_;
            fonts::GlyphSource& fallback = fonts_.replacement();
            found = {&fallback, fallback.glyph(kReplacement)};
            if (found.glyph == nullptr) {
                continue;
            }
        }
        PlacedGlyph placed;
        const double units = found.source->heightUnits();
        placed.yScale = units > 0.0 ? height / units : 0.0;
        if (chain.strokeStyle && found.source->outlines() && breaksAround(c)) {
            // An outline font standing in for a big font: its ideographs fill the text height
            // from the baseline up, as the big font's would.
            const auto [bottom, size] = ideographBox(*found.source);
            placed.yScale = height / size;
            placed.yOffset = -bottom * placed.yScale;
        }
        const double yScale = placed.yScale;
        placed.glyph = found.glyph;
        placed.xScale = yScale * widthFactor;
        placed.outline = found.source->outlines();
        placed.x = line.x;
        placed.advance = found.glyph->advance * placed.xScale;
        placed.space = c == U' ' || c == 0x3000;
        placed.breakBefore = line.previousBreaksAfter || breaksAround(c);
        line.previousBreaksAfter = placed.space || breaksAround(c);
        line.x += placed.advance;
        line.glyphs.push_back(placed);
        ++placed_;
    }
}

void TextEngine::placeStack(const resolve::TextStack& stack,
                            Chain& chain,
                            double height,
                            double widthFactor,
                            Placing& line) {
    // Each part laid out from 0 at the smaller height (breaks inside them do not count), then moved to
    // its place in the unit.
    std::vector<PlacedGlyph>& out = line.glyphs;
    const std::size_t first = out.size();
    const double partHeight = kStackScale * height;
    Placing part{out};
    placeText(stack.top, chain, partHeight, widthFactor, part);
    const double topWidth = part.x;
    const std::size_t middle = out.size();
    part.x = 0.0;
    placeText(stack.bottom, chain, partHeight, widthFactor, part);
    const double bottomWidth = part.x;
    const std::size_t last = out.size();
    if (first == last) {
        return;
    }
    double width = std::max(topWidth, bottomWidth);
    double topX = 0.0;
    double bottomX = 0.0;
    double topY = kStackTopBaseline * height;
    double bottomY = kStackBottomBaseline * height;
    PlacedGlyph bar;
    switch (stack.kind) {
        case resolve::StackKind::Tolerance:
            break;
        case resolve::StackKind::Fraction:
            topX = (width - topWidth) / 2.0;
            bottomX = (width - bottomWidth) / 2.0;
            bar.glyph = &kHorizontalBar;
            bar.xScale = width;
            bar.yScale = height;
            bar.yOffset = kFractionBarY * height;
            break;
        case resolve::StackKind::Diagonal:
            topY = kDiagonalTopBaseline * height;
            bottomY = 0.0;
            bottomX = topWidth + kDiagonalBarWidth * height;
            width = bottomX + bottomWidth;
            bar.glyph = &kDiagonalBar;
            bar.xScale = kDiagonalBarWidth * height;
            bar.yScale = height;
            bar.xOffset = topWidth;
            break;
    }
    if (bar.glyph != nullptr && width > 0.0) {
        out.push_back(bar);
    }
    for (std::size_t i = first; i < out.size(); ++i) {
        PlacedGlyph& glyph = out[i];
        if (i < last) {
            glyph.xOffset = glyph.x + (i < middle ? topX : bottomX);
            glyph.yOffset += i < middle ? topY : bottomY;
        }
        glyph.x = line.x;
        glyph.advance = width;
        glyph.space = false;
        glyph.breakBefore = false;
    }
    out[first].breakBefore = line.previousBreaksAfter;
    line.previousBreaksAfter = false;
    line.x += width;
}

std::vector<LaidLine> TextEngine::layout(const resolve::TextShape& shape, double& height) {
    height = shape.height;
    double widthFactor = shape.widthFactor > 0.0 ? shape.widthFactor : 1.0;
    std::vector<LaidLine> lines;
    lines.reserve(shape.lines.size());
    for (const resolve::TextLine& line : shape.lines) {
        wrapInto(placeRuns(line, height, widthFactor), shape.wrapWidth, lines);
    }
    if (lines.empty()) {
        return lines;
    }
    double spacing = shape.lineSpacing;
    if (shape.fitWidth > 0.0 && lines.front().width > 0.0) {
        // Aligned text keeps its proportions (the height follows); fit text stretches only the width.
        const double factor = shape.fitWidth / lines.front().width;
        for (LaidLine& line : lines) {
            line.width *= factor;
            for (PlacedGlyph& glyph : line.glyphs) {
                glyph.x *= factor;
                glyph.xOffset *= factor;
                glyph.advance *= factor;
                glyph.xScale *= factor;
                if (shape.scaleHeightToFit) {
                    glyph.yScale *= factor;
                }
            }
        }
        if (shape.scaleHeightToFit) {
            height *= factor;
            spacing *= factor;
        }
    }
    double baseline = firstBaseline(shape.vAlign, height, lines.size(), spacing, kDescentPerHeight * height);
    for (LaidLine& line : lines) {
        line.baseline = baseline;
        line.startX = alignedStart(shape.hAlign, line.width);
        baseline -= spacing;
    }
    return lines;
}

namespace {

// Maps points of the text's frame to world XY, with the flags that mirror the text and the turn that
// keeps text readable inside mirrored blocks.
class FrameMap {
  public:
    FrameMap(const resolve::Affine3& frame, const resolve::TextShape& shape) : frame_(frame) {
        backwards_ = shape.backwards;
        upsideDown_ = shape.upsideDown;
        const Point3 run = frame.applyLinear({1.0, 0.0, 0.0});
        const Point3 up = frame.applyLinear({0.0, 1.0, 0.0});
        const double cross = run.x * up.y - run.y * up.x;
        const double size = std::hypot(run.x, run.y) * std::hypot(up.x, up.y);
        visible_ = size > 0.0 && std::abs(cross) > 1e-9 * size && std::isfinite(cross);
        // Seen mirrored through its block or coordinate system: flip it back across the baseline if
        // it then reads left to right, otherwise along it. Text whose own flags mirror it once already
        // reads right in a mirrored frame, as its author meant.
        if (cross < 0.0 && backwards_ == upsideDown_) {
            (run.x >= 0.0 ? readableFlipY_ : readableFlipX_) = true;
        }
    }

    bool visible() const { return visible_; }

    void setLine(const LaidLine& line, double height) {
        spanMid_ = line.startX + line.width / 2.0;
        lineMid_ = line.baseline + height / 2.0;
    }

    Vec2 operator()(double x, double y) const {
        if (backwards_) {
            x = -x;
        }
        if (upsideDown_) {
            y = -y;
        }
        if (readableFlipX_) {
            x = 2.0 * (backwards_ ? -spanMid_ : spanMid_) - x;
        }
        if (readableFlipY_) {
            y = 2.0 * (upsideDown_ ? -lineMid_ : lineMid_) - y;
        }
        const Point3 p = frame_.apply({x, y, 0.0});
        return {p.x, p.y};
    }

  private:
    const resolve::Affine3& frame_;
    bool backwards_ = false;
    bool upsideDown_ = false;
    bool readableFlipX_ = false;
    bool readableFlipY_ = false;
    bool visible_ = false;
    double spanMid_ = 0.0;
    double lineMid_ = 0.0;
};

// Maps the points of one glyph placed on a line (font units) to world XY.
class GlyphPlace {
  public:
    GlyphPlace(const FrameMap& map, const LaidLine& line, const PlacedGlyph& placed, double slant)
        : map_(map), line_(line), placed_(placed), slant_(slant) {}

    // One expression, as the compilers evaluate it for every point (where doubles are computed in wider
    // registers, a part kept aside would be rounded apart).
    Vec2 operator()(Vec2 p) const {
        const double y = p.y * placed_.yScale + placed_.yOffset;
        return map_(line_.startX + placed_.x + placed_.xOffset + p.x * placed_.xScale + y * slant_,
                    line_.baseline + y);
    }

  private:
    const FrameMap& map_;
    const LaidLine& line_;
    const PlacedGlyph& placed_;
    double slant_;
};

// Calls `segment(from, to, y)` for each stretch of underlined or overlined glyphs, in the line's frame.
template <typename Segment>
void forEachDecoration(const LaidLine& line, double height, const Segment& segment) {
    for (const bool under : {true, false}) {
        const double y = line.baseline + (under ? kUnderlineY : kOverlineY) * height;
        const auto marked = [&](const PlacedGlyph& g) { return under ? g.underline : g.overline; };
        std::size_t i = 0;
        while (i < line.glyphs.size()) {
            if (!marked(line.glyphs[i])) {
                ++i;
                continue;
            }
            const double from = line.startX + line.glyphs[i].x;
            double to = from;
            while (i < line.glyphs.size() && marked(line.glyphs[i])) {
                to = line.startX + line.glyphs[i].x + line.glyphs[i].advance;
                ++i;
            }
            segment(from, to, y);
        }
    }
}

// The four sides of the rectangle round `lines`, `margin` outside them, as decorations.
template <typename OnDecoration>
void drawFrame(const std::vector<LaidLine>& lines,
               double height,
               double margin,
               FrameMap& map,
               const OnDecoration& onDecoration) {
    double left = lines.front().startX;
    double right = left + lines.front().width;
    for (const LaidLine& line : lines) {
        left = std::min(left, line.startX);
        right = std::max(right, line.startX + line.width);
    }
    left -= margin;
    right += margin;
    const double top = lines.front().baseline + height + margin;
    const double bottom = lines.back().baseline - margin;
    // The whole box as one line, so that a text turned to read right turns its frame alike.
    LaidLine box;
    box.startX = left;
    box.width = right - left;
    box.baseline = bottom;
    map.setLine(box, top - bottom);
    const Vec2 corners[] = {map(left, bottom), map(right, bottom), map(right, top), map(left, top)};
    for (std::size_t i = 0; i < 4; ++i) {
        onDecoration(corners[i], corners[(i + 1) % 4]);
    }
}

double slantOf(const resolve::TextShape& shape) {
    return std::tan(std::clamp(shape.obliqueDeg, -85.0, 85.0) * std::numbers::pi / 180.0);
}

}  // namespace

const TextEngine::GlyphBox& TextEngine::boxOf(const fonts::Glyph& glyph) {
    auto [it, added] = glyphBoxes_.try_emplace(&glyph);
    if (added) {
        GlyphBox& box = it->second;
        bool first = true;
        for (const auto& stroke : glyph.strokes) {
            box.points += stroke.size();
            for (const Vec2& p : stroke) {
                box.minX = first ? p.x : std::min(box.minX, p.x);
                box.maxX = first ? p.x : std::max(box.maxX, p.x);
                box.minY = first ? p.y : std::min(box.minY, p.y);
                box.maxY = first ? p.y : std::max(box.maxY, p.y);
                first = false;
            }
        }
    }
    return it->second;
}

template <typename OnGlyph, typename OnDecoration>
void TextEngine::walk(const resolve::TextShape& shape,
                      const resolve::Affine3& transform,
                      const OnGlyph& onGlyph,
                      const OnDecoration& onDecoration) {
    FrameMap map(transform, shape);
    if (!map.visible()) {
        return;
    }
    double height = 0.0;
    const std::vector<LaidLine> lines = layout(shape, height);
    const double slant = slantOf(shape);
    for (const LaidLine& line : lines) {
        map.setLine(line, height);
        for (const PlacedGlyph& placed : line.glyphs) {
            onGlyph(placed, GlyphPlace(map, line, placed, slant));
        }
        forEachDecoration(line, height,
                          [&](double from, double to, double y) { onDecoration(map(from, y), map(to, y)); });
    }
    if (shape.frameMargin >= 0.0 && !lines.empty()) {
        drawFrame(lines, height, shape.frameMargin, map, onDecoration);
    }
}

void TextEngine::draw(const resolve::TextShape& shape, const resolve::Affine3& transform, StrokeSink& sink) {
    std::vector<Vec2>& points = stroke_;
    const auto onGlyph = [&](const PlacedGlyph& placed, const GlyphPlace& place) {
        for (const std::vector<Vec2>& stroke : placed.glyph->strokes) {
            if (stroke.empty()) {
                continue;
            }
            points.resize(stroke.size());
            std::transform(stroke.begin(), stroke.end(), points.begin(), place);
            sink.stroke(points, placed.outline && stroke.size() > 2 && stroke.front() == stroke.back());
        }
    };
    walk(shape, transform, onGlyph, [&](Vec2 from, Vec2 to) {
        const Vec2 line[] = {from, to};
        sink.stroke(line, false);
    });
}

namespace {

// Strokes kept as paths of one colour.
class PathCollector final : public StrokeSink {
  public:
    PathCollector(int color, std::vector<flatten::Path>& out) : color_(color), out_(out) {}

    void stroke(std::span<const Vec2> points, bool closed) override {
        flatten::Path& path = out_.emplace_back();
        path.points.assign(points.begin(), points.end());
        path.color = color_;
        path.closed = closed;
    }

  private:
    int color_;
    std::vector<flatten::Path>& out_;
};

}  // namespace

void TextEngine::draw(const resolve::TextShape& shape,
                      const resolve::Affine3& transform,
                      int color,
                      std::vector<flatten::Path>& out) {
    PathCollector collector(color, out);
    draw(shape, transform, collector);
}

void TextEngine::measure(const resolve::TextShape& shape,
                         const resolve::Affine3& transform,
                         flatten::Box& extents,
                         std::size_t& points) {
    const auto onGlyph = [&](const PlacedGlyph& placed, const GlyphPlace& place) {
        const GlyphBox& box = boxOf(*placed.glyph);
        points += box.points;
        if (box.points == 0) {
            return;
        }
        // The box's corners, sheared and mapped like the strokes, bound the strokes.
        for (const double x : {box.minX, box.maxX}) {
            for (const double y : {box.minY, box.maxY}) {
                extents.add(place(Vec2{x, y}));
            }
        }
    };
    walk(shape, transform, onGlyph, [&](Vec2 from, Vec2 to) {
        points += 2;
        extents.add(from);
        extents.add(to);
    });
}

void TextEngine::reportMissing(Warnings& warnings) const {
    if (missing_ == 0) {
        return;
    }
    std::string tried;
    for (const std::string& name : triedNames_) {
        tried += (tried.empty() ? "" : ", ") + name;
    }
    warnings["characters no font has, drawn as '?' (fonts tried: " + tried + ")"] +=
        static_cast<int>(std::min<std::size_t>(missing_, 1'000'000'000));
}

}  // namespace plot::text
