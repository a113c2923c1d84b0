// NURBS curves: validation, de Boor evaluation and adaptive flattening.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>

#include "geometry/bspline.h"
#include "geometry/geometry.h"
#include "geometry/numeric.h"

namespace plot::geometry {

using namespace detail;

namespace {

// Halvings of one knot span at most; the point cap bounds the total work as well.
constexpr int kMaxSubdivisionDepth = 16;
// The samples must lie this much closer to the chord than the tolerance: the curve can bulge a little
// further between them (about 6% for a cubic piece).
constexpr double kSampleMargin = 0.75;

struct Homogeneous {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;
};

double weightOf(const Nurbs& curve, std::size_t i) {
    return curve.weights.empty() ? 1.0 : curve.weights[i];
}

bool knotsAreValid(const Nurbs& curve) {
    const auto& knots = curve.knots;
    if (!std::all_of(knots.begin(), knots.end(), [](double k) { return std::isfinite(k); })) {
        return false;
    }
    if (std::adjacent_find(knots.begin(), knots.end(), std::greater<>()) != knots.end()) {
        return false;
    }
    const auto p = static_cast<std::size_t>(curve.degree);
    // Differences of any two knots must be finite too, or the de Boor ratios are not.
    return std::isfinite(knots.back() - knots.front()) && knots[p] < knots[curve.controlPoints.size()];
}

bool controlPointsAreValid(const Nurbs& curve) {
    for (std::size_t i = 0; i < curve.controlPoints.size(); ++i) {
        const double w = weightOf(curve, i);
        // Normal positive weights keep every weighted sum away from zero; weighted coordinates must
        // stay finite.
        if (!(w > 0.0) || !std::isnormal(w) || !isFinite(w * curve.controlPoints[i])) {
            return false;
        }
    }
    return true;
}

// de Boor's algorithm on one knot span, in homogeneous coordinates.
Point3 evaluateOnSpan(const Nurbs& curve, std::size_t span, double u) {
    const int p = curve.degree;
    const auto& knots = curve.knots;
    std::array<Homogeneous, kMaxNurbsDegree + 1> d;
    for (int j = 0; j <= p; ++j) {
        const std::size_t i = span - p + j;
        const double w = weightOf(curve, i);
        const Point3& c = curve.controlPoints[i];
        d[j] = {c.x * w, c.y * w, c.z * w, w};
    }
    for (int r = 1; r <= p; ++r) {
        for (int j = p; j >= r; --j) {
            const std::size_t i = span - p + j;
            const double denominator = knots[i + p - r + 1] - knots[i];
            const double alpha = denominator > 0.0 ? (u - knots[i]) / denominator : 0.0;
            const double beta = 1.0 - alpha;
            d[j] = {beta * d[j - 1].x + alpha * d[j].x, beta * d[j - 1].y + alpha * d[j].y,
                    beta * d[j - 1].z + alpha * d[j].z, beta * d[j - 1].w + alpha * d[j].w};
        }
    }
    const Homogeneous& h = d[p];
    const Point3 point = h.w == 1.0 ? Point3{h.x, h.y, h.z} : Point3{h.x / h.w, h.y / h.w, h.z / h.w};
    return isFinite(point) ? point : curve.controlPoints[span];
}

double domainStart(const Nurbs& curve) {
    return curve.knots[static_cast<std::size_t>(curve.degree)];
}
double domainEnd(const Nurbs& curve) {
    return curve.knots[curve.controlPoints.size()];
}

double distanceToSegment(Point3 p, Point3 a, Point3 b) {
    const Point3 ab = b - a;
    const double length2 = dot(ab, ab);
    if (!(length2 > 0.0)) {
        return distance(p, a);
    }
    const double t = std::clamp(dot(p - a, ab) / length2, 0.0, 1.0);
    return distance(p, a + t * ab);
}

// Adaptive chords: a piece of a span is accepted when its quarter, half and three-quarter points lie
// within the tolerance of the chord; otherwise it is halved.
class AdaptiveFlattener {
  public:
    AdaptiveFlattener(const Nurbs& curve, double tolerance, Polyline3& out, std::size_t pointBudget)
        : curve_(curve), tolerance_(tolerance * kSampleMargin), out_(out), pointBudget_(pointBudget) {}

