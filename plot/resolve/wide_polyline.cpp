#include "resolve/wide_polyline.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace plot::resolve {
namespace {

using geometry::Vec2;

Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
Vec2 operator*(double k, Vec2 a) {
    return {k * a.x, k * a.y};
}
double cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}
double length(Vec2 a) {
    return std::hypot(a.x, a.y);
}

// Arcs whose width changes along them are traced through a point every 2 degrees (at most 180 per
// segment): the sides are spirals, not arcs.
constexpr double kTaperStepRadians = 2.0 * std::numbers::pi / 180.0;
constexpr int kMostTaperSteps = 180;
// A mitre reaches at most this many half widths from its vertex; sharper corners get a wedge.
constexpr double kMitreLimit = 4.0;

// One side of a segment's band: its points from the segment's start to its end, with the bulge of
// each piece (only an arc of constant width has bulges).
struct Side {
    std::vector<Vec2> points;
    std::vector<double> bulges;
};

struct Band {
    Vec2 from;  // the centre line's ends
    Vec2 to;
    Side left;
    Side right;
    bool straight = true;
};

Band straightBand(Vec2 a, Vec2 b, double startHalf, double endHalf) {
    const Vec2 d = (1.0 / length(b - a)) * (b - a);
    const Vec2 n{-d.y, d.x};
    Band band{a, b, {}, {}, true};
    band.left = {{a + startHalf * n, b + endHalf * n}, {0.0}};
    band.right = {{a - startHalf * n, b - endHalf * n}, {0.0}};
    return band;
}

// A bulged segment: centre, radius and the angles of its ends, counter-clockwise for a positive bulge.
Band arcBand(Vec2 a, Vec2 b, double bulge, double startHalf, double endHalf) {
    const double chord = length(b - a);
    const Vec2 chordNormal = (1.0 / chord) * Vec2{-(b - a).y, (b - a).x};
    const Vec2 center = 0.5 * (a + b) + (chord / 2.0 * (1.0 - bulge * bulge) / (2.0 * bulge)) * chordNormal;
    const double radius = length(a - center);
    const double included = 4.0 * std::atan(bulge);
    const double startAngle = std::atan2(a.y - center.y, a.x - center.x);
    // Left of the way along a counter-clockwise arc is towards the centre.
    const double leftSign = bulge > 0.0 ? -1.0 : 1.0;
    const auto at = [&](double angle, double offset) {
        const double r = std::max(radius + offset, 0.0);
        return center + r * Vec2{std::cos(angle), std::sin(angle)};
    };
    Band band{a, b, {}, {}, false};
    if (startHalf == endHalf) {
        band.left = {{at(startAngle, leftSign * startHalf), at(startAngle + included, leftSign * startHalf)},
                     {radius - startHalf > 0.0 || leftSign > 0.0 ? bulge : 0.0}};
        band.right = {
            {at(startAngle, -leftSign * startHalf), at(startAngle + included, -leftSign * startHalf)},
            {radius - startHalf > 0.0 || leftSign < 0.0 ? bulge : 0.0}};
        return band;
    }
    const int steps =
        std::clamp(static_cast<int>(std::ceil(std::abs(included) / kTaperStepRadians)), 2, kMostTaperSteps);
    for (int j = 0; j <= steps; ++j) {
        const double t = static_cast<double>(j) / steps;
        const double half = startHalf + (endHalf - startHalf) * t;
        band.left.points.push_back(at(startAngle + included * t, leftSign * half));
        band.right.points.push_back(at(startAngle + included * t, -leftSign * half));
    }
    band.left.bulges.assign(static_cast<std::size_t>(steps), 0.0);
    band.right.bulges = band.left.bulges;
    return band;
}

// Where the lines through two straight sides cross, as a parameter along each (0 at the side's start,
// 1 at its end); none when they are parallel.
struct Crossing {
    Vec2 at;
    double alongFirst;
    double alongSecond;
};
std::optional<Crossing> crossing(const Side& first, const Side& second) {
    const Vec2 p = first.points.front();
    const Vec2 r = first.points.back() - p;
    const Vec2 q = second.points.front();
    const Vec2 s = second.points.back() - q;
    const double denominator = cross(r, s);
    if (!(std::abs(denominator) > 1e-12 * length(r) * length(s))) {
        return std::nullopt;
    }
    const double t = cross(q - p, s) / denominator;
    const double u = cross(q - p, r) / denominator;
    return Crossing{p + t * r, t, u};
}

