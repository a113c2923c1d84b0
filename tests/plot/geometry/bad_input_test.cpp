// Non-finite and absurd input: every kernel appends a documented amount of finite points and returns.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "geometry/geometry.h"
#include "support.h"

namespace {

using namespace plot::geometry;
using geometry_test::allFinite;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct BadInputCase {
    // Used as the end of the test's name, so letters and digits only, and different in each row.
    const char* name;
    std::function<void(Polyline3&)> flatten;
    std::size_t appended;  // kAny: some points, all finite
};

// Stands for "not fixed" and can't clash with a real count, since no list could hold that many
// points.
constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

class BadInput : public testing::TestWithParam<BadInputCase> {};

// The list starts empty, so its size is the number of points appended. Rows with kAny must still
// give at least one point and stay within kMaxPointsPerCurve.
TEST_P(BadInput, AppendsOnlyFinitePoints) {
    Polyline3 out;
    GetParam().flatten(out);
    if (GetParam().appended == kAny) {
        EXPECT_FALSE(out.empty());
        EXPECT_LE(out.size(), kMaxPointsPerCurve);
    } else {
        EXPECT_EQ(out.size(), GetParam().appended);
    }
    EXPECT_TRUE(allFinite(out));
}

// The smallest useful curve: degree 1 with two control points, which takes 2 + 1 + 1 = 4 knots. It
// is valid in itself, so in the cases that use it the tolerance alone is unusual.
Nurbs line() {
    return {1, {0, 0, 1, 1}, {{0, 0, 0}, {1, 1, 0}}, {}};
}

// The expected counts follow a pattern. Arcs and ellipses with unusable input append nothing,
// while a bulge between two finite ends still gives one point when its bulge value, tolerance or
// circle can't be used. A tolerance of zero or less is not an error but asks for more points than
// allowed, so the limit decides.
INSTANTIATE_TEST_SUITE_P(
    Table,
    BadInput,
    testing::Values(
        BadInputCase{"arcNanCenter",
                     [](Polyline3& o) {
                         flattenArc({kNaN, 0, 0}, 1, 0, 1, 0.01, o);
                     },
                     0},
        BadInputCase{"arcInfiniteRadius",
                     [](Polyline3& o) {
                         flattenArc({0, 0, 0}, kInf, 0, 1, 0.01, o);
                     },
                     0},
        BadInputCase{"arcNanAngle",
                     [](Polyline3& o) {
                         flattenArc({0, 0, 0}, 1, kNaN, 1, 0.01, o);
                     },
                     0},
        BadInputCase{"arcInfiniteAngle",
                     [](Polyline3& o) {
                         flattenArc({0, 0, 0}, 1, 0, kInf, 0.01, o);
                     },
                     0},
        BadInputCase{"arcNanTolerance",
                     [](Polyline3& o) {
                         // Comparisons with NaN are false, so a test such as "tolerance <= 0"
                         // would let it through; it needs a check of its own.
                         flattenArc({0, 0, 0}, 1, 0, 1, kNaN, o);
                     },
                     0},
        BadInputCase{"arcBeyondDoubleRange",
                     [](Polyline3& o) {
                         // Each argument is finite, but centre plus radius is 2e308 and the
                         // largest double is about 1.8e308. Checking the arguments alone would not
                         // catch this.
                         flattenArc({1e308, 0, 0}, 1e308, 0, 3, 0.01, o);
                     },
                     0},
        BadInputCase{"arcZeroTolerance",
                     [](Polyline3& o) {
                         // Chords can't follow an arc with no error at all, so the count must stop
                         // at exactly the limit instead of growing without end.
                         flattenArc({0, 0, 0}, 1, 0, 3, 0.0, o);
                     },
                     kMaxPointsPerCurve},
        BadInputCase{"arcNegativeTolerance",
                     [](Polyline3& o) {
                         flattenArc({0, 0, 0}, 1, 0, 3, -1.0, o);
                     },
                     kMaxPointsPerCurve},
        BadInputCase{"arcInfiniteTolerance",
                     [](Polyline3& o) {
                         flattenArc({0, 0, 0}, 1, 0, 3, kInf, o);
                     },
                     kAny},
        BadInputCase{"arcZeroRadius",
                     [](Polyline3& o) {
                         flattenArc({1, 1, 0}, 0, 0, 3, 0.01, o);
                     },
                     kAny},
        BadInputCase{"arcHugeAngles",
                     [](Polyline3& o) {
                         // The two angles lie 2e300 apart, which is still a finite number. A point
                         // count worked out from that must be limited before it is turned into an
                         // integer.
                         flattenArc({0, 0, 0}, 1, 1e300, -1e300, 0.01, o);
                     },
                     kAny},
        BadInputCase{"bulgeNan",
                     [](Polyline3& o) {
                         flattenBulge({0, 0, 0}, {1, 0, 0}, kNaN, 0.01, o);
                     },
                     1},
        BadInputCase{"bulgeInfinite",
                     [](Polyline3& o) {
                         flattenBulge({0, 0, 0}, {1, 0, 0}, kInf, 0.01, o);
                     },
                     1},
        BadInputCase{"bulgeNanStart",
                     [](Polyline3& o) {
                         flattenBulge({kNaN, 0, 0}, {1, 0, 0}, 0.5, 0.01, o);
                     },
                     0},
        BadInputCase{"bulgeNanEnd",
                     [](Polyline3& o) {
                         flattenBulge({0, 0, 0}, {1, kNaN, 0}, 0.5, 0.01, o);
                     },
                     0},
        BadInputCase{"bulgeCircleBeyondRange",
                     [](Polyline3& o) {
                         // The radius is chord * (1 + b * b) / (4 * b) for a bulge b. Here b * b
                         // is already infinite, and even the simplified chord * b / 4 would be
                         // 2.5e309, beyond the range of a double.
                         flattenBulge({0, 0, 0}, {1e10, 0, 0}, 1e300, 0.01, o);
                     },
                     1},
        BadInputCase{"bulgeHugeButFinite",
                     [](Polyline3& o) {
                         // By the same formula the radius is about 2.5e11, large but usable, so
                         // this one must be drawn as a curve.
                         flattenBulge({0, 0, 0}, {1, 0, 0}, 1e12, 0.01, o);
                     },
                     kAny},
        BadInputCase{"bulgeNanTolerance",
                     [](Polyline3& o) {
                         flattenBulge({0, 0, 0}, {1, 0, 0}, 1, kNaN, o);
                     },
                     1},
        BadInputCase{"bulgeEndsFarApart",
                     [](Polyline3& o) {
                         // Both ends are finite, but the distance between them, 2e308, is not.
                         flattenBulge({-1e308, 0, 0}, {1e308, 0, 0}, 1, 0.01, o);
                     },
                     1},
        BadInputCase{"ellipseNanRatio",
                     [](Polyline3& o) {
                         flattenEllipse({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, kNaN, 0, 1, 0.01, o);
                     },
                     0},
        BadInputCase{"ellipseZeroMajor",
                     [](Polyline3& o) {
                         flattenEllipse({0, 0, 0}, {0, 0, 0}, {0, 0, 1}, 0.5, 0, 1, 0.01, o);
                     },
                     0},
        BadInputCase{"ellipseMajorAlongNormal",
                     [](Polyline3& o) {
                         // The major axis is parallel to the normal, so their cross product is
                         // zero and gives no direction for the minor axis.
                         flattenEllipse({0, 0, 0}, {0, 0, 2}, {0, 0, 1}, 0.5, 0, 1, 0.01, o);
                     },
                     0},
        BadInputCase{"ellipseNanNormalTakenAsZ",
                     [](Polyline3& o) {
                         // Unlike the other NaN inputs, a bad normal doesn't drop the curve: it is
                         // replaced by the z axis and points are still expected.
                         flattenEllipse({0, 0, 0}, {1, 0, 0}, {kNaN, 0, 0}, 0.5, 0, 1, 0.01, o);
                     },
                     kAny},
        BadInputCase{"ellipseInfiniteParam",
                     [](Polyline3& o) {
                         flattenEllipse({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0.5, 0, kInf, 0.01, o);
                     },
                     0},
        BadInputCase{"ellipseBeyondRange",
                     [](Polyline3& o) {
                         flattenEllipse({1e308, 0, 0}, {1e308, 1e308, 0}, {0, 0, 1}, 0.5, 0, 1, 0.01, o);
                     },
                     0},
        BadInputCase{"ellipseZeroRatio",
                     [](Polyline3& o) {
                         // With ratio 0 the ellipse collapses onto its major axis. That is still a
                         // finite shape, so points are expected.
                         flattenEllipse({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, 0, 6, 0.01, o);
                     },
                     kAny},
        BadInputCase{"nurbsNanTolerance", [](Polyline3& o) { flattenNurbs(line(), kNaN, o); }, 0},
        BadInputCase{"nurbsZeroTolerance", [](Polyline3& o) { flattenNurbs(line(), 0.0, o); }, kAny},
        BadInputCase{
            "nurbsHugeKnotValues",
            [](Polyline3& o) {
                // The knots span 1e300, so multiplying two knot differences would overflow. The
                // shape is the same as with knots 0, 0, 0, 1, 1, 1, so the curve must still be
                // drawn.
                flattenNurbs(
                    {2, {1e300, 1e300, 1e300, 2e300, 2e300, 2e300}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {}},
                    0.01, o);
            },
            kAny}),
    [](const testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

TEST(BadInput, FitPointsThatAreAllNonFiniteGiveNoCurve) {
    // One bad coordinate in each point is enough to make it unusable, which leaves nothing to fit.
    // The result must be a curve that isValid rejects.
    const std::vector<Point3> points{{kNaN, 0, 0}, {0, kInf, 0}, {0, 0, -kInf}};
    EXPECT_FALSE(isValid(interpolateFitPoints(points, nullptr, nullptr)));
}

TEST(BadInput, FitPointsBeyondDoubleRangeStayFinite) {
    // Neighbouring points are about 1.4e308, 1.4e308 and 1e308 apart. Each distance fits in a
    // double but their sum doesn't, and neither do the squares needed to work them out, so spacing
    // the points by chord length needs scaling first.
    const std::vector<Point3> points{{-1e308, 0, 0}, {0, 1e308, 0}, {1e308, 0, 0}, {1e308, -1e308, 0}};
    const Nurbs curve = interpolateFitPoints(points, nullptr, nullptr);
    // Stops here if the fit gave no valid curve, so that the check below is made on a real one.
    ASSERT_TRUE(isValid(curve));
    Polyline3 out;
    flattenNurbs(curve, 1.0, out);
    EXPECT_TRUE(allFinite(out));
}

}  // namespace
