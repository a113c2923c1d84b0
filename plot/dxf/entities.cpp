/*
 * Turns the tagged groups of one DXF record into a typed drawing entity. entityKindOf maps the
 * record's name to a kind, and parseEntity uses that kind to pick the parser whose result becomes
 * the entity's data. Nearly all the parsers here walk the record through forEachGroup: the handler
 * is offered a group first, and what it refuses goes to readCommon for layer, colour and the like.
 * Conversions go through the shared Values object, and a group that is absent leaves its field at
 * the default. A POLYLINE spans several records, so its header must be parsed first and
 * appendVertex then adds one VERTEX record at a time, relying on the kind and default widths the
 * header set.
 */
#include "dxf/entities.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "dxf/tokenizer.h"

namespace plot::dxf {
namespace {

// Polyline flag: the linetype's pattern runs on across vertices.
constexpr int kContinuousPattern = 128;

// Group 101 starts an embedded object (an MTEXT inside an ATTRIB): its groups are not ours.
constexpr int kEmbeddedObject = 101;

// Calls handle(token) for each group of the record; groups it does not take go to readCommon.
template <class Handler>
void forEachGroup(const Record& record, Values& values, EntityCommon& common, Handler&& handle) {
    for (const Token& token : record.groups) {
        // Ends the walk for good rather than skipping one group: an embedded object reuses codes
        // such as 10 and 40, which would overwrite the fields already read.
        if (token.code == kEmbeddedObject) {
            return;
        }
        // The result of readCommon is ignored, so a group that neither side knows is dropped
        // silently. A handler that returns true for a code readCommon also knows, such as 8 or 62,
        // hides it from the common fields.
        if (!handle(token)) {
            readCommon(token, values, common);
        }
    }
}

// Reads one group into the field its code names. Each call offers one field (a point offers its
// x, y and z codes); the first field whose code matches reads the group and later offers are
// skipped. Converts to true once a field has taken the group.
class FieldBinder {
  public:
    // Keeps references only, so a binder must not outlive the token and values it was made from.
    // The parsers build a new one for each group, which also resets taken_.
    FieldBinder(const Token& token, Values& values) : token_(token), values_(values) {}

    FieldBinder& point(int xCode, Vec3& field) {
        // The order of the chain matters only where two offers share a code: the first one wins.
        // point(10, ...) claims 10, 20 and 30, and the stored token tells setCoordinate which
        // coordinate to fill.
        if (!taken_ && isPointCode(token_.code, xCode)) {
            values_.setCoordinate(field, token_);
            taken_ = true;
        }
        return *this;
    }
    FieldBinder& real(int code, double& field) {
        // The conversion sits in a lambda so that it runs only when the code matches. Converting
        // up front would try to read each group as each offered type, text as a number included.
        return bind(code, [&] { field = values_.real(token_); });
    }
    FieldBinder& integer(int code, int& field) {
        return bind(code, [&] { field = values_.integer(token_); });
    }
    FieldBinder& name(int code, std::string& field) {
        return bind(code, [&] { field = values_.name(token_); });
    }
    FieldBinder& text(int code, std::string& field) {
        return bind(code, [&] { field = values_.text(token_); });
    }

    // Implicit on purpose: lambdas declared with "-> bool" return the whole chain directly, and
    // forEachGroup can negate the result.
    operator bool() const { return taken_; }

  private:
    template <class Read>
    FieldBinder& bind(int code, Read&& read) {
        if (!taken_ && token_.code == code) {
            read();
            taken_ = true;
        }
        return *this;
    }