    // Appends the points after the span's start, up to its end. False once the point budget ran out.
    bool flattenSpan(std::size_t span) {
        const double a = curve_.knots[span];
        const double b = curve_.knots[span + 1];
        const double m = a + (b - a) / 2.0;
        refine(span, a, out_.back(), b, at(span, b), at(span, m), 0);
        return out_.size() <= pointBudget_;
    }

  private:
    Point3 at(std::size_t span, double u) const { return evaluateOnSpan(curve_, span, u); }

    bool isFlat(Point3 a, Point3 b, Point3 q1, Point3 mid, Point3 q3) const {
        return distanceToSegment(mid, a, b) <= tolerance_ && distanceToSegment(q1, a, b) <= tolerance_ &&
               distanceToSegment(q3, a, b) <= tolerance_;
    }

    void refine(std::size_t span, double a, Point3 pa, double b, Point3 pb, Point3 mid, int depth) {
        if (out_.size() > pointBudget_) {
            return;
        }
        const double m = a + (b - a) / 2.0;
        const Point3 q1 = at(span, a + (m - a) / 2.0);
        const Point3 q3 = at(span, m + (b - m) / 2.0);
        if (depth >= kMaxSubdivisionDepth || isFlat(pa, pb, q1, mid, q3)) {
            out_.push_back(pb);
            return;
        }
        refine(span, a, pa, m, mid, q1, depth + 1);
        refine(span, m, mid, b, pb, q3, depth + 1);
    }

    const Nurbs& curve_;
    double tolerance_;
    Polyline3& out_;
    std::size_t pointBudget_;
};

// Fallback when the adaptive chords would exceed the point cap: the most points allowed, evenly spread
// over the parameter domain.
void flattenUniformly(const Nurbs& curve, Polyline3& out) {
    const double start = domainStart(curve);
    const double end = domainEnd(curve);
    const std::size_t chords = kMaxPointsPerCurve - 1;
    const std::size_t count = curve.controlPoints.size();
    const auto at = [&](double u) {
        return evaluateOnSpan(curve, findSpan(curve.knots, curve.degree, count, u), u);
    };
    for (std::size_t i = 0; i < chords; ++i) {
        out.push_back(at(start + (end - start) * (static_cast<double>(i) / chords)));
    }
    out.push_back(at(end));
}

}  // namespace

bool isValid(const Nurbs& curve) {
    const int p = curve.degree;
    const std::size_t count = curve.controlPoints.size();
    if (p < 1 || p > kMaxNurbsDegree || count < static_cast<std::size_t>(p) + 1 ||
        count > kMaxControlPoints) {
        return false;
    }
    if (curve.knots.size() != count + static_cast<std::size_t>(p) + 1) {
        return false;
    }
    if (!curve.weights.empty() && curve.weights.size() != count) {
        return false;
    }
    return knotsAreValid(curve) && controlPointsAreValid(curve);
}

Point3 evaluate(const Nurbs& curve, double u) {
    if (!isValid(curve)) {
        return {};
    }
    const double start = domainStart(curve);
    const double end = domainEnd(curve);
    u = std::isnan(u) ? start : std::clamp(u, start, end);
    return evaluateOnSpan(curve, findSpan(curve.knots, curve.degree, curve.controlPoints.size(), u), u);
}

void flattenNurbs(const Nurbs& curve, double tolerance, Polyline3& out) {
    if (!isValid(curve) || std::isnan(tolerance)) {
        return;
    }
    const std::size_t firstIndex = out.size();
    const std::size_t pointBudget = firstIndex + kMaxPointsPerCurve;
    const auto p = static_cast<std::size_t>(curve.degree);
    const std::size_t count = curve.controlPoints.size();
    const double start = domainStart(curve);
    out.push_back(evaluateOnSpan(curve, findSpan(curve.knots, curve.degree, count, start), start));
    AdaptiveFlattener flattener(curve, tolerance, out, pointBudget);
    for (std::size_t span = p; span < count; ++span) {
        if (curve.knots[span] < curve.knots[span + 1] && !flattener.flattenSpan(span)) {
            out.resize(firstIndex);
            flattenUniformly(curve, out);
            return;
        }
    }
}

}  // namespace plot::geometry
