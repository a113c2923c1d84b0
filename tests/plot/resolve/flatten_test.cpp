/*
 * Checks how resolved items become flat 2D paths: curves cut into chords within a tolerance,
 * closed outlines, hatches, unbounded lines, extents, budgets and dashed line patterns with their
 * texts. A typical test builds an item from a shape and a transform, flattens it through a small
 * helper and compares the paths, counters or warnings with numbers worked out by hand.
 * Table-driven suites pair a case struct with a fixture and one parameterised body. Tolerance,
 * fill spacing and the finest pattern are measured in world units, after the item's transform, so
 * many cases scale, turn or move the item.
 */
#include "flatten/flatten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace plot::flatten {
namespace {

using resolve::Affine3;
using resolve::Item;

// Takes the absolute difference between the point's distance from the centre and the radius, so a
// point inside the circle counts the same as one outside it.
double distanceToCircle(Vec2 p, Vec2 center, double radius) {
    return std::abs(std::hypot(p.x - center.x, p.y - center.y) - radius);
}

// Flattens a single item with every option but the tolerance left at its default. The warnings end
// with the call, so tests that look at warnings or other options call flatten themselves.
Flattened flattenOne(Item item, double tolerance) {
    Warnings warnings;
    Options options;
    options.tolerance = tolerance;
    return flatten({std::move(item)}, options, warnings);
}

// The radius is in the item's own units and the tolerance in world units; the circle to compare
// with has radius times scale.
struct ChordCase {
    const char* name;
    double radius;
    double scale;  // of the item's transform
    double tolerance;
};

class ChordError : public testing::TestWithParam<ChordCase> {};

// Every chord's midpoint lies within the tolerance of the true circle, also under a scaling transform.
TEST_P(ChordError, StaysWithinTheToleranceAfterTheTransform) {
    const ChordCase& c = GetParam();
    // A full circle around the origin. A uniform scale keeps it a circle there, so the checks need
    // only one world radius.
    Item item{Affine3::scaling({c.scale, c.scale, 1.0}), 7,
              resolve::ArcShape{{0, 0, 0}, c.radius, 0.0, 2 * std::numbers::pi, true}};
    const Flattened result = flattenOne(item, c.tolerance);
    ASSERT_EQ(result.paths.size(), 1u);
    const auto& points = result.paths[0].points;
    // Keeps the loop below from passing on a path with hardly any chords: a closed path of four
    // points has three, the fewest that enclose an area.
    ASSERT_GE(points.size(), 4u);
    const double worldRadius = c.radius * c.scale;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Vec2 mid{(points[i - 1].x + points[i].x) / 2, (points[i - 1].y + points[i].y) / 2};
        // The midpoint is where a chord strays furthest from its arc, so checking it bounds the
        // whole chord. The factor 1.001 leaves room for rounding when the chord uses up the full
        // tolerance.
        EXPECT_LE(distanceToCircle(mid, {0, 0}, worldRadius), c.tolerance * 1.001);
        // The chord's ends must lie on the circle itself. Without this check, points moved
        // outwards to halve the midpoint error would pass. The slack grows with the radius because
        // rounding does too.
        EXPECT_LE(distanceToCircle(points[i], {0, 0}, worldRadius), 1e-9 * worldRadius);
    }
}

