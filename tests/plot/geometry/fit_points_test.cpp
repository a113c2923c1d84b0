/*
 * Tests the interpolation of fit points by a NURBS curve, with optional tangents at either end. A
 * table of point sets runs through one general test, which flattens the curve to see that it meets
 * the points and probes it near both ends for the given tangent or, without one, for vanishing
 * curvature. A second test compares single curve points with values worked out by hand, which also
 * pins down the parameterization from 0 to 1. The last two cover input that must be filtered and
 * input too small for a curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "geometry/geometry.h"
#include "support.h"

namespace {

using namespace plot::geometry;
using namespace geometry_test;

struct FitCase {
    const char* name;
    std::vector<Point3> fitPoints;
    // Absent means a natural end. A zero vector counts as no direction either, but it still
    // arrives as a non-null pointer. Only the direction matters, not the length.
    std::optional<Point3> startTangent;
    std::optional<Point3> endTangent;
    // Expected degree: 1 for two points without a usable tangent, otherwise 3.
    int degree;
};

// Turns each absent tangent into a null pointer. The pointers passed refer into c itself, so no
// copies are made here.
Nurbs interpolate(const FitCase& c) {
    return interpolateFitPoints(c.fitPoints, c.startTangent ? &*c.startTangent : nullptr,
                                c.endTangent ? &*c.endTangent : nullptr);
}

class InterpolateFitPoints : public testing::TestWithParam<FitCase> {};

// The flattened curve passes through every fit point and leaves the ends along the given tangents.
TEST_P(InterpolateFitPoints, PassesThroughEveryFitPoint) {
    const FitCase& c = GetParam();
    const Nurbs curve = interpolate(c);
    ASSERT_TRUE(isValid(curve));
    EXPECT_EQ(curve.degree, c.degree);
    Polyline3 out;
    // Flattened ten times finer than the 1e-6 allowed below, so that a miss there points to the
    // curve and not to its chords.
    flattenNurbs(curve, 1e-7, out);
    // The ends must match exactly, while interior points only need to lie close to the flattened
    // curve.
    EXPECT_EQ(distance(out.front(), c.fitPoints.front()), 0.0);
    EXPECT_EQ(distance(out.back(), c.fitPoints.back()), 0.0);
    for (const Point3& p : c.fitPoints) {
        EXPECT_LT(distanceToPolyline(p, out), 1e-6) << p;
    }

    // Compares the tangent with the chord over the first millionth of the way towards the other
    // end. At the end of the curve that step runs backwards, so the sign flips the chord: both
    // tangents point in the direction of travel, not outwards from the curve.
    const auto expectLeavesAlong = [&](double from, double towards, Point3 tangent) {
        // Also needed for the division below, where a zero tangent would make the cosine NaN and
        // fail the check.
        if (tangent == Point3{}) {
            return;  // no direction given: nothing to follow
        }
        const Point3 a = evaluate(curve, from);
        const Point3 b = evaluate(curve, from + (towards - from) * 1e-6);
        const double sign = towards > from ? 1.0 : -1.0;
        const Point3 d{sign * (b.x - a.x), sign * (b.y - a.y), sign * (b.z - a.z)};
        const double dLength = std::hypot(d.x, d.y, d.z);
        const double tLength = std::hypot(tangent.x, tangent.y, tangent.z);
        const double cosine = (d.x * tangent.x + d.y * tangent.y + d.z * tangent.z) / (dLength * tLength);
        // Allows an angle of about 0.0014 radians, room for the curve's turn within the step.
        EXPECT_GT(cosine, 1.0 - 1e-6);
    };
    // Without a tangent, the end is natural: no second derivative there. Measured by second differences
    // a small step into the curve, against the same measure at the middle of the curve.
    const auto bending = [&](double at, double step) {
        const Point3 a = evaluate(curve, at);
        const Point3 b = evaluate(curve, at + step);
        const Point3 c2 = evaluate(curve, at + 2 * step);
        return std::hypot(a.x - 2 * b.x + c2.x, a.y - 2 * b.y + c2.y, a.z - 2 * b.z + c2.z) / (step * step);
    };
    const double start = curve.knots.front();
    const double end = curve.knots.back();
    // The added 1 keeps the limit at 0.01 or more when the middle of the curve is nearly straight;
    // otherwise rounding noise at the ends could fail the test.
    const double middleBending = bending(0.5 * (start + end), 1e-3) + 1.0;
    if (c.startTangent) {
        expectLeavesAlong(start, end, *c.startTangent);
    } else if (curve.degree == 3) {
        EXPECT_LT(bending(start, 1e-5), 1e-2 * middleBending) << "start";
    }
    if (c.endTangent) {
        expectLeavesAlong(end, start, *c.endTangent);
    } else if (curve.degree == 3) {
        EXPECT_LT(bending(end, -1e-5), 1e-2 * middleBending) << "end";
    }
}

// The steady rise in z keeps the samples out of a single plane, so all three coordinates are
// exercised. Sample 1 is about (0.7, 1.93, 0.1).
std::vector<Point3> sineSamples(int count) {
    std::vector<Point3> points;
    for (int i = 0; i < count; ++i) {
        points.push_back({i * 0.7, std::sin(i * 0.7) * 3.0, i * 0.1});
    }
    return points;
}

// The closed loop repeats its first point as its last. These are not neighbours, so both must be
// kept, or the curve would end at (0,2,0).
INSTANTIATE_TEST_SUITE_P(
    Table,
    InterpolateFitPoints,
    testing::Values(
        FitCase{"twoPointsLine", {{0, 0, 0}, {3, 4, 0}}, {}, {}, 1},
        FitCase{"threePoints", {{0, 0, 0}, {1, 2, 0}, {3, 0, 0}}, {}, {}, 3},
        FitCase{"fourPointsCubic", {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}}, {}, {}, 3},
        FitCase{"sineInSpace", sineSamples(25), {}, {}, 3},
        FitCase{"unevenSpacing",
                {{0, 0, 0}, {0.1, 0.2, 0}, {5, 3, 0}, {5.2, 3.1, 0}, {12, -4, 0}, {12.1, -4, 0}},
                {},
                {},
                3},
        FitCase{"closedLoop", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}, {}, {}, 3},
        FitCase{"bothTangents",
                {{0, 0, 0}, {2, 1, 0}, {4, 0, 0}, {6, 1, 0}},
                Point3{0, 1, 0},
                Point3{1, -1, 0},
                3},
        FitCase{"startTangentOnly", {{0, 0, 0}, {2, 1, 0}, {4, 0, 0}}, Point3{-1, 1, 0}, {}, 3},
        FitCase{"endTangentOnly", sineSamples(8), {}, Point3{0, 0, 1}, 3},
        FitCase{"twoPointsWithTangents", {{0, 0, 0}, {4, 0, 0}}, Point3{0, 1, 0}, Point3{0, -1, 0}, 3},
        FitCase{"zeroTangentIgnored", {{0, 0, 0}, {3, 4, 0}}, Point3{0, 0, 0}, {}, 1}),
    [](const testing::TestParamInfo<FitCase>& info) { return info.param.name; });

// Points on curves worked out by hand: per coordinate, the cubic spline over the chord-length
// parameters with the given end slopes (tangent x total chord length) or natural ends.
TEST(InterpolateFitPoints, FollowsTheCubicSplineOverChordLengthParameters) {
    // Here the name only labels failure messages and is not registered as a test name, so it may
    // contain spaces.
    struct Case {
        FitCase fit;
        double u;
        Point3 expected;
    };
    // Tangents are scaled to unit length before the chord length is applied: (0,5,0) over a chord
    // of 1 gives slope 1, hence the control point at y = 1/3.
    const std::vector<Case> cases = {
        // x is linear; y over u = 0, 0.5, 1 with y'' = -12 at the middle: y(0.25) = 0.75 - 0.0625.
        {{"natural ends", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {}, {}, 3}, 0.25, {0.5, 0.6875, 0}},
        // Control points (0,0) (0,1/3) (1/2,1/6) (1,0): the end one halfway, for no bending there.
        {{"start tangent, natural end", {{0, 0, 0}, {1, 0, 0}}, Point3{0, 5, 0}, {}, 3},
         0.5,
         {0.3125, 0.1875, 0}},
        // Chord length 2: control points (0,0) (0,2/3) (2,2/3) (2,0).
        {{"both tangents", {{0, 0, 0}, {2, 0, 0}}, Point3{0, 1, 0}, Point3{0, -1, 0}, 3}, 0.5, {1, 0.5, 0}},
        {{"both tangents, at a quarter", {{0, 0, 0}, {2, 0, 0}}, Point3{0, 1, 0}, Point3{0, -1, 0}, 3},
         0.25,
         {0.3125, 0.375, 0}},
    };
    for (const auto& [c, u, expected] : cases) {
        const Nurbs curve = interpolate(c);
        ASSERT_TRUE(isValid(curve)) << c.name;
        EXPECT_EQ(curve.degree, c.degree) << c.name;
        EXPECT_LT(distance(evaluate(curve, u), expected), 1e-12) << c.name << ": " << evaluate(curve, u);
        // The fit points are at their chord-length parameters.
        EXPECT_LT(distance(evaluate(curve, 0.0), c.fitPoints.front()), 1e-12) << c.name;
        EXPECT_LT(distance(evaluate(curve, 1.0), c.fitPoints.back()), 1e-12) << c.name;
    }
}

// The NaN point has to go before neighbours are compared: only then do the two (1,1,0) around it
// meet and merge. Seven points thus become four, and 4 + 2 gives the six control points. A
// surviving duplicate would add a chord of length zero and a seventh control point.
TEST(InterpolateFitPoints, DuplicatesAndNonFinitePointsAreDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Point3> points{{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {nan, 0, 0},
                                     {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    const Nurbs curve = interpolateFitPoints(points, nullptr, nullptr);
    ASSERT_TRUE(isValid(curve));
    EXPECT_EQ(curve.controlPoints.size(), 6u);  // one per point and one more at each end
    Polyline3 out;
    flattenNurbs(curve, 1e-7, out);
    for (const Point3& p : std::vector<Point3>{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}) {
        EXPECT_LT(distanceToPolyline(p, out), 1e-6) << p;
    }
}

// The failure is reported through a curve that isValid rejects. Two equal points merge into one,
// which is as little use as an empty list.
TEST(InterpolateFitPoints, FewerThanTwoDistinctPointsGiveNoCurve) {
    const std::vector<Point3> one{{1, 2, 3}, {1, 2, 3}};
    EXPECT_FALSE(isValid(interpolateFitPoints(one, nullptr, nullptr)));
    EXPECT_FALSE(isValid(interpolateFitPoints({}, nullptr, nullptr)));
}

}  // namespace
