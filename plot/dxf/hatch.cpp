// HATCH: boundary paths, edges and pattern lines are written one after the other and reuse the
// same group codes (10/20 are the elevation point, vertices, edge points and seed points), so the
// groups are read in order. Announced counts are never trusted: lists grow only with the groups
// that are really there (a count makes room for no more items than the groups that follow hold).
#include <algorithm>
#include <initializer_list>
#include <span>

#include "dxf/entities.h"

namespace plot::dxf {
namespace {

class Cursor {
  public:
    explicit Cursor(std::span<const Token> groups) : groups_(groups) {}
    bool done() const { return index_ >= groups_.size(); }
    bool at(int code) const { return !done() && groups_[index_].code == code; }
    bool atAny(std::initializer_list<int> codes) const {
        return !done() && std::find(codes.begin(), codes.end(), groups_[index_].code) != codes.end();
    }
    bool followedBy(std::initializer_list<int> codes) const {
        return index_ + 1 < groups_.size() &&
               std::find(codes.begin(), codes.end(), groups_[index_ + 1].code) != codes.end();
    }
    const Token& take() { return groups_[index_++]; }
    // How many groups with the code come before the first group whose code is not one of run's.
    std::size_t countInRun(int code, std::initializer_list<int> run) const {
        std::size_t count = 0;
        for (std::size_t i = index_; i < groups_.size(); ++i) {
            if (std::find(run.begin(), run.end(), groups_[i].code) == run.end()) {
                break;
            }
            count += groups_[i].code == code ? 1 : 0;
        }
        return count;
    }