INSTANTIATE_TEST_SUITE_P(Table,
                         ChordError,
                         testing::Values(ChordCase{"unitScale", 10.0, 1.0, 0.01},
                                         ChordCase{"enlarged", 10.0, 50.0, 0.01},
                                         ChordCase{"reduced", 1000.0, 0.001, 0.0001},
                                         ChordCase{"coarse", 5.0, 1.0, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Compares the first and last points for exact equality, not nearness. Computing the end of a full
// turn anew is not enough: in floating point the sine of 2 pi is not quite the sine of 0.
TEST(ClosedShapes, EndExactlyOnTheirFirstPoint) {
    resolve::PathShape square;
    square.closed = true;
    // The number after each position is the bulge of the edge leaving that vertex: one edge curves
    // each way and two are straight, the closing one among them.
    square.vertices = {{{0, 0, 0}, 0.3}, {{10, 0, 0}, 0.0}, {{10, 10, 0}, -0.7}, {{0, 10, 0}, 0.0}};
    // The turn and the factor 1.7 give coordinates that do not round neatly, so a match of both
    // ends is no accident of whole numbers.
    const Affine3 odd = Affine3::rotationZ(0.3) * Affine3::scaling({1.7, 1.7, 1});
    // Three ways to be closed: a path with its closed flag, a circle whose flag is set although
    // both angles are 0, and an ellipse with no flag that runs from 0 to 2 pi.
    for (const resolve::Shape& shape :
         {resolve::Shape{square}, resolve::Shape{resolve::ArcShape{{1, 2, 0}, 3.3, 0.0, 0.0, true}},
          resolve::Shape{
              resolve::EllipseShape{{0, 0, 0}, {4, 1, 0}, {0, 0, 1}, 0.4, 0.0, 2 * std::numbers::pi}}}) {
        const Flattened result = flattenOne(Item{odd, 1, shape}, 0.01);
        ASSERT_EQ(result.paths.size(), 1u);
        const Path& path = result.paths[0];
        EXPECT_TRUE(path.closed);
        EXPECT_EQ(path.points.front(), path.points.back());
    }
}

// The two ends have different heights, one above and one below zero, so any influence of z on x or
// y would show in the exact comparison.
TEST(Projection, DropsTheZCoordinate) {
    resolve::PathShape line;
    line.vertices = {{{1, 2, 30}}, {{4, 5, -60}}};
    const Flattened result = flattenOne(Item{Affine3{}, 1, line}, 0.01);
    ASSERT_EQ(result.paths.size(), 1u);
    EXPECT_EQ(result.paths[0].points.front(), (Vec2{1, 2}));
    EXPECT_EQ(result.paths[0].points.back(), (Vec2{4, 5}));
}

// A hatch whose one boundary loop is the square (0,0)-(10,10); no pattern, not solid.
resolve::HatchShape tenUnitSquareHatch() {
    resolve::PathShape square;
    square.closed = true;
    square.vertices = {{{0, 0, 0}}, {{10, 0, 0}}, {{10, 10, 0}}, {{0, 10, 0}}};
    resolve::HatchShape hatch;
    hatch.loops.push_back({square});
    return hatch;
}

TEST(Hatch, PatternLinesAreClippedToTheBoundary) {
    resolve::HatchShape hatch = tenUnitSquareHatch();
    // The first line lies at y = 0.5 and the next ones follow 1 apart, up to 9.5. Starting half a
    // step in keeps them off the edges at 0 and 10, where rounding could decide whether a line
    // counts.
    hatch.pattern.push_back(geometry::PatternLine{0.0, {0.0, 0.5}, {0.0, 1.0}, {}});
    const Flattened result = flattenOne(Item{Affine3{}, 1, hatch}, 0.01);
    ASSERT_EQ(result.paths.size(), 11u);  // the boundary and ten horizontal lines
    // Starts at 1 because path 0 is the boundary; the pattern lines come after it.
    for (std::size_t i = 1; i < result.paths.size(); ++i) {
        for (const Vec2& p : result.paths[i].points) {
            EXPECT_GE(p.x, -1e-9);
            EXPECT_LE(p.x, 10 + 1e-9);
        }
    }
}

TEST(Hatch, SolidFillsAreStrokedAtTheGivenSpacingOrOutlinedOnly) {
    resolve::HatchShape hatch = tenUnitSquareHatch();
    hatch.solid = true;
    const Item item{Affine3::scaling({2, 2, 1}), 1, hatch};  // 20 x 20 in the world
    Warnings warnings;
    Options options;
    options.tolerance = 0.01;
    // With the spacing left at its default, a solid hatch gives its outline and no strokes.
    EXPECT_EQ(flatten({item}, options, warnings).paths.size(), 1u);
    // The spacing is in world units. Taken in the item's units it would give about 14 strokes,
    // from the 10-unit square's diagonal, well outside the range accepted below.
    options.solidFillSpacing = 1.0;
    const Flattened filled = flatten({item}, options, warnings);
    // Diagonal strokes 1 apart across a 20 x 20 square: about 20 * sqrt(2) / 1 of them.
    EXPECT_NEAR(static_cast<double>(filled.paths.size() - 1), 20 * std::sqrt(2.0), 2.0);
}

// The budget covers all items together. At radius 100 and tolerance 0.001 a circle needs about 700
// chords, so one alone stays far below 10,000 points, but a hundred need about 70,000.
TEST(Budget, TooManyPointsIsALimitError) {
    resolve::Items items(100, Item{Affine3{}, 1, resolve::ArcShape{{0, 0, 0}, 100.0, 0.0, 0.0, true}});
    Warnings warnings;
    Options options;
    options.tolerance = 0.001;
    options.maxPoints = 10'000;
    EXPECT_THROW(flatten(items, options, warnings), LimitError);
}

// Measuring the extents is bounded too: a few times the plot's own budget, before the scale is known.
TEST(Budget, MeasuringTheExtentsOfTooManyCurvesIsALimitError) {
    resolve::Items items(1000, Item{Affine3{}, 1, resolve::ArcShape{{0, 0, 0}, 100.0, 0.0, 0.0, true}});
    // The same circles pass with the larger budget, so it is their number of points that raises
    // the error, not their shape.
    EXPECT_THROW(pathExtents(items, nullptr, 1000), LimitError);
    EXPECT_NO_THROW(pathExtents(items, nullptr, 1'000'000));
}

// XLINE and RAY: the piece across the clip box (the extents of the rest of the drawing), through the
// item's transform; they never widen the extents themselves.
TEST(UnboundedLines, AreClippedToTheExtentsOfTheRest) {
    // A line is a point, a direction and a flag: true runs both ways, false starts at the point.
    // The expected ends are listed in the line's direction, as the "left" ray shows by going from
    // x = 5 to x = 0.
    struct Case {
        const char* name;
        resolve::UnboundedLineShape line;
        Affine3 transform;
        std::vector<Vec2> expected;  // empty: nothing drawn
    };
    // The length of the direction does not matter: (-2, 0, 0) still stops at the box. Through (0,
    // 8) along (1, 1) the line reaches the top edge y = 10 after 2 units, hence (2, 10). Seen
    // end-on, the direction has no x or y part left, so there is nothing to draw.
    const std::vector<Case> cases = {
        {"xline across", {{5, 5, 0}, {1, 0, 0}, true}, {}, {{0, 5}, {10, 5}}},
        {"ray to the right", {{5, 5, 0}, {1, 0, 0}, false}, {}, {{5, 5}, {10, 5}}},
        {"ray to the left", {{5, 5, 0}, {-2, 0, 0}, false}, {}, {{5, 5}, {0, 5}}},
        {"diagonal ray from outside", {{-5, -5, 0}, {1, 1, 0}, false}, {}, {{0, 0}, {10, 10}}},
        {"ray pointing away", {{-5, -5, 0}, {-1, 0, 0}, false}, {}, {}},
        {"xline missing the box", {{0, 20, 0}, {1, 0, 0}, true}, {}, {}},
        {"xline through a corner's neighbourhood", {{0, 8, 0}, {1, 1, 0}, true}, {}, {{0, 8}, {2, 10}}},
        {"moved by its block",
         {{0, 0, 0}, {0, 1, 0}, true},
         Affine3::translation({3, 0, 0}),
         {{3, 0}, {3, 10}}},
        {"seen end-on", {{5, 5, 0}, {0, 0, 1}, true}, {}, {}},
    };
    for (const Case& c : cases) {
        Warnings warnings;
        Options options;
        options.tolerance = 0.01;
        // Two opposite corners are enough to span the box from (0, 0) to (10, 10).
        options.unboundedLinesClip.add(Vec2{0, 0});
        options.unboundedLinesClip.add(Vec2{10, 10});
        const Flattened result = flatten({Item{c.transform, 7, c.line}}, options, warnings);
        if (c.expected.empty()) {
            EXPECT_TRUE(result.paths.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(result.paths.size(), 1u) << c.name;
        ASSERT_EQ(result.paths[0].points.size(), 2u) << c.name;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(result.paths[0].points[i].x, c.expected[i].x, 1e-12) << c.name;
            EXPECT_NEAR(result.paths[0].points[i].y, c.expected[i].y, 1e-12) << c.name;
        }
        // With nothing else in the drawing the extents stay empty, which shows that neither the
        // line's base point nor its clipped piece is counted.
        EXPECT_TRUE(pathExtents({Item{c.transform, 7, c.line}}).empty()) << c.name;
    }
}

// The half circle's ends are (15, 10) and (5, 10), so its top at y = 15 is found only by following
// the curve. That side gets the wider slack because chords may pass just under the top; the other
// three limits are met by the end points.
TEST(Extents, CoverCurvesNotJustTheirDefiningPoints) {
    const resolve::Items items{
        Item{Affine3{}, 1, resolve::ArcShape{{10, 10, 0}, 5.0, 0.0, std::numbers::pi, false}}};
    const Box box = pathExtents(items);
    EXPECT_NEAR(box.minX, 5.0, 1e-9);
    EXPECT_NEAR(box.maxX, 15.0, 1e-9);
    EXPECT_NEAR(box.minY, 10.0, 1e-9);
    EXPECT_NEAR(box.maxY, 15.0, 0.02);
}

// A curve after the square of lines [0, 100] x [0, 100] is left out of the extents only when all of it lies
// inside: bulges over half a turn, mirrored and turned blocks and hatch boundaries reach beyond it.
TEST(Extents, TakeCurvesThatReachPastWhatCameBefore) {
    using resolve::PathShape;
    using resolve::Vertex;
    // The box lists minX, minY, maxX, maxY and covers the square and the curve together.
    struct Case {
        const char* name;
        Item curve;
        Box expected;
    };
    resolve::HatchShape hatch;
    // The bulged edge runs 20 units along y = 0. An arc's height is the bulge times half the
    // chord, 0.5 * 10 = 5, and a positive bulge lies to the right of the direction of travel, here
    // downwards, hence the expected minY of -5.
    hatch.loops = {{PathShape{{Vertex{{40, 0, 0}, 0.5}, Vertex{{60, 0, 0}}, Vertex{{50, 10, 0}}}, true}}};
    const Box square{0, 0, 100, 100};
    // The other bulges follow the same rule: -3 over a 20-unit chord rises 30 above y = 90, to
    // 120, and the closing edge with bulge 1 rises 10 above y = 100. The mirrored circle's centre
    // moves from x = -95 to 95, so it reaches 105.
    const std::vector<Case> cases = {
        {"circle inside", Item{Affine3{}, 1, resolve::ArcShape{{50, 50, 0}, 40.0, 0.0, 0.0, true}}, square},
        {"bulge over half a turn",
         Item{Affine3{}, 1, PathShape{{Vertex{{40, 90, 0}, -3.0}, Vertex{{60, 90, 0}}}}},
         {0, 0, 100, 120}},
        {"bulge under half a turn",
         Item{Affine3{}, 1, PathShape{{Vertex{{100, 40, 0}, 0.5}, Vertex{{100, 60, 0}}}}},
         {0, 0, 105, 100}},
        {"closing bulge",
         Item{Affine3{}, 1,
              PathShape{{Vertex{{40, 100, 0}}, Vertex{{50, 60, 0}}, Vertex{{60, 100, 0}, 1.0}}, true}},
         {0, 0, 100, 110}},
        {"mirrored arc",
         Item{Affine3::scaling({-1, 1, 1}), 1, resolve::ArcShape{{-95, 50, 0}, 10.0, 0.0, 0.0, true}},
         {0, 0, 105, 100}},
        {"turned circle",
         Item{Affine3::translation({100, 100, 0}) * Affine3::rotationZ(0.3), 1,
              resolve::ArcShape{{0, 0, 0}, 10.0, 0.0, 0.0, true}},
         {0, 0, 110, 110}},
        {"hatch boundary", Item{Affine3{}, 1, hatch}, {0, -5, 100, 100}},
    };
    for (const Case& c : cases) {
        // The curve after the lines, and before them: the second pass refines it either way.
        for (const bool curveFirst : {false, true}) {
            resolve::Items items;
            if (curveFirst) {
                items.push_back(c.curve);
            }
            // The square is added as four separate lines, one item for each side, so the extents
            // grow step by step as the items are read.
            for (const auto& [from, to] : {std::pair<Vec2, Vec2>{{0, 0}, {100, 0}},
                                           {{100, 0}, {100, 100}},
                                           {{100, 100}, {0, 100}},
                                           {{0, 100}, {0, 0}}}) {
                items.push_back(Item{Affine3{}, 1, resolve::LineShape{{from.x, from.y, 0}, {to.x, to.y, 0}}});
            }
            if (!curveFirst) {
                items.push_back(c.curve);
            }
            const Box box = pathExtents(items);
            // The slack of 0.02 lets a curve measured by its chords fall a little short of its
            // true peak. The suffix in the message tells which order of items failed.
            EXPECT_NEAR(box.minX, c.expected.minX, 0.02) << c.name << (curveFirst ? ", first" : "");
            EXPECT_NEAR(box.minY, c.expected.minY, 0.02) << c.name << (curveFirst ? ", first" : "");
            EXPECT_NEAR(box.maxX, c.expected.maxX, 0.02) << c.name << (curveFirst ? ", first" : "");
            EXPECT_NEAR(box.maxY, c.expected.maxY, 0.02) << c.name << (curveFirst ? ", first" : "");
        }
    }
}

// ---- line patterns -------------------------------------------------------------------------------

Item patterned(resolve::Shape shape, std::vector<double> dashes, Affine3 transform = {}) {
    Item item{transform, 1, std::move(shape)};
    // In the list of lengths a positive number is a dash, a negative one a gap and zero a dot.
    item.setPattern(std::make_shared<resolve::LinePattern>(resolve::LinePattern{std::move(dashes)}));
    return item;
}

// The finest pattern is the shortest period, in world units, that is still drawn dashed; 0 turns
// patterns off altogether.
Flattened flattenPatterned(const Item& item, double finestPattern) {
    Warnings warnings;
    Options options;
    options.tolerance = 0.001;
    options.finestPattern = finestPattern;
    return flatten({item}, options, warnings);
}

// The two lists run in parallel: entry i holds both ends of dash i, in order along the path.
struct PhaseCase {
    const char* name;
    bool continuousPattern;  // polyline flag 128
    std::vector<Vec2> dashStarts;
    std::vector<Vec2> dashEnds;
};

class PatternPhase : public testing::TestWithParam<PhaseCase> {};

// An L of two 10-unit legs, pattern 6 dash 2 gap. Restarting at the corner, each leg holds one repeat
// and starts and ends with a 4-unit dash; running on, the 20 units hold two repeats between 5-unit end
// dashes, the middle dash turning the corner.
TEST_P(PatternPhase, RestartsAtEachVertexUnlessItRunsOn) {
    const PhaseCase& c = GetParam();
    resolve::PathShape path;
    path.vertices = {{{0, 0, 0}}, {{10, 0, 0}}, {{10, 10, 0}}};
    path.continuousPattern = c.continuousPattern;
    // The end dashes share what the whole repeats leave over, plus one dash. On a 10-unit leg one
    // repeat of 8 leaves 2, and (2 + 6) / 2 = 4; on 20 units two repeats leave 4, and (4 + 6) / 2
    // = 5.
    const Flattened result = flattenPatterned(patterned(path, {6, -2}), 0.5);
    // Must stop the test on a mismatch, since the loop uses the same index for the paths and the
    // expected lists.
    ASSERT_EQ(result.paths.size(), c.dashStarts.size());
    for (std::size_t i = 0; i < result.paths.size(); ++i) {
        const auto& points = result.paths[i].points;
        EXPECT_NEAR(points.front().x, c.dashStarts[i].x, 1e-9) << i;
        EXPECT_NEAR(points.front().y, c.dashStarts[i].y, 1e-9) << i;
        EXPECT_NEAR(points.back().x, c.dashEnds[i].x, 1e-9) << i;
        EXPECT_NEAR(points.back().y, c.dashEnds[i].y, 1e-9) << i;
    }
    // The shape counts once however many legs its pattern restarts on, while the dashes are
    // counted one by one.
    EXPECT_EQ(result.patterns.dashedShapes, 1u);
    EXPECT_EQ(result.patterns.dashes, c.dashStarts.size());
}

// Running on, the middle dash covers lengths 7 to 13. The corner is at 10, so the dash ends 3
// units up the second leg, at (10, 3); the gap then lasts until (10, 5).
INSTANTIATE_TEST_SUITE_P(Table,
                         PatternPhase,
                         testing::Values(PhaseCase{"restartsAtTheCorner",
                                                   false,
                                                   {{0, 0}, {6, 0}, {10, 0}, {10, 6}},
                                                   {{4, 0}, {10, 0}, {10, 4}, {10, 10}}},
                                         PhaseCase{"runsOnAcrossTheCorner",
                                                   true,
                                                   {{0, 0}, {7, 0}, {10, 5}},
                                                   {{5, 0}, {10, 3}, {10, 10}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The dash in the middle of the running pattern keeps the corner point.
TEST(PatternPhase, ADashRoundACornerKeepsIt) {
    resolve::PathShape path;
    path.vertices = {{{0, 0, 0}}, {{10, 0, 0}}, {{10, 10, 0}}};
    path.continuousPattern = true;
    const Flattened result = flattenPatterned(patterned(path, {6, -2}), 0.5);
    ASSERT_EQ(result.paths.size(), 3u);
    // The points are (7, 0), the corner and (10, 3). Without the corner the dash would cut
    // straight across the L.
    ASSERT_EQ(result.paths[1].points.size(), 3u);
    EXPECT_EQ(result.paths[1].points[1], (Vec2{10, 0}));
}

// What decides is the period of 2 times the scale, compared with finestPattern.
struct FinenessCase {
    const char* name;
    double scale;          // of the item's transform (an insert's scale)
    double finestPattern;  // world units
    bool dashed;
};

class PatternFineness : public testing::TestWithParam<FinenessCase> {};

// A pattern of period 2 (in the item's units) on a 20-unit line: drawn dashed only when its period in
// world units is at least the finest the pen can draw; the insert's scale counts.
TEST_P(PatternFineness, TooFinePatternsAreDrawnSolid) {
    const FinenessCase& c = GetParam();
    resolve::PathShape line;
    line.vertices = {{{0, 0, 0}}, {{20, 0, 0}}};
    const Flattened result =
        flattenPatterned(patterned(line, {1, -1}, Affine3::scaling({c.scale, c.scale, 1})), c.finestPattern);
    // Scaling stretches line and pattern alike, so the number of repeats is the same at any scale
    // that is drawn dashed.
    EXPECT_EQ(result.paths.size(), c.dashed ? 11u : 1u);  // ten repeats between the end dashes
    // A pattern counts as too fine only when patterns are on and this one was turned down;
    // switching them off is not counted.
    EXPECT_EQ(result.patterns.tooFine, c.dashed || c.finestPattern == 0.0 ? 0u : 1u);
}

// "coarseEnough" sits on the limit, 2.0 against 2.0, and is still dashed. Enlarged by 2 the period
// is 4 and passes 2.5; shrunk by half it is 1 and fails 1.5.
INSTANTIATE_TEST_SUITE_P(Table,
                         PatternFineness,
                         testing::Values(FinenessCase{"coarseEnough", 1.0, 2.0, true},
                                         FinenessCase{"tooFine", 1.0, 2.5, false},
                                         FinenessCase{"enlargedByItsInsert", 2.0, 2.5, true},
                                         FinenessCase{"shrunkByItsInsert", 0.5, 1.5, false},
                                         FinenessCase{"patternsOff", 1.0, 0.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Arcs follow their length: a half circle of radius 10/pi is 10 long, as the straight line above.
TEST(PatternCurves, ArcsAndCirclesAreDashedAlongTheirLength) {
    const double radius = 10.0 / std::numbers::pi;
    const Flattened half = flattenPatterned(
        patterned(resolve::ArcShape{{0, 0, 0}, radius, 0.0, std::numbers::pi, false}, {2, -1}), 0.5);
    ASSERT_EQ(half.paths.size(), 4u);  // 10 units: three repeats between the end dashes
    // The first dash starts where the arc starts and the last one ends where it ends, on opposite
    // sides of the centre.
    EXPECT_NEAR(half.paths[0].points.front().x, radius, 1e-9);
    EXPECT_NEAR(half.paths[3].points.back().x, -radius, 1e-9);
    const Flattened circle =
        flattenPatterned(patterned(resolve::ArcShape{{0, 0, 0}, radius, 0.0, 0.0, true}, {2, -1}), 0.5);
    EXPECT_EQ(circle.paths.size(), 7u);  // 20 units: six repeats between the end dashes
    // The circle is closed but its dashes must not be, or each would be joined back to its own
    // start.
    for (const Path& dash : circle.paths) {
        EXPECT_FALSE(dash.closed);
    }
}

TEST(PatternCurves, DotsArePathsOfOnePoint) {
    resolve::PathShape line;
    line.vertices = {{{0, 0, 0}}, {{4, 0, 0}}};
    const Flattened result = flattenPatterned(patterned(line, {0, -1}), 0.5);
    // Dots fall 1 apart at x = 0, 1, 2, 3 and 4, both ends of the line included.
    ASSERT_EQ(result.paths.size(), 5u);
    for (const Path& dot : result.paths) {
        EXPECT_EQ(dot.points.size(), 1u);
        EXPECT_FALSE(dot.mark);
    }
    EXPECT_EQ(result.patterns.dots, 5u);
}

// Hatches keep their own pattern lines; the item pattern of a text or hatch is never set by resolve,
// and a stray one here changes nothing either.
TEST(PatternCurves, HatchBoundariesStaySolid) {
    resolve::PathShape square;
    square.closed = true;
    square.vertices = {{{0, 0, 0}}, {{10, 0, 0}}, {{10, 10, 0}}, {{0, 10, 0}}};
    resolve::HatchShape hatch;
    hatch.loops.push_back({square});
    const Flattened result = flattenPatterned(patterned(hatch, {1, -1}), 0.5);
    // A dashed boundary would give many open paths instead of this single closed one.
    ASSERT_EQ(result.paths.size(), 1u);
    EXPECT_TRUE(result.paths[0].closed);
}

// The rotation is in radians. It adds to the line's direction unless absoluteRotation is set, in
// which case it alone gives the baseline.
struct PatternTextCase {
    const char* name;
    std::vector<resolve::Point3> line;
    bool absoluteRotation;
    double rotation;
    std::vector<Vec2> origins;  // world, after the item's move by (100, 0)
    Vec2 baseline;              // world direction of the texts' baselines
};

class PatternTexts : public testing::TestWithParam<PatternTextCase> {};

// Pattern 2 dash, 1 gap with a text where the gap ends, set back 0.25 along the line and 0.1 below it.
TEST_P(PatternTexts, StandWhereTheirElementEndsTurnedWithTheLine) {
    const PatternTextCase& c = GetParam();
    resolve::PathShape path;
    for (const resolve::Point3& p : c.line) {
        path.vertices.push_back({p});
    }
    Item item = patterned(path, {2, -1}, Affine3::translation({100, 0, 0}));
    // Works on a copy of the pattern, which gets the text and then replaces the item's first one.
    auto pattern = std::make_shared<resolve::LinePattern>(*item.pattern());
    resolve::PatternText text;
    // Elements count from 0, so 1 is the gap and the text stands at the gap's far end.
    text.element = 1;
    text.rotation = c.rotation;
    text.absoluteRotation = c.absoluteRotation;
    text.alongOffset = -0.25;
    text.acrossOffset = -0.1;
    pattern->texts.push_back(text);
    item.setPattern(pattern);
    Warnings warnings;
    Options options;
    options.finestPattern = 0.5;
    std::vector<TextRef> texts;
    // The paths are thrown away as they arrive; only the collected texts matter here.
    flattenItems(
        {item}, options, warnings, [](Path&&) {}, nullptr, &texts);
    ASSERT_EQ(texts.size(), c.origins.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The reference points at the text inside the pattern and is no copy, so the pattern has
        // to outlive the collected list.
        EXPECT_EQ(texts[i].shape, &pattern->texts[0].text);
        const resolve::Point3 origin = texts[i].transform.apply({0, 0, 0});
        // The baseline is a direction, so it goes through the linear part only; the full transform
        // would add the move by 100.
        const resolve::Point3 baseline = texts[i].transform.applyLinear({1, 0, 0});
        EXPECT_NEAR(origin.x, c.origins[i].x, 1e-9) << i;
        EXPECT_NEAR(origin.y, c.origins[i].y, 1e-9) << i;
        EXPECT_NEAR(baseline.x, c.baseline.x, 1e-9) << i;
        EXPECT_NEAR(baseline.y, c.baseline.y, 1e-9) << i;
    }
}

// Three repeats of 3 on 11 units leave end dashes of 2, so the gaps end at 3, 6 and 9; set back by
// 0.25, the texts stand at 2.75, 5.75 and 8.75. Rotation turns a text in place: the offsets follow
// the line even when the rotation is absolute.
INSTANTIATE_TEST_SUITE_P(Table,
                         PatternTexts,
                         testing::Values(PatternTextCase{"alongTheLine",
                                                         {{0, 0, 0}, {11, 0, 0}},
                                                         false,
                                                         0.0,
                                                         {{102.75, -0.1}, {105.75, -0.1}, {108.75, -0.1}},
                                                         {1, 0}},
                                         // Going up, "below" the line is to its right (+x).
                                         PatternTextCase{"turnedWithTheLine",
                                                         {{0, 0, 0}, {0, 11, 0}},
                                                         false,
                                                         0.0,
                                                         {{100.1, 2.75}, {100.1, 5.75}, {100.1, 8.75}},
                                                         {0, 1}},
                                         PatternTextCase{"absoluteRotationIgnoresTheLine",
                                                         {{0, 0, 0}, {0, 11, 0}},
                                                         true,
                                                         0.0,
                                                         {{100.1, 2.75}, {100.1, 5.75}, {100.1, 8.75}},
                                                         {1, 0}},
                                         PatternTextCase{"relativeRotationAddsToTheLine",
                                                         {{0, 0, 0}, {11, 0, 0}},
                                                         false,
                                                         std::numbers::pi / 2,
                                                         {{102.75, -0.1}, {105.75, -0.1}, {108.75, -0.1}},
                                                         {0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts go only where they are asked for, and stop at their budget with a warning.
TEST(PatternTexts, LeftOutWithoutARecipientAndBeyondTheBudget) {
    resolve::PathShape line;
    line.vertices = {{{0, 0, 0}}, {{20, 0, 0}}};
    Item item = patterned(line, {1, -1});
    auto pattern = std::make_shared<resolve::LinePattern>(*item.pattern());
    resolve::PatternText& text = pattern->texts.emplace_back();
    text.element = 1;
    text.text.lines = {{resolve::TextRun{"GAS", nullptr}}};
    item.setPattern(pattern);
    Warnings warnings;
    Options options;
    options.finestPattern = 0.5;
    // Called without a list for the texts, the line still gets all its dashes.
    const std::size_t dashes = flattenItems({item}, options, warnings, [](Path&&) {}).dashes;
    EXPECT_EQ(dashes, 11u);
    // The ten gaps ask for ten texts of 3 characters. Four take 12, and a fifth would make 15,
    // over the limit of 14.
    options.maxPatternTextBytes = 14;  // four texts of three characters
    std::vector<TextRef> texts;
    flattenItems(
        {item}, options, warnings, [](Path&&) {}, nullptr, &texts);
    EXPECT_EQ(texts.size(), 4u);
    // One warning stands for all the texts left out. Its wording contains the limit, so the two
    // must be changed together.
    EXPECT_EQ(warnings.count("linetypes draw more than 14 characters of text; further texts are left out"),
              1u);
}

// Every dash and dot is a path of its own: past the budget, lines are drawn solid instead, with a warning.
TEST(PatternCurves, DashesBeyondTheBudgetAreDrawnSolid) {
    resolve::PathShape line;
    line.vertices = {{{0, 0, 0}}, {{20, 0, 0}}};
    const resolve::Items items(3, patterned(line, {1, -1}));  // 11 dashes each
    Warnings warnings;
    Options options;
    options.finestPattern = 0.5;
    options.maxPatternPieces = 30;
    const Flattened result = flatten(items, options, warnings);
    // Two lines use 22 of the 30 pieces and the third would bring them to 33. It becomes one solid
    // path as a whole and does not use up the 8 pieces left.
    EXPECT_EQ(result.paths.size(), 11u + 11u + 1u);
    EXPECT_EQ(result.patterns.dashedShapes, 2u);
    EXPECT_EQ(result.patterns.overBudget, 1u);
    EXPECT_EQ(
        warnings.count("linetypes need more than 30 dashes and dots; the lines beyond them are drawn solid"),
        1u);
}

}  // namespace
}  // namespace plot::flatten