// Mitres one side of the corner where `first` ends and `second` starts: past both ends for the outer
// side (within the mitre limit), within both sides for the inner one. False when it cannot.
bool mitre(Side& first, Side& second, Vec2 vertex, double half) {
    const auto meet = crossing(first, second);
    if (!meet) {
        return false;
    }
    const bool outer = meet->alongFirst >= 1.0 && meet->alongSecond <= 0.0 &&
                       length(meet->at - vertex) <= kMitreLimit * half;
    const bool inner = meet->alongFirst >= 0.0 && meet->alongFirst <= 1.0 && meet->alongSecond >= 0.0 &&
                       meet->alongSecond <= 1.0;
    if (!outer && !inner) {
        return false;
    }
    first.points.back() = meet->at;
    second.points.front() = meet->at;
    return true;
}

Vertex vertexAt(Vec2 p, double z, double bulge = 0.0) {
    return {{p.x, p.y, z}, bulge};
}

PathShape outlineOf(const Band& band, double z) {
    PathShape outline;
    outline.closed = true;
    const auto& left = band.left;
    const auto& right = band.right;
    for (std::size_t i = 0; i < left.points.size(); ++i) {
        outline.vertices.push_back(
            vertexAt(left.points[i], z, i < left.bulges.size() ? left.bulges[i] : 0.0));
    }
    for (std::size_t i = right.points.size(); i-- > 0;) {
        outline.vertices.push_back(vertexAt(right.points[i], z, i > 0 ? -right.bulges[i - 1] : 0.0));
    }
    return outline;
}

// The triangle between the centre line's vertex and two band corners; none when it has no area.
std::optional<PathShape> wedge(Vec2 vertex, Vec2 a, Vec2 b, double z) {
    if (!(std::abs(cross(a - vertex, b - vertex)) > 1e-12 * (length(a - vertex) * length(b - vertex)))) {
        return std::nullopt;
    }
    PathShape triangle;
    triangle.closed = true;
    triangle.vertices = {vertexAt(vertex, z), vertexAt(a, z), vertexAt(b, z)};
    return triangle;
}

}  // namespace

std::vector<PathShape> wideBandOutlines(const std::vector<WideVertex>& vertices, bool closed) {
    std::vector<Band> bands;
    std::vector<double> joinHalf;  // half the width where each band ends
    const std::size_t count = vertices.size();
    const std::size_t segments = closed ? count : (count == 0 ? 0 : count - 1);
    for (std::size_t i = 0; i < segments; ++i) {
        const WideVertex& v = vertices[i];
        const WideVertex& next = vertices[(i + 1) % count];
        const Vec2 a{v.position.x, v.position.y};
        const Vec2 b{next.position.x, next.position.y};
        const double scale = std::max({std::abs(a.x), std::abs(a.y), std::abs(b.x), std::abs(b.y)});
        if (!(length(b - a) > 1e-12 * scale)) {
            continue;
        }
        const double startHalf = std::abs(v.startWidth) / 2.0;
        const double endHalf = std::abs(v.endWidth) / 2.0;
        bands.push_back(std::abs(v.bulge) > 1e-12 && std::abs(v.bulge) < 1e6
                            ? arcBand(a, b, v.bulge, startHalf, endHalf)
                            : straightBand(a, b, startHalf, endHalf));
        joinHalf.push_back(endHalf);
    }
    const double z = count == 0 ? 0.0 : vertices.front().position.z;
    std::vector<PathShape> outlines;
    const std::size_t joins = closed ? bands.size() : (bands.empty() ? 0 : bands.size() - 1);
    std::vector<PathShape> wedges;
    for (std::size_t i = 0; i < joins && bands.size() > 1; ++i) {
        Band& first = bands[i];
        Band& second = bands[(i + 1) % bands.size()];
        const Vec2 vertex = first.to;
        const double half = std::max(joinHalf[i], 1e-300);
        const bool straight = first.straight && second.straight;
        for (auto side : {&Band::left, &Band::right}) {
            if (straight && mitre(first.*side, second.*side, vertex, half)) {
                continue;
            }
            if (auto filler = wedge(vertex, (first.*side).points.back(), (second.*side).points.front(), z)) {
                wedges.push_back(std::move(*filler));
            }
        }
    }
    for (const Band& band : bands) {
        outlines.push_back(outlineOf(band, z));
    }
    outlines.insert(outlines.end(), wedges.begin(), wedges.end());
    return outlines;
}

}  // namespace plot::resolve
