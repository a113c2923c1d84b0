// Measuring helpers for the geometry tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

#include "geometry/geometry.h"

namespace plot::geometry {

// Declared in the namespace of Point3 so that argument-dependent lookup finds it when a test
// streams a point into a failure message.
inline std::ostream& operator<<(std::ostream& os, Point3 p) {
    return os << '(' << p.x << ", " << p.y << ", " << p.z << ')';
}
inline std::ostream& operator<<(std::ostream& os, Vec2 p) {
    return os << '(' << p.x << ", " << p.y << ')';
}

}  // namespace plot::geometry

namespace geometry_test {

using plot::geometry::Point3;
using plot::geometry::Polyline3;
using plot::geometry::Vec2;

inline constexpr double kPi = 3.14159265358979323846;

inline double distance(Point3 a, Point3 b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// Projects p onto the line through a and b and clamps the parameter, so a point beyond an end is
// measured to that end. With a = (0,0,0), b = (2,0,0) and p = (5,4,0), t is 10/4 = 2.5, clamped to
// 1, and the distance to b is 5.
inline double distanceToSegment(Point3 p, Point3 a, Point3 b) {
    const Point3 ab{b.x - a.x, b.y - a.y, b.z - a.z};
    const double length2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    double t = 0.0;
    // A segment of zero length keeps t at 0 and is measured as the point a; dividing would give
    // 0/0.
    if (length2 > 0.0) {
        t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y + (p.z - a.z) * ab.z) / length2;
        t = std::clamp(t, 0.0, 1.0);
    }
    return distance(p, {a.x + t * ab.x, a.y + t * ab.y, a.z + t * ab.z});
}

inline double distanceToPolyline(Point3 p, const Polyline3& line) {
    if (line.size() == 1) {
        return distance(p, line[0]);
    }
    // Stays infinite for an empty polyline, so any finite tolerance on the result fails.
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        best = std::min(best, distanceToSegment(p, line[i], line[i + 1]));
    }
    return best;
}

// Largest distance from the true curve (sampled densely over [from, to]) to the polyline: the chord
// error as the plot would show it.
inline double deviationFromCurve(const std::function<Point3(double)>& curve,
                                 double from,
                                 double to,
                                 const Polyline3& line,
                                 int samples = 2000) {
    double worst = 0.0;
    for (int i = 0; i <= samples; ++i) {
        // Both ends are sampled, hence samples + 1 points. The product is already a double when it
        // is divided, so no fraction is lost.
        const double t = from + (to - from) * i / samples;
        worst = std::max(worst, distanceToPolyline(curve(t), line));
    }
    return worst;
}

// Largest sagitta of the chords of a polyline whose points lie on a circle.
inline double largestSagitta(const Polyline3& line, Point3 center, double radius) {
    double worst = 0.0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const Point3 mid{(line[i].x + line[i + 1].x) / 2, (line[i].y + line[i + 1].y) / 2,
                         (line[i].z + line[i + 1].z) / 2};
        // For a chord from (3,4) to (-3,4) on a circle of radius 5, the midpoint is 4 from the
        // centre and the sagitta is 1.
        worst = std::max(worst, radius - distance(mid, center));
    }
    return worst;
}

// Also true for an empty polyline, so a test that needs points must check the size itself.
inline bool allFinite(const Polyline3& line) {
    return std::all_of(line.begin(), line.end(), [](Point3 p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    });
}

}  // namespace geometry_test
