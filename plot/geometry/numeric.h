// Small numeric helpers shared by the geometry kernels (internal to this folder).
#pragma once

#include <cmath>
#include <numbers>

#include "geometry/geometry.h"

namespace plot::geometry::detail {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

inline bool isFinite(double v) {
    return std::isfinite(v);
}
inline bool isFinite(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}
inline bool isFinite(Point3 p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

inline Point3 operator+(Point3 a, Point3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Point3 operator-(Point3 a, Point3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Point3 operator*(double s, Point3 a) {
    return {s * a.x, s * a.y, s * a.z};
}
inline double dot(Point3 a, Point3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Point3 cross(Point3 a, Point3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Euclidean length without overflow or underflow on extreme components.
inline double length(Point3 a) {
    return std::hypot(a.x, a.y, a.z);
}
inline double distance(Point3 a, Point3 b) {
    return length(a - b);
}

inline Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(double s, Vec2 a) {
    return {s * a.x, s * a.y};
}
inline double dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
// The plain formula first (hot in path ordering); hypot only where the squares overflow.
inline double distance(Vec2 a, Vec2 b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    return std::isinf(d) ? std::hypot(dx, dy) : d;
}

// Unit vector in the direction of `v`; false for a zero or non-finite vector. Scales first so tiny and
// huge vectors normalise as accurately as ordinary ones.
inline bool normalize(Point3 v, Point3& unit) {
    if (!isFinite(v)) {
        return false;
    }
    const double largest = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
    if (largest == 0.0) {
        return false;
    }
    const Point3 scaled{v.x / largest, v.y / largest, v.z / largest};
    unit = (1.0 / length(scaled)) * scaled;
    return true;
}

}  // namespace plot::geometry::detail