    const Token& token_;
    Values& values_;
    bool taken_ = false;
};

// How many groups of the record (up to an embedded object) have the code.
std::size_t groupsWithCode(const Record& record, int code) {
    std::size_t count = 0;
    for (const Token& token : record.groups) {
        if (token.code == kEmbeddedObject) {
            break;
        }
        // Counts groups, not items, so the caller must pass the code that starts an item, such as
        // 10 for a vertex.
        count += token.code == code ? 1 : 0;
    }
    return count;
}

// Makes room for the count a group announces, as far as the groups that start an item are there (at most
// items), so that a false count costs nothing. The count is only a hint, read without complaint; the
// groups decide what is there.
template <class Item>
void reserveAnnounced(std::vector<Item>& items, const Token& count, std::size_t atMost) {
    const NumberReading announced = readNumber(count);
    // The test for more than zero also turns away a NaN, for which the comparison is false.
    if (announced.status == NumberReading::Status::Valid && announced.value > 0.0) {
        // The minimum is taken as doubles, before the cast, because casting a double too large for
        // size_t is undefined. With 1000000 announced and 5 possible items, room for 5 is
        // reserved.
        items.reserve(static_cast<std::size_t>(std::min(announced.value, static_cast<double>(atMost))));
    }
}

Line parseLine(const Record& record, Values& values, EntityCommon& common) {
    Line line;
    forEachGroup(record, values, common, [&](const Token& t) -> bool {
        // Start claims 10, 20 and 30, end claims 11, 21 and 31. The two sets do not overlap, so
        // the groups may come in any order.
        return FieldBinder(t, values).point(10, line.start).point(11, line.end);
    });
    return line;
}

Point parsePoint(const Record& record, Values& values, EntityCommon& common) {
    Point point;
    forEachGroup(record, values, common,
                 [&](const Token& t) -> bool { return FieldBinder(t, values).point(10, point.position); });
    return point;
}

Circle parseCircle(const Record& record, Values& values, EntityCommon& common) {
    Circle circle;
    forEachGroup(record, values, common, [&](const Token& t) -> bool {
        return FieldBinder(t, values).point(10, circle.center).real(40, circle.radius);
    });
    return circle;
}

Arc parseArc(const Record& record, Values& values, EntityCommon& common) {
    Arc arc;
    forEachGroup(record, values, common, [&](const Token& t) -> bool {
        return FieldBinder(t, values)
            .point(10, arc.center)
            .real(40, arc.radius)
            .real(50, arc.startAngleDeg)
            .real(51, arc.endAngleDeg);
    });
    return arc;
}

Ellipse parseEllipse(const Record& record, Values& values, EntityCommon& common) {
    Ellipse ellipse;
    forEachGroup(record, values, common, [&](const Token& t) -> bool {
        return FieldBinder(t, values)
            .point(10, ellipse.center)
            .point(11, ellipse.majorAxis)
            .real(40, ellipse.ratio)
            .real(41, ellipse.startParam)
            .real(42, ellipse.endParam);
    });
    return ellipse;
}

Polyline parseLwPolyline(const Record& record, Values& values, EntityCommon& common) {
    Polyline polyline;
    polyline.kind = PolylineKind::Light;
    forEachGroup(record, values, common, [&](const Token& t) {
        // Group 10 begins a vertex and 20 completes the latest one. A 20 that comes before any 10
        // begins a vertex too, so that back() is never called on an empty list.
        if (t.code == 10 || (t.code == 20 && polyline.vertices.empty())) {
            polyline.vertices.emplace_back();
            values.setCoordinate(polyline.vertices.back().position, t);
        } else if (t.code == 20) {
            values.setCoordinate(polyline.vertices.back().position, t);
        } else if (t.code == 42) {
            const double bulge = values.real(t);
            // Bulge and widths belong to the vertex begun last. A bulge before the first vertex is
            // read and dropped, and a width there falls through to readCommon, which has no use
            // for 40 or 41.
            if (!polyline.vertices.empty()) {
                polyline.vertices.back().bulge = bulge;
            }
        } else if ((t.code == 40 || t.code == 41) && !polyline.vertices.empty()) {
            (t.code == 40 ? polyline.vertices.back().startWidth : polyline.vertices.back().endWidth) =
                values.real(t);
        } else if (t.code == 90) {
            // Example: a 90 that announces 1000000 in a record with four group 10s reserves room
            // for five vertices.
            reserveAnnounced(polyline.vertices, t, groupsWithCode(record, 10) + 1);  // + a vertex begun by 20
        } else if (t.code == 43) {
            polyline.constantWidth = values.real(t);
        } else if (t.code == 38) {
            polyline.elevation = values.real(t);
        } else if (t.code == 70) {
            const int flags = values.integer(t);
            // The flags are bits that combine: 129 is 128 + 1, a closed polyline whose pattern
            // runs on across vertices.
            polyline.closed = (flags & 1) != 0;
            polyline.continuousPattern = (flags & kContinuousPattern) != 0;
        } else {
            return false;
        }
        return true;
    });
    for (PolylineVertex& vertex : polyline.vertices) {
        // Done after the walk because group 38 may follow the vertices. The elevation is the only
        // source of z here, since group 30 is not taken.
        vertex.position.z = polyline.elevation;
    }
    return polyline;
}

Polyline parsePolylineHeader(const Record& record, Values& values, EntityCommon& common) {
    Polyline polyline;
    int flags = 0;
    forEachGroup(record, values, common, [&](const Token& t) -> bool {
        if (t.code == 10 || t.code == 20) {
            // The header's x and y are converted but not kept: only its 30 carries meaning, as the
            // elevation. The real vertices come later through appendVertex.
            values.real(t);
            return true;
        }
        return FieldBinder(t, values)
            .real(30, polyline.elevation)
            .integer(70, flags)
            .integer(71, polyline.meshM)
            .integer(72, polyline.meshN)
            .real(40, polyline.defaultStartWidth)
            .real(41, polyline.defaultEndWidth);
    });
    // The tests run from the most specific kind down, so if several bits are set the first match
    // decides: 64 + 8 is a polyface mesh, not a spatial polyline. Closing is a separate bit, so 9
    // gives a closed spatial polyline. appendVertex depends on this kind to tell faces from
    // vertices.
    if (flags & 64) {
        polyline.kind = PolylineKind::PolyfaceMesh;
    } else if (flags & 16) {
        polyline.kind = PolylineKind::PolygonMesh;
    } else if (flags & 8) {
        polyline.kind = PolylineKind::Spatial;
    } else {
        polyline.kind = PolylineKind::Flat;
    }
    polyline.closed = (flags & 1) != 0;
    polyline.closedN = (flags & 32) != 0;
    polyline.continuousPattern = (flags & kContinuousPattern) != 0;
    return polyline;
}

Spline parseSpline(const Record& record, Values& values, EntityCommon& common) {
    Spline spline;
    Vec3 startTangent;
    Vec3 endTangent;
    forEachGroup(record, values, common, [&](const Token& t) {
        // The point lists grow through addToPointList: a 10 or 11 starts a new point, and the
        // matching 20s and 30s fill the last one.
        if (isPointCode(t.code, 10)) {
            addToPointList(spline.controlPoints, t, values);
        } else if (isPointCode(t.code, 11)) {
            addToPointList(spline.fitPoints, t, values);
        } else if (isPointCode(t.code, 12)) {
            values.setCoordinate(startTangent, t);
            // The local gathers x, y and z over up to three groups and is copied after each. If
            // none of them comes, the spline's own field is left untouched, so the tangent counts
            // as given only when a group was there.
            spline.startTangent = startTangent;
        } else if (isPointCode(t.code, 13)) {
            values.setCoordinate(endTangent, t);
            spline.endTangent = endTangent;
        } else if (t.code == 40) {
            spline.knots.push_back(values.real(t));
        } else if (t.code == 41) {
            spline.weights.push_back(values.real(t));
        } else if (t.code == 70) {
            const int flags = values.integer(t);
            // Example: 11 is 8 + 2 + 1, so the spline is closed and periodic but not rational; bit
            // 8 is not looked at. Weights are collected whether or not the rational bit is set.
            spline.closed = (flags & 1) != 0;
            spline.periodic = (flags & 2) != 0;
            spline.rational = (flags & 4) != 0;
        } else if (t.code == 71) {
            spline.degree = values.integer(t);
        } else {
            return false;
        }
        return true;
    });
    return spline;
}

// TEXT, ATTRIB and ATTDEF: the vertical justification is group 73 for TEXT, 74 for the others.
Text parseText(const Record& record, Values& values, EntityCommon& common, bool attribute) {
    Text text;
    // Only the chosen code is offered below. The other one falls through to readCommon and is
    // ignored, so a 73 in an ATTRIB cannot change its justification.
    const int verticalCode = attribute ? 74 : 73;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (FieldBinder(t, values)
                .point(10, text.insertion)
                .text(1, text.content)
                .name(7, text.style)
                .real(40, text.height)
                .real(41, text.widthFactor)
                .real(50, text.rotationDeg)
                .real(51, text.obliqueDeg)
                .integer(72, text.horizontalJustify)
                .integer(verticalCode, text.verticalJustify)) {
            return true;
        }
        // Kept out of the binder chain because reading the point must also set hasAlignment.
        // Without that flag, an alignment point at the origin would look the same as none at all.
        if (isPointCode(t.code, 11)) {
            values.setCoordinate(text.alignment, t);
            text.hasAlignment = true;
        } else if (t.code == 71) {
            const int generation = values.integer(t);
            // Bits 2 and 4 are independent: 6 mirrors the text both ways, and 0 clears both.
            text.mirroredX = (generation & 2) != 0;
            text.mirroredY = (generation & 4) != 0;
        } else if (t.code == 70 && attribute) {
            // Group 70 is taken for attributes only. Only bit 1 is used, so a value of 9 also
            // means invisible.
            text.invisible = (values.integer(t) & 1) != 0;
        } else {
            return false;
        }
        return true;
    });
    return text;
}