  private:
    std::span<const Token> groups_;
    std::size_t index_ = 0;
};

// Reads the groups of a fixed set of fields in any order, each at most once; stops at the first
// group that is not one of them or that repeats a field already read.
template <class Assign>
void readFields(Cursor& cursor, std::initializer_list<int> codes, Assign&& assign) {
    std::uint32_t seen = 0;
    while (!cursor.done()) {
        int index = 0;
        bool match = false;
        for (int code : codes) {
            if (cursor.at(code)) {
                match = true;
                break;
            }
            ++index;
        }
        const std::uint32_t bit = 1u << index;
        if (!match || (seen & bit)) {
            return;
        }
        seen |= bit;
        assign(cursor.take());
    }
}

void readPolylinePath(Cursor& cursor, Values& values, HatchBoundary& boundary) {
    int announced = 0;
    readFields(cursor, {72, 73, 93}, [&](const Token& t) {
        const int value = values.integer(t);
        if (t.code == 73) {
            boundary.polylineClosed = value != 0;
        } else if (t.code == 93) {
            announced = value;
        }
    });
    if (announced > 0) {
        // Room for the vertices announced, no more than the x groups that follow: what one path makes room
        // for, no other path counts again.
        boundary.polyline.reserve(
            std::min(static_cast<std::size_t>(announced), cursor.countInRun(10, {10, 20, 42})));
    }
    while (cursor.at(10)) {
        PolylineVertex vertex;
        readFields(cursor, {10, 20, 42}, [&](const Token& t) {
            if (t.code == 42) {
                vertex.bulge = values.real(t);
            } else {
                values.setCoordinate(vertex.position, t);
            }
        });
        boundary.polyline.push_back(vertex);
    }
}

HatchLineEdge readLineEdge(Cursor& cursor, Values& values) {
    HatchLineEdge edge;
    readFields(cursor, {10, 20, 11, 21},
               [&](const Token& t) { values.setCoordinate(t.code % 10 == 0 ? edge.start : edge.end, t); });
    return edge;
}

// Groups 50, 51 and 73 (start angle, end angle, direction) that arc and ellipse edges share;
// false when the group is not one of them.
template <class Edge>
bool readSweep(const Token& t, Values& values, Edge& edge) {
    switch (t.code) {
        case 50:
            edge.startAngleDeg = values.real(t);
            return true;
        case 51:
            edge.endAngleDeg = values.real(t);
            return true;
        case 73:
            edge.counterClockwise = values.integer(t) != 0;
            return true;
        default:
            return false;
    }
}

HatchArcEdge readArcEdge(Cursor& cursor, Values& values) {
    HatchArcEdge edge;
    readFields(cursor, {10, 20, 40, 50, 51, 73}, [&](const Token& t) {
        if (readSweep(t, values, edge)) {
            return;
        }
        if (t.code == 40) {
            edge.radius = values.real(t);
        } else {
            values.setCoordinate(edge.center, t);
        }
    });
    return edge;
}

HatchEllipseEdge readEllipseEdge(Cursor& cursor, Values& values) {
    HatchEllipseEdge edge;
    readFields(cursor, {10, 20, 11, 21, 40, 50, 51, 73}, [&](const Token& t) {
        if (readSweep(t, values, edge)) {
            return;
        }
        switch (t.code) {
            case 10:
            case 20:
                values.setCoordinate(edge.center, t);
                break;
            case 11:
            case 21:
                values.setCoordinate(edge.majorAxis, t);
                break;
            default:
                edge.ratio = values.real(t);
        }
    });
    return edge;
}

// A point written as an x group and its y group ten codes on (10/20, 11/21, ...), in either order.
Vec3 readPoint(Cursor& cursor, Values& values, int xCode) {
    Vec3 point;
    readFields(cursor, {xCode, xCode + 10}, [&](const Token& t) { values.setCoordinate(point, t); });
    return point;
}

void readSplineFitData(Cursor& cursor, Values& values, Spline& spline) {
    // Group 97 is both the fit point count of a spline edge and the source object count that
    // ends a path: it belongs to the spline only when fit data (or the path's own 97) follows.
    if (!cursor.at(97) || !cursor.followedBy({11, 12, 13, 97})) {
        return;
    }
    values.integer(cursor.take());
    while (cursor.at(11)) {
        spline.fitPoints.push_back(readPoint(cursor, values, 11));
    }
    if (cursor.at(12)) {
        spline.startTangent = readPoint(cursor, values, 12);
    }
    if (cursor.at(13)) {
        spline.endTangent = readPoint(cursor, values, 13);
    }
}

HatchSplineEdge readSplineEdge(Cursor& cursor, Values& values) {
    HatchSplineEdge edge;
    Spline& spline = edge.spline;
    readFields(cursor, {94, 73, 74, 95, 96}, [&](const Token& t) {
        const int value = values.integer(t);
        if (t.code == 94) {
            spline.degree = value;
        } else if (t.code == 73) {
            spline.rational = value != 0;
        } else if (t.code == 74) {
            spline.periodic = value != 0;
        }
    });
    while (cursor.at(40)) {
        spline.knots.push_back(values.real(cursor.take()));
    }
    while (cursor.atAny({10, 42})) {
        if (cursor.at(42)) {
            spline.weights.push_back(values.real(cursor.take()));
            continue;
        }
        spline.controlPoints.push_back(readPoint(cursor, values, 10));
    }
    readSplineFitData(cursor, values, spline);
    return edge;
}

void readEdgePath(Cursor& cursor, Values& values, HatchBoundary& boundary) {
    if (cursor.at(93)) {
        values.integer(cursor.take());
    }
    while (cursor.at(72)) {
        switch (values.integer(cursor.take())) {
            case 1:
                boundary.edges.emplace_back(readLineEdge(cursor, values));
                break;
            case 2:
                boundary.edges.emplace_back(readArcEdge(cursor, values));
                break;
            case 3:
                boundary.edges.emplace_back(readEllipseEdge(cursor, values));
                break;
            case 4:
                boundary.edges.emplace_back(readSplineEdge(cursor, values));
                break;
            default:
                return;  // unknown edge type: the rest is read as ordinary hatch groups
        }
    }
}

void readBoundaries(Cursor& cursor, Values& values, Hatch& hatch) {
    constexpr int kPolylinePath = 2;
    while (cursor.at(92)) {
        HatchBoundary boundary;
        boundary.flags = values.integer(cursor.take());
        if (boundary.flags & kPolylinePath) {
            readPolylinePath(cursor, values, boundary);
        } else {
            readEdgePath(cursor, values, boundary);
        }
        if (cursor.at(97)) {
            values.integer(cursor.take());
            while (cursor.at(330)) {
                cursor.take();  // handles of the source boundary objects
            }
        }
        hatch.boundaries.push_back(std::move(boundary));
    }
}

void readPatternLines(Cursor& cursor, Values& values, Hatch& hatch) {
    while (cursor.at(53)) {
        HatchPatternLine line;
        readFields(cursor, {53, 43, 44, 45, 46, 79}, [&](const Token& t) {
            switch (t.code) {
                case 53:
                    line.angleDeg = values.real(t);
                    break;
                case 43:
                    line.base.x = values.real(t);
                    break;
                case 44:
                    line.base.y = values.real(t);
                    break;
                case 45:
                    line.offset.x = values.real(t);
                    break;
                case 46:
                    line.offset.y = values.real(t);
                    break;
                default:
                    values.integer(t);
            }
        });
        while (cursor.at(49)) {
            line.dashes.push_back(values.real(cursor.take()));
        }
        hatch.patternLines.push_back(std::move(line));
    }
}

}  // namespace

Hatch parseHatch(const Record& record, Values& values, EntityCommon& common) {
    Hatch hatch;
    Cursor cursor(record.groups);
    bool boundariesRead = false;
    while (!cursor.done()) {
        const Token& t = cursor.take();
        switch (t.code) {
            case 2:
                hatch.patternName = values.name(t);
                break;
            case 70:
                hatch.solidFill = values.integer(t) != 0;
                break;
            case 10:
            case 20:
                values.real(t);  // elevation point or seed point
                break;
            case 30:
                hatch.elevation = boundariesRead ? hatch.elevation : values.real(t);
                break;
            case 91:
                values.integer(t);
                readBoundaries(cursor, values, hatch);
                boundariesRead = true;
                break;
            case 78:
                values.integer(t);
                readPatternLines(cursor, values, hatch);
                break;
            default:
                readCommon(t, values, common);
        }
    }
    return hatch;
}

}  // namespace plot::dxf
