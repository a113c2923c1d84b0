// Polylines drawn with a width: the band each segment covers, as outlines to be filled.
#pragma once

#include <vector>

#include "resolve/resolve.h"

namespace plot::resolve {

struct WideVertex {
    Point3 position;  // the polyline's own plane (OCS); all vertices share one z
    double bulge = 0.0;
    double startWidth = 0.0;  // full width at this vertex and at the next one
    double endWidth = 0.0;
};

// Closed outlines that together cover the band: one per segment (a quadrilateral, a tapering one
// when the widths differ, or an annular band for an arc segment), straight segments mitred where they
// meet, and a wedge filling the outer gap at every other corner. Segments of zero length draw nothing.
// Each outline is meant to be filled on its own: where they overlap, they do not cancel.
std::vector<PathShape> wideBandOutlines(const std::vector<WideVertex>& vertices, bool closed);

}  // namespace plot::resolve