MText parseMText(const Record& record, Values& values, EntityCommon& common) {
    MText mtext;
    bool columns = false;
    forEachGroup(record, values, common, [&](const Token& t) {
        // Claimed here without being converted, since a chunk on its own may not be decodable.
        if (t.code == 1 || t.code == 3) {
            return true;  // joined below
        }
        if (FieldBinder(t, values)
                .point(10, mtext.insertion)
                .name(7, mtext.style)
                .real(40, mtext.height)
                .real(41, mtext.referenceWidth)
                .real(44, mtext.lineSpacingFactor)
                .integer(71, mtext.attachment)) {
            return true;
        }
        if (isPointCode(t.code, 11)) {
            values.setCoordinate(mtext.xDirection, t);
            // The direction vector and the angle of group 50 are stored side by side. The flag
            // records that a vector was given, and no choice between the two is made here.
            mtext.hasXDirection = true;
        } else if (t.code == 50 && !columns) {
            // Depends on group order: a 50 before the 75 is the rotation, while any 50 after it is
            // refused and so cannot overwrite the rotation.
            mtext.rotationDeg = values.real(t);
        } else if (t.code == 75) {
            columns = true;  // column data follows; its group 50s are column heights
        } else {
            return false;
        }
        return true;
    });
    // The chunks are joined before decoding (a split may cut a multi-byte character); group 1 is
    // the last chunk even where a writer puts it before the 3s. Decoding never makes text longer than
    // four times its bytes, so the join stops well before memory matters.
    std::string ordered;
    const auto join = [&](int code) {
        for (const Token& t : record.groups) {
            // The size is checked before a chunk is added, so the result may pass the limit by
            // part of one chunk. Once it has, the second join adds nothing.
            if (t.code == kEmbeddedObject || ordered.size() > 4 * kMaxMTextBytes) {
                break;
            }
            if (t.code == code) {
                ordered += t.text;
            }
        }
    };
    // The order of the two calls sets the order of the text. A record holding 1 "c", 3 "a", 3 "b"
    // gives "abc".
    join(3);
    join(1);
    mtext.content = values.decoder().decode(ordered);
    // Cut only after decoding, because the limit applies to the decoded bytes. The flag keeps the
    // fact that text was lost.
    mtext.cut = cutToMaxMText(mtext.content);
    return mtext;
}

