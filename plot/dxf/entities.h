// Entity records to entity data: one small parser per kind, fields read by group code.
#pragma once

#include <cstdint>
#include <string>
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
    ArcDimension,
    Leader,
    MultiLeader,
    Hatch,
    Solid,
    Trace,
    Face3d,
    Tolerance,
    Mesh,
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

// ---- annotations (annotations.cpp) ----

// A DIMSTYLE table record.
DimensionStyle parseDimensionStyle(const Record& record, Values& values);

// One dimension variable by its DIMSTYLE code: names and handles kept as text, the rest as numbers.
void setDimensionVariable(int code, const Token& value, Values& values, DimensionVariables& variables);

// A handle as the tables key it: upper-case hex without blanks.
std::string handleOf(const Token& token);

// Reads the dimension variables an entity overrides from its extended data
// (1001 ACAD, 1000 DSTYLE, 1002 {, 1070 code, value, ..., 1002 }), one group at a time.
class StyleOverrideReader {
  public:
    // True when the group is extended data (taken here, whether it is an override or not).
    bool take(const Token& token, Values& values, DimensionVariables& overrides);

  private:
    enum class State : std::uint8_t { Outside, Acad, Named, Code, Value };
    State state_ = State::Outside;
    int code_ = 0;
};

// MESH: counts (92, 93, 94) say how many of the following groups belong to each list; a count larger
// than what follows is cut short.
Mesh parseMesh(const Record& record, Values& values, EntityCommon& common);

MultiLeader parseMultiLeader(const Record& record, Values& values, EntityCommon& common);

// ACAD_TABLE (table.cpp): the rows, columns and cells of its AcDbTable groups, read in order.
void readTableGrid(const Record& record, Values& values, TableGrid& grid);

// Cuts text longer than kMaxMTextBytes at a character boundary; true when it did.
bool cutToMaxMText(std::string& text);

// Repeated points (control points, vertices): an x group starts a new point.
void addToPointList(std::vector<Vec3>& points, const Token& token, Values& values);

// True for the x, y and z codes of the point whose x code is `base` (10 -> 10, 20, 30).
bool isPointCode(int code, int base);

// Shared attributes (8, 6, 62, 67, 210/220/230); false when the group is not one of them.
bool readCommon(const Token& token, Values& values, EntityCommon& common);

}  // namespace plot::dxf
