// Affine maps and the object coordinate system of extruded entities.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "geometry/geometry.h"
#include "geometry/numeric.h"

namespace plot::geometry {

using namespace detail;

namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Leaves the translation out, so maxScale and determinant do not depend on where the map moves
// things. The result is a copy, which maxScale may rescale freely.
Matrix3 linearPart(const Affine3& a) {
    Matrix3 result{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            result[i][j] = a.m[i][j];
        }
    }
    return result;
}

// Largest magnitude of the entries; NaN when any entry is NaN.
double largestAbsEntry(const Matrix3& a) {
    double largest = 0.0;
    for (const auto& row : a) {
        for (double v : row) {
            // std::max(largest, NaN) would keep `largest` and lose the NaN, so it is returned at
            // once for maxScale to see.
            if (std::isnan(v)) {
                return v;
            }
            largest = std::max(largest, std::fabs(v));
        }
    }
    return largest;
}

// A^T A, symmetric positive semi-definite.
Matrix3 gram(const Matrix3& a) {
    Matrix3 g{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Entry (i, j) is the dot product of columns i and j; the diagonal therefore holds the
            // squared column lengths that maxScale uses as bounds.
            g[i][j] = a[0][i] * a[0][j] + a[1][i] * a[1][j] + a[2][i] * a[2][j];
        }
    }
    return g;
}

double determinantOf(const Matrix3& a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// Largest eigenvalue of a symmetric 3x3 matrix, closed form (trigonometric solution of the
// characteristic cubic).
double largestEigenvalue(const Matrix3& g) {
    const double offDiagonal = g[0][1] * g[0][1] + g[0][2] * g[0][2] + g[1][2] * g[1][2];
    // A diagonal matrix has its eigenvalues on the diagonal. Returning here also keeps multiples
    // of the identity, whose spread is 0, away from the division below.
    if (offDiagonal == 0.0) {
        return std::max({g[0][0], g[1][1], g[2][2]});
    }
    const double mean = (g[0][0] + g[1][1] + g[2][2]) / 3.0;
    const double spread2 = (g[0][0] - mean) * (g[0][0] - mean) + (g[1][1] - mean) * (g[1][1] - mean) +
                           (g[2][2] - mean) * (g[2][2] - mean) + 2.0 * offDiagonal;
    const double spread = std::sqrt(spread2 / 6.0);
    Matrix3 b = g;
    for (int i = 0; i < 3; ++i) {
        // The mean must come off the diagonal before this row is divided by the spread.
        b[i][i] -= mean;
        for (int j = 0; j < 3; ++j) {
            b[i][j] /= spread;
        }
    }
    // Rounding can push the half determinant just past 1 or -1, where acos would give NaN.
    const double r = std::clamp(determinantOf(b) / 2.0, -1.0, 1.0);
    const double phi = std::acos(r) / 3.0;
    // phi lies in [0, pi/3], so this is the largest of the three roots. For rows (2,1,0), (1,2,0),
    // (0,0,0): mean 1.333, spread 0.882, r 0.540, phi 0.333, giving 3.
    return mean + 2.0 * spread * std::cos(phi);
}

}  // namespace

Affine3 Affine3::translation(Point3 offset) {
    Affine3 a;
    a.t = offset;
    return a;
}

Affine3 Affine3::scaling(Point3 factors) {
    Affine3 a;
    a.m[0][0] = factors.x;
    a.m[1][1] = factors.y;
    a.m[2][2] = factors.z;
    return a;
}

// The arguments are the images of the x, y and z unit vectors, hence stored as columns, not rows.
Affine3 Affine3::fromColumns(Point3 x, Point3 y, Point3 z) {
    Affine3 a;
    const Point3 columns[3] = {x, y, z};
    for (int j = 0; j < 3; ++j) {
        a.m[0][j] = columns[j].x;
        a.m[1][j] = columns[j].y;
        a.m[2][j] = columns[j].z;
    }
    return a;
}

// A positive angle turns +x towards +y: a quarter turn takes (1, 0, 0) to (0, 1, 0).
Affine3 Affine3::rotationZ(double radians) {
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    Affine3 a;
    a.m[0][0] = c;
    a.m[0][1] = -s;
    a.m[1][0] = s;
    a.m[1][1] = c;
    return a;
}

Affine3 Affine3::operator*(const Affine3& other) const {
    Affine3 result;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            result.m[i][j] = m[i][0] * other.m[0][j] + m[i][1] * other.m[1][j] + m[i][2] * other.m[2][j];
        }
    }
    // The product applies `other` first, so its offset goes through this whole map. Scaling by 2
    // times a translation by 10 in x gives an offset of 20; in the reverse order it stays 10.
    result.t = apply(other.t);
    return result;
}

// The greatest factor by which the map can lengthen a vector: the largest singular value, found as
// the root of the largest eigenvalue of A^T A. An infinite or NaN entry gives infinity.
double Affine3::maxScale() const {
    Matrix3 a = linearPart(*this);
    const double largest = largestAbsEntry(a);
    if (!std::isfinite(largest)) {
        return std::numeric_limits<double>::infinity();
    }
    // A zero linear part would otherwise be divided by zero below.
    if (largest == 0.0) {
        return 0.0;
    }
    // Work on A / largest so that A^T A neither overflows nor underflows.
    for (auto& row : a) {
        for (double& v : row) {
            v /= largest;
        }
    }
    const Matrix3 g = gram(a);
    // The largest singular value lies between the longest column and the Frobenius norm; clamping into
    // that range absorbs the rounding of the closed form.
    const double longestColumn2 = std::max({g[0][0], g[1][1], g[2][2]});
    const double frobenius2 = g[0][0] + g[1][1] + g[2][2];
    const double eigen = std::clamp(largestEigenvalue(g), longestColumn2, frobenius2);
    // Multiplying by `largest` undoes the division above. Scaling by (2, 3, 1) has largest 3 and
    // eigenvalue 1, so the result is 3.
    return largest * std::sqrt(eigen);
}

double Affine3::determinant() const {
    return determinantOf(linearPart(*this));
}

// Builds a right-handed orthonormal frame whose z axis is the extrusion direction; an extrusion
// that cannot be normalized gives the identity. For (0, 0, -1) the axes are (-1, 0, 0) and (0, 1,
// 0), so the point (5, 2, 0) maps to (-5, 2, 0).
Affine3 ocsToWcs(Point3 extrusion) {
    Point3 normal;
    if (!normalize(extrusion, normal)) {
        return Affine3::identity();
    }
    constexpr double kArbitraryAxisLimit = 1.0 / 64.0;
    // Close to world Z, the cross product with Z would nearly vanish, so world Y takes its place.
    // The limit decides the direction of the X axis, so changing it turns entities whose normals
    // fall between the old and the new value.
    const bool nearZ = std::fabs(normal.x) < kArbitraryAxisLimit && std::fabs(normal.y) < kArbitraryAxisLimit;
    const Point3 worldAxis = nearZ ? Point3{0.0, 1.0, 0.0} : Point3{0.0, 0.0, 1.0};
    Point3 axisX;
    Point3 axisY;
    // The left side must run first: it sets axisX, which the right side reads.
    if (!normalize(cross(worldAxis, normal), axisX) || !normalize(cross(normal, axisX), axisY)) {
        return Affine3::identity();
    }
    return Affine3::fromColumns(axisX, axisY, normal);
}

}  // namespace plot::geometry
