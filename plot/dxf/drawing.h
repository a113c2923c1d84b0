// The drawing as read from a DXF file: plain data, no behaviour.
//
// The reader (tokens -> sections -> entities) fills it; the later stages (resolve, flatten, plot)
// only read it. Coordinates are as stored in the file: entities that the format defines in their
// object coordinate system (OCS) keep OCS values here, together with their extrusion vector.
// All strings are UTF-8, already decoded from the drawing's code page and from \U+XXXX escapes;
// MTEXT keeps its inline formatting codes (they are interpreted when the text is laid out).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "dxf/chunked.h"

namespace plot::dxf {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Warnings counted per kind. 64-bit: a hostile drawing can repeat one warning billions of times.
using WarningCounts = std::map<std::string, std::int64_t>;

inline constexpr int kColorByBlock = 0;
inline constexpr int kColorByLayer = 256;

// Attributes every entity carries (groups 8, 6, 48, 62, 67, 210).
struct EntityCommon {
    std::string layer = "0";
    std::string linetype = "BYLAYER";
    double linetypeScale = 1.0;  // group 48: the entity's own scale of its linetype's pattern
    int color = kColorByLayer;   // ACI: 0 BYBLOCK, 1..255, 256 BYLAYER; negative means "off"
    bool paperSpace = false;     // group 67 = 1
    Vec3 extrusion{0.0, 0.0, 1.0};
    std::size_t sourceLine = 0;  // line (ASCII) or byte offset (binary) where the entity starts
};

// ---- entities --------------------------------------------------------------------------------

struct Line {
    Vec3 start;  // WCS
    Vec3 end;
};

struct Point {
    Vec3 position;  // WCS
};

struct Circle {
    Vec3 center;  // OCS
    double radius = 0.0;
};

struct Arc {
    Vec3 center;  // OCS
    double radius = 0.0;
    double startAngleDeg = 0.0;  // counter-clockwise in the OCS
    double endAngleDeg = 0.0;
};

struct Ellipse {
    Vec3 center;     // WCS
    Vec3 majorAxis;  // WCS, relative to the center
    double ratio = 1.0;
    double startParam = 0.0;  // radians; 0 and 2*pi for a full ellipse
    double endParam = 6.283185307179586;
};

struct PolylineVertex {
    Vec3 position;  // OCS for 2D and LW polylines, WCS for 3D polylines and meshes
    double bulge = 0.0;
    double startWidth = 0.0;  // 2D and LW polylines: width at this vertex and at the next (40, 41)
    double endWidth = 0.0;
};

enum class PolylineKind : std::uint8_t {
    Light,         // LWPOLYLINE
    Flat,          // 2D POLYLINE (OCS, bulges)
    Spatial,       // 3D POLYLINE
    PolyfaceMesh,  // faces index the vertices
    PolygonMesh,   // M x N grid of vertices
};

struct Polyline {
    PolylineKind kind = PolylineKind::Light;
    std::vector<PolylineVertex> vertices;
    bool closed = false;   // flag 1; for polygon meshes: closed in M
    bool closedN = false;  // polygon meshes: closed in N (flag 32)
    int meshM = 0;         // polygon mesh vertex counts (71, 72)
    int meshN = 0;
    double elevation = 0.0;  // LWPOLYLINE group 38; POLYLINE elevation (z of group 10)
    // Flag 128: the linetype's pattern runs on across vertices instead of restarting at each one.
    bool continuousPattern = false;
    // LWPOLYLINE group 43: the width of every segment whose vertex gives none.
    double constantWidth = 0.0;
    // POLYLINE groups 40, 41: the widths of vertices that give none (already copied into them).
    double defaultStartWidth = 0.0;
    double defaultEndWidth = 0.0;
    // Polyface faces: 1-based vertex indices (groups 71..74); a negative index hides the edge
    // that starts at that vertex; 0 means the face has fewer corners.
    std::vector<std::array<int, 4>> faces;
};

struct Spline {
    int degree = 3;
    bool closed = false;    // flag 1
    bool periodic = false;  // flag 2
    bool rational = false;  // flag 4
    std::vector<double> knots;
    std::vector<Vec3> controlPoints;  // WCS
    std::vector<double> weights;      // empty, or one per control point
    std::vector<Vec3> fitPoints;      // used when there are no control points
    std::optional<Vec3> startTangent;
    std::optional<Vec3> endTangent;
};

// TEXT, ATTRIB and ATTDEF share this; MTEXT has its own record.
struct Text {
    std::string content;
    Vec3 insertion;  // OCS, group 10
    Vec3 alignment;  // OCS, group 11 (used unless both justifications are 0)
    bool hasAlignment = false;
    double height = 0.0;
    double rotationDeg = 0.0;
    double widthFactor = 1.0;
    double obliqueDeg = 0.0;
    int horizontalJustify = 0;  // group 72: 0 left, 1 center, 2 right, 3 aligned, 4 middle, 5 fit
    int verticalJustify = 0;    // group 73 (74 for ATTRIB/ATTDEF): 0 baseline, 1 bottom, 2 middle, 3 top
    bool mirroredX = false;     // generation flag 2
    bool mirroredY = false;     // generation flag 4
    bool invisible = false;     // ATTRIB flag 1
    std::string style;
};

// The longest MTEXT content kept (UTF-8 bytes): longer text (hundreds of pages) is cut with a warning.
inline constexpr std::size_t kMaxMTextBytes = 64 * 1024;

struct MText {
    std::string content;             // with inline codes (\P, \f...;, {...}, %%c ...)
    Vec3 insertion;                  // WCS
    Vec3 xDirection{1.0, 0.0, 0.0};  // WCS, group 11; when absent, derived from rotation
    bool hasXDirection = false;
    double rotationDeg = 0.0;     // group 50
    double height = 0.0;          // group 40
    double referenceWidth = 0.0;  // group 41
    int attachment = 1;           // group 71: 1 top-left ... 9 bottom-right
    double lineSpacingFactor = 1.0;
    std::string style;
    bool cut = false;  // the content was longer than kMaxMTextBytes and lost its end
};

// One cell of an ACAD_TABLE as its AcDbTable groups give it (a set of groups per cell, row-major).
struct TableCell {
    int type = 1;             // 171: 1 text, 2 block
    int flags = 0;            // 172
    bool merged = false;      // 173: covered by a neighbour's merge (that cell spans it)
    bool autofit = false;     // 174
    int columnSpan = 1;       // 175: columns the cell takes (a merge's first cell), 1 otherwise
    int rowSpan = 1;          // 176: rows it takes
    double rotation = 0.0;    // 145: radians, counter-clockwise
    std::string text;         // 1 (after its 2/3 chunks), or 302 of a cell value; MTEXT codes kept
    double textHeight = 0.0;  // 140; 0 when the cell gives none
    int alignment = 0;        // 170: 1 top-left ... 9 bottom-right like MTEXT; 0 when not given
    // Border visibility (289 top, 285 right, 286 bottom, 288 left): false where the cell writes 0.
    bool topVisible = true;
    bool rightVisible = true;
    bool bottomVisible = true;
    bool leftVisible = true;
};

// The grid of an ACAD_TABLE: what a table without its block is rebuilt from.
struct TableGrid {
    int rowCount = 0;                  // 91 as declared; 0 when absent
    int columnCount = 0;               // 92 as declared
    std::vector<double> rowHeights;    // 141, top row first
    std::vector<double> columnWidths;  // 142, left column first
    double horizontalMargin = -1.0;    // 40: table-level cell margins; negative when not given
    double verticalMargin = -1.0;      // 41
    std::vector<TableCell> cells;      // as many as the record has, row-major
    bool damaged = false;              // a number in the grid could not be read: not rebuilt
    bool cut = false;                  // a cell text was longer than kMaxMTextBytes and lost its end
};

struct Insert {
    std::string blockName;
    Vec3 insertion;  // OCS
    Vec3 scale{1.0, 1.0, 1.0};
    double rotationDeg = 0.0;
    int columnCount = 1;  // MINSERT (70, 71)
    int rowCount = 1;
    double columnSpacing = 0.0;  // 44, 45
    double rowSpacing = 0.0;
    std::vector<std::pair<EntityCommon, Text>> attributes;  // ATTRIBs that follow (66 = 1)
    bool table = false;  // an ACAD_TABLE, drawn through its anonymous block like an INSERT
    // An ACAD_TABLE's rows, columns and cells, drawn when its block is missing; null for other inserts,
    // which stay small.
    std::shared_ptr<const TableGrid> tableGrid;
};

// Dimension variables keyed by their DIMSTYLE group code (41 arrow size, 140 text height, ...), as a
// DIMSTYLE record, the header or a DSTYLE override gives them. Handles (340..344: text style and arrow
// blocks) are kept as written; Drawing::blockNamesByHandle and textStyleNamesByHandle name them.
struct DimensionVariables {
    std::map<int, double> numbers;
    std::map<int, std::string> texts;  // DIMPOST (3), DIMBLK names (5..7), handles (340..344)
};

struct Dimension {
    std::string blockName;  // group 2: the anonymous block holding the dimension's geometry
    std::string styleName;  // group 3
    Vec3 definitionPoint;   // group 10, WCS
    Vec3 textMidpoint;      // group 11, OCS
    bool hasTextMidpoint = false;
    std::array<Vec3, 5> points{};  // groups 12..16 (13, 14, 15 WCS; 12, 16 OCS)
    std::string text;              // group 1: empty or "<>" for the measurement
    int type = 0;                  // group 70
    double rotationDeg = 0.0;      // group 50: direction of a rotated linear dimension
    double obliqueDeg = 0.0;       // group 52: angle of the extension lines (0: square)
    double textRotationDeg = 0.0;  // group 53
    double leaderLength = 0.0;     // group 40 (radial and diameter)
    DimensionVariables overrides;  // extended data ACAD "DSTYLE"
    bool arcLength = false;        // ARC_DIMENSION: drawn through its block only
};

// MLINE: parallel element lines along its vertices. Each vertex stores, per element of the style, its
// distance from the vertex along the miter direction (the first parameter of group 41), with the
// scale and justification already applied.
struct MLineVertex {
    Vec3 position;                                       // WCS, group 11
    Vec3 direction;                                      // group 12: along the segment that starts here
    Vec3 miter;                                          // group 13
    std::vector<std::vector<double>> elementParameters;  // groups 74 then 41 (per element)
};
struct MLine {
    std::string style;  // group 2
    double scale = 1.0;
    int justification = 0;     // 0 top, 1 zero, 2 bottom
    bool closed = false;       // flag 2 of group 71
    bool noStartCaps = false;  // flag 4 of group 71
    bool noEndCaps = false;    // flag 8 of group 71
    int elementCount = 0;      // group 73
    std::vector<MLineVertex> vertices;
};

// XLINE (infinite both ways) and RAY (from its base point on): drawn across the drawing's extents.
struct ConstructionLine {
    Vec3 base;       // WCS, group 10
    Vec3 direction;  // WCS, group 11
    bool bothWays = false;
};

struct Leader {
    std::vector<Vec3> vertices;  // WCS
    bool hasArrowhead = true;    // group 71
    bool splinePath = false;     // group 72
    std::string styleName;       // group 3
    DimensionVariables overrides;
};

// MULTILEADER: what its context data says is drawn (every point WCS).
struct MultiLeaderLine {
    std::vector<Vec3> vertices;  // from the arrow tip towards the landing
};
struct MultiLeaderBranch {
    std::vector<MultiLeaderLine> lines;
    Vec3 landingPoint;  // where the lines end and the dogleg starts
    Vec3 doglegDirection;
    double doglegLength = 0.0;
};
struct MultiLeader {
    std::vector<MultiLeaderBranch> branches;
    double scale = 1.0;                 // context 40: overall scale
    double arrowSize = 0.0;             // context 140
    std::string arrowHandle;            // 342: arrow block (empty: closed filled)
    int lineType = 1;                   // 170: 0 invisible, 1 straight, 2 spline
    bool dogleg = true;                 // 291: enable dogleg
    bool hasText = false;               // context 290
    std::string text;                   // context 304, MTEXT codes kept
    Vec3 textLocation;                  // context 12
    Vec3 textDirection{1.0, 0.0, 0.0};  // context 13
    double textHeight = 0.0;            // context 41
    double textWidth = 0.0;             // context 43
    int textAttachment = 1;             // context 171
    bool textFrame = false;             // 292: a frame round the text
    double landingGap = 0.0;            // context 145: gap between the landing and the text (and frame)
    double lineSpacingFactor = 1.0;     // context 45
    std::string textStyleHandle;        // context 340
    bool hasBlock = false;              // context 296
    std::string blockHandle;            // context 341
    Vec3 blockPosition;                 // context 15
    Vec3 blockScale{1.0, 1.0, 1.0};     // context 16
    double blockRotation = 0.0;         // context 46, radians
};

// TOLERANCE: a feature control frame, drawn from its text as the dimension style sizes it.
struct Tolerance {
    std::string styleName;           // group 3
    Vec3 insertion;                  // group 10, WCS: middle of the first row's left edge
    Vec3 xDirection{1.0, 0.0, 0.0};  // group 11, WCS
    std::string text;  // group 1: %%v between compartments, line feeds ("^J" in the file) between rows,
                       // {\Fgdt;x} symbols
    DimensionVariables overrides;  // extended data ACAD "DSTYLE"
};

// MESH (subdivision mesh): its level-0 cage. Indices are 0-based into `vertices`, as stored.
struct Mesh {
    std::vector<Vec3> vertices;              // WCS, groups 10 after 92
    std::vector<std::vector<int>> faces;     // groups 90 after 93: a count, then that many indices
    std::vector<std::pair<int, int>> edges;  // groups 90 after 94: pairs of indices
};

// One edge of a hatch boundary path (all in the hatch's OCS).
struct HatchLineEdge {
    Vec3 start;
    Vec3 end;
};
struct HatchArcEdge {
    Vec3 center;
    double radius = 0.0;
    double startAngleDeg = 0.0;
    double endAngleDeg = 0.0;
    bool counterClockwise = true;
};
struct HatchEllipseEdge {
    Vec3 center;
    Vec3 majorAxis;
    double ratio = 1.0;
    double startAngleDeg = 0.0;
    double endAngleDeg = 360.0;
    bool counterClockwise = true;
};
struct HatchSplineEdge {
    Spline spline;
};
using HatchEdge = std::variant<HatchLineEdge, HatchArcEdge, HatchEllipseEdge, HatchSplineEdge>;

struct HatchBoundary {
    int flags = 0;  // group 92: 1 external, 2 polyline, 16 outermost ...
    // Either a polyline path (vertices with bulges) or a list of edges.
    std::vector<PolylineVertex> polyline;
    bool polylineClosed = true;
    std::vector<HatchEdge> edges;
};

struct HatchPatternLine {
    double angleDeg = 0.0;
    Vec3 base;
    Vec3 offset;
    std::vector<double> dashes;  // positive: drawn, negative: gap, 0: dot
};

struct Hatch {
    std::string patternName;
    bool solidFill = false;
    double elevation = 0.0;
    std::vector<HatchBoundary> boundaries;
    std::vector<HatchPatternLine> patternLines;  // already scaled and rotated as stored
};

// SOLID, TRACE and 3DFACE: four corners; a triangle repeats the third.
enum class QuadKind : std::uint8_t { Solid, Trace, Face3d };
struct Quad {
    QuadKind kind = QuadKind::Solid;
    std::array<Vec3, 4> corners;  // OCS for SOLID and TRACE, WCS for 3DFACE
    int invisibleEdges = 0;       // 3DFACE group 70: bit i hides edge i
};

// A value kept on the heap: the large, rare entity kinds (dimensions, leaders, tolerances) are held
// this way so that every other entity does not take their size. Copies are deep, as of a value; a
// moved-from box holds nothing and may only be assigned to or destroyed.
template <typename T>
class Boxed {
  public:
    Boxed() : value_(std::make_unique<T>()) {}
    Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: converts as a value
    Boxed(const Boxed& other) : value_(std::make_unique<T>(*other.value_)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        value_ = std::make_unique<T>(*other.value_);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }
    operator const T&() const { return *value_; }  // NOLINT: reads as the value it holds
    operator T&() { return *value_; }              // NOLINT

