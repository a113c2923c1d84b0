#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geometry/dashes.h"
#include "support.h"

namespace {

using namespace plot::geometry;

struct DashCase {
    const char* name;
    Polyline3 line;
    std::vector<double> pattern;
    std::vector<Polyline3> pieces;  // expected; empty: too short, drawn whole by the caller
};

class Dashes : public testing::TestWithParam<DashCase> {};

TEST_P(Dashes, CutTheLineIntoThePatternAlignedOnItsEnds) {
    const DashCase& c = GetParam();
    std::vector<Polyline3> pieces;
    const bool dashed =
        dashPolyline(c.line, c.pattern, [&](const Polyline3& piece) { pieces.push_back(piece); });
    EXPECT_EQ(dashed, !c.pieces.empty());
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        ASSERT_EQ(pieces[i].size(), c.pieces[i].size()) << "piece " << i;
        for (std::size_t j = 0; j < pieces[i].size(); ++j) {
            EXPECT_NEAR(pieces[i][j].x, c.pieces[i][j].x, 1e-9) << "piece " << i << " point " << j;
            EXPECT_NEAR(pieces[i][j].y, c.pieces[i][j].y, 1e-9) << "piece " << i << " point " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    Dashes,
    testing::Values(
        // Dash 2, gap 1: three repeats between two full end dashes in 11 units.
        DashCase{"exactFit",
                 {{0, 0, 0}, {11, 0, 0}},
                 {2, -1},
                 {{{0, 0, 0}, {2, 0, 0}},
                  {{3, 0, 0}, {5, 0, 0}},
                  {{6, 0, 0}, {8, 0, 0}},
                  {{9, 0, 0}, {11, 0, 0}}}},
        // 10 units hold three repeats; the end dashes share the rest: (10 - 9 + 2) / 2 each.
        DashCase{"endDashesShareTheRest",
                 {{0, 0, 0}, {10, 0, 0}},
                 {2, -1},
                 {{{0, 0, 0}, {1.5, 0, 0}},
                  {{2.5, 0, 0}, {4.5, 0, 0}},
                  {{5.5, 0, 0}, {7.5, 0, 0}},
                  {{8.5, 0, 0}, {10, 0, 0}}}},
        // 5.8 units hold one repeat; the end dashes are lengthened to (5.8 - 3 + 2) / 2.
        DashCase{"endDashesLengthened",
                 {{0, 0, 0}, {5.8, 0, 0}},
                 {2, -1},
                 {{{0, 0, 0}, {2.4, 0, 0}}, {{3.4, 0, 0}, {5.8, 0, 0}}}},
        // A dash that runs round a corner keeps the corner.
        DashCase{"dashTurnsTheCorner",
                 {{0, 0, 0}, {2, 0, 0}, {2, 9, 0}},
                 {5, -1},
                 {{{0, 0, 0}, {2, 0, 0}, {2, 3, 0}}, {{2, 4, 0}, {2, 9, 0}}}},
        DashCase{"dashDot",
                 {{0, 0, 0}, {10, 0, 0}},
                 {2, -1, 0, -1},
                 {{{0, 0, 0}, {2, 0, 0}},
                  {{3, 0, 0}},
                  {{4, 0, 0}, {6, 0, 0}},
                  {{7, 0, 0}},
                  {{8, 0, 0}, {10, 0, 0}}}},
        // Dots only: a dot at each repeat and one closing the line (end "dashes" of length zero).
        DashCase{"dots",
                 {{0, 0, 0}, {0, 4, 0}},
                 {0, -1},
                 {{{0, 0, 0}}, {{0, 1, 0}}, {{0, 2, 0}}, {{0, 3, 0}}, {{0, 4, 0}}}},
        // Without a dash first there is nothing to align: the pattern runs from the start.
        DashCase{"gapFirstRunsFromTheStart",
                 {{0, 0, 0}, {5, 0, 0}},
                 {-1, 1},
                 {{{1, 0, 0}, {2, 0, 0}}, {{3, 0, 0}, {4, 0, 0}}}},
        // Shorter than one repeat: no pieces, the caller draws the line whole.
        DashCase{"tooShort", {{0, 0, 0}, {2.9, 0, 0}}, {2, -1}, {}},
        DashCase{"singlePoint", {{1, 1, 0}}, {2, -1}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ElementEndCase {
    const char* name;
    Polyline3 line;
    std::vector<double> pattern;
    std::vector<std::size_t> elements;  // in order along the line
    std::vector<Point3> points;
    std::vector<Point3> directions;
};

class ElementEnds : public testing::TestWithParam<ElementEndCase> {};

// Where complex linetypes put their texts: the end of every element met along the line, with the
// line's direction there; the end dash that closes the line is no element end.
TEST_P(ElementEnds, FollowTheDashesAlongTheLine) {
    const ElementEndCase& c = GetParam();
    std::vector<std::size_t> elements;
    std::vector<Point3> points;
    std::vector<Point3> directions;
    dashPolyline(
        c.line, c.pattern, [](const Polyline3&) {},
        [&](std::size_t element, const Point3& at, const Point3& direction) {
            elements.push_back(element);
            points.push_back(at);
            directions.push_back(direction);
        });
    EXPECT_EQ(elements, c.elements);
    ASSERT_EQ(points.size(), c.points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].x, c.points[i].x, 1e-9) << i;
        EXPECT_NEAR(points[i].y, c.points[i].y, 1e-9) << i;
        EXPECT_NEAR(directions[i].x, c.directions[i].x, 1e-9) << i;
        EXPECT_NEAR(directions[i].y, c.directions[i].y, 1e-9) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    ElementEnds,
    testing::Values(ElementEndCase{"alignedOnTheEnds",
                                   {{0, 0, 0}, {11, 0, 0}},
                                   {2, -1},
                                   {0, 1, 0, 1, 0, 1},
                                   {{2, 0, 0}, {3, 0, 0}, {5, 0, 0}, {6, 0, 0}, {8, 0, 0}, {9, 0, 0}},
                                   std::vector<Point3>(6, {1, 0, 0})},
                    // 11 units hold one repeat between 5-unit end dashes: the first ends round the corner.
                    ElementEndCase{"roundTheCorner",
                                   {{0, 0, 0}, {2, 0, 0}, {2, 9, 0}},
                                   {5, -1},
                                   {0, 1},
                                   {{2, 3, 0}, {2, 4, 0}},
                                   {{0, 1, 0}, {0, 1, 0}}},
                    ElementEndCase{"gapFirstRunsFromTheStart",
                                   {{0, 0, 0}, {0, -5, 0}},
                                   {-1, 1},
                                   {0, 1, 0, 1, 0},
                                   {{0, -1, 0}, {0, -2, 0}, {0, -3, 0}, {0, -4, 0}, {0, -5, 0}},
                                   std::vector<Point3>(5, {0, -1, 0})},
                    ElementEndCase{"tooShortHasNone", {{0, 0, 0}, {2.9, 0, 0}}, {2, -1}, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PatternValidityCase {
    const char* name;
    std::vector<double> pattern;
    bool drawable;
};

class PatternValidity : public testing::TestWithParam<PatternValidityCase> {};

TEST_P(PatternValidity, OnlyFinitePatternsThatDrawSomethingAreDrawable) {
    EXPECT_EQ(isDrawablePattern(GetParam().pattern), GetParam().drawable);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Table,
                         PatternValidity,
                         testing::Values(PatternValidityCase{"dashGap", {1, -0.5}, true},
                                         PatternValidityCase{"dotGap", {0, -0.5}, true},
                                         PatternValidityCase{"gapsOnly", {-1, -0.5}, false},
                                         PatternValidityCase{"zeroPeriod", {0, 0}, false},
                                         PatternValidityCase{"empty", {}, false},
                                         PatternValidityCase{"notANumber", {1, kNaN}, false},
                                         PatternValidityCase{"infinite", {kInfinity, -1}, false},
                                         PatternValidityCase{"periodOverflows", {1e308, -1e308}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
