// Geometry kernels of the converter: transforms, coordinate systems and curve flattening.
//
// Curves are flattened in their own (local) coordinates; the caller maps the resulting points through
// the entity's full transform. Pass a local tolerance of plotTolerance / maxScale(transform), so the chord
// error after the transform stays within plotTolerance.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "memory/bulk.h"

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
    // The linear map whose columns are the images of the x, y and z axes.
    static Affine3 fromColumns(Point3 x, Point3 y, Point3 z);

    Point3 apply(Point3 p) const;
    Point3 applyLinear(Point3 v) const;  // direction: no translation
    // (this * other)(p) == this(other(p))
    Affine3 operator*(const Affine3& other) const;
    // Largest factor by which the map can stretch a length: the largest singular value of the linear
    // part (closed form, accurate to rounding); +infinity when the map has non-finite entries.
    double maxScale() const;
    // Determinant of the linear part (negative: the map mirrors).
    double determinant() const;
};

// Every build computes doubles as doubles (on 32-bit x86 in SSE2 registers, not in the x87 unit's 80
// bits, which would round some results twice): the arithmetic of the 32-bit product is the one the
// tests check on the 64-bit builds.
static_assert(FLT_EVAL_METHOD == 0,
              "doubles must be computed as doubles (-msse2 -mfpmath=sse on 32-bit x86)");

