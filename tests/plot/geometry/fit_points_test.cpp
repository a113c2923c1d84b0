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
    std::optional<Point3> startTangent;
    std::optional<Point3> endTangent;
    int degree;
};

class InterpolateFitPoints : public testing::TestWithParam<FitCase> {};

// The flattened curve passes through every fit point and leaves the ends along the given tangents.
TEST_P(InterpolateFitPoints, PassesThroughEveryFitPoint) {
    const FitCase& c = GetParam();
    const Nurbs curve = interpolateFitPoints(c.fitPoints, c.startTangent ? &*c.startTangent : nullptr,
                                             c.endTangent ? &*c.endTangent : nullptr);
    ASSERT_TRUE(isValid(curve));
    EXPECT_EQ(curve.degree, c.degree);
    Polyline3 out;
    flattenNurbs(curve, 1e-7, out);
    EXPECT_EQ(distance(out.front(), c.fitPoints.front()), 0.0);
    EXPECT_EQ(distance(out.back(), c.fitPoints.back()), 0.0);
    for (const Point3& p : c.fitPoints) {
        EXPECT_LT(distanceToPolyline(p, out), 1e-6) << p;
    }

    const auto expectLeavesAlong = [&](double from, double towards, Point3 tangent) {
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
        EXPECT_GT(cosine, 1.0 - 1e-6);
    };
    const double start = curve.knots.front();
    const double end = curve.knots.back();
    if (c.startTangent) {
        expectLeavesAlong(start, end, *c.startTangent);
    }
    if (c.endTangent) {
        expectLeavesAlong(end, start, *c.endTangent);
    }
}

std::vector<Point3> sineSamples(int count) {
    std::vector<Point3> points;
    for (int i = 0; i < count; ++i) {
        points.push_back({i * 0.7, std::sin(i * 0.7) * 3.0, i * 0.1});
    }
    return points;
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    InterpolateFitPoints,
    testing::Values(
        FitCase{"twoPointsLine", {{0, 0, 0}, {3, 4, 0}}, {}, {}, 1},
        FitCase{"threePointsQuadratic", {{0, 0, 0}, {1, 2, 0}, {3, 0, 0}}, {}, {}, 2},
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

TEST(InterpolateFitPoints, DuplicatesAndNonFinitePointsAreDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Point3> points{{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {nan, 0, 0},
                                     {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    const Nurbs curve = interpolateFitPoints(points, nullptr, nullptr);
    ASSERT_TRUE(isValid(curve));
    EXPECT_EQ(curve.controlPoints.size(), 4u);
    Polyline3 out;
    flattenNurbs(curve, 1e-7, out);
    for (const Point3& p : std::vector<Point3>{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}) {
        EXPECT_LT(distanceToPolyline(p, out), 1e-6) << p;
    }
}

TEST(InterpolateFitPoints, FewerThanTwoDistinctPointsGiveNoCurve) {
    const std::vector<Point3> one{{1, 2, 3}, {1, 2, 3}};
    EXPECT_FALSE(isValid(interpolateFitPoints(one, nullptr, nullptr)));
    EXPECT_FALSE(isValid(interpolateFitPoints({}, nullptr, nullptr)));
}

}  // namespace
