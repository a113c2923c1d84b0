/*
 * Checks NURBS evaluation, validation and flattening against results known in closed form. Small
 * builder functions return a fresh curve by value, so a case may alter its copy without affecting
 * another. Three parameterised suites run tables of named cases: points on a curve, curves that
 * must be accepted or rejected, and flattened polylines that must stay within a tolerance. The
 * flattening tests use evaluate() as their reference, so a failure there is best read after the
 * evaluation cases pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "geometry/geometry.h"
#include "support.h"

namespace {

using namespace plot::geometry;
using namespace geometry_test;

// Compares axis by axis, so the tolerance bounds each coordinate and not the distance. The whole
// point is streamed on failure because one coordinate alone rarely shows what went wrong.
void expectNear(Point3 actual, Point3 expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << actual;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << actual;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << actual;
}

// With no weights this is the plain Bezier curve x = 2u, y = 4u(1 - u), which makes expected
// points easy to work out: u = 0.25 gives (0.5, 0.75).
Nurbs quadraticBezier() {
    return {2, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}, {}};
}

// The rational quadratic that is exactly the unit circle's first quadrant.
Nurbs circleQuadrant() {
    // The middle weight is the cosine of half the 90 degree arc. At u = 0.5 it gives x = y = (0.25
    // + 0.5w) / (0.5 + 0.5w) = sqrt(0.5), whereas equal weights would give 0.75 and leave the
    // circle.
    return {2, {0, 0, 0, 1, 1, 1}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1.0, std::sqrt(0.5), 1.0}};
}

// Uniform knots 0..7: unclamped, evaluated over [3, 4].
Nurbs uniformCubic() {
    return {3, {0, 1, 2, 3, 4, 5, 6, 7}, {{0, 0, 0}, {1, 2, 0}, {3, 3, 0}, {4, 0, 0}}, {}};
}

// Eight control points, uneven knot spans and weights from 0.5 to 3 make the curvature vary
// strongly along the parameter. The end knots are repeated four times, degree + 1, so the curve
// still starts and ends on its outer control points.
Nurbs wigglyCubic() {
    return {3,
            {0, 0, 0, 0, 0.1, 0.3, 0.35, 0.6, 1, 1, 1, 1},
            {{0, 0, 0}, {1, 5, 0}, {2, -5, 1}, {3, 5, 0}, {4, -5, 0}, {5, 5, -1}, {6, 0, 0}, {7, 3, 0}},
            {1, 2, 0.5, 1, 3, 1, 1, 1}};
}

struct EvaluationCase {
    const char* name;
    Nurbs curve;
    double u;
    Point3 expected;
};

class Evaluate : public testing::TestWithParam<EvaluationCase> {};

TEST_P(Evaluate, MatchesHandComputedPoints) {
    expectNear(evaluate(GetParam().curve, GetParam().u), GetParam().expected);
}

// Parameters outside the domain are expected to give the nearer end's point, and NaN the start's,
// so the out-of-range rows reuse the values of the domain rows. The uniform cubic has a domain
// that differs from its full knot range, which exposes code that takes the first and last knots as
// the limits.
INSTANTIATE_TEST_SUITE_P(
    Table,
    Evaluate,
    testing::Values(
        EvaluationCase{"bezierStart", quadraticBezier(), 0.0, {0, 0, 0}},
        EvaluationCase{"bezierQuarter", quadraticBezier(), 0.25, {0.5, 0.75, 0}},
        EvaluationCase{"bezierMiddle", quadraticBezier(), 0.5, {1, 1, 0}},
        EvaluationCase{"bezierEnd", quadraticBezier(), 1.0, {2, 0, 0}},
        EvaluationCase{"circleMiddle", circleQuadrant(), 0.5, {std::sqrt(0.5), std::sqrt(0.5), 0}},
        // Uniform cubic B-spline: (P0 + 4 P1 + P2) / 6 at a knot, (1, 23, 23, 1) / 48 halfway.
        EvaluationCase{"unclampedDomainStart", uniformCubic(), 3.0, {7.0 / 6, 11.0 / 6, 0}},
        EvaluationCase{"unclampedHalfway", uniformCubic(), 3.5, {2.0, 115.0 / 48, 0}},
        EvaluationCase{"unclampedDomainEnd", uniformCubic(), 4.0, {17.0 / 6, 14.0 / 6, 0}},
        EvaluationCase{"clampedBelowDomain", uniformCubic(), -100.0, {7.0 / 6, 11.0 / 6, 0}},
        EvaluationCase{"clampedAboveDomain", uniformCubic(), 100.0, {17.0 / 6, 14.0 / 6, 0}},
        EvaluationCase{"nanParameterAtStart", quadraticBezier(), std::nan(""), {0, 0, 0}}),
    [](const testing::TestParamInfo<EvaluationCase>& info) { return info.param.name; });

// Checks the radius only, not where on the arc a point lies; the circleMiddle case pins one
// position.
TEST(Evaluate, RationalQuadrantStaysOnTheCircle) {
    const Nurbs curve = circleQuadrant();
    for (int i = 0; i <= 100; ++i) {
        EXPECT_NEAR(distance(evaluate(curve, i / 100.0), {0, 0, 0}), 1.0, 1e-14);
    }
}

TEST(Evaluate, InvalidCurveGivesTheOrigin) {
    Nurbs curve = quadraticBezier();
    // Three control points of degree 2 need 3 + 2 + 1 = 6 knots, and this leaves five.
    curve.knots.pop_back();
    EXPECT_EQ(evaluate(curve, 0.5), (Point3{}));
}

struct ValidityCase {
    const char* name;
    // Edits a fresh clampedCubic() in place, or replaces it entirely, so a case states only what
    // differs from a valid curve.
    std::function<void(Nurbs&)> change;
    bool valid;
};

class Validity : public testing::TestWithParam<ValidityCase> {};

// Five control points and nine knots, with a single interior knot at index 4. The cases below rely
// on these sizes and on that index.
Nurbs clampedCubic() {
    return {3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}, {}};
}

// Builds degree + 1 zeros, the interior knots 1, 2, ... and degree + 1 copies of count - degree,
// which totals count + degree + 1 knots. Degree 10 with 12 points gives 11 zeros, one 1 and 11
// twos: 23 knots. This holds only for count > degree; with count equal to degree the loop adds
// nothing and there is one knot too many.
Nurbs clampedOfDegree(int degree, std::size_t count) {
    Nurbs curve;
    curve.degree = degree;
    for (std::size_t i = 0; i < count; ++i) {
        curve.controlPoints.push_back({static_cast<double>(i), 0, 0});
    }
    curve.knots.assign(degree + 1, 0.0);
    for (std::size_t i = 1; i + degree < count; ++i) {
        curve.knots.push_back(static_cast<double>(i));
    }
    curve.knots.insert(curve.knots.end(), degree + 1, static_cast<double>(count - degree));
    return curve;
}

// Alternating heights put a sharp turn at each inner control point, so flattening cannot merge
// neighbouring spans into one chord.
Nurbs zigzagOfDegree(int degree, std::size_t count) {
    Nurbs curve = clampedOfDegree(degree, count);
    for (std::size_t i = 0; i < count; ++i) {
        curve.controlPoints[i].y = (i % 2 == 0) ? 0.0 : 3.0;
    }
    return curve;
}

// Ties the two functions together: flattenNurbs must append points exactly when isValid accepts
// the curve, so a rule added to one has to hold in the other.
TEST_P(Validity, ChecksTheCurve) {
    Nurbs curve = clampedCubic();
    GetParam().change(curve);
    EXPECT_EQ(isValid(curve), GetParam().valid);
    Polyline3 out;
    flattenNurbs(curve, 0.01, out);
    EXPECT_EQ(out.empty(), !GetParam().valid) << "invalid curves append nothing";
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Rejected curves are meant to break a single rule where possible, so that a failing case points
// at the missing check. The degree 0 and degree 11 curves, for example, have matching knot counts
// and differ from the accepted ones by degree alone.
INSTANTIATE_TEST_SUITE_P(
    Table,
    Validity,
    testing::Values(ValidityCase{"asGiven", [](Nurbs&) {}, true},
                    ValidityCase{"withWeights",
                                 [](Nurbs& c) {
                                     c.weights = {1, 2, 0.5, 1, 1};
                                 },
                                 true},
                    ValidityCase{"degreeTen", [](Nurbs& c) { c = clampedOfDegree(10, 12); }, true},
                    ValidityCase{"degreeOne", [](Nurbs& c) { c = clampedOfDegree(1, 2); }, true},
                    ValidityCase{"degreeZero", [](Nurbs& c) { c = clampedOfDegree(0, 3); }, false},
                    ValidityCase{"degreeEleven", [](Nurbs& c) { c = clampedOfDegree(11, 13); }, false},
                    ValidityCase{"oneKnotShort", [](Nurbs& c) { c.knots.pop_back(); }, false},
                    ValidityCase{"oneKnotExtra", [](Nurbs& c) { c.knots.push_back(1); }, false},
                    ValidityCase{"decreasingKnots", [](Nurbs& c) { c.knots[4] = 1.5; }, false},
                    ValidityCase{"nanKnot", [](Nurbs& c) { c.knots[4] = kNaN; }, false},
                    ValidityCase{"infiniteKnot", [](Nurbs& c) { c.knots.back() = kInf; }, false},
                    ValidityCase{"knotRangeOverflows",
                                 [](Nurbs& c) {
                                     // The knots are finite and in order, but last minus first is
                                     // 2e308, beyond the largest double of about 1.8e308.
                                     c.knots = {-1e308, -1e308, -1e308, -1e308, 0,
                                                1e308,  1e308,  1e308,  1e308};
                                 },
                                 false},
                    ValidityCase{"emptyDomain", [](Nurbs& c) { c.knots.assign(9, 0.5); }, false},
                    ValidityCase{"tooFewControlPoints",
                                 [](Nurbs& c) {
                                     c = clampedOfDegree(3, 3);
                                     // Replaces the eight knots the builder leaves with 3 + 3 + 1
                                     // = 7, so the count matches and only the lack of a fourth
                                     // control point is wrong.
                                     c.knots = {0, 0, 0, 0, 1, 1, 1};
                                 },
                                 false},
                    ValidityCase{"weightCountMismatch",
                                 [](Nurbs& c) {
                                     c.weights = {1, 1, 1};
                                 },
                                 false},
                    ValidityCase{"zeroWeight",
                                 [](Nurbs& c) {
                                     c.weights = {1, 1, 0, 1, 1};
                                 },
                                 false},
                    ValidityCase{"negativeWeight",
                                 [](Nurbs& c) {
                                     c.weights = {1, -1, 1, 1, 1};
                                 },
                                 false},
                    ValidityCase{"nanWeight",
                                 [](Nurbs& c) {
                                     c.weights = {1, kNaN, 1, 1, 1};
                                 },
                                 false},
                    ValidityCase{"subnormalWeight",
                                 [](Nurbs& c) {
                                     // Positive and finite, but below the smallest normal double
                                     // of about 2.2e-308, so a plain greater-than-zero test would
                                     // let it through.
                                     c.weights = {1, 1e-310, 1, 1, 1};
                                 },
                                 false},
                    ValidityCase{"infiniteControlPoint", [](Nurbs& c) { c.controlPoints[2].y = kInf; },
                                 false},
                    ValidityCase{"nanControlPoint", [](Nurbs& c) { c.controlPoints[0].z = kNaN; }, false},
                    ValidityCase{"weightedPointOverflows",
                                 [](Nurbs& c) {
                                     // Coordinate and weight are each finite, but their product,
                                     // 1e310, is not. Checking the two separately would miss this.
                                     c.controlPoints[1].x = 1e300;
                                     c.weights = {1, 1e10, 1, 1, 1};
                                 },
                                 false},
                    ValidityCase{"tooManyControlPoints",
                                 [](Nurbs& c) { c = clampedOfDegree(1, kMaxControlPoints + 1); }, false}),
    [](const testing::TestParamInfo<ValidityCase>& info) { return info.param.name; });

struct FlattenCase {
    const char* name;
    Nurbs curve;
    double tolerance;
};

class FlattenNurbs : public testing::TestWithParam<FlattenCase> {};

// The end points are compared exactly, so that curves joined end to end leave no gap, while the
// points between are held to the tolerance with no added slack.
TEST_P(FlattenNurbs, StaysWithinTheToleranceAndEndsExactly) {
    const Nurbs& curve = GetParam().curve;
    // The domain runs from knots[degree] to knots[count], not from the first knot to the last. For
    // uniformCubic() that is knots[3] = 3 to knots[4] = 4.
    const double start = curve.knots[curve.degree];
    const double end = curve.knots[curve.controlPoints.size()];
    Polyline3 out;
    flattenNurbs(curve, GetParam().tolerance, out);

    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.front(), evaluate(curve, start));
    EXPECT_EQ(out.back(), evaluate(curve, end));
    const auto at = [&](double u) { return evaluate(curve, u); };
    EXPECT_LE(deviationFromCurve(at, start, end, out, 20000), GetParam().tolerance);
}

// The same wiggly curve runs at two tolerances a hundredfold apart, and the degree 1 zigzag checks
// that corners at the knots are not cut.
INSTANTIATE_TEST_SUITE_P(Table,
                         FlattenNurbs,
                         testing::Values(FlattenCase{"bezier", quadraticBezier(), 0.001},
                                         FlattenCase{"circleQuadrant", circleQuadrant(), 0.0001},
                                         FlattenCase{"unclamped", uniformCubic(), 0.001},
                                         FlattenCase{"wigglyRationalCoarse", wigglyCubic(), 0.05},
                                         FlattenCase{"wigglyRationalFine", wigglyCubic(), 0.0005},
                                         FlattenCase{"degreeTen", zigzagOfDegree(10, 14), 0.001},
                                         FlattenCase{"polygon", zigzagOfDegree(1, 9), 0.001}),
                         [](const testing::TestParamInfo<FlattenCase>& info) { return info.param.name; });

TEST(FlattenNurbs, ClampedCurveStartsAndEndsOnItsControlPoints) {
    const Nurbs curve = wigglyCubic();
    Polyline3 out;
    flattenNurbs(curve, 0.01, out);
    EXPECT_EQ(out.front(), curve.controlPoints.front());
    EXPECT_EQ(out.back(), curve.controlPoints.back());
}

// The control points are evenly spaced on the line y = x, so the curve is straight and a single
// chord from end to end meets the tolerance.
TEST(FlattenNurbs, StraightCurveNeedsFewPoints) {
    const Nurbs line{3, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}}, {}};
    Polyline3 out;
    flattenNurbs(line, 0.001, out);
    EXPECT_EQ(out.size(), 2u);
}

// At degree 1 the curve is its own control polygon, so following 200,000 points to within 1e-6
// needs a vertex at nearly every corner, more than the cap allows. Reaching the cap must still
// keep both true ends.
TEST(FlattenNurbs, TooManyChordsFallBackToEvenSamplingUnderTheCap) {
    const Nurbs zigzag = zigzagOfDegree(1, 200'000);
    // Starts with one point already present to show that the cap counts only appended points,
    // hence the 1 + in the expected size and the curve's start at index 1.
    Polyline3 out{{9, 9, 9}};
    flattenNurbs(zigzag, 1e-6, out);
    EXPECT_EQ(out.size(), 1 + kMaxPointsPerCurve);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(out.front(), (Point3{9, 9, 9})) << "earlier points are kept";
    EXPECT_EQ(out[1], zigzag.controlPoints.front());
    EXPECT_EQ(out.back(), zigzag.controlPoints.back());
}

}  // namespace
