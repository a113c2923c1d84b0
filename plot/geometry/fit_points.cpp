// A cubic B-spline through fit points: chord-length parameters that are the knots as well, the given end
// tangents or else a zero second derivative at the ends, a banded solve.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "geometry/bspline.h"
#include "geometry/geometry.h"
#include "geometry/numeric.h"

namespace plot::geometry {

using namespace detail;

namespace {

constexpr int kInterpolationDegree = 3;

// Finite points with consecutive (near-)duplicates dropped: they would give zero-length parameter
// steps and a singular system.
std::vector<Point3> distinctFinitePoints(std::span<const Point3> points) {
    double extent = 0.0;
    for (const Point3& p : points) {
        if (isFinite(p)) {
            extent = std::fmax(extent, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
        }
    }
    const double sameDistance = extent * 1e-12;
    std::vector<Point3> result;
    for (const Point3& p : points) {
        if (isFinite(p) && (result.empty() || distance(result.back(), p) > sameDistance)) {
            result.push_back(p);
        }
    }
    return result;
}

// Chord-length parameters in [0, 1]; evenly spaced when the total length is not representable.
std::vector<double> chordLengthParameters(const std::vector<Point3>& points, double& totalLength) {
    const std::size_t count = points.size();
    std::vector<double> params(count, 0.0);
    totalLength = 0.0;
    for (std::size_t i = 1; i < count; ++i) {
        totalLength += distance(points[i - 1], points[i]);
        params[i] = totalLength;
    }
    const bool usable = std::isfinite(totalLength) && totalLength > 0.0;
    for (std::size_t i = 1; i + 1 < count; ++i) {
        params[i] =
            usable ? params[i] / totalLength : static_cast<double>(i) / static_cast<double>(count - 1);
    }
    params[count - 1] = 1.0;
    return params;
}

// Degree-1 curve through the points: the answer for two points and the fallback for the rest.
Nurbs polylineThrough(const std::vector<Point3>& points, const std::vector<double>& params) {
    Nurbs curve;
    curve.degree = 1;
    curve.controlPoints = points;
    curve.knots.reserve(points.size() + 2);
    curve.knots.push_back(0.0);
    curve.knots.insert(curve.knots.end(), params.begin(), params.end());
    curve.knots.push_back(1.0);
    return curve;
}

// Clamped cubic knot vector with the fit parameters as knots: four at each end, one at every inner
// parameter. The curve then has two control points more than there are fit points.
std::vector<double> knotsAtParameters(const std::vector<double>& params) {
    std::vector<double> knots(kInterpolationDegree + 1, params.front());
    knots.insert(knots.end(), params.begin() + 1, params.end() - 1);
    knots.insert(knots.end(), kInterpolationDegree + 1, params.back());
    return knots;
}

// A square banded matrix solved by Gaussian elimination without pivoting, which is stable for
// B-spline collocation matrices (totally positive).
class BandedSystem {
  public:
    BandedSystem(std::size_t size, std::size_t below, std::size_t above)
        : size_(size), below_(below), above_(above), cells_(size * (below + above + 1), 0.0), rhs_(size) {}

    double& at(std::size_t row, std::size_t column) {
        return cells_[row * (below_ + above_ + 1) + column + below_ - row];
    }
    Point3& rhs(std::size_t row) { return rhs_[row]; }

    std::optional<std::vector<Point3>> solve() {
        for (std::size_t r = 0; r < size_; ++r) {
            if (!eliminateBelow(r)) {
                return std::nullopt;
            }
        }
        std::vector<Point3> x(size_);
        for (std::size_t r = size_; r-- > 0;) {
            Point3 sum = rhs_[r];
            for (std::size_t c = r + 1; c <= std::min(size_ - 1, r + above_); ++c) {
                sum = sum - at(r, c) * x[c];
            }
            x[r] = (1.0 / at(r, r)) * sum;
            if (!isFinite(x[r])) {
                return std::nullopt;
            }
        }
        return x;
    }

  private:
    bool eliminateBelow(std::size_t r) {
        const double pivot = at(r, r);
        if (!(std::fabs(pivot) > 1e-14)) {
            return false;
        }
        for (std::size_t i = r + 1; i <= std::min(size_ - 1, r + below_); ++i) {
            const double factor = at(i, r) / pivot;
            if (factor == 0.0) {
                continue;
            }
            for (std::size_t c = r; c <= std::min(size_ - 1, r + above_); ++c) {
                at(i, c) -= factor * at(r, c);
            }
            rhs_[i] = rhs_[i] - factor * rhs_[r];
        }
        return true;
    }

    std::size_t size_;
    std::size_t below_;
    std::size_t above_;
    std::vector<double> cells_;
    std::vector<Point3> rhs_;
};

// One end of the curve: its unit tangent, or none for a zero second derivative there.
struct EndCondition {
    std::optional<Point3> direction;
};

// The linear system for the control points P1 .. Pn-2 of a curve with n control points: P0 and Pn-1 are
// the end fit points, every inner fit point gives one row, and each end one more (its tangent or a zero
// second derivative). Terms in P0 and Pn-1 go to the right-hand side.
class InterpolationSystem {
  public:
    explicit InterpolationSystem(const Nurbs& curve)
        : curve_(curve), system_(curve.controlPoints.size() - 2, 4, 4) {}

    // sum of weight * P(index) over the terms == value
    void row(std::size_t row, std::initializer_list<std::pair<std::size_t, double>> terms, Point3 value) {
        for (const auto& [index, weight] : terms) {
            add(row, index, weight, value);
        }
        system_.rhs(row) = value;
    }

    void interpolate(std::size_t row, double u, Point3 value) {
        const std::size_t count = curve_.controlPoints.size();
        const std::size_t span = findSpan(curve_.knots, curve_.degree, count, u);
        const auto basis = basisFunctions(curve_.knots, curve_.degree, span, u);
        for (std::size_t j = 0; j <= kInterpolationDegree; ++j) {
            add(row, span - kInterpolationDegree + j, basis[j], value);
        }
        system_.rhs(row) = value;
    }

    std::optional<std::vector<Point3>> solve() { return system_.solve(); }

  private:
    void add(std::size_t row, std::size_t index, double weight, Point3& value) {
        if (index == 0 || index + 1 == curve_.controlPoints.size()) {
            value = value - weight * curve_.controlPoints[index];
        } else {
            system_.at(row, index - 1) += weight;
        }
    }

    const Nurbs& curve_;
    BandedSystem system_;
};

// Solves for the inner control points of a clamped cubic through `points` at `params` (see
// knotsAtParameters). A tangent given at an end is scaled by the total chord length, the derivative of
// a curve parameterised over [0, 1] by chord length: C'(0) = 3 / (t4 - t1) (P1 - P0). Without one, the
// second derivative is zero there: (P1 - P0) / (t4 - t1) = (P2 - P1) / (t5 - t2), and its mirror image.
bool solveControlPoints(Nurbs& curve,
                        const std::vector<Point3>& points,
                        const std::vector<double>& params,
                        double totalLength,
                        const EndCondition& start,
                        const EndCondition& end) {
    const std::vector<double>& t = curve.knots;
    const std::size_t last = curve.controlPoints.size() - 1;
    const std::size_t unknowns = last - 1;
    InterpolationSystem system(curve);
    if (start.direction) {
        system.row(0, {{1, 1.0}}, points.front() + ((t[4] - t[1]) / 3.0 * totalLength) * *start.direction);
    } else {
        const double a = t[4] - t[1];
        const double b = t[5] - t[2];
        system.row(0, {{0, -b}, {1, a + b}, {2, -a}}, Point3{});
    }
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        system.interpolate(i, params[i], points[i]);
    }
    if (end.direction) {
        system.row(unknowns - 1, {{last - 1, 1.0}},
                   points.back() - ((t[last + 3] - t[last]) / 3.0 * totalLength) * *end.direction);
    } else {
        const double c = t[last + 3] - t[last];
        const double d = t[last + 2] - t[last - 1];
        system.row(unknowns - 1, {{last, -d}, {last - 1, c + d}, {last - 2, -c}}, Point3{});
    }
    const auto solution = system.solve();
    if (!solution) {
        return false;
    }
    std::copy(solution->begin(), solution->end(), curve.controlPoints.begin() + 1);
    return true;
}

std::optional<Point3> unitDirection(const Point3* tangent) {
    Point3 unit;
    if (tangent == nullptr || !normalize(*tangent, unit)) {
        return std::nullopt;
    }
    return unit;
}

}  // namespace

Nurbs interpolateFitPoints(std::span<const Point3> fitPoints,
                           const Point3* startTangent,
                           const Point3* endTangent) {
    if (fitPoints.size() > kMaxControlPoints - 2) {
        return {};
    }
    const std::vector<Point3> points = distinctFinitePoints(fitPoints);
    if (points.size() < 2) {
        return {};
    }
    double totalLength = 0.0;
    const std::vector<double> params = chordLengthParameters(points, totalLength);
    const auto startDirection = unitDirection(startTangent);
    const auto endDirection = unitDirection(endTangent);
    const bool hasStart = startDirection.has_value();
    const bool hasEnd = endDirection.has_value();
    if ((points.size() == 2 && !hasStart && !hasEnd) || !std::isfinite(totalLength)) {
        return polylineThrough(points, params);
    }

    Nurbs curve;
    curve.degree = kInterpolationDegree;
    curve.knots = knotsAtParameters(params);
    curve.controlPoints.assign(points.size() + 2, Point3{});
    curve.controlPoints.front() = points.front();
    curve.controlPoints.back() = points.back();
    if (!solveControlPoints(curve, points, params, totalLength, {startDirection}, {endDirection}) ||
        !isValid(curve)) {
        return polylineThrough(points, params);
    }
    return curve;
}

}  // namespace plot::geometry