// Texts and curves map every point they draw.
inline Point3 Affine3::applyLinear(Point3 v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

inline Point3 Affine3::apply(Point3 p) const {
    const Point3 v = applyLinear(p);
    return {v.x + t.x, v.y + t.y, v.z + t.z};
}

// The arbitrary axis algorithm: maps object coordinates of an entity with this extrusion direction
// to world coordinates. Identity for (0,0,1); a zero or non-finite extrusion is taken as (0,0,1).
Affine3 ocsToWcs(Point3 extrusion);

using Polyline2 = std::vector<Vec2>;
using Polyline3 = std::vector<Point3>;

// Each flattener appends points to `out`, the first point included, the last point exact
// (closed curves end on their start point exactly). `tolerance` is the largest allowed distance between
// the curve and its chords; the number of points per curve is capped (kMaxPointsPerCurve), so absurd
// ratios of size to tolerance cannot exhaust memory.
// Tolerance: zero or negative asks for the finest chords the cap allows, +infinity for the coarsest
// (circles still get 8 chords per turn). Non-finite input (coordinates, radius, angles, a NaN
// tolerance, or a curve too large for its coordinates to stay finite) appends nothing; flattenBulge
// appends nothing for a non-finite end and falls back to the straight segment (p1 alone) otherwise.
inline constexpr std::size_t kMaxPointsPerCurve = 1u << 16;

// Circular arc from startRadians to endRadians, counter-clockwise (end < start wraps by 2*pi;
// a full circle when they are equal mod 2*pi and fullCircle is set, or when they differ by a non-zero
// multiple of 2*pi). Exactly equal angles without fullCircle give a zero-length arc: the start point
// twice. A negative radius counts as its absolute value.
void flattenArc(Point3 center,
                double radius,
                double startRadians,
                double endRadians,
                double tolerance,
                Polyline3& out,
                bool fullCircle = false);

// The arc segment of a polyline from p0 to p1 with the given bulge (tan of a quarter of the included
// angle; positive = counter-clockwise). Appends the points after p0, up to and including p1. A zero or
// non-finite bulge, coincident ends, or a bulge so large that the circle leaves the finite range give
// the straight segment (p1 alone). z runs linearly from p0.z to p1.z.
void flattenBulge(Point3 p0, Point3 p1, double bulge, double tolerance, Polyline3& out);

// Elliptical arc: center, major axis vector, minor/major ratio, parameters in radians counter-clockwise
// around the axis normal (major x minor = normal). Point(t) = center + cos t * major + sin t * minor,
// minor = ratio * |major| * unit(normal x major). end < start wraps; equal parameters (mod 2*pi)
// give the full ellipse, closed exactly. A zero or non-finite normal is taken as (0,0,1); a major
// axis that is zero or parallel to the normal appends nothing. Chords are sized for the larger
// semi-axis, which bounds the error on the whole ellipse.
void flattenEllipse(Point3 center,
                    Point3 majorAxis,
                    Point3 normal,
                    double ratio,
                    double startParam,
                    double endParam,
                    double tolerance,
                    Polyline3& out);

// Limits of the curves isValid accepts.
inline constexpr int kMaxNurbsDegree = 10;
inline constexpr std::size_t kMaxControlPoints = 1'000'000;

struct Nurbs {
    int degree = 3;
    std::vector<double> knots;
    std::vector<Point3> controlPoints;
    std::vector<double> weights;  // empty: all 1
};

// Checks degree (1..kMaxNurbsDegree), control point count (degree + 1..kMaxControlPoints), knot count
// (controlPoints + degree + 1), non-decreasing finite knots with a non-empty domain
// [knots[degree], knots[controlPoints]], finite control points and weights that are positive, normal
// numbers (empty weights: all 1).
bool isValid(const Nurbs& curve);
// The curve point at parameter u, clamped into the domain (NaN: the domain's start). Clamped, unclamped
// and periodic knot vectors alike are evaluated over [knots[degree], knots[controlPoints]]. Checks the
// curve on every call (an invalid curve gives the origin): use flattenNurbs for many points.
Point3 evaluate(const Nurbs& curve, double u);
// Adaptive chords: each knot span is halved until the chord lies within the tolerance of the curve at
// its quarter, half and three-quarter points (depth-limited). An invalid curve appends nothing. When
// the chords would exceed kMaxPointsPerCurve, the curve is sampled at that many evenly spaced
// parameters instead.
void flattenNurbs(const Nurbs& curve, double tolerance, Polyline3& out);

// A cubic curve through fit points as CAD programs draw it: chord-length parameters over [0, 1], a
// clamped knot vector with a knot at each of those parameters, and at each end the given tangent
// (a direction; its length is taken as the total chord length) or else a zero second derivative.
// Non-finite and consecutive duplicate points are dropped. Two points without tangents give a line;
// fewer than two usable points, or more than kMaxControlPoints - 2, give an empty (invalid) curve. If
// the system cannot be solved the result is the polyline through the points.
Nurbs interpolateFitPoints(std::span<const Point3> fitPoints,
                           const Point3* startTangent,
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
// Each family is the set of lines base + k * offset (k integer) in direction angleRadians; dashes are
// measured along each line from its own base point: positive drawn, negative a gap, 0 a dot (returned
// as a segment with a == b). Loops are implicitly closed; loops with non-finite points are ignored.
// Families with a zero offset, an offset along the lines, only gaps or non-finite values draw nothing.
// Returns the visible pieces; stops with `truncated` set once maxSegments is reached, or once
// maxSegments lines have been traced, so a hostile spacing costs bounded time.
std::vector<Segment2> hatchSegments(std::span<const Polyline2> loops,
                                    std::span<const PatternLine> pattern,
                                    std::size_t maxSegments,
                                    bool& truncated);
// The same within a work budget shared by many hatches: `testsLeft` is the number of edge tests still
// allowed (one per boundary edge per family to set up, one per traced line and one per edge a line's
// range holds); it is decreased by what this hatch used. Stops with `truncated` set and `testsLeft`
// zero when the budget runs out, so many coincident edges under a fine spacing cost bounded time.
std::vector<Segment2> hatchSegments(std::span<const Polyline2> loops,
                                    std::span<const PatternLine> pattern,
                                    std::size_t maxSegments,
                                    bool& truncated,
                                    std::size_t& testsLeft);
// The same into `segments`, emptied first: a caller that hatches many boundaries keeps one vector.
void hatchSegments(std::span<const Polyline2> loops,
                   std::span<const PatternLine> pattern,
                   std::size_t maxSegments,
                   bool& truncated,
                   std::size_t& testsLeft,
                   std::vector<Segment2>& segments);

// A point on a grid of whole units, such as a plotter's.
struct GridPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

// Orders paths to cut pen-up travel: returns the visiting order; reversed[i] tells whether path
// order[i] is to be drawn end to start. Starts at `start`. Only endpoints matter.
// Greedy nearest neighbour (ties to the lower path index, so the result is deterministic), then one
// pass that turns open paths around where that shortens the jumps on both sides. Every path appears
// exactly once; paths with non-finite ends follow the others in drawing order, and so do all paths when
// there are more than kMostOrderablePaths.
template <typename Point>
struct BasicPathEnds {
    Point first;
    Point last;
    bool closed = false;  // a closed path may be entered anywhere; treated as entered at `first`
};
using PathEnds = BasicPathEnds<Vec2>;
using GridPathEnds = BasicPathEnds<GridPoint>;
// A pen's paths in a large plot: bulk memory.
using GridPathEndsList = memory::BulkVector<GridPathEnds>;

using PathIndex = std::uint32_t;
inline constexpr std::size_t kMostOrderablePaths = std::numeric_limits<PathIndex>::max() / 2;

struct PathOrder {
    std::vector<PathIndex> order;
    std::vector<bool> reversed;
};
PathOrder orderPaths(std::span<const PathEnds> paths, Vec2 start);
// Paths on a grid, for the largest inputs: they take half the memory of paths in doubles and are let go
// (`paths` emptied) as soon as their endpoints are in the search structure. Every int32 is exact as a
// double: the order is exactly that of the same paths in doubles.
PathOrder orderPaths(GridPathEndsList&& paths, GridPoint start);

// One step of an order, packed: the path's index, with kReversedStep set when it is drawn end to start.
using PathStep = std::uint32_t;
inline constexpr PathStep kReversedStep = PathStep{1} << 31;
// The same order, written into `steps` (one for each path; at most kMostOrderablePaths, else
// std::length_error) as it is found, so that another thread can write the plot while the rest is still
// being ordered: settled(n) is called whenever the first n steps are final, n growing, the last time
// with all of them.
void orderPaths(GridPathEndsList&& paths,
                GridPoint start,
                std::span<PathStep> steps,
                const std::function<void(std::size_t)>& settled);

// The paths as the drawing lists them: 0, 1, ... count - 1, none turned around. At most 2^32 paths
// (std::length_error beyond).
PathOrder drawingOrder(std::size_t count);

// Total pen-up distance when the paths are visited in the given order, starting at `start`. Indices out
// of range and jumps to or from non-finite points are left out.
double travelDistance(std::span<const PathEnds> paths, const PathOrder& order, Vec2 start);

}  // namespace plot::geometry