Insert parseInsert(const Record& record, Values& values, EntityCommon& common) {
    Insert insert;
    forEachGroup(record, values, common, [&](const Token& t) -> bool {
        // The grid fields make one record stand for columnCount by rowCount copies, which is how
        // MINSERT can share this parser with INSERT.
        return FieldBinder(t, values)
            .point(10, insert.insertion)
            .name(2, insert.blockName)
            .real(41, insert.scale.x)
            .real(42, insert.scale.y)
            .real(43, insert.scale.z)
            .real(50, insert.rotationDeg)
            .integer(70, insert.columnCount)
            .integer(71, insert.rowCount)
            .real(44, insert.columnSpacing)
            .real(45, insert.rowSpacing);
    });
    return insert;
}

Dimension parseDimension(const Record& record, Values& values, EntityCommon& common) {
    Dimension dimension;
    // One reader serves the whole record, outside the lambda, so that it sees the groups in
    // sequence instead of starting afresh with each.
    StyleOverrideReader overrides;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (FieldBinder(t, values)
                .point(10, dimension.definitionPoint)
                .text(1, dimension.text)
                .name(2, dimension.blockName)
                .name(3, dimension.styleName)
                .integer(70, dimension.type)
                .real(40, dimension.leaderLength)
                .real(50, dimension.rotationDeg)
                .real(52, dimension.obliqueDeg)
                .real(53, dimension.textRotationDeg)) {
            return true;
        }
        if (isPointCode(t.code, 11)) {
            values.setCoordinate(dimension.textMidpoint, t);
            dimension.hasTextMidpoint = true;
            return true;
        }
        // Codes 12 to 16, with their +10 and +20 partners, fill points[0] to points[4]. Group 33
        // matches base 13 and sets the z of points[1]; group 26 matches base 16 and sets the y of
        // points[4]. The array must therefore hold at least five points.
        for (int code = 12; code <= 16; ++code) {
            if (isPointCode(t.code, code)) {
                values.setCoordinate(dimension.points[static_cast<std::size_t>(code - 12)], t);
                return true;
            }
        }
        // The overrides come last, so the dimension's own fields have first claim on a code. What
        // the reader refuses still reaches readCommon.
        return overrides.take(t, values, dimension.overrides);
    });
    return dimension;
}

Leader parseLeader(const Record& record, Values& values, EntityCommon& common) {
    Leader leader;
    StyleOverrideReader overrides;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (isPointCode(t.code, 10)) {
            // The path may have any number of vertices, so 10 appends here, unlike a binder's
            // point, which would overwrite one field again and again.
            addToPointList(leader.vertices, t, values);
        } else if (t.code == 71) {
            leader.hasArrowhead = values.integer(t) != 0;
        } else if (t.code == 72) {
            leader.splinePath = values.integer(t) != 0;
        } else if (t.code == 3) {
            leader.styleName = values.name(t);
        } else {
            // Only groups that are not the leader's own get here, so 3, 71 and 72 never reach the
            // override reader.
            return overrides.take(t, values, leader.overrides);
        }
        return true;
    });
    return leader;
}

