// Dimensions, leaders and multileaders rebuilt from their definitions, against geometry worked out by
// hand: line ends, arrowhead tips and directions, text positions and the measurement as written.
#include "resolve/annotations.h"

#include <gtest/gtest.h>

#include "item_paths.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "dxf/reader.h"
#include "corpus_items.h"
#include "fixtures.h"

namespace plot::resolve {

using test::pathOf;
namespace {

using dxf::Vec3;

// Absolute tolerance in drawing units. The expected coordinates here stay within about ten units,
// so one fixed value serves for all of them; much larger coordinates would need a relative one.
constexpr double kEps = 1e-6;

// A stroke known by its two ends alone. A stroke with vertices in between also matches if its ends
// do, so a bend has to be checked separately.
struct Segment {
    Point3 from;
    Point3 to;
};

// `direction` must have unit length and points out through the tip, away from the arrow's body:
// the helper steps back along it by the arrow size, so a longer vector would move the expected
// back edge.
struct Arrow {
    Point3 tip;
    Point3 direction;
};

// Compares x and y only; a wrong z goes unnoticed. A coordinate that is not a number compares as
// not near, so it fails the test instead of slipping through.
bool near(Point3 a, Point3 b) {
    return std::abs(a.x - b.x) < kEps && std::abs(a.y - b.y) < kEps;
}

// Prints with the stream's default six significant digits, so two points that differ by little
// more than the tolerance can look the same in a failure message.
std::string str(Point3 p) {
    std::ostringstream out;
    out << "(" << p.x << ", " << p.y << ")";
    return out.str();
}

// Every stroke is one of `expected` (by its ends, either way round) and every expected one is drawn.
void expectStrokes(const Annotation& a, const std::vector<Segment>& expected) {
    // The loop below only finds missing strokes; this count catches extra ones. With distinct
    // expected segments, equal counts and every segment found leave no room for a stroke nobody
    // expected. It does not stop the test, so the loop still names what is missing.
    EXPECT_EQ(a.strokes.size(), expected.size());
    for (const Segment& s : expected) {
        const bool found = std::any_of(a.strokes.begin(), a.strokes.end(), [&](const auto& stroke) {
            // Which end a stroke starts from carries no meaning, so both orders are accepted.
            // `front` and `back` need a stroke with at least one vertex.
            return (near(stroke.front(), s.from) && near(stroke.back(), s.to)) ||
                   (near(stroke.front(), s.to) && near(stroke.back(), s.from));
        });
        EXPECT_TRUE(found) << "no stroke " << str(s.from) << " - " << str(s.to);
    }
}

// Closed filled arrowheads: the tip first, the back corners one arrow length behind it.
void expectFilledArrows(const Annotation& a, const std::vector<Arrow>& expected, double size) {
    EXPECT_EQ(a.fills.size(), expected.size());
    for (const Arrow& arrow : expected) {
        const bool found = std::any_of(a.fills.begin(), a.fills.end(), [&](const auto& fill) {
            // The size is tested first, so the three corners can be indexed. The tip has to be
            // corner 0; a triangle listed from another corner does not match.
            if (fill.size() != 3 || !near(fill[0], arrow.tip)) {
                return false;
            }
            // The middle of the back edge is used, so the order of the two back corners does not
            // matter and the arrowhead's width is not checked. For a tip at (10, 5) pointing along
            // (1, 0) with size 1, the middle must be (9, 5).
            const Point3 back{(fill[1].x + fill[2].x) / 2, (fill[1].y + fill[2].y) / 2, 0};
            return near(back,
                        {arrow.tip.x - arrow.direction.x * size, arrow.tip.y - arrow.direction.y * size, 0});
        });
        EXPECT_TRUE(found) << "no arrowhead at " << str(arrow.tip) << " pointing " << str(arrow.direction);
    }
}

// Values chosen so that results can be added up by hand. With the measured points on y = 0 and the
// line at y = 5, extension lines run from 0.5 (the offset) to 5 + 1 = 6 (the overshoot), and text
// above the line is centred at 5 + 0.5 gap + half of height 2 = 6.5. Changing a value here changes
// the expected numbers of most dimension tests below.
DimensionStyleValues testStyle() {
    DimensionStyleValues s;
    s.arrowSize = 1.0;
    s.extensionOffset = 0.5;
    s.extensionBeyond = 1.0;
    s.textHeight = 2.0;
    s.gap = 0.5;
    s.decimals = 2;
    s.zeroSuppression = 8;
    s.textAbove = true;
    s.textInsideHorizontal = false;
    s.textOutsideHorizontal = false;
    return s;
}

// ---- measurement text ----------------------------------------------------------------------------

struct NumberCase {
    // In the cases, a suppression of 4 drops the zero before the separator, 8 drops zeros at the
    // end, 12 does both and 0 keeps them all. A rounding of 0 means none; otherwise the value goes
    // to the nearest multiple.
    double value;
    int decimals;
    int zeroSuppression;
    char separator;
    double rounding;
    const char* expected;
};

// The edge cases matter most: dropping end zeros must stop at the separator, so 100 stays "100";
// zero with both suppressions is still "0", not an empty text; -0.001 at two decimals loses its
// sign with its digits and gives "0.00"; 7.3 rounded to multiples of 0.5 gives 7.5 before it is
// written.
TEST(DimensionText, NumbersAreWrittenAsTheStyleSays) {
    const NumberCase cases[] = {
        {1.5, 2, 0, '.', 0, "1.50"},
        {1.5, 2, 8, '.', 0, "1.5"},
        {2.0, 2, 8, '.', 0, "2"},
        {10.0, 2, 8, '.', 0, "10"},
        {100.0, 0, 8, '.', 0, "100"},
        {0.5, 2, 4, '.', 0, ".50"},
        {0.5, 3, 12, '.', 0, ".5"},
        {-0.25, 2, 4, '.', 0, "-.25"},
        {0.0, 2, 12, '.', 0, "0"},
        {-0.001, 2, 0, '.', 0, "0.00"},
        {3.14159, 3, 0, ',', 0, "3,142"},
        {7.3, 1, 0, '.', 0.5, "7.5"},
        {1234.5678, 8, 8, '.', 0, "1234.5678"},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(formatNumber(c.value, c.decimals, c.zeroSuppression, c.separator, c.rounding), c.expected)
            << c.value << " dec " << c.decimals << " zin " << c.zeroSuppression;
    }
}

// The prefix is added only when the text is empty or exactly `<>`. Text around the placeholder
// replaces the prefix, so "R<>" gives "R12" and not "RR12", and "2x<>" loses the diameter sign. A
// single blank gives no text at all, unlike an empty string, which means the plain measurement.
TEST(DimensionText, WrittenTextStandsForOrAroundTheMeasurement) {
    struct Case {
        const char* written;
        const char* prefix;
        const char* expected;
    };
    const Case cases[] = {
        {"", "R", "R12"}, {"<>", "R", "R12"},           {"R<>", "R", "R12"},     {"<> mm", "", "12 mm"},
        {" ", "", ""},    {"SEE NOTE", "", "SEE NOTE"}, {"2x<>", "%%c", "2x12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dimensionText(c.written, "12", c.prefix), c.expected) << '"' << c.written << '"';
    }
}

// ---- dimension kinds ------------------------------------------------------------------------------

struct DimensionCase {
    const char* name;
    int type;
    Vec3 p10;
    // Code 13 fills slot 13 - 12 = 1, code 14 slot 2, and so on. A pair with code 50 is not a
    // point: its x is the rotation in degrees.
    std::vector<std::pair<int, Vec3>> points;  // groups 12..16
    std::vector<Segment> strokes;
    std::vector<Arrow> arrows;
    const char* text;
    Point3 textAt;
    double textRotationDeg;
    // Only the number of arcs is compared; their centre, radius and angles are not covered by the
    // table.
    int arcs = 0;
    const char* written = "";
    // When set, the text is expected exactly here; when absent, its place is worked out from the
    // dimension line or arc.
    std::optional<Vec3> textMidpoint = std::nullopt;
    bool forceLineInside = false;  // DIMTOFL
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter. Without it
// the struct would be printed as raw bytes, so it must stay in the same namespace as the struct.
void PrintTo(const DimensionCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds no state; each case arrives through `GetParam`. The table's tests are listed under the
// suite name `Resolve/DimensionKinds`, apart from the plain tests further down that use
// `DimensionKinds` directly.
class DimensionKinds : public testing::TestWithParam<DimensionCase> {};

TEST_P(DimensionKinds, LinesArrowheadsAndText) {
    const DimensionCase& c = GetParam();
    dxf::Dimension d;
    d.type = c.type;
    d.definitionPoint = c.p10;
    d.text = c.written;
    for (const auto& [code, point] : c.points) {
        // The rotation has to be taken out before the index is computed: 50 - 12 = 38 lies far
        // beyond the slots for groups 12 to 16.
        if (code == 50) {
            d.rotationDeg = point.x;
        } else {
            d.points[static_cast<std::size_t>(code - 12)] = point;
        }
    }
    // The point and its flag go together: the flag is what tells a given midpoint from one left at
    // its default.
    if (c.textMidpoint) {
        d.textMidpoint = *c.textMidpoint;
        d.hasTextMidpoint = true;
    }
    DimensionStyleValues style = testStyle();
    style.forceLineInside = c.forceLineInside;
    Annotation a;
    // Stops the case here, since after a refusal the annotation would hold nothing worth
    // comparing.
    ASSERT_TRUE(buildDimension(d, style, a));
    expectStrokes(a, c.strokes);
    expectFilledArrows(a, c.arrows, 1.0);
    EXPECT_EQ(a.arcs.size(), static_cast<std::size_t>(c.arcs));
    ASSERT_EQ(a.texts.size(), 1u);
    EXPECT_EQ(a.texts[0].content, c.text);
    EXPECT_TRUE(near(a.texts[0].position, c.textAt)) << str(a.texts[0].position);
    // The annotation keeps the rotation in radians while the table gives degrees, so it is
    // converted before comparing.
    EXPECT_NEAR(a.texts[0].rotation * 180 / std::numbers::pi, c.textRotationDeg, 1e-6);
    EXPECT_EQ(a.texts[0].height, 2.0);
    // Goes with the position being the middle of the text: in the "horizontal" case (5, 6.5) is
    // the line's y of 5 plus the gap of 0.5 plus half the height of 2.
    EXPECT_EQ(a.texts[0].attachment, 5);
}

// The arc's centre is the origin and the arc passes through (3, 3), so the radius is the root of 9
// + 9, about 4.243.
const double kR = std::sqrt(18.0);  // radius of the angular arcs through (3, 3)

INSTANTIATE_TEST_SUITE_P(
    Resolve,
    DimensionKinds,
    testing::Values(DimensionCase{"horizontal",
                                  0,
                                  {10, 5, 0},
                                  {{13, {0, 0, 0}}, {14, {10, 0, 0}}},
                                  {{{0, 0.5, 0}, {0, 6, 0}},
                                   {{10, 0.5, 0}, {10, 6, 0}},
                                   {{0, 5, 0}, {5, 5, 0}},
                                   {{5, 5, 0}, {10, 5, 0}}},
                                  {{{0, 5, 0}, {-1, 0, 0}}, {{10, 5, 0}, {1, 0, 0}}},
                                  "10",
                                  {5, 6.5, 0},
                                  0},
                    DimensionCase{"horizontal_with_own_text",
                                  0,
                                  {10, 5, 0},
                                  {{13, {0, 0, 0}}, {14, {10, 0, 0}}},
                                  {{{0, 0.5, 0}, {0, 6, 0}},
                                   {{10, 0.5, 0}, {10, 6, 0}},
                                   {{0, 5, 0}, {5, 5, 0}},
                                   {{5, 5, 0}, {10, 5, 0}}},
                                  {{{0, 5, 0}, {-1, 0, 0}}, {{10, 5, 0}, {1, 0, 0}}},
                                  "10 mm",
                                  {4, 7, 0},
                                  0,
                                  0,
                                  "<> mm",
                                  Vec3{4, 7, 0}},
                    DimensionCase{"rotated_vertical",
                                  0,
                                  {-2, 0, 0},
                                  {{13, {0, 0, 0}}, {14, {3, 4, 0}}, {50, {90, 0, 0}}},
                                  {{{-0.5, 0, 0}, {-3, 0, 0}},
                                   {{2.5, 4, 0}, {-3, 4, 0}},
                                   {{-2, 0, 0}, {-2, 2, 0}},
                                   {{-2, 2, 0}, {-2, 4, 0}}},
                                  {{{-2, 0, 0}, {0, -1, 0}}, {{-2, 4, 0}, {0, 1, 0}}},
                                  "4",
                                  {-3.5, 2, 0},
                                  90},
                    DimensionCase{"aligned",
                                  1,
                                  {-4, 3, 0},
                                  {{13, {0, 0, 0}}, {14, {3, 4, 0}}},
                                  {{{-0.4, 0.3, 0}, {-4.8, 3.6, 0}},
                                   {{2.6, 4.3, 0}, {-1.8, 7.6, 0}},
                                   {{-4, 3, 0}, {-2.5, 5, 0}},
                                   {{-2.5, 5, 0}, {-1, 7, 0}}},
                                  {{{-4, 3, 0}, {-0.6, -0.8, 0}}, {{-1, 7, 0}, {0.6, 0.8, 0}}},
                                  "5",
                                  {-3.7, 5.9, 0},
                                  53.13010235415598},
                    DimensionCase{"arrows_outside_when_short",
                                  0,
                                  {0, 2, 0},
                                  {{13, {0, 0, 0}}, {14, {1.5, 0, 0}}},
                                  {{{0, 0.5, 0}, {0, 3, 0}},
                                   {{1.5, 0.5, 0}, {1.5, 3, 0}},
                                   {{0, 2, 0}, {0.75, 2, 0}},
                                   {{0.75, 2, 0}, {1.5, 2, 0}},
                                   {{0, 2, 0}, {-2, 2, 0}},
                                   {{1.5, 2, 0}, {3.5, 2, 0}}},
                                  {{{0, 2, 0}, {1, 0, 0}}, {{1.5, 2, 0}, {-1, 0, 0}}},
                                  "1.5",
                                  {0.75, 3.5, 0},
                                  0},
                    DimensionCase{"radius_text_inside",
                                  4,
                                  {0, 0, 0},
                                  {{15, {3, 4, 0}}},
                                  {{{0, 0, 0}, {3, 4, 0}}},
                                  {{{3, 4, 0}, {0.6, 0.8, 0}}},
                                  "R5",
                                  {1.5, 2, 0},
                                  53.13010235415598,
                                  0,
                                  "",
                                  Vec3{1.5, 2, 0}},
                    DimensionCase{"radius_text_outside",
                                  4,
                                  {0, 0, 0},
                                  {{15, {3, 4, 0}}},
                                  {{{3, 4, 0}, {6, 8, 0}}},
                                  {{{3, 4, 0}, {-0.6, -0.8, 0}}},
                                  "R5",
                                  {6, 8, 0},
                                  53.13010235415598,
                                  0,
                                  "",
                                  Vec3{6, 8, 0}},
                    DimensionCase{"radius_text_outside_line_forced_inside",
                                  4,
                                  {0, 0, 0},
                                  {{15, {3, 4, 0}}},
                                  {{{0, 0, 0}, {3, 4, 0}}, {{3, 4, 0}, {6, 8, 0}}},
                                  {{{3, 4, 0}, {0.6, 0.8, 0}}},
                                  "R5",
                                  {6, 8, 0},
                                  53.13010235415598,
                                  0,
                                  "",
                                  Vec3{6, 8, 0},
                                  true},
                    DimensionCase{"diameter_text_outside_line_forced_inside",
                                  3,
                                  {-5, 0, 0},
                                  {{15, {5, 0, 0}}},
                                  {{{-5, 0, 0}, {5, 0, 0}}, {{5, 0, 0}, {8, 0, 0}}},
                                  {{{5, 0, 0}, {1, 0, 0}}, {{-5, 0, 0}, {-1, 0, 0}}},
                                  "%%c10",
                                  {8, 0, 0},
                                  0,
                                  0,
                                  "",
                                  Vec3{8, 0, 0},
                                  true},
                    DimensionCase{"diameter",
                                  3,
                                  {-5, 0, 0},
                                  {{15, {5, 0, 0}}},
                                  {{{-5, 0, 0}, {5, 0, 0}}},
                                  {{{5, 0, 0}, {1, 0, 0}}, {{-5, 0, 0}, {-1, 0, 0}}},
                                  "%%c10",
                                  {0, 1.5, 0},
                                  0},
                    DimensionCase{"angular_three_points",
                                  5,
                                  {3, 3, 0},
                                  {{15, {0, 0, 0}}, {13, {10, 0, 0}}, {14, {0, 10, 0}}},
                                  {{{9.5, 0, 0}, {kR - 1, 0, 0}}, {{0, 9.5, 0}, {0, kR - 1, 0}}},
                                  {{{kR, 0, 0}, {0, -1, 0}}, {{0, kR, 0}, {-1, 0, 0}}},
                                  "90%%d",
                                  {3 + 1.5 / std::numbers::sqrt2, 3 + 1.5 / std::numbers::sqrt2, 0},
                                  -45,
                                  1},
                    DimensionCase{"angular_two_lines_reaching_the_arc",
                                  2,
                                  {0, 1, 0},
                                  {{13, {1, 0, 0}}, {14, {10, 0, 0}}, {15, {0, 10, 0}}, {16, {3, 3, 0}}},
                                  {},
                                  {{{kR, 0, 0}, {0, -1, 0}}, {{0, kR, 0}, {-1, 0, 0}}},
                                  "90%%d",
                                  {3 + 1.5 / std::numbers::sqrt2, 3 + 1.5 / std::numbers::sqrt2, 0},
                                  -45,
                                  1},
                    DimensionCase{"angular_two_short_lines",
                                  2,
                                  {0, 2, 0},
                                  {{13, {2, 0, 0}}, {14, {1, 0, 0}}, {15, {0, 1, 0}}, {16, {3, 3, 0}}},
                                  {{{2.5, 0, 0}, {kR + 1, 0, 0}}, {{0, 2.5, 0}, {0, kR + 1, 0}}},
                                  {{{kR, 0, 0}, {0, -1, 0}}, {{0, kR, 0}, {-1, 0, 0}}},
                                  "90%%d",
                                  {3 + 1.5 / std::numbers::sqrt2, 3 + 1.5 / std::numbers::sqrt2, 0},
                                  -45,
                                  1},
                    DimensionCase{"ordinate_x_straight",
                                  6 | 64,
                                  {0, 0, 0},
                                  {{13, {5, 2, 0}}, {14, {5, 8, 0}}},
                                  {{{5, 2.5, 0}, {5, 8, 0}}},
                                  {},
                                  "5",
                                  {5, 10.5, 0},
                                  90},
                    DimensionCase{"ordinate_y_with_jog",
                                  6,
                                  {0, 0, 0},
                                  {{13, {2, 3, 0}}, {14, {8, 5, 0}}},
                                  {{{2.5, 3, 0}, {8, 5, 0}}},
                                  {},
                                  "3",
                                  {10.5, 5, 0},
                                  0}),
    [](const auto& info) { return std::string(info.param.name); });

// The table compares only the ends of a stroke, so the bend of the jogged leader is checked here,
// vertex by vertex.
TEST(DimensionKinds, OrdinateJogsAcrossTheMiddleThird) {
    dxf::Dimension d;
    d.type = 6;
    // Slot 1 holds the measured feature and slot 2 the leader's end, as groups 13 and 14 do in the
    // table.
    d.points[1] = {2, 3, 0};
    d.points[2] = {8, 5, 0};
    Annotation a;
    ASSERT_TRUE(buildDimension(d, testStyle(), a));
    ASSERT_EQ(a.strokes.size(), 1u);
    // The thirds are taken from the feature itself, not from the offset start: from x = 2 to x = 8
    // they fall at 4 and 6. Measured from 2.5 they would fall near 4.33 and 6.17. The level
    // changes from 3 to 5 between them.
    const std::vector<Point3> expected{{2.5, 3, 0}, {4, 3, 0}, {6, 5, 0}, {8, 5, 0}};
    ASSERT_EQ(a.strokes[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(near(a.strokes[0][i], expected[i])) << i << ": " << str(a.strokes[0][i]);
    }
}

TEST(DimensionKinds, TicksReplaceArrowheadsAndTheLineRunsPast) {
    dxf::Dimension d;
    d.definitionPoint = {10, 5, 0};
    d.points[1] = {0, 0, 0};
    d.points[2] = {10, 0, 0};
    DimensionStyleValues style = testStyle();
    // A tick size above zero switches from arrowheads to ticks. Each tick is a diagonal 0.5 wide
    // and 0.5 high centred on the line's end: around (0, 5) it goes from (-0.25, 4.75) to (0.25,
    // 5.25).
    style.tickSize = 0.5;
    // Lengthens the dimension line at both ends, from 0 to -0.25 and from 10 to 10.25, while the
    // extension lines stay at 0 and 10.
    style.lineBeyond = 0.25;
    Annotation a;
    ASSERT_TRUE(buildDimension(d, style, a));
    expectStrokes(a, {{{0, 0.5, 0}, {0, 6, 0}},
                      {{10, 0.5, 0}, {10, 6, 0}},
                      {{-0.25, 5, 0}, {5, 5, 0}},
                      {{5, 5, 0}, {10.25, 5, 0}},
                      {{-0.25, 4.75, 0}, {0.25, 5.25, 0}},
                      {{9.75, 4.75, 0}, {10.25, 5.25, 0}}});
    // The stroke count alone would not show arrowheads drawn as well as the ticks, since those are
    // fills.
    EXPECT_TRUE(a.fills.empty());
}

TEST(DimensionKinds, SuppressedLinesAndHiddenTextAreLeftOut) {
    dxf::Dimension d;
    d.definitionPoint = {10, 5, 0};
    d.points[1] = {0, 0, 0};
    d.points[2] = {10, 0, 0};
    // A single blank hides the text; an empty string would bring the measurement back.
    d.text = " ";
    DimensionStyleValues style = testStyle();
    style.suppressExtension1 = true;
    style.suppressLine2 = true;
    Annotation a;
    ASSERT_TRUE(buildDimension(d, style, a));
    // What is left belongs to the other side in each pair: the extension line of the second point
    // and the first half of the dimension line.
    expectStrokes(a, {{{10, 0.5, 0}, {10, 6, 0}}, {{0, 5, 0}, {5, 5, 0}}});
    // The arrowhead goes with its half of the line: suppressing the second half also removes the
    // arrowhead at (10, 5).
    expectFilledArrows(a, {{{0, 5, 0}, {-1, 0, 0}}}, 1.0);
    EXPECT_TRUE(a.texts.empty());
}

// Each definition leaves something that cannot be computed: a direction between two equal points,
// the crossing of the lines y = 0 and y = 1, and the direction of a radius of length zero. The
// builder has to report this with false instead of dividing by zero.
TEST(DimensionKinds, DegenerateDefinitionsAreRefused) {
    dxf::Dimension aligned;  // both extension points at one place
    aligned.type = 1;
    dxf::Dimension parallel;
    parallel.type = 2;
    parallel.points[1] = {0, 0, 0};
    parallel.points[2] = {1, 0, 0};
    parallel.definitionPoint = {0, 1, 0};
    parallel.points[3] = {1, 1, 0};
    dxf::Dimension radius;  // centre on the circle
    radius.type = 4;
    for (const dxf::Dimension* d : {&aligned, &parallel, &radius}) {
        Annotation a;
        EXPECT_FALSE(buildDimension(*d, testStyle(), a)) << d->type;
    }
}

// ---- arrowheads and leaders ----------------------------------------------------------------------

TEST(Leaders, ArrowheadAtTheFirstVertexAlongTheFirstSegment) {
    // The numbers count the pieces expected of each kind. An arrow may add a stroke, a fill, a
    // disc or a named block, so together they show both which form was chosen and that no other
    // was drawn too.
    struct Case {
        const char* name;
        std::vector<Point3> vertices;
        bool arrowhead;
        bool spline;
        std::string arrow;
        std::size_t strokes;
        std::size_t fills;
        std::size_t discs;
        std::size_t curves;
        std::size_t blocks = 0;
    };
    // With size 1, a first segment of 1.5 is too short and loses its arrowhead, though the path is
    // still drawn. A spline path counts as a curve and not as a stroke, but only from three
    // vertices on. An unknown name is passed on as a block to look up later. A single vertex gives
    // neither path nor arrowhead.
    const Case cases[] = {
        {"closed filled", {{10, 0, 0}, {0, 0, 0}}, true, false, "", 1, 1, 0, 0},
        {"first segment too short", {{1.5, 0, 0}, {0, 0, 0}, {0, 5, 0}}, true, false, "", 1, 0, 0, 0},
        {"arrowhead off", {{10, 0, 0}, {0, 0, 0}}, false, false, "", 1, 0, 0, 0},
        {"spline path", {{10, 0, 0}, {5, 2, 0}, {0, 0, 0}}, true, true, "", 0, 1, 0, 1},
        {"two points never a curve", {{10, 0, 0}, {0, 0, 0}}, true, true, "", 1, 1, 0, 0},
        {"open", {{10, 0, 0}, {0, 0, 0}}, true, false, "_OPEN", 2, 0, 0, 0},
        {"dot", {{10, 0, 0}, {0, 0, 0}}, true, false, "_DOT", 1, 0, 1, 0},
        {"oblique", {{10, 0, 0}, {0, 0, 0}}, true, false, "_OBLIQUE", 2, 0, 0, 0},
        {"none", {{10, 0, 0}, {0, 0, 0}}, true, false, "_NONE", 1, 0, 0, 0},
        {"unknown block", {{10, 0, 0}, {0, 0, 0}}, true, false, "MYARROW", 1, 0, 0, 0, 1},
        {"single vertex", {{10, 0, 0}}, true, false, "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Annotation a;
        buildLeader(c.vertices, c.arrowhead, c.spline, c.arrow, 1.0, a);
        EXPECT_EQ(a.strokes.size(), c.strokes) << c.name;
        EXPECT_EQ(a.fills.size(), c.fills) << c.name;
        EXPECT_EQ(a.discs.size(), c.discs) << c.name;
        EXPECT_EQ(a.curves.size(), c.curves) << c.name;
        EXPECT_EQ(a.arrowBlocks.size(), c.blocks) << c.name;
        if (c.fills == 1) {
            // From the second vertex to the first, so the arrowhead points out of the leader. For
            // the spline case this is the first leg of its vertices, (5, -2), brought to unit
            // length below.
            const Point3 along{c.vertices[0].x - c.vertices[1].x, c.vertices[0].y - c.vertices[1].y, 0};
            const double length = std::hypot(along.x, along.y);
            expectFilledArrows(a, {{c.vertices[0], {along.x / length, along.y / length, 0}}}, 1.0);
        }
    }
}

// ---- through the resolver -------------------------------------------------------------------------

Items resolveFile(const std::string& content, Warnings& warnings) {
    // Reads and resolves in one go. The caller owns `warnings`, so a test that loops needs a new
    // one each time to count its own messages only.
    return resolve(dxf::readDrawing(content), warnings);
}

// Counts the items whose shape holds a `T` and passes over the others. The cast makes the signed
// result comparable with the unsigned numbers in the tests.
template <class T>
std::size_t countOf(const Items& items) {
    return static_cast<std::size_t>(std::count_if(
        items.begin(), items.end(), [](const Item& i) { return dxf::dataIf<T>(i.shape) != nullptr; }));
}

// One leader line with its dogleg and a two-line text: `{frame}` is where the text frame flag goes,
// `{gap}` the landing gap.
std::string multiLeaderFile(const std::string& frame, const std::string& gap) {
    // Being a raw string, it keeps the backslash in `NOTE\PSECOND` as written, and that code
    // breaks the text into two lines.
    std::string pairs = R"(
0 MULTILEADER
300 CONTEXT_DATA{
40 1.0
41 2.5
140 1.0
{gap}
290 1
304 NOTE\PSECOND
12 20
22 10
13 1
23 0
171 1
302 LEADER{
10 18
20 10
11 1
21 0
40 2.0
304 LEADER_LINE{
10 0
20 0
10 10
20 10
305 }
303 }
301 }
170 1
291 1
{frame})";
    // The lengths 5 and 7 are those of the placeholders, braces included, and must change with
    // them. If a placeholder were missing, `replace` would throw. An empty argument leaves a blank
    // line among the pairs.
    pairs.replace(pairs.find("{gap}"), 5, gap);
    pairs.replace(pairs.find("{frame}"), 7, frame);
    return dxf::test::entitiesFile(pairs);
}

TEST(ResolvedAnnotations, MultiLeaderDrawsLineArrowDoglegAndText) {
    Warnings warnings;
    const Items items = resolveFile(multiLeaderFile("", "145 0.5"), warnings);
    EXPECT_TRUE(warnings.empty());
    // The order is relied on below: leader line, dogleg, arrowhead, text.
    ASSERT_EQ(items.size(), 4u);
    const std::optional<PathShape> line = pathOf(items[0]);
    ASSERT_TRUE(line);
    // Only (0, 0) and (10, 10) are written for the line; the third vertex, (18, 10), is the
    // leader's own end point, where the dogleg starts.
    ASSERT_EQ(line->vertices.size(), 3u);
    EXPECT_TRUE(near(line->vertices[0].position, {0, 0, 0}));
    EXPECT_TRUE(near(line->vertices[2].position, {18, 10, 0}));
    const std::optional<PathShape> dogleg = pathOf(items[1]);
    ASSERT_TRUE(dogleg);
    // The dogleg runs 2 along (1, 0) from (18, 10), which brings it to the text at (20, 10).
    EXPECT_TRUE(near(dogleg->vertices[1].position, {20, 10, 0}));
    const auto* arrow = std::get_if<HatchShape>(&items[2].shape);
    ASSERT_NE(arrow, nullptr);
    EXPECT_TRUE(arrow->solid);
    const auto& outline = std::get<PathShape>(arrow->loops[0][0]).vertices;
    EXPECT_TRUE(near(outline[0].position, {0, 0, 0}));
    const Point3 back{(outline[1].position.x + outline[2].position.x) / 2,
                      (outline[1].position.y + outline[2].position.y) / 2, 0};
    // The tip is at the first vertex and the first segment goes towards (10, 10), so an arrowhead
    // of size 1 has its back at the cosine and sine of 45 degrees, about 0.707 each.
    EXPECT_TRUE(near(back, {1 / std::numbers::sqrt2, 1 / std::numbers::sqrt2, 0})) << str(back);
    const auto* text = dxf::dataIf<TextShape>(items[3].shape);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->lines.size(), 2u);
    EXPECT_EQ(text->height, 2.5);
    EXPECT_TRUE(near(items[3].transform().apply({0, 0, 0}), {20, 10, 0}));
    // A negative margin stands for no frame at all; zero would be a frame tight around the text.
    EXPECT_LT(text->frameMargin, 0.0);
}

TEST(ResolvedAnnotations, MultiLeaderTextFrameStandsTheLandingGapOff) {
    // A gap of -1 must come out as 0: passed on unchanged, the negative margin would mean no frame
    // and the one asked for would vanish. A missing gap gives 0 as well.
    for (const auto& [gap, margin] :
         {std::pair{"145 0.5", 0.5}, std::pair{"145 -1", 0.0}, std::pair{"", 0.0}}) {
        Warnings warnings;
        const Items items = resolveFile(multiLeaderFile("292 1", gap), warnings);
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(dxf::dataIf<TextShape>(items[3].shape)->frameMargin, margin) << gap;
    }
}

// The content is found in two steps: the handle leads to the block record, whose name `Tag` leads
// to the block. The handle is written `2A` in the record and `2a` in the reference, so the lookup
// must not depend on case.
TEST(ResolvedAnnotations, MultiLeaderBlockContentIsInsertedAtItsPosition) {
    // Block content named by its block record's handle: placed at 15, scaled by 16, turned by 46.
    const std::string file = dxf::test::fromPairs(R"(
0 SECTION
2 TABLES
0 TABLE
2 BLOCK_RECORD
0 BLOCK_RECORD
5 2A
2 Tag
0 ENDTAB
0 ENDSEC
0 SECTION
2 BLOCKS
0 BLOCK
2 Tag
10 0
20 0
0 LINE
10 0
20 0
11 1
21 0
0 ENDBLK
0 ENDSEC
0 SECTION
2 ENTITIES
0 MULTILEADER
300 CONTEXT_DATA{
290 0
296 1
341 2a
15 5
25 6
16 2
26 2
36 2
46 1.5707963267948966
301 }
0 ENDSEC
0 EOF
)");
    Warnings warnings;
    const Items items = resolveFile(file, warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(items.size(), 1u);
    const PathShape line = pathOf(items[0]).value();
    EXPECT_TRUE(near(items[0].transform().apply(line.vertices[0].position), {5, 6, 0}));
    // Scale comes first, then rotation, then the move: (1, 0) becomes (2, 0), a quarter turn makes
    // it (0, 2), and adding (5, 6) gives (5, 8).
    EXPECT_TRUE(near(items[0].transform().apply(line.vertices[1].position), {5, 8, 0}));
}

TEST(ResolvedAnnotations, DimensionWithoutBlockTakesItsStyleAndOverrides) {
    // Style S: arrows 2 x DIMSCALE 2 = 4; the override makes them 0.5 x 2 = 1. Text 3 x 2 = 6 high.
    const std::string tables = dxf::test::fromPairs(R"(
0 SECTION
2 TABLES
0 TABLE
2 DIMSTYLE
0 DIMSTYLE
2 S
40 2
41 2
140 3
271 1
77 0
73 1
0 ENDTAB
0 ENDSEC
0 SECTION
2 ENTITIES
0 DIMENSION
3 S
2 *D1
10 10
20 5
13 0
23 0
14 10
24 0
70 32
1001 ACAD
1000 DSTYLE
1002 {
1070 41
1040 0.5
1002 }
0 ENDSEC
0 EOF
)");
    Warnings warnings;
    const Items items = resolveFile(tables, warnings);
    EXPECT_TRUE(warnings.empty());
    // Two extension lines and two halves of the dimension line. The file names the block `*D1` but
    // does not define it, which is why the dimension is rebuilt from its points.
    EXPECT_EQ(countOf<PathShape>(items), 4u);
    EXPECT_EQ(countOf<HatchShape>(items), 2u);
    ASSERT_EQ(countOf<TextShape>(items), 1u);
    for (const Item& item : items) {
        if (const auto* hatch = std::get_if<HatchShape>(&item.shape)) {
            const auto& corners = std::get<PathShape>(hatch->loops[0][0]).vertices;
            // Corner 0 is the tip and corner 1 a back corner. The line is horizontal, so their
            // distance in x is the arrow length: 1 with the override, 4 if only the style were
            // used.
            EXPECT_NEAR(std::abs(corners[0].position.x - corners[1].position.x), 1.0, kEps);
        }
        if (const auto* text = dxf::dataIf<TextShape>(item.shape)) {
            EXPECT_EQ(text->height, 6.0);
            // One decimal place and no zero suppression, so the zero at the end stays.
            EXPECT_EQ(text->lines[0][0].text, "10.0");
            EXPECT_TRUE(near(item.transform().apply({0, 0, 0}), {5, 5, 0}));  // centred on the line
        }
    }
}

TEST(ResolvedAnnotations, ArrowheadBlocksAreInsertedAtTheTipAndMissingOnesDrawnFilled) {
    // The block: a stroke from the tip back along -x, as arrowhead blocks are drawn for the right end.
    const std::string blocks = R"(
0 SECTION
2 BLOCKS
0 BLOCK
2 MyArrow
10 0
20 0
0 LINE
10 0
20 0
11 -1
21 0
0 ENDBLK
0 ENDSEC
0 SECTION
2 ENTITIES
0 LEADER
10 0
20 10
10 0
20 0
1001 ACAD
1000 DSTYLE
1002 {
1070 41
1040 2
1070 341
1005 )";
    // The block is defined as `MyArrow` and asked for as `MYARROW`, so the first run also shows
    // that case does not matter when names are matched.
    for (const char* name : {"MYARROW", "NOSUCHBLOCK"}) {
        Warnings warnings;
        // The block text ends right after group code 1005, so the name appended here becomes that
        // pair's value; the rest closes the override list and the file.
        const std::string file =
            dxf::test::fromPairs(std::string(blocks) + name + "\n1002 }\n0 ENDSEC\n0 EOF");
        const Items items = resolveFile(file, warnings);
        ASSERT_EQ(items.size(), 2u) << name;
        if (std::string(name) == "MYARROW") {
            const std::optional<PathShape> stroke = pathOf(items[1]);
            ASSERT_TRUE(stroke);
            EXPECT_TRUE(near(items[1].transform().apply(stroke->vertices[0].position), {0, 10, 0}));
            // The leader points up, from (0, 0) to its tip at (0, 10). The block's end (-1, 0) is
            // scaled by the arrow size 2, turned a quarter to (0, -2) and moved to the tip, giving
            // (0, 8).
            EXPECT_TRUE(near(items[1].transform().apply(stroke->vertices[1].position), {0, 8, 0}));
        } else {
            // A name that leads to no block still gives an arrowhead, so the leader does not lose
            // its tip.
            EXPECT_TRUE(std::holds_alternative<HatchShape>(items[1].shape));
        }
    }
}

// An aligned dimension with both points at (1, 1) has no direction to measure along. It must cost
// only itself: no item, one warning, and no failure of the whole drawing.
TEST(ResolvedAnnotations, DimensionWithBrokenPointsIsSkippedWithAWarning) {
    Warnings warnings;
    const auto items =
        resolveFile(dxf::test::entitiesFile("0 DIMENSION\n70 1\n13 1\n23 1\n14 1\n24 1"), warnings);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(warnings.size(), 1u);
}

// An arc length dimension is drawn through its geometry block; without one it is skipped, not
// rebuilt as the angle its type number also names.
TEST(ResolvedAnnotations, ArcLengthDimensionIsItsBlock) {
    const std::string blocks =
        "0 SECTION\n2 BLOCKS\n0 BLOCK\n2 *D1\n10 0\n20 0\n0 LINE\n10 0\n20 0\n11 5\n21 0\n0 ENDBLK\n0 "
        "ENDSEC\n";
    // Type 37 is 32 + 5, and 5 is also the three-point angle. The points would make a valid angle,
    // so without its block the dimension must be skipped because of its kind, not because its
    // geometry fails.
    const std::string arc = "0 ARC_DIMENSION\n70 37\n10 4\n20 0\n13 1\n23 1\n14 2\n24 0\n15 0\n25 0\n";
    for (const bool withBlock : {true, false}) {
        Warnings warnings;
        // The block section defines only `*D1`, so the name `*D2` leads nowhere.
        const std::string entities = dxf::test::entitiesFile(arc + (withBlock ? "2 *D1" : "2 *D2"));
        const auto items =
            resolveFile(withBlock ? dxf::test::fromPairs(blocks) + entities : entities, warnings);
        EXPECT_EQ(items.size(), withBlock ? 1u : 0u);
        // Warnings are counted by their exact text, so rewording the message in the resolver means
        // changing it here too.
        EXPECT_EQ(warnings.count("ARC_DIMENSION without a geometry block skipped"), withBlock ? 0u : 1u);
    }
}

// ---- corpus drawings --------------------------------------------------------------------------------

using test::corpusFile;
using test::itemsOf;

TEST(ResolvedAnnotations, CorpusDimensionsWithoutBlocksArePlotted) {
    const std::string content = corpusFile("r2013-flange-paperspace.dxf");
    // An empty string means the drawing was not found; the test is then skipped rather than
    // failed, so it can run without the corpus.
    if (content.empty()) {
        GTEST_SKIP() << "corpus not found";
    }
    // Four linear dimensions (two extension lines, two halves of the dimension line, two arrowheads
    // and the text each; the 2 mm one adds the two lines its outside arrowheads sit on), a diameter
    // (line, two arrowheads, text) and a radius with its text outside (line, arrowhead, text).
    const dxf::Drawing drawing = dxf::readDrawing(content);
    // 28 for the linear dimensions, 2 for the extra lines of the short one, 4 for the diameter and
    // 3 for the radius: 37 items.
    EXPECT_EQ(itemsOf<dxf::Dimension>(drawing), 4u * 7u + 2u + 4u + 3u);
    Warnings warnings;
    // Resolved again for its warnings, as `itemsOf` hands back only a number. A skipped dimension
    // would be named here, where a wrong count alone would not tell why.
    resolve(drawing, warnings);
    EXPECT_EQ(warnings.count("DIMENSION without a geometry block skipped"), 0u);
}

TEST(ResolvedAnnotations, CorpusMultiLeadersArePlotted) {
    const std::string content = corpusFile("r2013-curtain-wall-details.dxf");
    if (content.empty()) {
        GTEST_SKIP() << "corpus not found";
    }
    // Not const, unlike in the test above, because a layer is switched on below before the items
    // are counted.
    dxf::Drawing drawing = dxf::readDrawing(content);
    // These are the warnings of the reader, kept in the drawing: they show that the entities were
    // read at all, before anything is resolved.
    EXPECT_EQ(drawing.warnings.count("MULTILEADER entities skipped"), 0u);
    // The notes' layer is switched off in the drawing: on, its 58 model-space multileaders draw
    // one leader line each with its arrowhead, a dogleg and a text.
    drawing.layers.at("FG-DTL-DIM").off = false;
    // Four pieces for each of the 58, so 232 items. Left off, the layer would keep the notes from
    // being drawn and the count would say nothing about them.
    EXPECT_EQ(itemsOf<dxf::MultiLeader>(drawing), 4u * 58u);
}

TEST(ResolvedAnnotations, CorpusLeaderGetsItsArrowhead) {
    const std::string content = corpusFile("r2000-hydraulic-valve-leader.dxf");
    if (content.empty()) {
        GTEST_SKIP() << "corpus not found";
    }
    // One model-space LEADER (the other is inside a block that is not inserted): path and arrowhead.
    EXPECT_EQ(itemsOf<dxf::Leader>(dxf::readDrawing(content)), 2u);
}

}  // namespace
}  // namespace plot::resolve
