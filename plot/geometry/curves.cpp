// Circular arcs, polyline bulges and elliptical arcs to chords.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/geometry.h"
#include "geometry/numeric.h"

namespace plot::geometry {

using namespace detail;

namespace {

// Even with a generous tolerance a full turn gets this many chords, so circles stay round.
constexpr double kLargestStep = kTwoPi / 8.0;

// Number of equal chords for a sweep of `sweep` radians on a circle of `radius` so that the sagitta
// r * (1 - cos(step / 2)) stays within `tolerance`. The step 2 * acos(1 - tol / r) is computed as
// 4 * asin(sqrt(tol / (2 r))), which stays accurate when tol / r is tiny.
std::size_t chordCount(double sweep, double radius, double tolerance) {
    sweep = std::fabs(sweep);
    radius = std::fabs(radius);
    double step = kLargestStep;
    if (!(tolerance > 0.0)) {
        step = 0.0;
    } else if (radius > 0.0) {
        const double ratio = tolerance / (2.0 * radius);
        if (ratio < 1.0) {
            step = std::min(step, 4.0 * std::asin(std::sqrt(ratio)));
        }
    }
    constexpr double kMostChords = static_cast<double>(kMaxPointsPerCurve - 1);
    const double chords = step > 0.0 ? std::ceil(sweep / step) : kMostChords;
    return static_cast<std::size_t>(std::clamp(chords, 1.0, kMostChords));
}

// Sweep of a counter-clockwise turn from `start` to `end` in (0, 2*pi]; 0 only when start == end and
// no full turn is asked for.
double counterClockwiseSweep(double start, double end, bool fullTurnWhenEqual) {
    double sweep = std::fmod(end - start, kTwoPi);
    if (sweep < 0.0) {
        sweep += kTwoPi;
    }
    if (sweep == 0.0 && (fullTurnWhenEqual || end != start)) {
        sweep = kTwoPi;
    }
    return sweep;
}

// Calls emit(i, cos a_i, sin a_i) for the interior angles a_i = start + sweep * i / chords, 0 < i < chords.
// Consecutive angles come from one rotation by the step (two multiplications instead of a sine and a
// cosine); every kResync steps they are taken afresh from the angle, so rounding cannot drift.
template <typename Emit>
void forEachInteriorAngle(double start, double sweep, std::size_t chords, Emit emit) {
    constexpr std::size_t kResync = 32;
    const double step = sweep / static_cast<double>(chords);
    const double cosStep = std::cos(step);
    const double sinStep = std::sin(step);
    double c = 1.0;
    double s = 0.0;
    for (std::size_t i = 1; i < chords; ++i) {
        if ((i - 1) % kResync == 0) {
            const double angle = start + sweep * static_cast<double>(i) / static_cast<double>(chords);
            c = std::cos(angle);
            s = std::sin(angle);
        } else {
            const double next = c * cosStep - s * sinStep;
            s = s * cosStep + c * sinStep;
            c = next;
        }
        emit(i, c, s);
    }
}

// True when every point within `reach` of `center` has finite coordinates.
bool reachIsFinite(Point3 center, double reach) {
    const double extent = std::fmax(std::fabs(center.x), std::fmax(std::fabs(center.y), std::fabs(center.z)));
    return std::isfinite(extent + reach);
}

Point3 onCircle(Point3 center, double radius, double angle) {
    return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle), center.z};
}

}  // namespace

void flattenArc(Point3 center,
                double radius,
                double startRadians,
                double endRadians,
                double tolerance,
                Polyline3& out,
                bool fullCircle) {
    if (!isFinite(center) || !isFinite(radius) || !isFinite(startRadians) || !isFinite(endRadians) ||
        std::isnan(tolerance)) {
        return;
    }
    radius = std::fabs(radius);
    if (!reachIsFinite(center, radius)) {
        return;
    }
    const double sweep = counterClockwiseSweep(startRadians, endRadians, fullCircle);
    const std::size_t chords = chordCount(sweep, radius, tolerance);
    const Point3 first = onCircle(center, radius, startRadians);
    out.push_back(first);
    forEachInteriorAngle(startRadians, sweep, chords, [&](std::size_t, double c, double s) {
        out.push_back({center.x + radius * c, center.y + radius * s, center.z});
    });
    out.push_back(sweep == kTwoPi ? first : onCircle(center, radius, endRadians));
}