// ASCII files write control characters in strings as a caret and a letter ("^J" a line feed, "^ " a
// caret); binary files store them as they are. Both read alike.
std::string withCaretsDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A caret at the very end gets '\0' as its neighbour, which matches neither case below, so
        // the caret is kept as it is.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // The range '@' to '_' maps to the control codes 0 to 31: for "^J", 'J' is 74 and '@' is
        // 64, giving 10. A lower-case letter lies outside it, so "^a" stays two characters.
        if (text[i] == '^' && next >= '@' && next <= '_') {
            out += static_cast<char>(next - '@');
            ++i;
        } else if (text[i] == '^' && next == ' ') {
            out += '^';
            // Skipping the space as well keeps the decoded caret from being read again: "^ J"
            // becomes "^J" and not a line feed.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

Tolerance parseTolerance(const Record& record, Values& values, EntityCommon& common) {
    Tolerance tolerance;
    StyleOverrideReader overrides;
    forEachGroup(record, values, common, [&](const Token& t) {
        // The || asks the override reader only when no field took the group, so that one group is
        // never read twice.
        return FieldBinder(t, values)
                   .name(3, tolerance.styleName)
                   .point(10, tolerance.insertion)
                   .point(11, tolerance.xDirection)
                   .text(1, tolerance.text) ||
               overrides.take(t, values, tolerance.overrides);
    });
    // Done once, after the walk, on the final text. In a binary file a caret is an ordinary
    // character, and decoding it would damage the text.
    if (!values.binary()) {
        tolerance.text = withCaretsDecoded(tolerance.text);
    }
    return tolerance;
}

Quad parseQuad(const Record& record, Values& values, EntityCommon& common, QuadKind kind) {
    Quad quad;
    quad.kind = kind;
    bool hasFourth = false;
    forEachGroup(record, values, common, [&](const Token& t) {
        // The last digit of the code is the corner and the tens digit the coordinate: 32 is the z
        // of corner 2. Codes 14 to 19 and their like are refused by the test on corner, which also
        // keeps the index within the four corners.
        const int corner = t.code % 10;
        if (t.code >= 10 && t.code < 40 && corner <= 3) {
            values.setCoordinate(quad.corners[static_cast<std::size_t>(corner)], t);
            hasFourth = hasFourth || corner == 3;
        } else if (t.code == 70 && kind == QuadKind::Face3d) {
            quad.invisibleEdges = values.integer(t);
        } else {
            return false;
        }
        return true;
    });
    // A three-cornered shape repeats its third corner, so users can count on four. This has to
    // wait until the walk is over, when all coordinates of corner 2 are in. A single coordinate of
    // corner 3 is enough to count it as given.
    if (!hasFourth) {
        quad.corners[3] = quad.corners[2];
    }
    return quad;
}

ConstructionLine parseConstructionLine(const Record& record,
                                       Values& values,
                                       EntityCommon& common,
                                       bool bothWays) {
    ConstructionLine line;
    // The only difference between the two kinds of line: parseEntity passes true for XLINE and
    // false for RAY.
    line.bothWays = bothWays;
    forEachGroup(record, values, common, [&](const Token& t) {
        return FieldBinder(t, values).point(10, line.base).point(11, line.direction);
    });
    return line;
}

MLine parseMLine(const Record& record, Values& values, EntityCommon& common) {
    MLine mline;
    int flags = 0;
    forEachGroup(record, values, common, [&](const Token& t) {
        // Group 11 begins each vertex. A 21 or 31 that arrives before any 11 begins one too, so
        // the branches below may use back() freely.
        if (t.code == 11 || (isPointCode(t.code, 11) && mline.vertices.empty())) {
            if (t.code == 11 || mline.vertices.empty()) {
                mline.vertices.emplace_back();
            }
            values.setCoordinate(mline.vertices.back().position, t);
        } else if (mline.vertices.empty()) {
            // The header fields are read only until the first vertex. The cast is needed because
            // the lambda's other returns are bool, and a lambda's deduced return types must agree.
            return static_cast<bool>(FieldBinder(t, values)
                                         .name(2, mline.style)
                                         .real(40, mline.scale)
                                         .integer(70, mline.justification)
                                         .integer(71, flags)
                                         .integer(73, mline.elementCount));
        } else if (isPointCode(t.code, 11)) {
            values.setCoordinate(mline.vertices.back().position, t);
        } else if (isPointCode(t.code, 12)) {
            values.setCoordinate(mline.vertices.back().direction, t);
        } else if (isPointCode(t.code, 13)) {
            values.setCoordinate(mline.vertices.back().miter, t);
        } else if (t.code == 74) {
            values.integer(t);
            // Each 74 opens the parameter list of the next element, and the 41s after it fill that
            // list. The announced number is not used: 74, then 41 = 0.5 and 41 = 0, gives the list
            // {0.5, 0}. A 41 with no list open is refused.
            mline.vertices.back().elementParameters.emplace_back();
        } else if (t.code == 41 && !mline.vertices.back().elementParameters.empty()) {
            mline.vertices.back().elementParameters.back().push_back(values.real(t));
        } else {
            // Returning true for the fill groups drops them. Other codes go to readCommon, so a
            // layer or colour found after the vertices still counts.
            return t.code == 75 || t.code == 42;  // area fill parameters: fills are not drawn
        }
        return true;
    });
    // The bits combine: 14 is 8 + 4 + 2, a closed line with no cap at either end.
    mline.closed = (flags & 2) != 0;
    mline.noStartCaps = (flags & 4) != 0;
    mline.noEndCaps = (flags & 8) != 0;
    return mline;
}

// ACAD_TABLE: drawn through its anonymous block (group 2), placed like an INSERT at 10 and turned to
// its direction (11). The first of each group counts; the cells repeat codes with other meanings and
// are read in order for the grid (table.cpp), which is drawn where the block is missing.
Insert parseTable(const Record& record, Values& values, EntityCommon& common) {
    Insert insert;
    insert.table = true;
    // The default points along x, so a table without group 11 comes out at an angle of 0.
    Vec3 direction{1.0, 0.0, 0.0};
    bool named = false;          // group 2
    std::array<bool, 6> seen{};  // groups 10, 20, 30, 11, 21, 31
    forEachGroup(record, values, common, [&](const Token& t) {
        const bool point = isPointCode(t.code, 10) || isPointCode(t.code, 11);
        // Numbers the six codes: 10, 20, 30 become 0, 1, 2 and 11, 21, 31 become 3, 4, 5. For 21
        // the sum is (2 - 1) + 3 * 1 = 4. The 0 given to other codes is never used, since the test
        // below asks for point first.
        const std::size_t slot = point ? static_cast<std::size_t>((t.code / 10 - 1) + 3 * (t.code % 10)) : 0;
        if (t.code == 2 && !named) {
            insert.blockName = values.name(t);
            named = true;
        } else if (point && !seen[slot]) {
            values.setCoordinate(t.code % 10 == 0 ? insert.insertion : direction, t);
            seen[slot] = true;
        } else if (!named) {
            // Until the name is known, unclaimed groups are common ones. Afterwards they are
            // swallowed, so that a cell's code cannot replace the table's layer or colour.
            readCommon(t, values, common);  // after the block name come the cells, with codes of their own
        }
        return true;
    });
    // A direction with no length in the plane has no angle, so the rotation then keeps its
    // default. A direction of (0, -1) gives -90 degrees.
    if (direction.x != 0.0 || direction.y != 0.0) {
        insert.rotationDeg = std::atan2(direction.y, direction.x) * 180.0 / std::numbers::pi;
    }
    TableGrid grid;
    // Goes through the record a second time, on its own, because the walk above keeps only the
    // first of each group and so loses the cells.
    readTableGrid(record, values, grid);
    // Held as a shared pointer to const, so copies of the insert share one grid and none can
    // change it under the others.
    insert.tableGrid = std::make_shared<const TableGrid>(std::move(grid));
    return insert;
}

Unsupported parseUnsupported(const Record& record, Values& values, EntityCommon& common) {
    // Refusing each group sends them all to readCommon, so even an entity that cannot be drawn has
    // its layer and other common properties.
    forEachGroup(record, values, common, [](const Token&) { return false; });
    return Unsupported{std::string(record.kind)};
}

}  // namespace

