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

// How many pieces dashPolyline cuts `line` into, at most (a double: it may be huge).
double dashPieceCount(std::span<const Point3> line, std::span<const double> pattern);

// Cuts `line` into the pieces of `pattern` (positive: dash, negative: gap, zero: dot) as CAD programs
// align a pattern: the line starts and ends with a dash, the first element of the pattern, lengthened
// so that whole repeats fit between the two (each end dash is at least half the first element long).
// A pattern that starts with a gap has no dash to align: it runs from the start. Dots are pieces of a
// single point. `piece` may be called with the same vector each time; it must copy what it keeps.
// `pattern` must be drawable (isDrawablePattern). Returns false, without a piece, for a line shorter
// than one repeat: it is drawn whole.
// `elementEnd`, when given, is called where each element of the pattern ends on the line (the last end
// dash aside) with the element's index, the point and the line's unit direction there: complex
// linetypes put their texts there.
using ElementEnd = std::function<void(std::size_t element, const Point3& at, const Point3& direction)>;
bool dashPolyline(std::span<const Point3> line,
                  std::span<const double> pattern,
                  const std::function<void(const Polyline3&)>& piece,
                  const ElementEnd& elementEnd = {});

}  // namespace plot::geometry
