#include "dxf/entities.h"

#include <utility>

namespace plot::dxf {
namespace {

// Group 101 starts an embedded object (an MTEXT inside an ATTRIB): its groups are not ours.
constexpr int kEmbeddedObject = 101;

// Calls handle(token) for each group of the record; groups it does not take go to readCommon.
template <class Handler>
void forEachGroup(const Record& record, Values& values, EntityCommon& common, Handler&& handle) {
    for (const Token& token : record.groups) {
        if (token.code == kEmbeddedObject) {
            return;
        }
        if (!handle(token)) {
            readCommon(token, values, common);
        }
    }
}

// Repeated points (control points, vertices): an x group starts a new point.
void addToPointList(std::vector<Vec3>& points, const Token& token, Values& values) {
    if (token.code / 10 % 10 == 1 || points.empty()) {
        points.emplace_back();
    }
    values.setCoordinate(points.back(), token);
}

bool isPointCode(int code, int base) {
    return code == base || code == base + 10 || code == base + 20;
}

Line parseLine(const Record& record, Values& values, EntityCommon& common) {
    Line line;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (isPointCode(t.code, 10)) {
            values.setCoordinate(line.start, t);
        } else if (isPointCode(t.code, 11)) {
            values.setCoordinate(line.end, t);
        } else {
            return false;
        }
        return true;
    });
    return line;
}

Point parsePoint(const Record& record, Values& values, EntityCommon& common) {
    Point point;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (!isPointCode(t.code, 10)) {
            return false;
        }
        values.setCoordinate(point.position, t);
        return true;
    });
    return point;
}

Circle parseCircle(const Record& record, Values& values, EntityCommon& common) {
    Circle circle;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (isPointCode(t.code, 10)) {
            values.setCoordinate(circle.center, t);
        } else if (t.code == 40) {
            circle.radius = values.real(t);
        } else {
            return false;
        }
        return true;
    });
    return circle;
}

Arc parseArc(const Record& record, Values& values, EntityCommon& common) {
    Arc arc;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (isPointCode(t.code, 10)) {
            values.setCoordinate(arc.center, t);
        } else if (t.code == 40) {
            arc.radius = values.real(t);
        } else if (t.code == 50) {
            arc.startAngleDeg = values.real(t);
        } else if (t.code == 51) {
            arc.endAngleDeg = values.real(t);
        } else {
            return false;
        }
        return true;
    });
    return arc;
}

Ellipse parseEllipse(const Record& record, Values& values, EntityCommon& common) {
    Ellipse ellipse;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (isPointCode(t.code, 10)) {
            values.setCoordinate(ellipse.center, t);
        } else if (isPointCode(t.code, 11)) {
            values.setCoordinate(ellipse.majorAxis, t);
        } else if (t.code == 40) {
            ellipse.ratio = values.real(t);
        } else if (t.code == 41) {
            ellipse.startParam = values.real(t);
        } else if (t.code == 42) {
            ellipse.endParam = values.real(t);
        } else {
            return false;
        }
        return true;
    });
    return ellipse;
}

Polyline parseLwPolyline(const Record& record, Values& values, EntityCommon& common) {
    Polyline polyline;
    polyline.kind = PolylineKind::Light;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (t.code == 10 || (t.code == 20 && polyline.vertices.empty())) {
            polyline.vertices.emplace_back();
            values.setCoordinate(polyline.vertices.back().position, t);
        } else if (t.code == 20) {
            values.setCoordinate(polyline.vertices.back().position, t);
        } else if (t.code == 42) {
            const double bulge = values.real(t);
            if (!polyline.vertices.empty()) {
                polyline.vertices.back().bulge = bulge;
            }
        } else if (t.code == 38) {
            polyline.elevation = values.real(t);
        } else if (t.code == 70) {
            polyline.closed = (values.integer(t) & 1) != 0;
        } else {
            return false;
        }
        return true;
    });
    for (PolylineVertex& vertex : polyline.vertices) {
        vertex.position.z = polyline.elevation;
    }
    return polyline;
}