// Shortens UTF-8 text to at most kMaxMTextBytes and tells whether anything was removed. Text
// exactly at the limit is left alone.
bool cutToMaxMText(std::string& text) {
    if (text.size() <= kMaxMTextBytes) {
        return false;
    }
    std::size_t end = kMaxMTextBytes;
    // text[end] is the first byte to go. If it is a continuation byte (10xxxxxx), the cut would
    // split a character, so it moves back to that character's first byte. If a two-byte C3 A9
    // straddles the limit, text[end] is A9, end steps back by one to C3, and the whole character
    // is dropped. The index is valid because the text is longer than the limit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;  // not inside a character
    }
    text.resize(end);
    return true;
}

// Adds one coordinate to a list of points that is spread over groups. A code whose tens digit is
// 1, such as 10 or 11, starts a new point; 20 or 31 completes the last one. An empty list gets a
// point whatever the code, so back() always has something to return. The caller must pass only
// codes of a single point family, as the code is not checked here.
void addToPointList(std::vector<Vec3>& points, const Token& token, Values& values) {
    if (token.code / 10 % 10 == 1 || points.empty()) {
        points.emplace_back();
    }
    values.setCoordinate(points.back(), token);
}

// A point's coordinates lie ten codes apart: base 11 covers 11, 21 and 31. This holds for bases
// such as 10 to 16; the extrusion at 210 is matched separately in readCommon.
bool isPointCode(int code, int base) {
    return code == base || code == base + 10 || code == base + 20;
}

// Reads the properties that entities share and returns false for a code that is not one of them.
// If a code repeats, the last value stays.
bool readCommon(const Token& token, Values& values, EntityCommon& common) {
    switch (token.code) {
        case 8:
            common.layer = values.name(token);
            return true;
        case 6:
            common.linetype = values.name(token);
            return true;
        case 48:
            common.linetypeScale = values.real(token);
            return true;
        case 62:
            common.color = values.integer(token);
            return true;
        case 67:
            // Only the value 1 means paper space; any other number, including a negative one,
            // leaves the entity in model space.
            common.paperSpace = values.integer(token) == 1;
            return true;
        case 210:
        case 220:
        case 230:
            values.setCoordinate(common.extrusion, token);
            return true;
        default:
            return false;
    }
}

// Matches the whole name, case included, and returns Other when nothing fits. Several names may
// lead to one kind: 3DLINE is read as a LINE, MINSERT as an INSERT, and both MULTILEADER and
// MLEADER as a multileader.
EntityKind entityKindOf(std::string_view kind) {
    struct Named {
        std::string_view name;
        EntityKind kind;
    };
    // Most frequent first.
    static constexpr Named kKinds[] = {
        {"LINE", EntityKind::Line},
        {"VERTEX", EntityKind::Vertex},
        {"LWPOLYLINE", EntityKind::LwPolyline},
        {"ARC", EntityKind::Arc},
        {"CIRCLE", EntityKind::Circle},
        {"TEXT", EntityKind::Text},
        {"MTEXT", EntityKind::MText},
        {"INSERT", EntityKind::Insert},
        {"POLYLINE", EntityKind::Polyline},
        {"SEQEND", EntityKind::SeqEnd},
        {"ATTRIB", EntityKind::Attrib},
        {"POINT", EntityKind::Point},
        {"SOLID", EntityKind::Solid},
        {"HATCH", EntityKind::Hatch},
        {"SPLINE", EntityKind::Spline},
        {"ELLIPSE", EntityKind::Ellipse},
        {"DIMENSION", EntityKind::Dimension},
        {"ARC_DIMENSION", EntityKind::ArcDimension},
        {"3DFACE", EntityKind::Face3d},
        {"ATTDEF", EntityKind::AttDef},
        {"LEADER", EntityKind::Leader},
        {"MULTILEADER", EntityKind::MultiLeader},
        {"MLEADER", EntityKind::MultiLeader},
        {"TRACE", EntityKind::Trace},
        {"3DLINE", EntityKind::Line},
        {"MINSERT", EntityKind::Insert},
        {"TOLERANCE", EntityKind::Tolerance},
        {"MESH", EntityKind::Mesh},
        {"VIEWPORT", EntityKind::Viewport},
        {"XLINE", EntityKind::XLine},
        {"RAY", EntityKind::Ray},
        {"ACAD_TABLE", EntityKind::Table},
        {"MLINE", EntityKind::MLine},
    };
    for (const Named& named : kKinds) {
        if (named.name == kind) {
            return named.kind;
        }
    }
    return EntityKind::Other;
}

