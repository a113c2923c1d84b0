// A cubic B-spline through fit points: chord-length parameters, averaged knots, a banded solve.
#include <algorithm>
#include <cmath>
#include <optional>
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

// Clamped knot vector for `controlCount` control points: interior knots average `degree` consecutive
// entries of the parameter sequence, which is padded with a repeated end parameter for each end
// tangent so the count matches.
std::vector<double> averagedKnots(const std::vector<double>& params,
                                  bool startTangent,
                                  bool endTangent,
                                  int degree) {
    std::vector<double> padded;
    if (startTangent) {
        padded.push_back(params.front());
    }
    padded.insert(padded.end(), params.begin(), params.end());
    if (endTangent) {
        padded.push_back(params.back());
    }
    const std::size_t controlCount = padded.size();
    const auto p = static_cast<std::size_t>(degree);
    std::vector<double> knots(p + 1, 0.0);
    for (std::size_t j = 1; j + p < controlCount; ++j) {
        double sum = 0.0;
        for (std::size_t i = j; i < j + p; ++i) {
            sum += padded[i];
        }
        knots.push_back(sum / degree);
    }
    knots.insert(knots.end(), p + 1, 1.0);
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

// Solves for the interior control points so the curve passes through every fit point; the first and
// last control points (and the ones next to them when an end derivative is given) are already set.
bool solveInterior(Nurbs& curve,
                   const std::vector<Point3>& points,
                   const std::vector<double>& params,
                   std::size_t firstUnknown) {
    const std::size_t unknowns = points.size() - 2;
    if (unknowns == 0) {
        return true;
    }
    const auto p = static_cast<std::size_t>(curve.degree);
    const std::size_t count = curve.controlPoints.size();
    BandedSystem system(unknowns, 2 * p, 2 * p);
    for (std::size_t row = 0; row < unknowns; ++row) {
        const double u = params[row + 1];
        const std::size_t span = findSpan(curve.knots, curve.degree, count, u);
        const auto basis = basisFunctions(curve.knots, curve.degree, span, u);
        Point3 rhs = points[row + 1];
        for (std::size_t j = 0; j <= p; ++j) {
            const std::size_t index = span - p + j;
            if (index >= firstUnknown && index < firstUnknown + unknowns) {
                const std::size_t column = index - firstUnknown;
                if (column + 2 * p < row || column > row + 2 * p) {
                    return false;
                }
                system.at(row, column) = basis[j];
            } else {
                rhs = rhs - basis[j] * curve.controlPoints[index];
            }
        }
        system.rhs(row) = rhs;
    }
    const auto solution = system.solve();
    if (!solution) {
        return false;
    }
    std::copy(solution->begin(), solution->end(), curve.controlPoints.begin() + firstUnknown);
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

    const std::size_t count = points.size() + (hasStart ? 1 : 0) + (hasEnd ? 1 : 0);
    Nurbs curve;
    curve.degree = std::min(kInterpolationDegree, static_cast<int>(count) - 1);
    curve.knots = averagedKnots(params, hasStart, hasEnd, curve.degree);
    curve.controlPoints.assign(count, Point3{});
    curve.controlPoints.front() = points.front();
    curve.controlPoints.back() = points.back();
    // Unit tangents scaled by the total chord length match the derivative of a curve parameterised
    // over [0, 1] by chord length. C'(0) = p / u[p+1] * (P1 - P0), C'(1) = p / (1 - u[n-1]) * (Pn - Pn-1).
    const double p = curve.degree;
    if (hasStart) {
        curve.controlPoints[1] =
            points.front() + (curve.knots[curve.degree + 1] / p * totalLength) * *startDirection;
    }
    if (hasEnd) {
        curve.controlPoints[count - 2] =
            points.back() - ((1.0 - curve.knots[count - 1]) / p * totalLength) * *endDirection;
    }
    const std::size_t firstUnknown = hasStart ? 2 : 1;
    if (!solveInterior(curve, points, params, firstUnknown) || !isValid(curve)) {
        return polylineThrough(points, params);
    }
    return curve;
}

}  // namespace plot::geometry
