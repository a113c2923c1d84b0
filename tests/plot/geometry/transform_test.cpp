/*
 * Checks affine maps by applying them to points whose images can be worked out by hand, then the
 * frame that ocsToWcs builds from an extrusion direction. Two tables drive the parameterized
 * suites: one pairs maps with their expected maxScale, the other pairs extrusions with the images
 * of the three unit axes. Comparisons of points go through expectNear, coordinate by coordinate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/geometry.h"
#include "support.h"

namespace {

using namespace plot::geometry;
using geometry_test::kPi;

// The tolerance is absolute because expected coordinates are often 0, where a quarter turn leaves
// rounding residue near 1e-16. The checks are not fatal, so one failure reports every coordinate
// that is off, and a NaN fails too.
void expectNear(Point3 actual, Point3 expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << actual;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << actual;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << actual;
}

TEST(Affine3, CompositionAppliesTheRightOperandFirst) {
    // The point (1,0,0) is moved to (2,0,0) and then turned to (0,2,0). In the other order below
    // it is turned to (0,1,0) and then moved to (1,1,0).
    const Affine3 moveThenTurn = Affine3::rotationZ(kPi / 2) * Affine3::translation({1, 0, 0});
    expectNear(moveThenTurn.apply({1, 0, 0}), {0, 2, 0});
    const Affine3 turnThenMove = Affine3::translation({1, 0, 0}) * Affine3::rotationZ(kPi / 2);
    expectNear(turnThenMove.apply({1, 0, 0}), {1, 1, 0});
}

TEST(Affine3, ApplyLinearIgnoresTheTranslation) {
    // Scaling acts first and turns (1,1,1) into (2,3,4); only apply then adds (5,6,7), which gives
    // (7,9,11).
    const Affine3 a = Affine3::translation({5, 6, 7}) * Affine3::scaling({2, 3, 4});
    expectNear(a.applyLinear({1, 1, 1}), {2, 3, 4});
    expectNear(a.apply({1, 1, 1}), {7, 9, 11});
}

TEST(Affine3, DeterminantIsNegativeForAMirror) {
    EXPECT_DOUBLE_EQ(Affine3::scaling({2, 3, 4}).determinant(), 24.0);
    EXPECT_DOUBLE_EQ(Affine3::scaling({-1, 1, 1}).determinant(), -1.0);
    // The rotation contributes a factor of 1, so the sign and size come from the scaling alone.
    EXPECT_NEAR((Affine3::rotationZ(0.7) * Affine3::scaling({-2, 1, 1})).determinant(), -2.0, 1e-12);
}

struct ScaleCase {
    const char* name;
    Affine3 map;
    double expected;
};

// Relies on a default Affine3 being the identity: with the one entry added, x becomes x + y while
// y and z stay.
Affine3 shearXByY() {
    Affine3 a;
    a.m[0][1] = 1.0;
    return a;
}

class MaxScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(MaxScale, IsTheLargestSingularValue) {
    // The tolerance is relative, so 1e200 and 3e-200 are held to the same precision. For the zero
    // map it is 0, and the result must be exactly 0.
    EXPECT_NEAR(GetParam().map.maxScale(), GetParam().expected, 1e-12 * GetParam().expected);
}

// For the shear, the transposed matrix times the matrix is [[1,1],[1,2]], whose larger eigenvalue
// is about 2.618 with root 1.618. The huge and tiny maps have entries whose squares leave the
// range of a double (1e400 overflows, 1e-400 becomes 0), so maxScale can't simply sum squares of
// the raw entries.
INSTANTIATE_TEST_SUITE_P(
    Table,
    MaxScale,
    testing::Values(ScaleCase{"identity", Affine3::identity(), 1.0},
                    ScaleCase{"translationOnly", Affine3::translation({100, 200, 300}), 1.0},
                    ScaleCase{"mirroredNonUniform", Affine3::scaling({2, 3, -4}), 4.0},
                    ScaleCase{"rotatedScaled", Affine3::rotationZ(0.3) * Affine3::scaling({3, 0.5, 1}), 3.0},
                    // [[1,1],[0,1]] stretches by the golden ratio: more than any row or column.
                    ScaleCase{"shear", shearXByY(), (1.0 + std::sqrt(5.0)) / 2.0},
                    ScaleCase{"zero", Affine3::scaling({0, 0, 0}), 0.0},
                    ScaleCase{"huge", Affine3::scaling({1e200, 1e199, 1}), 1e200},
                    ScaleCase{"tiny", Affine3::scaling({1e-200, 3e-200, 0}), 3e-200}),
    [](const testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

TEST(Affine3, MaxScaleOfANonFiniteMapIsInfinite) {
    Affine3 a;
    a.m[1][2] = std::numeric_limits<double>::quiet_NaN();
    // Exact comparison also rules out a NaN result, since NaN equals nothing.
    EXPECT_EQ(a.maxScale(), std::numeric_limits<double>::infinity());
}

struct OcsCase {
    const char* name;
    Point3 extrusion;
    Point3 xAxis;  // where OCS (1,0,0) lands
    Point3 yAxis;  // where OCS (0,1,0) lands
    Point3 zAxis;  // where OCS (0,0,1) lands
};

class OcsToWcs : public testing::TestWithParam<OcsCase> {};

TEST_P(OcsToWcs, MapsTheAxesByTheArbitraryAxisAlgorithm) {
    const OcsCase& c = GetParam();
    const Affine3 a = ocsToWcs(c.extrusion);
    expectNear(a.apply({1, 0, 0}), c.xAxis);
    expectNear(a.apply({0, 1, 0}), c.yAxis);
    expectNear(a.apply({0, 0, 1}), c.zAxis);
    // For minusZMirrorsX both X and Z change sign, so the determinant is (-1)(1)(-1) = 1: a half
    // turn about Y.
    EXPECT_NEAR(a.determinant(), 1.0, 1e-12) << "a rotation, never a mirror";
}

// Lengths for the oblique case: Z x (1,1,1) = (-1,1,0) has length sqrt(2), and (1,1,1) x (-1,1,0)
// = (-1,-1,2) has length sqrt(6).
const double kR2 = 1.0 / std::sqrt(2.0);
const double kR3 = 1.0 / std::sqrt(3.0);
const double kR6 = 1.0 / std::sqrt(6.0);
// A normal just inside the near-Z cone (|Nx| < 1/64) takes the world Y axis as reference.
const double kNx = 0.01 / std::sqrt(1.0001);
// The normal (0.01,0,1) has length sqrt(1.0001). World Y crossed with it gives (1,0,-0.01), which
// normalizes to the expected X axis (kNz,0,-kNx).
const double kNz = 1.0 / std::sqrt(1.0001);

// An extrusion without a usable direction, zero or NaN, falls back to plain Z. One of length
// 1e-300 still has a direction although its square underflows to 0, so it must give the same axes
// as (0,0,-1).
INSTANTIATE_TEST_SUITE_P(
    Table,
    OcsToWcs,
    testing::Values(OcsCase{"plusZ", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                    OcsCase{"plusZNotUnit", {0, 0, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                    OcsCase{"minusZMirrorsX", {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
                    OcsCase{"plusX", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
                    OcsCase{"plusY", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                    OcsCase{"oblique", {1, 1, 1}, {-kR2, kR2, 0}, {-kR6, -kR6, 2 * kR6}, {kR3, kR3, kR3}},
                    OcsCase{"nearZ", {0.01, 0, 1}, {kNz, 0, -kNx}, {0, 1, 0}, {kNx, 0, kNz}},
                    OcsCase{"zeroTakenAsZ", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                    OcsCase{"nanTakenAsZ", {std::nan(""), 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                    OcsCase{"tinyButValid", {0, 0, -1e-300}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}),
    [](const testing::TestParamInfo<OcsCase>& info) { return info.param.name; });

TEST(OcsToWcs, MirroredArcCentreLandsOnTheOtherSide) {
    // An arc drawn in a mirrored block: OCS centre (5, 2) with extrusion (0,0,-1) is at WCS (-5, 2).
    expectNear(ocsToWcs({0, 0, -1}).apply({5, 2, 0}), {-5, 2, 0});
}

}  // namespace
