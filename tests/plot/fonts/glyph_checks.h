// Comparing glyphs in the SHX tests.
#pragma once

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "../geometry/support.h"  // printing points
#include "fonts/glyph.h"

namespace shx_test {

using plot::fonts::Glyph;
using plot::fonts::Vec2;
using Strokes = std::vector<std::vector<Vec2>>;

inline double distance(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

inline bool near(Vec2 a, Vec2 b, double tolerance = 1e-9) {
    return distance(a, b) <= tolerance;
}

// Strokes must agree in number, order and direction, point by point, so the same line drawn
// backwards or split in two counts as different. The tolerance is a distance and is inclusive.
inline ::testing::AssertionResult sameStrokes(const Strokes& actual,
                                              const Strokes& expected,
                                              double tolerance = 1e-9) {
    bool same = actual.size() == expected.size();
    // Both loops stop as soon as something differs, and the sizes are compared first, so the
    // expected list is never indexed past its end.
    for (std::size_t i = 0; same && i < actual.size(); ++i) {
        same = actual[i].size() == expected[i].size();
        for (std::size_t j = 0; same && j < actual[i].size(); ++j) {
            same = near(actual[i][j], expected[i][j], tolerance);
        }
    }
    if (same) {
        return ::testing::AssertionSuccess();
    }
    // A failure prints only the actual strokes, one per line.
    auto result = ::testing::AssertionFailure() << "strokes:";
    for (const auto& stroke : actual) {
        result << "\n ";
        for (Vec2 p : stroke) {
            result << ' ' << p;
        }
    }
    return result;
}

}  // namespace shx_test