Entity parseEntity(EntityKind kind, const Record& record, Values& values) {
    Entity entity;
    // A reference into the result: the parsers fill the common part through it while they return
    // the data part. The entity must therefore stay in place until the switch is done.
    EntityCommon& common = entity.common;
    common.sourceLine = record.location;
    // There is no default case, so a kind added to EntityKind needs a case here; without one, data
    // would never be assigned.
    switch (kind) {
        case EntityKind::Line:
            entity.data = parseLine(record, values, common);
            break;
        case EntityKind::Point:
            entity.data = parsePoint(record, values, common);
            break;
        case EntityKind::Circle:
            entity.data = parseCircle(record, values, common);
            break;
        case EntityKind::Arc:
            entity.data = parseArc(record, values, common);
            break;
        case EntityKind::Ellipse:
            entity.data = parseEllipse(record, values, common);
            break;
        case EntityKind::LwPolyline:
            entity.data = parseLwPolyline(record, values, common);
            break;
        case EntityKind::Polyline:
            entity.data = parsePolylineHeader(record, values, common);
            break;
        case EntityKind::Spline:
            entity.data = parseSpline(record, values, common);
            break;
        case EntityKind::Text:
            entity.data = parseText(record, values, common, false);
            break;
        case EntityKind::Attrib:
            entity.data = parseText(record, values, common, true);
            break;
        case EntityKind::AttDef:
            entity.data = parseText(record, values, common, true);
            // ATTDEF and ATTRIB give the same Text data, so this flag is what tells a definition
            // from an attribute's value.
            entity.isAttributeDefinition = true;
            break;
        case EntityKind::MText:
            entity.data = parseMText(record, values, common);
            break;
        case EntityKind::Insert:
            entity.data = parseInsert(record, values, common);
            break;
        case EntityKind::Dimension:
            entity.data = parseDimension(record, values, common);
            break;
        // The braces give the local its own scope; without them, the later case labels would jump
        // past its initialisation, which does not compile.
        case EntityKind::ArcDimension: {
            Dimension dimension = parseDimension(record, values, common);
            dimension.arcLength = true;
            entity.data = std::move(dimension);
            break;
        }
        case EntityKind::Leader:
            entity.data = parseLeader(record, values, common);
            break;
        case EntityKind::MultiLeader:
            entity.data = parseMultiLeader(record, values, common);
            break;
        case EntityKind::Hatch:
            entity.data = parseHatch(record, values, common);
            break;
        case EntityKind::Solid:
            entity.data = parseQuad(record, values, common, QuadKind::Solid);
            break;
        case EntityKind::Trace:
            entity.data = parseQuad(record, values, common, QuadKind::Trace);
            break;
        case EntityKind::Face3d:
            entity.data = parseQuad(record, values, common, QuadKind::Face3d);
            break;
        case EntityKind::Tolerance:
            entity.data = parseTolerance(record, values, common);
            break;
        case EntityKind::Mesh:
            entity.data = parseMesh(record, values, common);
            break;
        case EntityKind::XLine:
        case EntityKind::Ray:
            entity.data = parseConstructionLine(record, values, common, kind == EntityKind::XLine);
            break;
        case EntityKind::MLine:
            entity.data = parseMLine(record, values, common);
            break;
        case EntityKind::Table:
            entity.data = parseTable(record, values, common);
            break;
        case EntityKind::Vertex:
        case EntityKind::SeqEnd:
        case EntityKind::Viewport:
        case EntityKind::Other:
            // A VERTEX or SEQEND lands here only when it is parsed as an entity in its own right.
            // The vertices of a polyline go through appendVertex instead.
            entity.data = parseUnsupported(record, values, common);
            break;
    }
    return entity;
}

namespace {

// Reads the lists of a MESH record in order: each count group opens a list of that many values.
class MeshLists {
  public:
    // Both references must outlive the reader: results go straight into the mesh, and there is no
    // finishing call.
    MeshLists(Mesh& mesh, Values& values) : mesh_(mesh), values_(values) {}

    void take(const Token& t) {
        switch (t.code) {
            case 92:
                open(List::Vertices, t);
                break;
            case 93:
                open(List::Faces, t);
                break;
            case 94:
                open(List::Edges, t);
                break;
            case 95:
                open(List::Other, t);  // creases: 90 edge indices, 140 values
                break;
            case 90:
                listValue(values_.integer(t));
                break;
            default:
                // Coordinates count only while the vertex list is open, so points elsewhere in the
                // mesh data cannot add vertices.
                if (list_ == List::Vertices && isPointCode(t.code, 10)) {
                    vertex(t);
                }
                break;
        }
    }

  private:
    enum class List : std::uint8_t { None, Vertices, Faces, Edges, Other };

