// Entity records to entity data: one small parser per kind, fields read by group code.
#pragma once

#include <cstdint>
#include <string_view>

#include "dxf/drawing.h"
#include "dxf/records.h"
#include "dxf/values.h"

namespace plot::dxf {

enum class EntityKind : std::uint8_t {
    Line,
    Point,
    Circle,
    Arc,
    Ellipse,
    LwPolyline,
    Polyline,
    Vertex,
    SeqEnd,
    Spline,
    Text,
    Attrib,
    AttDef,
    MText,
    Insert,
    Dimension,
    Leader,
    Hatch,
    Solid,
    Trace,
    Face3d,
    Viewport,
    XLine,
    Ray,
    Table,
    MLine,
    Other,
};

EntityKind entityKindOf(std::string_view kind);

// Reads one record. POLYLINE gives the polyline without vertices, INSERT the insert without
// attributes: the caller adds what follows them. Other kinds become Unsupported{kind}.
Entity parseEntity(EntityKind kind, const Record& record, Values& values);

// Adds a VERTEX record to a POLYLINE: a vertex, or a face of a polyface mesh.
void appendVertex(Polyline& polyline, const Record& record, Values& values);

// HATCH has its own reader (hatch.cpp): codes recur with different meanings, so it is sequential.
Hatch parseHatch(const Record& record, Values& values, EntityCommon& common);

// Shared attributes (8, 6, 62, 67, 210/220/230); false when the group is not one of them.
bool readCommon(const Token& token, Values& values, EntityCommon& common);

}  // namespace plot::dxf