void flattenBulge(Point3 p0, Point3 p1, double bulge, double tolerance, Polyline3& out) {
    if (!isFinite(p0) || !isFinite(p1)) {
        return;
    }
    const double dx = p1.x - p0.x;
    const double dy = p1.y - p0.y;
    const double chord = std::hypot(dx, dy);
    if (bulge == 0.0 || !isFinite(bulge) || !(chord > 0.0) || !isFinite(chord) || std::isnan(tolerance)) {
        out.push_back(p1);
        return;
    }
    // Radius c/4 * (|b| + 1/|b|); the centre lies off the chord's midpoint, along its left normal, by
    // c/4 * (1/b - b). Written this way neither overflows before the radius itself does.
    const double magnitude = std::fabs(bulge);
    const double radius = chord / 4.0 * (magnitude + 1.0 / magnitude);
    const double offset = chord / 4.0 * (1.0 / bulge - bulge);
    const double nx = -dy / chord;
    const double ny = dx / chord;
    const double cx = (p0.x + p1.x) / 2.0 + offset * nx;
    const double cy = (p0.y + p1.y) / 2.0 + offset * ny;
    if (!reachIsFinite({cx, cy, 0.0}, radius)) {
        out.push_back(p1);
        return;
    }
    const double included = 4.0 * std::atan(bulge);
    const double startAngle = std::atan2(p0.y - cy, p0.x - cx);
    const std::size_t chords = chordCount(included, radius, tolerance);
    forEachInteriorAngle(startAngle, included, chords, [&](std::size_t i, double c, double s) {
        const double f = static_cast<double>(i) / static_cast<double>(chords);
        out.push_back({cx + radius * c, cy + radius * s, p0.z * (1.0 - f) + p1.z * f});
    });
    out.push_back(p1);
}

void flattenEllipse(Point3 center,
                    Point3 majorAxis,
                    Point3 normal,
                    double ratio,
                    double startParam,
                    double endParam,
                    double tolerance,
                    Polyline3& out) {
    if (!isFinite(center) || !isFinite(majorAxis) || !isFinite(ratio) || !isFinite(startParam) ||
        !isFinite(endParam) || std::isnan(tolerance)) {
        return;
    }
    Point3 unitNormal;
    if (!normalize(normal, unitNormal)) {
        unitNormal = {0.0, 0.0, 1.0};
    }
    const double majorRadius = length(majorAxis);
    Point3 minorDirection;
    if (!isFinite(majorRadius) || !normalize(cross(unitNormal, majorAxis), minorDirection)) {
        return;
    }
    const Point3 minorAxis = (majorRadius * ratio) * minorDirection;
    const auto at = [&](double param) {
        return center + std::cos(param) * majorAxis + std::sin(param) * minorAxis;
    };

    // An ellipse is an affine image of a circle stretched by at most the larger semi-axis, so chords
    // fine enough for a circle of that radius are fine enough for the ellipse.
    const double largerRadius = std::max(majorRadius, majorRadius * std::fabs(ratio));
    if (!reachIsFinite(center, largerRadius)) {
        return;
    }
    const double sweep = counterClockwiseSweep(startParam, endParam, true);
    const std::size_t chords = chordCount(sweep, largerRadius, tolerance);
    const Point3 first = at(startParam);
    out.push_back(first);
    forEachInteriorAngle(startParam, sweep, chords, [&](std::size_t, double c, double s) {
        out.push_back(center + c * majorAxis + s * minorAxis);
    });
    out.push_back(sweep == kTwoPi ? first : at(endParam));
}

}  // namespace plot::geometry