    void open(List list, const Token& t) {
        list_ = list;
        // A negative count is treated as an empty list. The resets around it drop a face or edge
        // that the previous list left half read.
        remaining_ = std::max(values_.integer(t), 0);
        faceLeft_ = 0;
        edgeStarted_ = false;
    }

    void vertex(const Token& t) {
        if (t.code == 10) {
            // Closes the list when more vertices come than were announced. Merely ignoring the 10
            // would let its 20 and 30 through, and they would overwrite the last good vertex.
            if (remaining_ == 0) {
                list_ = List::None;
                return;
            }
            // Only the 10 uses up the count, as a vertex has one 10 but up to three groups.
            --remaining_;
        }
        addToPointList(mesh_.vertices, t, values_);
    }

    void listValue(int value) {
        if (remaining_ == 0 || (list_ != List::Faces && list_ != List::Edges)) {
            return;
        }
        if (list_ == List::Faces) {
            // The face count covers all values in the list, sizes included, not the number of
            // faces. A 93 of 5 followed by 90s of 4, 0, 1, 2, 3 gives one face {0, 1, 2, 3} and
            // uses up the count.
            --remaining_;
            if (faceLeft_ == 0) {
                faceLeft_ = std::max(value, 0);
                // A size of zero or less opens no face, and the next value is read as a size
                // again. As a result faces.back() below is reached only after a face has been
                // opened.
                if (faceLeft_ > 0) {
                    mesh_.faces.emplace_back();
                }
            } else {
                mesh_.faces.back().push_back(value);
                --faceLeft_;
            }
        } else if (!edgeStarted_) {
            edgeStart_ = value;
            edgeStarted_ = true;
        } else {
            mesh_.edges.emplace_back(edgeStart_, value);
            edgeStarted_ = false;
            // Here the count is in edges, each taking two values, so it drops only when a pair is
            // complete: a 94 of 1 with 90s of 7 and 8 gives the edge (7, 8). A start without an
            // end is never stored.
            --remaining_;
        }
    }

    Mesh& mesh_;
    Values& values_;
    List list_ = List::None;
    int remaining_ = 0;
    int faceLeft_ = 0;
    int edgeStart_ = 0;
    bool edgeStarted_ = false;
};

}  // namespace

// Group 92 is the proxy graphics size in the common part: the mesh's own groups start at its subclass
// marker (or, from writers that leave the markers out, at its version group 71).
Mesh parseMesh(const Record& record, Values& values, EntityCommon& common) {
    Mesh mesh;
    MeshLists lists(mesh, values);
    bool inMesh = false;
    for (const Token& t : record.groups) {
        if (t.code == 100) {
            // Any other subclass marker switches back to the common part. The comparison trims
            // blanks, so padding around the name does no harm.
            inMesh = trimBlanks(t.text) == "AcDbSubDMesh";
        } else if (!inMesh && t.code == 71) {
            // This 71 only flips the switch and is not passed on. Where the marker is present, the
            // 71 reaches MeshLists, which ignores it.
            inMesh = true;
        } else if (inMesh) {
            lists.take(t);
        } else {
            readCommon(t, values, common);
        }
    }
    return mesh;
}

// Adds one VERTEX record to the polyline, either as a vertex or, in a polyface mesh, as a face. It
// reads only the vertex's own groups, so the record's layer and colour are not used.
void appendVertex(Polyline& polyline, const Record& record, Values& values) {
    PolylineVertex vertex;
    // The header's default widths apply first and a 40 or 41 in the record replaces them, so the
    // header has to be parsed before its vertices.
    vertex.startWidth = polyline.defaultStartWidth;
    vertex.endWidth = polyline.defaultEndWidth;
    int flags = 0;
    std::array<int, 4> face{0, 0, 0, 0};
    for (const Token& t : record.groups) {
        if (isPointCode(t.code, 10)) {
            values.setCoordinate(vertex.position, t);
        } else if (t.code == 42) {
            vertex.bulge = values.real(t);
        } else if (t.code == 40) {
            vertex.startWidth = values.real(t);
        } else if (t.code == 41) {
            vertex.endWidth = values.real(t);
        } else if (t.code == 70) {
            flags = values.integer(t);
        } else if (t.code >= 71 && t.code <= 74) {
            // Corner numbers are stored as read, sign included. Unused places stay 0, so a
            // triangle ends up as {1, 2, 3, 0}.
            face[static_cast<std::size_t>(t.code - 71)] = values.integer(t);
        }
    }
    constexpr int kSplineFrame = 16;
    constexpr int kMeshVertex = 64;
    constexpr int kFaceRecord = 128;
    // In a polyface mesh, 128 alone marks a face, while 192 (128 + 64) marks a vertex with a
    // position. This can be decided only after the loop, since the flags may come after the other
    // groups. A face's own position is dropped.
    if (polyline.kind == PolylineKind::PolyfaceMesh && (flags & kFaceRecord) && !(flags & kMeshVertex)) {
        polyline.faces.push_back(face);
        return;
    }
    if (flags & kSplineFrame) {
        return;  // the frame of a spline-fit polyline; the fitted vertices follow it
    }
    polyline.vertices.push_back(vertex);
}

}  // namespace plot::dxf
