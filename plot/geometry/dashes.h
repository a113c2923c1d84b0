// Line patterns: a polyline cut into the dashes and dots of a linetype.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "geometry/geometry.h"

namespace plot::geometry {

// The length one repeat of a pattern covers (dashes, gaps and dots alike).
double patternPeriod(std::span<const double> pattern);

// A pattern that can be drawn: finite elements, a period above zero and at least one dash or dot.
bool isDrawablePattern(std::span<const double> pattern);

double polylineLength(std::span<const Point3> line);

// Cuts `line` into the pieces of `pattern` (positive: dash, negative: gap, zero: dot), the pattern
// starting at the first point. The pattern is stretched or shrunk a little so that a whole number of
// repeats plus the first element fit exactly: a line that starts with a dash also ends with one. Dots
// are pieces of a single point. `piece` may be called with the same vector each time; it must copy
// what it keeps. `pattern` must be drawable (isDrawablePattern). Returns false, without a piece, for a
// line too short for one repeat and its first dash: such a line is drawn whole.
bool dashPolyline(std::span<const Point3> line,
                  std::span<const double> pattern,
                  const std::function<void(const Polyline3&)>& piece);

}  // namespace plot::geometry
