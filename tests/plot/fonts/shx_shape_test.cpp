// Shape bytes to strokes: every code, the 16 directions, arcs and subshapes in each kind of font.
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "glyph_checks.h"
#include "shx_builder.h"

namespace shx_test {
namespace {

using plot::fonts::ShxFont;

constexpr std::uint32_t kCode = 'A';
const double kRoot2 = std::sqrt(2.0);

// A shape font (above 10) whose 'A' is `bytes`, with helper shapes for the subshape cases.
std::optional<Glyph> drawA(const std::vector<std::uint8_t>& bytes) {
    FontPlan plan;
    // 0x14 is length 1 in direction 4, straight up. 'C' leaves the scale at one half and 'D'
    // leaves the pen up, so the caller's next vector shows whether that state outlives the
    // subshape.
    plan.shapes = {{kCode, bytes},
                   {'B', {0x14, 0}},        // one up
                   {'C', {3, 2, 0x10, 0}},  // halves the scale
                   {'D', {2, 0}}};          // lifts the pen
    // The glyph is returned by value, so it does not depend on the parsed font, which is gone
    // after this statement.
    return parseBuilt(plan).shape(kCode);
}

struct CodeCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Strokes strokes;
    // The pen's x when the shape ends, whether or not the last move drew; it can be negative.
    double advance;
};

TEST(ShxShapeCodes, DrawAsDocumented) {
    // A vector byte holds its length in the high four bits and its direction in the low four. The
    // scale accumulates: 3,2 makes it 0.5, so 0x10 draws to 0.5; 4,6 makes it 3, so the next 0x10
    // ends at 3.5. Code 14 has to consume the skipped code with all its arguments. Those arguments
    // are mostly valid vectors, so a skip that stops short draws extra lines. The lists of 9 and
    // 13 both end at a pair of zeros; after that pair 13 has no bulge byte.
    const CodeCase cases[] = {
        {"vectors draw from the origin", {0x14, 0x20, 0}, {{{0, 0}, {0, 1}, {2, 1}}}, 2},
        {"0 ends the shape", {0x10, 0, 0x14, 0}, {{{0, 0}, {1, 0}}}, 1},
        {"the record's end ends it too", {0x10}, {{{0, 0}, {1, 0}}}, 1},
        {"2 lifts and 1 lowers the pen",
         {0x10, 2, 0x10, 1, 0x10, 0},
         {{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}},
         3},
        {"3 divides and 4 multiplies", {3, 2, 0x10, 4, 6, 0x10, 0}, {{{0, 0}, {0.5, 0}, {3.5, 0}}}, 3.5},
        {"a zero factor changes nothing", {3, 0, 4, 0, 0x10, 0}, {{{0, 0}, {1, 0}}}, 1},
        {"5 pushes, 6 pops without drawing", {5, 0x14, 6, 0x10, 0}, {{{0, 0}, {0, 1}}, {{0, 0}, {1, 0}}}, 1},
        {"8 moves by two signed bytes", {8, 3, 0xFE, 0}, {{{0, 0}, {3, -2}}}, 3},
        {"8 with the pen up", {2, 8, 0xFB, 4, 0}, {}, -5},
        {"a zero move leaves a dot", {8, 0, 0, 0}, {{{0, 0}, {0, 0}}}, 0},
        {"9 moves until (0,0)", {9, 1, 2, 3, 0, 0, 0, 0x10, 0}, {{{0, 0}, {1, 2}, {4, 2}, {5, 2}}}, 5},
        {"9 with an empty list", {9, 0, 0, 0x10, 0}, {{{0, 0}, {1, 0}}}, 1},
        {"12 with bulge 0 is straight", {12, 0, 3, 0, 0}, {{{0, 0}, {0, 3}}}, 0},
        {"13 with bulge 0 is straight", {13, 0, 3, 0, 2, 0, 0, 0, 0, 0}, {{{0, 0}, {0, 3}, {2, 3}}}, 2},
        {"arcs with the pen up only move", {2, 10, 2, 0x12, 0}, {}, -2 * kRoot2},
        {"14 skips a vector", {14, 0x10, 0x14, 0}, {{{0, 0}, {0, 1}}}, 0},
        {"14 skips 8 and its bytes", {14, 8, 0x10, 0x10, 0x14, 0}, {{{0, 0}, {0, 1}}}, 0},
        {"14 skips a 9 list", {14, 9, 0x10, 0x10, 0, 0, 0x14, 0}, {{{0, 0}, {0, 1}}}, 0},
        {"14 skips a 13 list", {14, 13, 2, 0, 127, 0, 0, 0x14, 0}, {{{0, 0}, {0, 1}}}, 0},
        {"14 skips 11 and its five bytes",
         {14, 11, 0x10, 0x10, 0x10, 0x10, 0x10, 0x14, 0},
         {{{0, 0}, {0, 1}}},
         0},
        {"14 skips 7 and its byte", {14, 7, 'B', 0x10, 0}, {{{0, 0}, {1, 0}}}, 1},
        {"14 does not skip the end", {14, 0, 0x10, 0}, {}, 0},
        {"15 means nothing", {0x10, 15, 0x10, 0}, {{{0, 0}, {1, 0}, {2, 0}}}, 2},
        {"7 continues the stroke", {0x10, 7, 'B', 0x10, 0}, {{{0, 0}, {1, 0}, {1, 1}, {2, 1}}}, 2},
        {"a subshape's scale stays", {7, 'C', 0x20, 0}, {{{0, 0}, {0.5, 0}, {1.5, 0}}}, 1.5},
        {"a subshape's pen stays up", {0x10, 7, 'D', 0x10, 0}, {{{0, 0}, {1, 0}}}, 2},
        {"a missing subshape draws nothing", {0x10, 7, 'Z', 0x10, 0}, {{{0, 0}, {1, 0}, {2, 0}}}, 2},
        {"the font record is no subshape", {0x10, 7, 0, 0x10, 0}, {{{0, 0}, {1, 0}, {2, 0}}}, 2},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Glyph> glyph = drawA(c.bytes);
        // A failed assertion leaves the whole test, so the remaining rows are not run.
        ASSERT_TRUE(glyph.has_value());
        EXPECT_TRUE(sameStrokes(glyph->strokes, c.strokes));
        EXPECT_NEAR(glyph->advance, c.advance, 1e-12);
    }
}

TEST(ShxShapeCodes, SixteenDirections) {
    // Counter-clockwise from east; between an axis and a diagonal the minor step is half a unit.
    const Vec2 directions[16] = {{2, 0},  {2, 1},   {2, 2},   {1, 2},   {0, 2},  {-1, 2}, {-2, 2}, {-2, 1},
                                 {-2, 0}, {-2, -1}, {-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {2, -1}};
    for (std::uint8_t d = 0; d < 16; ++d) {
        // Length 2 turns the half-unit steps into whole numbers: direction 1 ends at (2,1).
        const std::optional<Glyph> glyph = drawA({static_cast<std::uint8_t>(0x20 | d), 0});
        ASSERT_TRUE(glyph.has_value());
        EXPECT_TRUE(sameStrokes(glyph->strokes, {{{0, 0}, directions[d]}})) << "direction " << int(d);
    }
}

// Arcs: where they end, which way they turn, and that their chords stay within 1/100 of the height.
struct ArcCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<Vec2, double>> circles;  // every point lies on one of them
    std::vector<Vec2> through;                     // points the arc passes
    // Also gives the expected advance, which is the x of this point.
    Vec2 end;
};

// Angles run counter-clockwise from east, as the octants of codes 10 and 11 do: octant n starts at
// n * 45 degrees.
Vec2 polar(Vec2 centre, double radius, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    return {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
}

// Takes the nearest circle, so a point of a chain of arcs passes when it lies on one of them,
// whichever that is.
double onCircleError(Vec2 p, const std::vector<std::pair<Vec2, double>>& circles) {
    double best = INFINITY;
    for (const auto& [centre, radius] : circles) {
        best = std::min(best, std::abs(distance(p, centre) - radius));
    }
    return best;
}

double distanceToStroke(Vec2 p, const std::vector<Vec2>& stroke) {
    double best = INFINITY;
    for (std::size_t i = 1; i < stroke.size(); ++i) {
        const Vec2 a = stroke[i - 1];
        const Vec2 ab{stroke[i].x - a.x, stroke[i].y - a.y};
        // The position of the point's projection along the segment, held to 0..1 so that a point
        // beyond an end is measured to that end. From (0,0) to (4,0), the point (5,3) gives 20/16
        // = 1.25, held to 1, and the distance is taken to (4,0).
        const double t =
            std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / (ab.x * ab.x + ab.y * ab.y), 0.0, 1.0);
        best = std::min(best, distance(p, {a.x + t * ab.x, a.y + t * ab.y}));
    }
    return best;
}

// The largest gap between a chord's middle and the circle the chord's ends lie on.
double largestChordError(const std::vector<Vec2>& stroke,
                         const std::vector<std::pair<Vec2, double>>& circles) {
    // A chord is farthest from its arc at the middle, so one sample for each chord is enough. Both
    // ends have to lie on the same circle. In the chained arcs of code 13 the joint (2,0) is on
    // both circles and is itself a point of the stroke, so no chord spans two arcs.
    double worst = 0.0;
    for (std::size_t i = 1; i < stroke.size(); ++i) {
        const Vec2 middle{(stroke[i - 1].x + stroke[i].x) / 2, (stroke[i - 1].y + stroke[i].y) / 2};
        worst = std::max(worst, onCircleError(middle, circles));
    }
    return worst;
}

TEST(ShxShapeCodes, ArcsFollowTheirCircles) {
    // An arc starts at the pen, here the origin, so its centre lies one radius back from the start
    // angle. Radius 2 and a start at 45 degrees put it at (-2 cos 45, -2 sin 45).
    const Vec2 octantCentre{-kRoot2, -kRoot2};
    // Code 11 gives its offsets in 1/256 of an octant. The start is 45 + 9.84 = 54.84 degrees.
    const double fractionStart = 45.0 + 56 * 45.0 / 256;
    // The end offset counts from the start of the last octant covered. Two octants from 45 degrees
    // make that one begin at 90, so the end is 90 + 4.92 = 94.92 degrees.
    const double fractionEnd = 90.0 + 28 * 45.0 / 256;
    const Vec2 fractionCentre = polar({0, 0}, 3, fractionStart + 180.0);
    // The radius bytes 1 and 0 give 1 * 256 + 0 = 256.
    const Vec2 bigCentre = polar({0, 0}, 256, 225.0);
    // The bulge is the arc's height over half the chord, with 127 for a half circle. Here b is
    // about 0.504 and half the chord is 2, so the height is 2b, about 1.008. The radius (1 + b *
    // b) / b is about 2.488, and the centre lies radius minus height, about 1.480, above the
    // chord.
    const double b = 64.0 / 127.0;
    const Vec2 bulgeCentre{2, (1 - b * b) / b};
    // In the octant byte the top bit means clockwise, the next three bits are the start octant and
    // the low three the count, where 0 stands for all eight. 0xB2 is clockwise from octant 3 over
    // two octants, from 135 down to 45 degrees. Bulges of 127 and -127 end at the same point, so
    // only the passed points tell the side. An end offset of 0 means the full last octant: the arc
    // from 45 over two octants ends at 135, not 90.
    const ArcCase cases[] = {
        {"10 turns counter-clockwise over its octants",
         {10, 2, 0x12, 0},
         {{octantCentre, 2}},
         {polar(octantCentre, 2, 90)},
         polar(octantCentre, 2, 135)},
        {"10 with the sign bit turns clockwise",
         {10, 1, 0xB2, 0},
         {{{kRoot2 / 2, -kRoot2 / 2}, 1}},
         {{kRoot2 / 2, 1 - kRoot2 / 2}},
         {kRoot2, 0}},
        {"10 with count 0 is a whole circle",
         {10, 3, 0x40, 0},
         {{{3, 0}, 3}},
         {{6, 0}, {3, 3}, {3, -3}},
         {0, 0}},
        {"11 starts and ends inside octants",
         {11, 56, 28, 0, 3, 0x12, 0},
         {{fractionCentre, 3}},
         {polar(fractionCentre, 3, 75)},
         polar(fractionCentre, 3, fractionEnd)},
        {"11 with end offset 0 ends on a boundary",
         {11, 0, 0, 0, 2, 0x12, 0},
         {{octantCentre, 2}},
         {polar(octantCentre, 2, 90)},
         polar(octantCentre, 2, 135)},
        {"11 takes a high radius byte",
         {11, 0, 0, 1, 0, 0x14, 0},
         {{bigCentre, 256}},
         {polar(bigCentre, 256, 135)},
         polar(bigCentre, 256, 225)},
        {"12 with bulge 127 is a half circle on the right",
         {12, 2, 0, 127, 0},
         {{{1, 0}, 1}},
         {{1, -1}},
         {2, 0}},
        {"12 with bulge -127 is on the left", {12, 2, 0, 0x81, 0}, {{{1, 0}, 1}}, {{1, 1}}, {2, 0}},
        {"12 takes -128 as -127", {12, 2, 0, 0x80, 0}, {{{1, 0}, 1}}, {{1, 1}}, {2, 0}},
        {"12's bulge is the height over half the chord",
         {12, 4, 0, 64, 0},
         {{bulgeCentre, (1 + b * b) / b}},
         {{2, -2 * b}},
         {4, 0}},
        {"13 draws arcs until (0,0)",
         {13, 2, 0, 127, 2, 0, 127, 0, 0, 0},
         {{{1, 0}, 1}, {{3, 0}, 1}},
         {{1, -1}, {3, -1}},
         {4, 0}},
    };
    for (const ArcCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Glyph> glyph = drawA(c.bytes);
        ASSERT_TRUE(glyph.has_value());
        // An arc, and each further arc of code 13, has to go on in the same stroke.
        ASSERT_EQ(glyph->strokes.size(), 1u);
        const std::vector<Vec2>& stroke = glyph->strokes[0];
        EXPECT_TRUE(near(stroke.front(), {0, 0}));
        EXPECT_TRUE(near(stroke.back(), c.end, 1e-9)) << stroke.back();
        EXPECT_NEAR(glyph->advance, c.end.x, 1e-9);
        for (Vec2 p : stroke) {
            // The division into chords may only place points on the circle itself; the tolerance
            // covers rounding and nothing more.
            EXPECT_LT(onCircleError(p, c.circles), 1e-9) << p;
        }
        for (Vec2 p : c.through) {
            // These points lie on the true arc while the stroke is made of chords, hence the wider
            // tolerance. An arc that turns the wrong way misses them by far more.
            EXPECT_LT(distanceToStroke(p, stroke), 0.1) << p;
        }
        EXPECT_LE(largestChordError(stroke, c.circles), 0.1);
    }
}

TEST(ShxShapeCodes, ArcChordsFollowTheFontHeight) {
    // The same circle (radius 50) in a font 10 units high and in one 100 units high: the chord error
    // stays below 1/100 of each height, so the lower font divides the circle more finely.
    std::size_t points[2] = {};
    const double heights[2] = {10, 100};
    for (int i = 0; i < 2; ++i) {
        FontPlan plan;
        plan.metrics = {static_cast<std::uint8_t>(heights[i]), 0, 0, 0};
        // Radius 50 from octant 0 with count 0: a whole circle that starts at its east end, which
        // puts the centre at (-50,0).
        plan.shapes = {{kCode, {10, 50, 0x00, 0}}};
        const std::optional<Glyph> glyph = parseBuilt(plan).shape(kCode);
        ASSERT_TRUE(glyph.has_value());
        ASSERT_EQ(glyph->strokes.size(), 1u);
        points[i] = glyph->strokes[0].size();
        // The error of a chord over an angle t is 50 * (1 - cos(t / 2)). A limit of 0.1 allows
        // about 7.2 degrees a chord, so at least 50 chords; a limit of 1 allows about 23 degrees,
        // so at least 16.
        EXPECT_LE(largestChordError(glyph->strokes[0], {{{-50, 0}, 50}}), heights[i] / 100);
        // The tolerance is zero because rounding in the sine and cosine must not leave a gap: the
        // last point has to equal the start.
        EXPECT_TRUE(near(glyph->strokes[0].back(), {0, 0}, 0.0)) << "a whole circle closes exactly";
    }
    EXPECT_GT(points[0], points[1]);
}

// Code 7 in each kind of font: its arguments, and skipped by 14 with all of them.
struct SubshapeCase {
    const char* what;
    ShxKind kind;
    std::vector<std::uint8_t> metrics;
    std::vector<Shape> shapes;
    std::uint32_t code;
    Strokes strokes;
    double advance;
};

TEST(ShxSubshapes, EachKindReadsItsForm) {
    const std::vector<std::uint8_t> plain{10, 2, 0, 0};
    // The fifth byte sets the extended form apart from the four bytes of `plain`; it changes what
    // follows code 7 in a big font.
    const std::vector<std::uint8_t> extended{16, 0, 0, 8, 0};  // cells 8 wide and 16 high
    // The low byte of 0x4E00 is 0, so a reader that took only one byte after code 7 would then
    // meet a 0 and end the shape early.
    const Shape unicodeUp{0x4E00, {0x14, 0}};
    const Shape bigUp{0x02, {0x14, 0}};
    const Shape cellDiagonal{0x8001, {8, 8, 16, 0}};  // corner to corner of its cell
    const Shape bigTwoByteUp{0xB0A2, {0x14, 0}};
    // The shapes below draw one right, the subshape (one up), one right; or, with the subshape skipped
    // by code 14, one up.
    const Strokes withSubshape{{{0, 0}, {1, 0}, {1, 1}, {2, 1}}};
    const Strokes skipped{{{0, 0}, {0, 1}}};
    // In the extended form, 7 and 0 are followed by a two-byte code, then x, y, width and height.
    // With 2, 3, 4, 8 the diagonal of the 8 by 16 cell is scaled by 4/8 and 8/16, so it runs from
    // (2,3) to (6,11). A primitive does not carry the pen along: the later move by 9 gives an
    // advance of 9, not 17. The cell width counts as the advance only where a primitive was drawn,
    // which is why the skipped one leaves 1.
    const SubshapeCase cases[] = {
        {"unifont: a two-byte code, high byte first",
         ShxKind::Unifont,
         plain,
         {unicodeUp, {0x4E2D, {0x10, 7, 0x4E, 0x00, 0x10, 0}}},
         0x4E2D,
         withSubshape,
         2},
        {"unifont: 14 skips both bytes",
         ShxKind::Unifont,
         plain,
         {unicodeUp, {0x4E2D, {14, 7, 0x4E, 0x00, 0x14, 0}}},
         0x4E2D,
         skipped,
         0},
        {"big font: a one-byte code",
         ShxKind::BigFont,
         plain,
         {bigUp, {0xB0A1, {0x10, 7, 0x02, 0x10, 0}}},
         0xB0A1,
         withSubshape,
         2},
        {"big font: 0 and a two-byte code",
         ShxKind::BigFont,
         plain,
         {bigTwoByteUp, {0xB0A1, {0x10, 7, 0, 0xB0, 0xA2, 0x10, 0}}},
         0xB0A1,
         withSubshape,
         2},
        {"big font: 14 skips 0 and the two bytes",
         ShxKind::BigFont,
         plain,
         {bigTwoByteUp, {0xB0A1, {14, 7, 0, 0xB0, 0xA2, 0x14, 0}}},
         0xB0A1,
         skipped,
         0},
        {"big font: 14 skips the one byte",
         ShxKind::BigFont,
         plain,
         {bigUp, {0xB0A1, {14, 7, 0x02, 0x14, 0}}},
         0xB0A1,
         skipped,
         0},
        {"extended big font: primitives placed and scaled in the cell, the advance a cell",
         ShxKind::BigFont,
         extended,
         {cellDiagonal, {0xB0A1, {7, 0, 0x80, 0x01, 2, 3, 4, 8, 7, 0, 0x80, 0x01, 6, 0, 2, 2, 0}}},
         0xB0A1,
         {{{2, 3}, {6, 11}}, {{6, 0}, {8, 2}}},
         8},
        {"extended big font: a move after the primitives sets the advance",
         ShxKind::BigFont,
         extended,
         {cellDiagonal, {0xB0A1, {7, 0, 0x80, 0x01, 0, 0, 8, 16, 2, 8, 9, 0, 0}}},
         0xB0A1,
         {{{0, 0}, {8, 16}}},
         9},
        {"extended big font: 14 skips all seven bytes",
         ShxKind::BigFont,
         extended,
         {cellDiagonal, {0xB0A1, {14, 7, 0, 0x80, 0x01, 2, 3, 4, 8, 0x10, 0}}},
         0xB0A1,
         {{{0, 0}, {1, 0}}},
         1},
    };
    for (const SubshapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        FontPlan plan;
        plan.kind = c.kind;
        plan.metrics = c.metrics;
        plan.shapes = c.shapes;
        // Asks the parsed font by code, so neither an encoder nor the lead byte ranges take part.
        const std::optional<Glyph> glyph = parseBuilt(plan).shape(c.code);
        ASSERT_TRUE(glyph.has_value());
        EXPECT_TRUE(sameStrokes(glyph->strokes, c.strokes));
        EXPECT_DOUBLE_EQ(glyph->advance, c.advance);
    }
}

}  // namespace
}  // namespace shx_test
