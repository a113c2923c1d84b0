// B-spline basics shared by evaluation and interpolation (internal to this folder).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "geometry/geometry.h"

namespace plot::geometry::detail {

// The knot span k in [degree, count - 1] with knots[k] <= u < knots[k + 1], for u inside the domain
// [knots[degree], knots[count]]; at the domain's end, the last non-empty span. Requires a valid knot
// vector (non-decreasing, non-empty domain).
inline std::size_t findSpan(const std::vector<double>& knots, int degree, std::size_t count, double u) {
    const auto p = static_cast<std::size_t>(degree);
    const auto firstKnotAbove = std::upper_bound(knots.begin() + p + 1, knots.begin() + count, u);
    auto span = static_cast<std::size_t>(firstKnotAbove - knots.begin()) - 1;
    while (span > p && knots[span] == knots[span + 1]) {
        --span;
    }
    return span;
}

// The degree + 1 basis functions that are non-zero on `span`, evaluated at u (Cox-de Boor triangle).
inline std::array<double, kMaxNurbsDegree + 1> basisFunctions(const std::vector<double>& knots,
                                                              int degree,
                                                              std::size_t span,
                                                              double u) {
    std::array<double, kMaxNurbsDegree + 1> n{};
    std::array<double, kMaxNurbsDegree + 1> left{};
    std::array<double, kMaxNurbsDegree + 1> right{};
    n[0] = 1.0;
    for (int j = 1; j <= degree; ++j) {
        left[j] = u - knots[span + 1 - j];
        right[j] = knots[span + j] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double denominator = right[r + 1] + left[j - r];
            const double term = denominator != 0.0 ? n[r] / denominator : 0.0;
            n[r] = saved + right[r + 1] * term;
            saved = left[j - r] * term;
        }
        n[j] = saved;
    }
    return n;
}

}  // namespace plot::geometry::detail
