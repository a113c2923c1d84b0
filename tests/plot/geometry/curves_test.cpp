/*
 * Tests how bulged polyline segments, circular arcs and ellipses are flattened into point lists.
 * Table cases pair a curve with its expected geometry, and the parameterized tests check the
 * output against it: its ends, its number of points, how far its chords stray from the curve, and
 * the way round it goes. Separate tests cover degenerate input, elevation, the point cap and
 * appending. The functions append to the caller's list, but flattenBulge leaves out its start
 * point while flattenArc and flattenEllipse write theirs, so the bulge table test seeds the list
 * with the start first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/geometry.h"
#include "support.h"

namespace {

using namespace plot::geometry;
using namespace geometry_test;

// --- polyline bulges -------------------------------------------------------------------------------

struct BulgeCase {
    // Becomes part of the registered test name, so it must be unique within the table and hold
    // only letters, digits and underscores.
    const char* name;
    Point3 p0;
    Point3 p1;
    // Tangent of a quarter of the swept angle, positive for counter-clockwise: 1 is a half circle,
    // and 270 degrees give tan(67.5 degrees), about 2.414.
    double bulge;
    Point3 center;
    double radius;
    Point3 arcMiddle;  // the arc's point halfway along: tells the direction apart
    double tolerance;
};

class Bulge : public testing::TestWithParam<BulgeCase> {};

TEST_P(Bulge, FollowsTheArcWithinTheTolerance) {
    const BulgeCase& c = GetParam();
    // The seed makes the list a complete polyline, since flattenBulge appends only what follows
    // the start. It is also why the size limit below is one above the cap.
    Polyline3 out{c.p0};
    flattenBulge(c.p0, c.p1, c.bulge, c.tolerance, out);

    ASSERT_GE(out.size(), 2u);
    EXPECT_LE(out.size(), kMaxPointsPerCurve + 1);
    EXPECT_EQ(out.back(), c.p1) << "ends exactly on the next vertex";
    EXPECT_TRUE(allFinite(out));
    for (const Point3& p : out) {
        // The slack grows with the radius because rounding errors in the coordinates and the
        // distance do too; an absolute 1e-9 could not be met at radius 2.5e9.
        EXPECT_NEAR(distance(p, c.center), c.radius, 1e-9 * std::max(1.0, c.radius)) << p;
    }
    EXPECT_LE(largestSagitta(out, c.center, c.radius), c.tolerance * (1 + 1e-9));
    // The centre and radius alone can't tell the direction of a half circle: both ways from (0,0)
    // to (2,0) share centre (1,0) and radius 1. Only the middle point, (1,-1) or (1,1), separates
    // them.
    EXPECT_LE(distanceToPolyline(c.arcMiddle, out), c.tolerance * (1 + 1e-9));
}

const double kQuarter = std::tan(kPi / 8.0);  // bulge of a 90-degree arc
const double kS = std::sqrt(0.5);

INSTANTIATE_TEST_SUITE_P(
    Table,
    Bulge,
    testing::Values(
        // Counter-clockwise from (0,0) to (2,0) swings below the chord, clockwise above it.
        BulgeCase{"halfCircleCounterClockwise", {0, 0, 0}, {2, 0, 0}, 1.0, {1, 0, 0}, 1.0, {1, -1, 0}, 0.001},
        BulgeCase{"halfCircleClockwise", {0, 0, 0}, {2, 0, 0}, -1.0, {1, 0, 0}, 1.0, {1, 1, 0}, 0.001},
        BulgeCase{"quarterCounterClockwise",
                  {1, 0, 0},
                  {0, 1, 0},
                  kQuarter,
                  {0, 0, 0},
                  1.0,
                  {kS, kS, 0},
                  0.001},
        BulgeCase{"quarterClockwise", {1, 0, 0}, {0, -1, 0}, -kQuarter, {0, 0, 0}, 1.0, {kS, -kS, 0}, 0.001},
        BulgeCase{"threeQuarters",
                  {1, 0, 0},
                  {0, -1, 0},
                  std::tan(3 * kPi / 8),
                  {0, 0, 0},
                  1.0,
                  {-kS, kS, 0},
                  0.01},
        // Radius c/4 * (b + 1/b) = 2.5e8: a sagitta of 5e-9, far below the tolerance.
        BulgeCase{"tiny", {0, 0, 0}, {10, 0, 0}, 1e-9, {5, 2.5e9, 0}, 2.5e9, {5, -5e-9, 0}, 0.01},
        // A near-full circle of radius 25 through two points 1e-4 apart.
        BulgeCase{"huge", {0, 0, 0}, {1e-4, 0, 0}, 1e6, {5e-5, -25, 0}, 25.0, {5e-5, -50, 0}, 0.01},
        BulgeCase{"largeDrawingCoordinates",
                  {1e6, 1e6, 0},
                  {1e6 + 2, 1e6, 0},
                  1.0,
                  {1e6 + 1, 1e6, 0},
                  1.0,
                  {1e6 + 1, 1e6 - 1, 0},
                  0.001}),
    [](const testing::TestParamInfo<BulgeCase>& info) { return info.param.name; });

// With no arc to follow, the end point is the single point appended; the start stays the caller's
// business.
TEST(Bulge, ZeroIsAStraightSegment) {
    Polyline3 out;
    flattenBulge({0, 0, 0}, {3, 4, 0}, 0.0, 0.01, out);
    EXPECT_EQ(out, (Polyline3{{3, 4, 0}}));
}

TEST(Bulge, ElevationRunsFromStartToEnd) {
    Polyline3 out;
    flattenBulge({0, 0, 2}, {2, 0, 4}, 1.0, 0.01, out);
    // More than two points are needed so that index size / 2 below is an interior point. With two
    // it would be index 1, the end itself at z = 4, and the last check would fail.
    ASSERT_GT(out.size(), 2u);
    EXPECT_EQ(out.back().z, 4.0);
    EXPECT_GT(out[out.size() / 2].z, 2.0);
    EXPECT_LT(out[out.size() / 2].z, 4.0);
}

// A zero chord has no direction and gives a radius of zero whatever the bulge, so the result must
// collapse to one finite point.
TEST(Bulge, CoincidentEndsGiveJustTheEndPoint) {
    Polyline3 out;
    flattenBulge({1, 1, 0}, {1, 1, 0}, 0.5, 0.01, out);
    EXPECT_EQ(out, (Polyline3{{1, 1, 0}}));
}

// --- circular arcs ---------------------------------------------------------------------------------

struct ArcCase {
    const char* name;
    Point3 center;
    double radius;
    double start;
    double end;
    // Settles what equal start and end angles mean: a whole turn when true, a sweep of zero when
    // false.
    bool fullCircle;
    double tolerance;
    // Counter-clockwise angle in radians from start to end. An end below the start wraps past
    // zero: 350 to 10 degrees is 20 degrees, not -340.
    double expectedSweep;
};

class Arc : public testing::TestWithParam<ArcCase> {};

// Sum of the counter-clockwise turns between consecutive points, seen from the centre.
double sweptAngle(const Polyline3& line, Point3 center) {
    double total = 0.0;
    // Writing the bound as i + 1 < size keeps an empty list from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const double a0 = std::atan2(line[i].y - center.y, line[i].x - center.x);
        const double a1 = std::atan2(line[i + 1].y - center.y, line[i + 1].x - center.x);
        // Brings the difference into -pi to pi, which removes the jump of atan2 at half a turn:
        // from 170 to -170 degrees the raw -340 becomes 20. This holds only while each chord spans
        // less than half a turn.
        double turn = std::remainder(a1 - a0, 2 * kPi);
        total += turn;
    }
    return total;
}

TEST_P(Arc, EndsExactlyAndStaysWithinTheTolerance) {
    const ArcCase& c = GetParam();
    Polyline3 out;
    flattenArc(c.center, c.radius, c.start, c.end, c.tolerance, out, c.fullCircle);

    // Holds even for a zero sweep: equal angles without the full circle flag still give a start
    // and an end point, which coincide.
    ASSERT_GE(out.size(), 2u);
    EXPECT_LE(out.size(), kMaxPointsPerCurve);
    // Compared exactly, so the expected point is built from the same centre + radius * cosine or
    // sine terms that the result has to match bit for bit.
    const Point3 first{c.center.x + c.radius * std::cos(c.start), c.center.y + c.radius * std::sin(c.start),
                       c.center.z};
    EXPECT_EQ(out.front(), first);
    // Exact comparison works here because the table writes the full sweep with the same
    // expression. The end angle is not evaluated for a full turn: in floating point sin(2 * kPi)
    // is not quite zero, so that point would miss the start by a few last bits.
    if (c.expectedSweep == 2 * kPi) {
        EXPECT_EQ(out.back(), out.front()) << "a full circle closes bit for bit";
    } else {
        const Point3 last{c.center.x + c.radius * std::cos(c.end), c.center.y + c.radius * std::sin(c.end),
                          c.center.z};
        EXPECT_EQ(out.back(), last);
    }
    EXPECT_LE(largestSagitta(out, c.center, c.radius), c.tolerance * (1 + 1e-9));
    EXPECT_NEAR(sweptAngle(out, c.center), c.expectedSweep, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    Arc,
    testing::Values(
        ArcCase{"quarter", {1, 2, 3}, 10, 0, kPi / 2, false, 0.01, kPi / 2},
        ArcCase{"wrapsPastZero", {0, 0, 0}, 5, 350 * kPi / 180, 10 * kPi / 180, false, 0.001, 20 * kPi / 180},
        ArcCase{"fullCircle", {-3, 4, 0}, 2, 1.0, 1.0, true, 0.001, 2 * kPi},
        ArcCase{"fullTurnByAngles", {0, 0, 0}, 2, 0, 2 * kPi, false, 0.001, 2 * kPi},
        ArcCase{"coarseToleranceStillRound", {0, 0, 0}, 1, 0, 0, true, 100.0, 2 * kPi},
        ArcCase{"equalAnglesWithoutFullCircle", {0, 0, 0}, 1, 0.5, 0.5, false, 0.01, 0.0}),
    [](const testing::TestParamInfo<ArcCase>& info) { return info.param.name; });

// A chord of angle a has a sagitta of about r * a * a / 8, so this tolerance would take some 35
// million chords for the half circle. The cap wins over the tolerance, yet the last point must
// still be the exact end.
TEST(Arc, AbsurdRadiusToToleranceRatioIsCapped) {
    // Evaluated at run time like the library does: a folded constant may differ in the last bits from
    // the run-time library's sine.
    volatile double end = kPi;
    Polyline3 out;
    flattenArc({0, 0, 0}, 1e9, 0, end, 1e-6, out);
    EXPECT_EQ(out.size(), kMaxPointsPerCurve);
    EXPECT_EQ(out.back(), (Point3{1e9 * std::cos(end), 1e9 * std::sin(end), 0}));
}

// The tolerance is larger than the circle, so it sets no limit of its own. Nine points are eight
// chords, as the closing point repeats the start.
TEST(Arc, CoarseFullCircleHasSeveralChords) {
    Polyline3 out;
    flattenArc({0, 0, 0}, 1.0, 0.0, 0.0, 1e6, out, true);
    EXPECT_GE(out.size(), 9u);
}

TEST(Arc, AppendsAfterExistingPoints) {
    Polyline3 out{{7, 7, 7}};
    flattenArc({0, 0, 0}, 1.0, 0.0, kPi / 2, 0.01, out);
    EXPECT_EQ(out.front(), (Point3{7, 7, 7}));
    // The arc's own start follows the existing point, even though the list was not empty.
    EXPECT_EQ(out[1], (Point3{1, 0, 0}));
}

// --- elliptical arcs -------------------------------------------------------------------------------

struct EllipseCase {
    const char* name;
    Point3 center;
    Point3 major;
    Point3 normal;
    double ratio;
    double start;
    double end;
    double tolerance;
    // Equals ratio * (normal x major), so the normal decides which way the curve runs: for major
    // (2,0,0) and ratio 0.5, normal (0,0,1) gives (0,1,0) and (0,0,-1) gives (0,-1,0).
    Point3 minor;  // expected minor axis vector
    double expectedSweep;
};

class Ellipse : public testing::TestWithParam<EllipseCase> {};

TEST_P(Ellipse, EndsExactlyAndStaysWithinTheTolerance) {
    const EllipseCase& c = GetParam();
    // Reference curve over the ellipse parameter t, which is not the polar angle unless the ratio
    // is 1.
    const auto at = [&](double t) {
        return Point3{c.center.x + std::cos(t) * c.major.x + std::sin(t) * c.minor.x,
                      c.center.y + std::cos(t) * c.major.y + std::sin(t) * c.minor.y,
                      c.center.z + std::cos(t) * c.major.z + std::sin(t) * c.minor.z};
    };
    Polyline3 out;
    flattenEllipse(c.center, c.major, c.normal, c.ratio, c.start, c.end, c.tolerance, out);

    ASSERT_GE(out.size(), 3u);
    // Not compared exactly, as the reference uses the table's minor axis while flattenEllipse has
    // to derive it from the normal and ratio.
    EXPECT_NEAR(distance(out.front(), at(c.start)), 0.0, 1e-12);
    if (c.expectedSweep == 2 * kPi) {
        EXPECT_EQ(out.back(), out.front()) << "a full ellipse closes bit for bit";
    } else {
        EXPECT_NEAR(distance(out.back(), at(c.end)), 0.0, 1e-12);
    }
    // The range ends at start + sweep rather than at c.end, so that it rises even when the angles
    // wrap: 1.5 pi to 0.5 pi is checked as 1.5 pi to 2.5 pi.
    EXPECT_LE(deviationFromCurve(at, c.start, c.start + c.expectedSweep, out), c.tolerance * (1 + 1e-9));
    // Every vertex lies on the ellipse: in axis units its cosine and sine have unit length.
    const auto dot = [](Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    for (const Point3& p : out) {
        const Point3 r{p.x - c.center.x, p.y - c.center.y, p.z - c.center.z};
        // The axes are perpendicular, so projecting on each one isolates its factor. In the case
        // "full", (1,3.5,0) gives r = (0,1.5,0), cosine 0 and sine 2.25 / 2.25 = 1.
        const double cosine = dot(r, c.major) / dot(c.major, c.major);
        const double sine = dot(r, c.minor) / dot(c.minor, c.minor);
        EXPECT_NEAR(std::hypot(cosine, sine), 1.0, 1e-12) << p;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    Ellipse,
    testing::Values(
        EllipseCase{"full", {1, 2, 0}, {3, 0, 0}, {0, 0, 1}, 0.5, 0, 2 * kPi, 0.01, {0, 1.5, 0}, 2 * kPi},
        EllipseCase{"quarter", {0, 0, 0}, {4, 0, 0}, {0, 0, 1}, 0.25, 0, kPi / 2, 0.001, {0, 1, 0}, kPi / 2},
        EllipseCase{"wrapsPastZero",
                    {0, 0, 0},
                    {0, 2, 0},
                    {0, 0, 1},
                    0.5,
                    1.5 * kPi,
                    0.5 * kPi,
                    0.001,
                    {-1, 0, 0},
                    kPi},
        EllipseCase{"mirroredNormal", {0, 0, 0}, {2, 0, 0}, {0, 0, -1}, 0.5, 0, kPi, 0.001, {0, -1, 0}, kPi},
        EllipseCase{"tiltedPlane",
                    {0, 0, 0},
                    {0, 0, 3},
                    {1, 0, 0},
                    1.0,
                    0,
                    2 * kPi,
                    0.005,
                    {0, -3, 0},
                    2 * kPi}),
    [](const testing::TestParamInfo<EllipseCase>& info) { return info.param.name; });

}  // namespace