Polyline parsePolylineHeader(const Record& record, Values& values, EntityCommon& common) {
    Polyline polyline;
    int flags = 0;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (t.code == 30) {
            polyline.elevation = values.real(t);
        } else if (t.code == 10 || t.code == 20) {
            values.real(t);
        } else if (t.code == 70) {
            flags = values.integer(t);
        } else if (t.code == 71) {
            polyline.meshM = values.integer(t);
        } else if (t.code == 72) {
            polyline.meshN = values.integer(t);
        } else {
            return false;
        }
        return true;
    });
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
    return polyline;
}

Spline parseSpline(const Record& record, Values& values, EntityCommon& common) {
    Spline spline;
    Vec3 startTangent;
    Vec3 endTangent;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (isPointCode(t.code, 10)) {
            addToPointList(spline.controlPoints, t, values);
        } else if (isPointCode(t.code, 11)) {
            addToPointList(spline.fitPoints, t, values);
        } else if (isPointCode(t.code, 12)) {
            values.setCoordinate(startTangent, t);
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
    const int verticalCode = attribute ? 74 : 73;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (isPointCode(t.code, 10)) {
            values.setCoordinate(text.insertion, t);
        } else if (isPointCode(t.code, 11)) {
            values.setCoordinate(text.alignment, t);
            text.hasAlignment = true;
        } else if (t.code == 1) {
            text.content = values.text(t);
        } else if (t.code == 7) {
            text.style = values.name(t);
        } else if (t.code == 40) {
            text.height = values.real(t);
        } else if (t.code == 41) {
            text.widthFactor = values.real(t);
        } else if (t.code == 50) {
            text.rotationDeg = values.real(t);
        } else if (t.code == 51) {
            text.obliqueDeg = values.real(t);
        } else if (t.code == 71) {
            const int generation = values.integer(t);
            text.mirroredX = (generation & 2) != 0;
            text.mirroredY = (generation & 4) != 0;
        } else if (t.code == 72) {
            text.horizontalJustify = values.integer(t);
        } else if (t.code == verticalCode) {
            text.verticalJustify = values.integer(t);
        } else if (t.code == 70 && attribute) {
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
        if (t.code == 1 || t.code == 3) {
            return true;  // joined below
        }
        if (isPointCode(t.code, 10)) {
            values.setCoordinate(mtext.insertion, t);
        } else if (isPointCode(t.code, 11)) {
            values.setCoordinate(mtext.xDirection, t);
            mtext.hasXDirection = true;
        } else if (t.code == 7) {
            mtext.style = values.name(t);
        } else if (t.code == 40) {
            mtext.height = values.real(t);
        } else if (t.code == 41) {
            mtext.referenceWidth = values.real(t);
        } else if (t.code == 44) {
            mtext.lineSpacingFactor = values.real(t);
        } else if (t.code == 50 && !columns) {
            mtext.rotationDeg = values.real(t);
        } else if (t.code == 71) {
            mtext.attachment = values.integer(t);
        } else if (t.code == 75) {
            columns = true;  // column data follows; its group 50s are column heights
        } else {
            return false;
        }
        return true;
    });
    // The chunks are joined before decoding (a split may cut a multi-byte character); group 1 is
    // the last chunk even where a writer puts it before the 3s.
    std::string ordered;
    for (const Token& t : record.groups) {
        if (t.code == kEmbeddedObject) {
            break;
        }
        if (t.code == 3) {
            ordered += t.text;
        }
    }
    for (const Token& t : record.groups) {
        if (t.code == kEmbeddedObject) {
            break;
        }
        if (t.code == 1) {
            ordered += t.text;
        }
    }
    mtext.content = values.decoder().decode(ordered);
    return mtext;
}

Insert parseInsert(const Record& record, Values& values, EntityCommon& common) {
    Insert insert;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (isPointCode(t.code, 10)) {
            values.setCoordinate(insert.insertion, t);
        } else if (t.code == 2) {
            insert.blockName = values.name(t);
        } else if (t.code == 41) {
            insert.scale.x = values.real(t);
        } else if (t.code == 42) {
            insert.scale.y = values.real(t);
        } else if (t.code == 43) {
            insert.scale.z = values.real(t);
        } else if (t.code == 50) {
            insert.rotationDeg = values.real(t);
        } else if (t.code == 70) {
            insert.columnCount = values.integer(t);
        } else if (t.code == 71) {
            insert.rowCount = values.integer(t);
        } else if (t.code == 44) {
            insert.columnSpacing = values.real(t);
        } else if (t.code == 45) {
            insert.rowSpacing = values.real(t);
        } else {
            return false;
        }
        return true;
    });
    return insert;
}

