// Geometry kernels of the converter: transforms, coordinate systems and curve flattening.
//
// Curves are flattened in their own (local) coordinates; the caller maps the resulting points through
// the entity's full transform. Pass a local tolerance of plotTolerance / maxScale(transform), so the chord
// error after the transform stays within plotTolerance.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace plot::geometry {

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Point3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const Point3&, const Point3&) = default;
};

// A 3D affine map: p' = linear * p + translation (row-major 3x3 linear part).
struct Affine3 {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Point3 t{};

    static Affine3 identity() { return {}; }
    static Affine3 translation(Point3 offset);
    static Affine3 scaling(Point3 factors);
    static Affine3 rotationZ(double radians);

    Point3 apply(Point3 p) const;
    Point3 applyLinear(Point3 v) const;  // direction: no translation
    // (this * other)(p) == this(other(p))
    Affine3 operator*(const Affine3& other) const;
    // Largest factor by which the map can stretch a length (largest singular value, or a safe bound).
    double maxScale() const;
    // Determinant of the linear part (negative: the map mirrors).
    double determinant() const;
};

// The arbitrary axis algorithm: maps object coordinates of an entity with this extrusion direction
// to world coordinates. Identity for (0,0,1); a zero or non-finite extrusion is taken as (0,0,1).
Affine3 ocsToWcs(Point3 extrusion);

using Polyline2 = std::vector<Vec2>;
using Polyline3 = std::vector<Point3>;

// Each flattener appends points to `out`, the first point included, the last point exact
// (closed curves end on their start point exactly). `tolerance` is the largest allowed distance between
// the curve and its chords; the number of points per curve is capped (kMaxPointsPerCurve), so absurd
// ratios of size to tolerance cannot exhaust memory.
inline constexpr std::size_t kMaxPointsPerCurve = 1u << 16;

// Circular arc from startRadians to endRadians, counter-clockwise (end < start wraps by 2*pi;
// a full circle when they are equal mod 2*pi and fullCircle is set).
void flattenArc(Point3 center, double radius, double startRadians, double endRadians, double tolerance,
                Polyline3& out, bool fullCircle = false);

// The arc segment of a polyline from p0 to p1 with the given bulge (tan of a quarter of the included
// angle; positive = counter-clockwise). Appends the points after p0, up to and including p1.
void flattenBulge(Point3 p0, Point3 p1, double bulge, double tolerance, Polyline3& out);

// Elliptical arc: center, major axis vector, minor/major ratio, parameters in radians counter-clockwise
// around the axis normal (major x minor = normal).
void flattenEllipse(Point3 center, Point3 majorAxis, Point3 normal, double ratio, double startParam,
                    double endParam, double tolerance, Polyline3& out);

struct Nurbs {
    int degree = 3;
    std::vector<double> knots;
    std::vector<Point3> controlPoints;
    std::vector<double> weights;  // empty: all 1
};

// Checks degree, knot count (controlPoints + degree + 1), monotone knots, finite values and size limits.
bool isValid(const Nurbs& curve);
Point3 evaluate(const Nurbs& curve, double u);
void flattenNurbs(const Nurbs& curve, double tolerance, Polyline3& out);

// A cubic curve through fit points (chord-length parameterised), optional end tangents.
Nurbs interpolateFitPoints(std::span<const Point3> fitPoints, const Point3* startTangent,
                           const Point3* endTangent);

// Hatch pattern lines clipped to the boundary loops with the even-odd rule.
struct PatternLine {
    double angleRadians = 0.0;
    Vec2 base;
    Vec2 offset;                 // from one line of the family to the next
    std::vector<double> dashes;  // empty: continuous
};
struct Segment2 {
    Vec2 a;
    Vec2 b;
};
// Returns the visible pieces; stops with `truncated` set once maxSegments is reached.
std::vector<Segment2> hatchSegments(std::span<const Polyline2> loops, std::span<const PatternLine> pattern,
                                    std::size_t maxSegments, bool& truncated);

// Orders paths to cut pen-up travel: returns the visiting order; reversed[i] tells whether path
// order[i] is to be drawn end to start. Starts at `start`. Only endpoints matter.
struct PathEnds {
    Vec2 first;
    Vec2 last;
    bool closed = false;  // a closed path may be entered anywhere; treated as entered at `first`
};
struct PathOrder {
    std::vector<std::size_t> order;
    std::vector<bool> reversed;
};
PathOrder orderPaths(std::span<const PathEnds> paths, Vec2 start);

// Total pen-up distance when the paths are visited in the given order, starting at `start`.
double travelDistance(std::span<const PathEnds> paths, const PathOrder& order, Vec2 start);

}  // namespace plot::geometry
