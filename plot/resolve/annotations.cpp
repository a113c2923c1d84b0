/*
 * Turns dimensions, leaders and multileaders into strokes, curves, arcs, discs, fills, texts and
 * arrow blocks, appended to an Annotation. settleDimensionStyle comes first: it lays defaults,
 * header, named style and overrides over one another and gives lengths already scaled.
 * buildDimension reads these values through a DimensionBuilder, which picks a method by the
 * dimension's kind; the kinds share helpers for extension lines, end marks and text. Arrowheads of
 * dimensions and leaders alike go through addArrowhead, which expects upper-case names.
 * Directions, lengths and angles are taken in the XY plane, z left out.
 */
#include "resolve/annotations.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

namespace plot::resolve {
namespace {

constexpr double kPi = std::numbers::pi;
// Lengths up to this count as zero: no direction can be taken from them.
constexpr double kTiny = 1e-12;

Point3 operator+(Point3 a, Point3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Point3 operator-(Point3 a, Point3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Point3 operator*(Point3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
// z is left out here and in length(), so projections and measured values are those seen in the
// plan.
double dot(Point3 a, Point3 b) {
    return a.x * b.x + a.y * b.y;
}
double length(Point3 a) {
    return std::hypot(a.x, a.y);
}
// Left of `a` in the plane.
Point3 leftOf(Point3 a) {
    return {-a.y, a.x, 0.0};
}
Point3 direction(double radians) {
    return {std::cos(radians), std::sin(radians), 0.0};
}
std::optional<Point3> unit(Point3 a) {
    const double l = length(a);
    // Written as a negated comparison so that a NaN length is refused too. Coincident points give
    // no direction, which callers take as nothing to draw.
    if (!(l > kTiny) || !std::isfinite(l)) {
        return std::nullopt;
    }
    return Point3{a.x / l, a.y / l, 0.0};
}
Point3 toPoint(const dxf::Vec3& v) {
    return {v.x, v.y, v.z};
}
double angleOf(Point3 a) {
    return std::atan2(a.y, a.x);
}
// An angle in [0, 2*pi).
double normalized(double radians) {
    // fmod keeps the sign of its first argument, so a negative angle needs one more turn: -90
    // degrees stays -90 and then becomes 270.
    double a = std::fmod(radians, 2.0 * kPi);
    return a < 0.0 ? a + 2.0 * kPi : a;
}
// Text along `radians`, turned so that it never reads upside down.
double readable(double radians) {
    double a = normalized(radians);
    // 135 degrees becomes -45, and 270 becomes 90, while 90 stays. The small margin on both bounds
    // keeps vertical text on the same side when rounding puts the angle a hair past 90 or 270.
    if (a > kPi / 2.0 + 1e-9 && a <= 3.0 * kPi / 2.0 + 1e-9) {
        a -= kPi;
    }
    return a;
}

std::string upper(std::string text) {
    for (char& c : text) {
        // toupper is undefined for negative values other than EOF, which a plain char may hold for
        // bytes above 127; hence the cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// ---- style -------------------------------------------------------------------------------------

enum Code : int {
    // Keys into the two maps of DimensionVariables. kPost, the block names, the handles and the
    // text style are looked up among the texts, the others among the numbers.
    kPost = 3,
    kBlock = 5,
    kBlock1 = 6,
    kBlock2 = 7,
    kScale = 40,
    kArrowSize = 41,
    kExtensionOffset = 42,
    kExtensionBeyond = 44,
    kRounding = 45,
    kLineBeyond = 46,
    kTextInsideHorizontal = 73,
    kTextOutsideHorizontal = 74,
    kSuppressExtension1 = 75,
    kSuppressExtension2 = 76,
    kTextAbove = 77,
    kZeroSuppression = 78,
    kAngularZeroSuppression = 79,
    kTextHeight = 140,
    kTickSize = 142,
    kLinearFactor = 144,
    kGap = 147,
    kForceLineInside = 172,
    kSeparateArrows = 173,
    kAngularDecimals = 179,
    kDecimals = 271,
    kDecimalSeparator = 278,
    kSuppressLine1 = 281,
    kSuppressLine2 = 282,
    kTextStyle = 340,
    kLeaderBlock = 341,
    kBlockHandle = 342,
    kBlock1Handle = 343,
    kBlock2Handle = 344,
};

// Values in `from` replace those of the same code; codes it lacks keep what `into` had. The order
// of the calls therefore sets which source wins.
void merge(dxf::DimensionVariables& into, const dxf::DimensionVariables& from) {
    for (const auto& [code, value] : from.numbers) {
        into.numbers[code] = value;
    }
    for (const auto& [code, value] : from.texts) {
        into.texts[code] = value;
    }
}

// The lowest layer of the style. A code missing here and in the later layers reads as 0 or as an
// empty text, so tick size, rounding and the suppress flags start switched off.
dxf::DimensionVariables builtInDefaults(bool metric) {
    dxf::DimensionVariables v;
    v.numbers = {{kScale, 1.0},
                 {kArrowSize, 0.18},
                 {kExtensionOffset, 0.0625},
                 {kExtensionBeyond, 0.18},
                 {kTextHeight, 0.18},
                 {kGap, 0.09},
                 {kDecimals, 4},
                 {kTextInsideHorizontal, 1},
                 {kTextOutsideHorizontal, 1},
                 {kLinearFactor, 1.0},
                 {kDecimalSeparator, '.'}};
    // Only what differs is replaced; the overall scale, the linear factor and the decimal
    // separator stay as set above.
    if (metric) {
        v.numbers[kArrowSize] = 2.5;
        v.numbers[kExtensionOffset] = 0.625;
        v.numbers[kExtensionBeyond] = 1.25;
        v.numbers[kTextHeight] = 2.5;
        v.numbers[kGap] = 0.625;
        v.numbers[kDecimals] = 2;
        v.numbers[kTextAbove] = 1;
        v.numbers[kTextInsideHorizontal] = 0;
        v.numbers[kTextOutsideHorizontal] = 0;
        // The bit formatNumber tests for trailing zeros: with two decimals, 12.50 is written 12.5.
        v.numbers[kZeroSuppression] = 8;
        v.numbers[kForceLineInside] = 1;
    }
    return v;
}

// Reads the merged variables with a fallback for what is missing. It keeps references, so both the
// variables and the drawing must outlive it.
class VariableReader {
  public:
    VariableReader(const dxf::DimensionVariables& variables, const dxf::Drawing& drawing)
        : variables_(variables), drawing_(drawing) {}

    double number(int code, double fallback = 0.0) const {
        auto it = variables_.numbers.find(code);
        // An infinite or NaN value counts as missing, which keeps it out of the geometry.
        return it != variables_.numbers.end() && std::isfinite(it->second) ? it->second : fallback;
    }
    // Clamped before the cast, since converting a double outside the range of int is undefined.
    int integer(int code) const { return static_cast<int>(std::clamp(number(code), -1e6, 1e6)); }
    bool flag(int code) const { return number(code) != 0.0; }
    std::string text(int code) const {
        auto it = variables_.texts.find(code);
        return it == variables_.texts.end() ? std::string() : it->second;
    }
    // A name the style gives by handle (or, from the header, by name), else by its older name group.
    std::string named(int handleCode,
                      int nameCode,
                      const std::map<std::string, std::string>& byHandle) const {
        const std::string value = text(handleCode);
        if (auto it = byHandle.find(value); it != byHandle.end()) {
            return it->second;
        }
        // A text that is no known handle is taken as the name itself. Empty and "0" stand for no
        // handle, and then the older group decides, unless `nameCode` is 0, meaning there is none.
        if (!value.empty() && value != "0") {
            return value;  // the header names it
        }
        return nameCode != 0 ? text(nameCode) : std::string();
    }
    // Upper case because isTick and addArrowhead compare with upper-case names.
    std::string arrow(int handleCode, int nameCode) const {
        return upper(named(handleCode, nameCode, drawing_.blockNamesByHandle));
    }

  private:
    const dxf::DimensionVariables& variables_;
    const dxf::Drawing& drawing_;
};

// Tries the dimension's own style, then the header's current one, then STANDARD. The result points
// into the drawing; null means that none exists, and the caller goes on with defaults, header and
// overrides.
const dxf::DimensionStyle* findDimensionStyle(const dxf::Drawing& drawing, const std::string& name) {
    for (const std::string& key :
         {upper(name), upper(drawing.header.dimensionStyle), std::string("STANDARD")}) {
        if (auto it = drawing.dimensionStyles.find(key); it != drawing.dimensionStyles.end()) {
            return &it->second;
        }
    }
    return nullptr;
}

// Zero, negative, infinite and NaN values all give the fallback; a scale of 0 would otherwise
// shrink the annotation to nothing.
double positiveOr(double value, double fallback) {
    return value > 0.0 && std::isfinite(value) ? value : fallback;
}

}  // namespace

DimensionStyleValues settleDimensionStyle(const dxf::Drawing& drawing,
                                          const std::string& styleName,
                                          const dxf::DimensionVariables& overrides) {
    // Later layers win. With a metric default text height of 2.5, a style's 3.5 and an override of
    // 5, the merged height is 5; at an overall scale of 2 the settled value is 10.
    dxf::DimensionVariables merged = builtInDefaults(drawing.header.metric);
    merge(merged, drawing.header.dimensionVariables);
    if (const dxf::DimensionStyle* style = findDimensionStyle(drawing, styleName)) {
        merge(merged, style->variables);
    }
    merge(merged, overrides);
    const VariableReader v(merged, drawing);
    // Applied to the drawn sizes below, but not to the linear factor or the rounding, which act on
    // the measured number rather than on the drawing.
    const double scale = positiveOr(v.number(kScale), 1.0);
    DimensionStyleValues s;
    s.arrowSize = std::max(v.number(kArrowSize), 0.0) * scale;
    s.extensionOffset = v.number(kExtensionOffset) * scale;
    s.extensionBeyond = v.number(kExtensionBeyond) * scale;
    s.textHeight = std::max(v.number(kTextHeight), 0.0) * scale;
    // The gap is used as a distance later, so its sign is dropped here.
    s.gap = std::abs(v.number(kGap)) * scale;
    s.tickSize = std::max(v.number(kTickSize), 0.0) * scale;
    s.lineBeyond = v.number(kLineBeyond) * scale;
    // A factor of 0 would make linearMeasure write each length as 0, so it counts as 1.
    s.linearFactor = v.number(kLinearFactor, 1.0) != 0.0 ? v.number(kLinearFactor, 1.0) : 1.0;
    s.rounding = std::max(v.number(kRounding), 0.0);
    s.decimals = std::clamp(v.integer(kDecimals), 0, 8);
    const int angular = v.integer(kAngularDecimals);
    // A negative count means the same decimals as for lengths. When the code is missing it reads
    // as 0, which gives whole degrees.
    s.angularDecimals = angular < 0 ? s.decimals : std::min(angular, 8);
    s.zeroSuppression = v.integer(kZeroSuppression);
    s.angularZeroSuppression = v.integer(kAngularZeroSuppression);
    // The separator is stored as a character code: 44 gives a comma. Codes outside 33 to 126 fall
    // back to the point.
    const int separator = v.integer(kDecimalSeparator);
    s.decimalSeparator = separator > 32 && separator < 127 ? static_cast<char>(separator) : '.';
    s.textAbove = v.flag(kTextAbove);
    s.textInsideHorizontal = v.flag(kTextInsideHorizontal);
    s.textOutsideHorizontal = v.flag(kTextOutsideHorizontal);
    s.suppressExtension1 = v.flag(kSuppressExtension1);
    s.suppressExtension2 = v.flag(kSuppressExtension2);
    s.forceLineInside = v.flag(kForceLineInside);
    s.suppressLine1 = v.flag(kSuppressLine1);
    s.suppressLine2 = v.flag(kSuppressLine2);
    s.post = v.text(kPost);
    s.arrow1 = v.arrow(kBlockHandle, kBlock);
    s.arrow2 = s.arrow1;
    // Without this flag both ends carry the common arrow; with it the common one is ignored and
    // each end has its own name.
    if (v.flag(kSeparateArrows)) {
        s.arrow1 = v.arrow(kBlock1Handle, kBlock1);
        s.arrow2 = v.arrow(kBlock2Handle, kBlock2);
    }
    s.leaderArrow = v.arrow(kLeaderBlock, 0);
    s.textStyle = v.named(kTextStyle, 0, drawing.textStyleNamesByHandle);
    return s;
}

// Writes a number in steps that each work on the text of the one before. 0.5 with four decimals,
// suppression 12 and a comma goes "0.5000", "0.5", ".5", ",5".
std::string formatNumber(double value, int decimals, int zeroSuppression, char separator, double rounding) {
    // A rounding of 0 switches this off. 12.37 rounded to 0.25 gives 49.48 steps, then 49, then
    // 12.25. The quotient is tested because a minute step could overflow it.
    if (rounding > 0.0 && std::isfinite(value / rounding)) {
        value = std::round(value / rounding) * rounding;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 8),
                  std::isfinite(value) ? value : 0.0);
    std::string text = buffer;
    // -0.004 prints as "-0.00" at two decimals; a text of nothing but sign, zeros and point is
    // zero and loses its sign.
    if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') {
        text.erase(0, 1);  // no "-0.00"
    }
    const std::size_t point = text.find('.');
    // The point must be there: without it the zeros of "100" would go as well. "2.00" becomes "2."
    // and then "2".
    if ((zeroSuppression & 8) && point != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    const bool negative = text.front() == '-';
    const std::size_t digits = negative ? 1 : 0;
    // The sign is stepped over, so "-0.5" becomes "-.5". A plain "0" has no point after it and
    // stays.
    if ((zeroSuppression & 4) && text.compare(digits, 2, "0.") == 0) {
        text.erase(digits, 1);
    }
    // Comes last, since the steps above look for the point itself.
    std::replace(text.begin(), text.end(), '.', separator);
    return text;
}

std::string dimensionText(const std::string& written,
                          const std::string& measured,
                          const std::string& prefix) {
    // The prefix belongs to the measured text alone. With "R" and 25, an empty text gives "R25",
    // while "<> TYP" gives "25 TYP" without the prefix.
    if (written.empty() || written == "<>") {
        return prefix + measured;
    }
    if (written == " ") {
        // A single blank asks for no text; the builder's text() then adds nothing.
        return {};
    }
    std::string text = written;
    if (const std::size_t at = text.find("<>"); at != std::string::npos) {
        text.replace(at, 2, measured);
    }
    return text;
}

// ---- arrowheads --------------------------------------------------------------------------------

namespace {

bool isTick(const std::string& name) {
    return name == "_OBLIQUE" || name == "_ARCHTICK" || name == "OBLIQUE" || name == "ARCHTICK";
}

std::string withoutUnderscore(const std::string& name) {
    return !name.empty() && name.front() == '_' ? name.substr(1) : name;
}

void addTick(Annotation& out, Point3 at, Point3 along, double size) {
    // A stroke at 45 degrees to the line, centred on the end point. Along x with size 2 it runs
    // from (-1, -1) to (1, 1) about that point, so its length is size times the square root of 2.
    const Point3 slant = (along + leftOf(along)) * (size / 2.0);
    out.strokes.push_back({at - slant, at + slant});
}

}  // namespace

// `direction` must be a unit vector, the way the tip points; the head's body lies behind it, at
// `tip - direction * size`. A size of zero, negative or NaN adds nothing.
void addArrowhead(Annotation& out, const std::string& name, Point3 tip, Point3 direction, double size) {
    if (!(size > 0.0)) {
        return;
    }
    const std::string kind = withoutUnderscore(name);
    const Point3 back = tip - direction * size;
    const Point3 side = leftOf(direction);
    if (kind == "NONE") {
        return;
    }
    if (isTick(name)) {
        addTick(out, tip, direction, size);
    } else if (kind == "DOT" || kind == "DOTSMALL" || kind == "SMALL") {
        // The factors are radii, so a DOT is half of `size` across and the small dots an eighth.
        ArcShape disc{tip, size * (kind == "DOT" ? 0.25 : 0.0625), 0.0, 2.0 * kPi, true};
        out.discs.push_back(disc);
    } else if (kind == "DOTBLANK" || kind == "ORIGIN" || kind == "ORIGIN2") {
        out.arcs.push_back(ArcShape{tip, size * (kind == "DOTBLANK" ? 0.25 : 0.5), 0.0, 2.0 * kPi, true});
    } else if (kind == "OPEN" || kind == "OPEN30" || kind == "OPEN90") {
        // Half the width at the back for each unit of length. 1.0 opens to 90 degrees, the tangent
        // of 15 degrees opens to 30, and plain OPEN is a third as wide as it is long.
        const double half = kind == "OPEN90" ? 1.0 : kind == "OPEN30" ? std::tan(kPi / 12.0) : 1.0 / 6.0;
        out.strokes.push_back({back + side * (size * half), tip, back - side * (size * half)});
    } else if (kind == "CLOSEDBLANK" || kind == "CLOSED") {
        const Point3 a = back + side * (size / 6.0);
        const Point3 b = back - side * (size / 6.0);
        // The tip is repeated because a stroke closes only when it returns to its start; the
        // filled head further down needs no repeat.
        out.strokes.push_back({tip, a, b, tip});
    } else if (kind == "BOXFILLED" || kind == "BOXBLANK") {
        // The box is centred on the tip with sides of `size`, so half of it lies beyond the end of
        // the line.
        const Point3 h = direction * (size / 2.0);
        const Point3 v = side * (size / 2.0);
        std::vector<Point3> box{tip - h - v, tip + h - v, tip + h + v, tip - h + v};
        if (kind == "BOXBLANK") {
            box.push_back(box.front());
            out.strokes.push_back(std::move(box));
        } else {
            out.fills.push_back(std::move(box));
        }
    } else if (kind.empty() || kind == "CLOSEDFILLED") {
        // An empty name means the default head: a filled triangle. At size 3 its back lies 3
        // behind the tip and is 1 wide.
        out.fills.push_back({tip, back + side * (size / 6.0), back - side * (size / 6.0)});
    } else {
        // Any other name is taken as a block of the drawing. It is passed on whole, with a leading
        // underscore if it has one, and with the angle it points along.
        out.arrowBlocks.push_back(ArrowBlock{name, tip, angleOf(direction), size});
    }
}

// ---- dimensions --------------------------------------------------------------------------------

namespace {

// What an extension line starts from: a segment, or a point given twice.
struct Feature {
    Point3 first;
    Point3 second;
};

// Lives for one buildDimension call and keeps references to its arguments. The style's lengths are
// already scaled, so the methods here must not scale them again.
class DimensionBuilder {
  public:
    DimensionBuilder(const dxf::Dimension& dimension, const DimensionStyleValues& style, Annotation& out)
        : d_(dimension), s_(style), out_(out) {}

    bool build() {
        // The low three bits hold the kind; the bits above are flags. Type 70 is 64 + 6, so it
        // goes to ordinate(), which reads the 64 itself.
        switch (d_.type & 7) {
            case 0:
                return linear(direction(d_.rotationDeg * kPi / 180.0));
            case 1: {
                // An aligned dimension measures straight between its two points; when they
                // coincide there is no direction and nothing is drawn.
                const auto along = unit(point(14) - point(13));
                return along && linear(*along);
            }
            case 2:
                return angularTwoLines();
            case 3:
                return diameter();
            case 4:
                return radius();
            case 5:
                return angularThreePoints();
            default:
                return ordinate();
        }
    }

  private:
    Point3 point(int code) const {
        // Code 10 is stored apart, the others from index 0 for code 12. The callers pass 13 to 16,
        // indices 1 to 4; there is no range check, so a new code must fit the array.
        return code == 10 ? toPoint(d_.definitionPoint)
                          : toPoint(d_.points[static_cast<std::size_t>(code - 12)]);
    }

    std::string linearMeasure(double value) const {
        // The factor is applied before rounding, so the rounding step is in the units written, not
        // those drawn.
        return applyPost(formatNumber(value * s_.linearFactor, s_.decimals, s_.zeroSuppression,
                                      s_.decimalSeparator, s_.rounding));
    }

    std::string applyPost(const std::string& number) const {
        if (s_.post.empty()) {
            return number;
        }
        std::string text = s_.post;
        if (const std::size_t at = text.find("<>"); at != std::string::npos) {
            text.replace(at, 2, number);
            return text;
        }
        // A pattern without "<>" is a suffix: " mm" turns 25 into "25 mm", and "<> mm" gives the
        // same through the replacement.
        return number + text;
    }

    void extensionLine(Point3 feature, Point3 onLine, bool suppressed) {
        if (suppressed) {
            return;
        }
        const auto along = unit(onLine - feature);
        // A feature point lying on the dimension line needs no extension line and gives no
        // direction for one.
        if (!along) {
            return;
        }
        const double reach = length(onLine - feature) + s_.extensionBeyond;
        if (s_.extensionOffset >= reach) {
            return;
        }
        out_.strokes.push_back({feature + *along * s_.extensionOffset, feature + *along * reach});
    }

    // A positive tick size replaces the named arrows on linear and angular dimensions; radial()
    // calls addArrowhead directly and does not ask.
    bool usesTicks() const { return s_.tickSize > 0.0; }

    // The end mark at `at`: an arrowhead pointing along `outward`, or a tick.
    void endMark(Point3 at, Point3 outward, const std::string& arrow, Point3 lineDirection) {
        if (usesTicks()) {
            addTick(out_, at, lineDirection, s_.tickSize);
        } else {
            addArrowhead(out_, arrow, at, outward, s_.arrowSize);
        }
    }

    // The dimension line between the extension lines, its end marks, and the arrows moved outside
    // when they do not fit between the ends.
    void dimensionLine(Point3 first, Point3 second) {
        const auto along = unit(second - first);
        if (!along) {
            return;
        }
        const Point3 u = *along;
        // The line is drawn as two halves, so that each can be suppressed together with its own
        // end mark.
        const Point3 middle = (first + second) * 0.5;
        // The line runs past its ends only when both marks are ticks; one tick beside an arrowhead
        // does not count.
        const bool ticks = usesTicks() || (isTick(s_.arrow1) && isTick(s_.arrow2));
        const double beyond = ticks ? s_.lineBeyond : 0.0;
        // Two arrowheads must fit between the ends: at size 2.5 a line of 5 holds them, one of 4
        // does not. Ticks take no such room.
        const bool inside = ticks || length(second - first) >= 2.0 * s_.arrowSize;
        if (!s_.suppressLine1) {
            out_.strokes.push_back({first - u * beyond, middle});
            if (!inside) {
                out_.strokes.push_back({first, first - u * (2.0 * s_.arrowSize)});
            }
            // Inside, the head points away from the middle. Outside, it is turned to point
            // inwards, its body lying on the extra tail of two arrow sizes.
            endMark(first, inside ? u * -1.0 : u, s_.arrow1, u);
        }
        if (!s_.suppressLine2) {
            out_.strokes.push_back({middle, second + u * beyond});
            if (!inside) {
                out_.strokes.push_back({second, second + u * (2.0 * s_.arrowSize)});
            }
            endMark(second, inside ? u : u * -1.0, s_.arrow2, u);
        }
    }

    // The text at its stored midpoint, or centred on `anchor` (above the line when the style says so).
    void text(const std::string& measured,
              const std::string& prefix,
              Point3 anchor,
              double lineAngle,
              bool inside,
              bool aboveLine = true) {
        const std::string content = dimensionText(d_.text, measured, prefix);
        if (content.empty() || !(s_.textHeight > 0.0)) {
            return;
        }
        const bool horizontal = inside ? s_.textInsideHorizontal : s_.textOutsideHorizontal;
        double rotation = horizontal ? 0.0 : readable(lineAngle);
        // The dimension's own rotation wins over both the horizontal flag and the line's angle; 0
        // counts as not given.
        if (d_.textRotationDeg != 0.0) {
            rotation = d_.textRotationDeg * kPi / 180.0;
        }
        Point3 position = anchor;
        if (d_.hasTextMidpoint) {
            position = toPoint(d_.textMidpoint);
        } else if (s_.textAbove && !horizontal && aboveLine) {
            // The position is the middle of the text, so half its height is added to the gap:
            // 0.625 + 1.25 = 1.875 for the metric defaults. The rotation has been through
            // readable(), so left of it is the upper side as read.
            position = anchor + leftOf(direction(rotation)) * (s_.gap + s_.textHeight / 2.0);
        }
        out_.texts.push_back(AnnotationText{content, position, rotation, s_.textHeight, 5, 0.0});
    }

    bool linear(Point3 u) {
        const Point3 origin = point(10);
        const Point3 first = point(13);
        const Point3 second = point(14);
        // Both features are projected onto the line through point 10 along `u`, a unit vector.
        // With point 10 at (0, 10), features at (0, 0) and (30, 5) and `u` along x, the ends are
        // (0, 10) and (30, 10).
        const Point3 onFirst = origin + u * dot(first - origin, u);
        const Point3 onSecond = origin + u * dot(second - origin, u);
        extensionLine(first, onFirst, s_.suppressExtension1);
        extensionLine(second, onSecond, s_.suppressExtension2);
        dimensionLine(onFirst, onSecond);
        // The distance along `u`, not between the points: 30 in that example. The second point may
        // lie on either side, hence the absolute value.
        const double measured = std::abs(dot(second - first, u));
        text(linearMeasure(measured), {}, (onFirst + onSecond) * 0.5, angleOf(u), true);
        return true;
    }

    // An arc from ray `start` counter-clockwise to ray `end` (angles), radius and centre given; its
    // arrowheads, and the extension lines from the features on each ray out to the arc.
    void angularArc(Point3 center,
                    double start,
                    double end,
                    double radius,
                    const Feature& feature1,
                    const Feature& feature2) {
        // From 350 degrees to 10 this gives 20, not -340. The arc's end is passed as start plus
        // sweep, so it does not fall below the start.
        double sweep = normalized(end - start);
        out_.arcs.push_back(ArcShape{center, radius, start, start + sweep, false});
        const Point3 startPoint = center + direction(start) * radius;
        const Point3 endPoint = center + direction(end) * radius;
        extensionToArc(center, start, radius, feature1, s_.suppressExtension1);
        extensionToArc(center, end, radius, feature2, s_.suppressExtension2);
        // Clockwise at the start and counter-clockwise at the end, so both marks point out of the
        // arc. Unlike dimensionLine(), nothing here tests whether they fit.
        const Point3 startTangent = leftOf(direction(start)) * -1.0;
        const Point3 endTangent = leftOf(direction(end));
        endMark(startPoint, startTangent, s_.arrow1, startTangent);
        endMark(endPoint, endTangent, s_.arrow2, endTangent);
        const double middle = start + sweep / 2.0;
        // The angular setting numbers its bits otherwise than formatNumber: 1 for leading zeros
        // becomes 4, and 2 for trailing zeros becomes 8. "%%d" is the text code for the degree
        // sign.
        const std::string degrees = formatNumber(sweep * 180.0 / kPi, s_.angularDecimals,
                                                 ((s_.angularZeroSuppression & 1) ? 4 : 0) |
                                                     ((s_.angularZeroSuppression & 2) ? 8 : 0),
                                                 s_.decimalSeparator, 0.0) +
                                    "%%d";
        // The text follows the tangent at the middle of the arc, a quarter turn from the radius
        // there.
        text(degrees, {}, center + direction(middle) * radius, middle + kPi / 2.0, true);
    }

    // Extension line along the ray at `angle` from the nearer end of the feature (a segment on the
    // ray, or a single point) to the arc; none when the feature already reaches the arc.
    void extensionToArc(Point3 center, double angle, double radius, const Feature& feature, bool suppressed) {
        const Point3 along = direction(angle);
        // Signed distances from the centre along the ray, negative on the far side. For a feature
        // from 2 to 6 and a radius of 10, the line starts at 6 plus the offset and ends at 10 plus
        // the part beyond.
        const double near = dot(feature.first - center, along);
        const double far = dot(feature.second - center, along);
        const double low = std::min(near, far);
        const double high = std::max(near, far);
        if (suppressed || (radius >= low && radius <= high)) {
            return;
        }
        const double at = radius > high ? high : low;
        // The line runs outwards when the arc lies beyond the feature and inwards when it lies
        // nearer the centre; offset and overshoot follow the same sign.
        const double sign = radius > at ? 1.0 : -1.0;
        if (std::abs(radius - at) + s_.extensionBeyond <= s_.extensionOffset) {
            return;
        }
        out_.strokes.push_back({center + along * (at + sign * s_.extensionOffset),
                                center + along * (radius + sign * s_.extensionBeyond)});
    }

    bool angularTwoLines() {
        const Point3 a1 = point(13);
        const Point3 a2 = point(14);
        const Point3 b1 = point(10);
        const Point3 b2 = point(15);
        const Point3 arcPoint = point(16);
        const auto da = unit(a2 - a1);
        const auto db = unit(b2 - b1);
        if (!da || !db) {
            return false;
        }
        const double cross = da->x * db->y - da->y * db->x;
        // Of two unit vectors this is the sine of the angle between them. Near zero the lines are
        // parallel, and the division below would have no usable centre.
        if (std::abs(cross) < 1e-9) {
            return false;
        }
        // The distance from `a1` along the first line to where the two lines, extended as needed,
        // cross.
        const double t = ((b1.x - a1.x) * db->y - (b1.y - a1.y) * db->x) / cross;
        const Point3 center = a1 + *da * t;
        const double radius = length(arcPoint - center);
        if (!(radius > kTiny)) {
            return false;
        }
        // The quarter between the two lines that holds the arc point: the ray before it and the ray after.
        const double theta = angleOf(arcPoint - center);
        // Each line gives two opposite rays from the centre. The order matters: indices 0 and 1
        // are the first line's, which `startsOnA` relies on.
        const double rays[4] = {angleOf(*da), angleOf(*da) + kPi, angleOf(*db), angleOf(*db) + kPi};
        int before = 0;
        int after = 0;
        for (int i = 0; i < 4; ++i) {
            // The nearest ray clockwise from the arc point starts the arc, the nearest
            // counter-clockwise ends it. For lines at 0 and 90 degrees, a point at 45 gives the
            // arc 0 to 90, and one at 135 gives 90 to 180.
            if (normalized(theta - rays[i]) < normalized(theta - rays[before])) {
                before = i;
            }
            if (normalized(rays[i] - theta) < normalized(rays[after] - theta)) {
                after = i;
            }
        }
        const Feature lineA{a1, a2};
        const Feature lineB{b1, b2};
        const bool startsOnA = before < 2;
        // Neighbouring rays belong to different lines, so the features are swapped together with
        // the rays; each extension line must start from the line its ray lies on.
        angularArc(center, rays[before], rays[after], radius, startsOnA ? lineA : lineB,
                   startsOnA ? lineB : lineA);
        return true;
    }

    bool angularThreePoints() {
        const Point3 center = point(15);
        const Point3 first = point(13);
        const Point3 second = point(14);
        const Point3 arcPoint = point(10);
        const double radius = length(arcPoint - center);
        // A feature on the centre has no ray, and an arc point there has no radius; both are
        // refused before anything is added.
        if (!unit(first - center) || !unit(second - center) || !(radius > kTiny)) {
            return false;
        }
        const double a = angleOf(first - center);
        const double b = angleOf(second - center);
        const double theta = angleOf(arcPoint - center);
        // The arc point chooses between the angle and the rest of the turn. With features at 0 and
        // 90 degrees, a point at 45 gives 90 degrees; a point at 200 gives the 270 from 90 round
        // to 0.
        if (normalized(theta - a) <= normalized(b - a)) {
            angularArc(center, a, b, radius, {first, first}, {second, second});
        } else {
            angularArc(center, b, a, radius, {second, second}, {first, first});
        }
        return true;
    }

    // Radius and diameter: a line along the radius through the chord point; the text inside the
    // circle or outside it, where the line reaches out to it.
    bool radial(Point3 center, Point3 chordPoint, std::optional<Point3> farPoint, const std::string& prefix) {
        const auto outward = unit(chordPoint - center);
        if (!outward) {
            return false;
        }
        const double radius = length(chordPoint - center);
        // With no stored midpoint, a diameter's text goes to the centre and a radius's halfway to
        // the chord point. Both count as inside.
        const Point3 textAt =
            d_.hasTextMidpoint ? toPoint(d_.textMidpoint) : (farPoint ? center : (center + chordPoint) * 0.5);
        // The text's position measured along the radius, so text off to the side is judged by its
        // projection. It may be negative, which is inside too.
        const double textReach = dot(textAt - center, *outward);
        const bool inside = textReach < radius;
        if (inside || s_.forceLineInside) {
            const Point3 start = farPoint ? *farPoint : center;
            out_.strokes.push_back({start, chordPoint});
            addArrowhead(out_, s_.arrow2, chordPoint, *outward, s_.arrowSize);
            if (farPoint) {
                addArrowhead(out_, s_.arrow1, *farPoint, *outward * -1.0, s_.arrowSize);
            }
        }
        if (!inside) {
            // Ends level with the text on the extended radius, not at the text itself, so the line
            // stays straight.
            out_.strokes.push_back({chordPoint, center + *outward * textReach});
            // The inner line, when forced, has already put an arrowhead on the chord point.
            // Otherwise this one sits outside the circle and points back at the centre.
            if (!s_.forceLineInside) {
                addArrowhead(out_, s_.arrow2, chordPoint, *outward * -1.0, s_.arrowSize);
            }
        }
        // Across the circle for a diameter, from the centre for a radius.
        const double measured = farPoint ? length(chordPoint - *farPoint) : radius;
        text(linearMeasure(measured), prefix, textAt, angleOf(*outward), inside);
        return true;
    }

    bool radius() { return radial(point(10), point(15), std::nullopt, "R"); }

    bool diameter() {
        const Point3 far = point(10);
        // The centre is not stored for a diameter; it is halfway between the two points on the
        // circle. "%%c" is the text code for the diameter sign.
        return radial((point(15) + far) * 0.5, point(15), far, "%%c");
    }

    // Ordinate: from the feature along the measured axis to the leader end, jogging across in the
    // middle third when the two are not in line.
    bool ordinate() {
        const bool xType = (d_.type & 64) != 0;
        const Point3 origin = point(10);
        const Point3 feature = point(13);
        const Point3 end = point(14);
        // An x ordinate is read along x but its leader runs along y, and the other way round.
        const Point3 axis = xType ? Point3{0.0, 1.0, 0.0} : Point3{1.0, 0.0, 0.0};
        const double run = dot(end - feature, axis);
        // The leader must reach past the offset, or there is no line left to draw; nothing has
        // been added yet.
        if (std::abs(run) <= s_.extensionOffset) {
            return false;
        }
        const double sign = run > 0.0 ? 1.0 : -1.0;
        const Point3 start = feature + axis * (sign * s_.extensionOffset);
        // What is left of the way from feature to end once the run along the axis is taken out:
        // the sideways jog.
        const Point3 across = end - axis * dot(end - feature, axis) - feature;
        if (length(across) < kTiny) {
            out_.strokes.push_back({start, end});
        } else {
            // For a run of 9 the leader goes straight to 3, slants across until 6 and goes
            // straight again to the end.
            const Point3 jogStart = feature + axis * (run / 3.0);
            const Point3 jogEnd = feature + across + axis * (2.0 * run / 3.0);
            out_.strokes.push_back({start, jogStart, jogEnd, end});
        }
        const double measured = xType ? feature.x - origin.x : feature.y - origin.y;
        const double lineAngle = angleOf(axis);
        // Past the leader's end, on the side it runs to. text() is told not to lift it above the
        // line, as it already stands clear.
        const Point3 anchor = end + axis * (sign * (s_.gap + s_.textHeight));
        text(linearMeasure(std::abs(measured)), {}, anchor, lineAngle, false, false);
        return true;
    }

    const dxf::Dimension& d_;
    const DimensionStyleValues& s_;
    Annotation& out_;
};

}  // namespace

// False means that the points give no usable geometry, and nothing has been added to `out`; each
// kind makes its tests before its first stroke.
bool buildDimension(const dxf::Dimension& dimension, const DimensionStyleValues& style, Annotation& out) {
    return DimensionBuilder(dimension, style, out).build();
}

// ---- leaders -----------------------------------------------------------------------------------

void buildLeader(const std::vector<Point3>& vertices,
                 bool arrowhead,
                 bool splinePath,
                 const std::string& arrow,
                 double arrowSize,
                 Annotation& out) {
    if (vertices.size() < 2) {
        return;
    }
    // A spline through two points is a straight line, so it goes with the strokes.
    if (splinePath && vertices.size() > 2) {
        out.curves.push_back(vertices);
    } else {
        out.strokes.push_back(vertices);
    }
    const Point3 first = vertices[0];
    const Point3 next = vertices[1];
    const auto pointing = unit(first - next);
    // The first vertex is the one pointed at. The head is left out when the first segment is
    // shorter than two arrow sizes: at 2.5 it must be at least 5 long.
    if (arrowhead && pointing && length(first - next) >= 2.0 * arrowSize) {
        addArrowhead(out, arrow, first, *pointing, arrowSize);
    }
}

void buildMultiLeader(const dxf::MultiLeader& leader, const std::string& arrow, Annotation& out) {
    const double scale = positiveOr(leader.scale, 1.0);
    // A size given by the leader is used as it stands; only the default is multiplied by the
    // scale.
    const double arrowSize = leader.arrowSize > 0.0 ? leader.arrowSize : 0.18 * scale;
    for (const dxf::MultiLeaderBranch& branch : leader.branches) {
        const Point3 landing = toPoint(branch.landingPoint);
        for (const dxf::MultiLeaderLine& line : branch.lines) {
            // Type 0 draws no lines. Skipping empty ones also makes sure that `path` has two
            // points once the landing is added, which `path[1]` below needs.
            if (leader.lineType == 0 || line.vertices.empty()) {
                continue;
            }
            std::vector<Point3> path;
            for (const dxf::Vec3& v : line.vertices) {
                path.push_back(toPoint(v));
            }
            path.push_back(landing);
            // Both are taken before `path` is moved into the output; afterwards its points can no
            // longer be read.
            const Point3 first = path[0];
            const auto pointing = unit(first - path[1]);
            if (leader.lineType == 2 && path.size() > 2) {
                out.curves.push_back(std::move(path));
            } else {
                out.strokes.push_back(std::move(path));
            }
            // Only coincident first points leave out the head here; there is no least segment
            // length as in buildLeader.
            if (pointing) {
                addArrowhead(out, arrow, first, *pointing, arrowSize);
            }
        }
        // One dogleg for the branch, from the landing its lines share; a branch without lines gets
        // none.
        const auto dogleg = unit(toPoint(branch.doglegDirection));
        if (leader.dogleg && dogleg && branch.doglegLength > 0.0 && !branch.lines.empty()) {
            out.strokes.push_back({landing, landing + *dogleg * branch.doglegLength});
        }
    }
    if (leader.hasText && !leader.text.empty() && leader.textHeight > 0.0) {
        // A zero direction has no angle, so the text then lies horizontally.
        const double rotation =
            unit(toPoint(leader.textDirection)) ? angleOf(toPoint(leader.textDirection)) : 0.0;
        // The last value is the frame's gap, or -1 for no frame, which keeps a frame with a gap of
        // 0 distinct. The attachment is held to 1 to 9, and a negative width becomes 0.
        out.texts.push_back(AnnotationText{leader.text, toPoint(leader.textLocation), rotation,
                                           leader.textHeight, std::clamp(leader.textAttachment, 1, 9),
                                           std::max(leader.textWidth, 0.0),
                                           leader.textFrame ? std::max(leader.landingGap, 0.0) : -1.0});
    }
}

}  // namespace plot::resolve