Dimension parseDimension(const Record& record, Values& values, EntityCommon& common) {
    Dimension dimension;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (isPointCode(t.code, 10)) {
            values.setCoordinate(dimension.definitionPoint, t);
        } else if (isPointCode(t.code, 11)) {
            values.setCoordinate(dimension.textMidpoint, t);
        } else if (t.code == 1) {
            dimension.text = values.text(t);
        } else if (t.code == 2) {
            dimension.blockName = values.name(t);
        } else if (t.code == 70) {
            dimension.type = values.integer(t);
        } else if (isPointCode(t.code, 12) || isPointCode(t.code, 13) || isPointCode(t.code, 14) ||
                   isPointCode(t.code, 15) || isPointCode(t.code, 16)) {
            values.real(t);  // checked, not kept: the block holds the geometry
        } else {
            return false;
        }
        return true;
    });
    return dimension;
}

Leader parseLeader(const Record& record, Values& values, EntityCommon& common) {
    Leader leader;
    forEachGroup(record, values, common, [&](const Token& t) {
        if (isPointCode(t.code, 10)) {
            addToPointList(leader.vertices, t, values);
        } else if (t.code == 71) {
            leader.hasArrowhead = values.integer(t) != 0;
        } else if (t.code == 72) {
            leader.splinePath = values.integer(t) != 0;
        } else {
            return false;
        }
        return true;
    });
    return leader;
}

Quad parseQuad(const Record& record, Values& values, EntityCommon& common, QuadKind kind) {
    Quad quad;
    quad.kind = kind;
    bool hasFourth = false;
    forEachGroup(record, values, common, [&](const Token& t) {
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
    if (!hasFourth) {
        quad.corners[3] = quad.corners[2];
    }
    return quad;
}

Unsupported parseUnsupported(const Record& record, Values& values, EntityCommon& common) {
    forEachGroup(record, values, common, [](const Token&) { return false; });
    return Unsupported{std::string(record.kind)};
}

}  // namespace

bool readCommon(const Token& token, Values& values, EntityCommon& common) {
    switch (token.code) {
        case 8:
            common.layer = values.name(token);
            return true;
        case 6:
            common.linetype = values.name(token);
            return true;
        case 62:
            common.color = values.integer(token);
            return true;
        case 67:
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
        {"3DFACE", EntityKind::Face3d},
        {"ATTDEF", EntityKind::AttDef},
        {"LEADER", EntityKind::Leader},
        {"TRACE", EntityKind::Trace},
        {"3DLINE", EntityKind::Line},
        {"MINSERT", EntityKind::Insert},
        {"VIEWPORT", EntityKind::Viewport},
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
    EntityCommon& common = entity.common;
    common.sourceLine = record.location;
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
        case EntityKind::Leader:
            entity.data = parseLeader(record, values, common);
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
        case EntityKind::Vertex:
        case EntityKind::SeqEnd:
        case EntityKind::Viewport:
        case EntityKind::Other:
            entity.data = parseUnsupported(record, values, common);
            break;
    }
    return entity;
}

void appendVertex(Polyline& polyline, const Record& record, Values& values) {
    PolylineVertex vertex;
    int flags = 0;
    std::array<int, 4> face{0, 0, 0, 0};
    for (const Token& t : record.groups) {
        if (isPointCode(t.code, 10)) {
            values.setCoordinate(vertex.position, t);
        } else if (t.code == 42) {
            vertex.bulge = values.real(t);
        } else if (t.code == 70) {
            flags = values.integer(t);
        } else if (t.code >= 71 && t.code <= 74) {
            face[static_cast<std::size_t>(t.code - 71)] = values.integer(t);
        }
    }
    constexpr int kSplineFrame = 16;
    constexpr int kMeshVertex = 64;
    constexpr int kFaceRecord = 128;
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