  private:
    std::unique_ptr<T> value_;
};

// An entity kind the converter does not plot; counted in the warnings.
struct Unsupported {
    std::string kind;
};

using EntityData = std::variant<Line,
                                Point,
                                Circle,
                                Arc,
                                Ellipse,
                                Polyline,
                                Spline,
                                Text,
                                MText,
                                Insert,
                                Boxed<Dimension>,
                                Boxed<Leader>,
                                Boxed<MultiLeader>,
                                Hatch,
                                Quad,
                                Boxed<Tolerance>,
                                Mesh,
                                ConstructionLine,
                                MLine,
                                Unsupported>;

template <typename T, typename Variant>
inline constexpr bool kIsAlternative = false;
template <typename T, typename... Kinds>
inline constexpr bool kIsAlternative<T, std::variant<Kinds...>> = (std::is_same_v<T, Kinds> || ...);

// The value of a variant alternative, boxed or not: for visitors that take the kinds as they are.
template <typename T>
const T& unboxed(const T& value) {
    return value;
}
template <typename T>
const T& unboxed(const Boxed<T>& value) {
    return *value;
}

// The value of kind T (boxed or not) a variant such as EntityData holds; null when it holds another kind.
template <typename T, typename Variant>
const T* dataIf(const Variant& data) {
    if constexpr (kIsAlternative<Boxed<T>, Variant>) {
        const auto* boxed = std::get_if<Boxed<T>>(&data);
        return boxed != nullptr ? &**boxed : nullptr;
    } else {
        return std::get_if<T>(&data);
    }
}

struct Entity {
    EntityCommon common;
    EntityData data;
    // TEXT and ATTDEF are both Text; ATTDEFs are not plotted (the ATTRIBs of an INSERT are).
    bool isAttributeDefinition = false;
};

// ---- tables, blocks, header ------------------------------------------------------------------

struct Layer {
    std::string name;
    int color = 7;          // absolute value of group 62
    bool off = false;       // group 62 negative
    bool frozen = false;    // group 70 bit 1
    bool plottable = true;  // group 290
    std::string linetype = "CONTINUOUS";
};

// A text or a shape that a complex linetype draws where one of its elements ends.
struct LinetypeSymbol {
    std::size_t element = 0;        // index into the dashes of the element it follows
    bool isText = false;            // group 74 bit 2; a shape otherwise (bit 4)
    bool absoluteRotation = false;  // group 74 bit 1: turned from the x axis, not from the line
    int shapeNumber = 0;            // group 75
    std::string styleHandle;        // group 340: the text style, or the style that names the shape file
    double scale = 1.0;             // group 46
    double rotation = 0.0;          // group 50, radians
    double offsetX = 0.0;           // groups 44, 45: along the line and across it
    double offsetY = 0.0;
    std::string text;  // group 9
};

struct Linetype {
    std::string name;
    std::vector<double> dashes;  // group 49 elements: positive drawn, negative gap, 0 dot
    bool embedsText = false;     // group 74 bit 2: an element carries a text
    bool embedsShapes = false;   // group 74 bit 4: an element carries a shape from a shape file
    std::vector<LinetypeSymbol> symbols{};
};

// A text style (STYLE table): the fonts and the defaults its texts are drawn with.
struct TextStyle {
    std::string name;
    std::string fontFile;        // group 3: SHX or TrueType file name, may be empty
    std::string bigFontFile;     // group 4: SHX big font for double-byte characters
    std::string trueTypeFamily;  // extended data of application ACAD: the family when no file is named
    double fixedHeight = 0.0;    // group 40: 0 when the height is not fixed
    double widthFactor = 1.0;    // group 41
    double obliqueDeg = 0.0;     // group 50
    bool backwards = false;      // group 71 bit 2
    bool upsideDown = false;     // group 71 bit 4
    bool shapeFile = false;      // group 70 bit 1: shapes for complex linetypes, not a text style
};

struct DimensionStyle {
    std::string name;
    DimensionVariables variables;
};

// A multiline style (MLINESTYLE object): its elements' offsets from the justification line and how
// its ends are capped.
struct MLineStyle {
    std::string name;
    int flags = 0;                // group 70: 16 start square cap, 256 end square cap, ...
    std::vector<double> offsets;  // group 49, one per element
};

// Entities as read: in chunks, so that a large drawing is read without moving what it holds and can be
// given back chunk by chunk while it is resolved.
using EntityList = ChunkedList<Entity>;

struct Block {
    std::string name;
    Vec3 basePoint;
    int flags = 0;
    EntityList entities;
};

struct Header {
    std::string acadVersion;  // $ACADVER, e.g. "AC1015"; empty when absent
    int insUnits = 0;         // $INSUNITS
    std::optional<Vec3> extMin;
    std::optional<Vec3> extMax;
    std::string codePage;                   // $DWGCODEPAGE as written
    bool metric = false;                    // $MEASUREMENT = 1
    std::string dimensionStyle;             // $DIMSTYLE
    DimensionVariables dimensionVariables;  // $DIMASZ, $DIMTXT, ... by their DIMSTYLE codes
    double linetypeScale = 1.0;             // $LTSCALE: scales every linetype's pattern
};

struct Drawing {
    Header header;
    std::map<std::string, Layer> layers;                    // keyed by upper-cased name
    std::map<std::string, Linetype> linetypes;              // keyed by upper-cased name
    std::map<std::string, TextStyle> textStyles;            // keyed by upper-cased name
    std::map<std::string, Block> blocks;                    // keyed by upper-cased name
    std::map<std::string, DimensionStyle> dimensionStyles;  // keyed by upper-cased name
    std::map<std::string, MLineStyle> mlineStyles;          // OBJECTS section, keyed by upper-cased name
    // Table handles (upper-case hex) to names: arrow blocks and text styles are named by handle.
    std::map<std::string, std::string> blockNamesByHandle;
    std::map<std::string, std::string> textStyleNamesByHandle;
    std::map<std::string, std::string> shapeFilesByHandle;  // STYLE entries of shape files (flag 1)
    EntityList entities;                                    // ENTITIES section, model and paper space
    // Warnings of the reader, counted per kind ("entity MULTILEADER skipped" -> 15).
    WarningCounts warnings;
};

}  // namespace plot::dxf
