/*
 * Builds small DXF files from a compact notation and turns the entities read from them into text
 * that can be compared. Each line of the notation holds a group code, a blank and a value;
 * fromPairs splits it into the two lines DXF wants, entitiesFile puts the section around it, and
 * readOne runs the reader and hands back the first entity. In the other direction, kindName gives
 * the record name, and describe writes it with the entity's main fields into a Description.
 * Nothing is shared between calls.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <variant>

#include "dxf/reader.h"

namespace plot::dxf::test {
namespace {

// Joins several lambdas into one visitor for std::visit. The using declaration puts their call
// operators into one overload set; without it the calls would be ambiguous between the bases.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} take its template arguments from the lambdas, whose types cannot be written
// out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

class Description {
  public:
    // Each value brings a blank before it, so a description starts with a blank and neighbouring
    // values never run together.
    Description& operator<<(std::string_view text) {
        out_ += ' ';
        out_ += text;
        return *this;
    }
    Description& operator<<(double value) {
        char buffer[32];
        // Minus zero equals 0.0 and is printed as 0, so the sign of a zero makes no difference.
        // Nine significant digits hide rounding noise: 0.1 + 0.2 gives 0.3. The longest output has
        // 17 characters, such as " -1.23456789e-308", and fits the buffer.
        std::snprintf(buffer, sizeof buffer, " %.9g", value == 0.0 ? 0.0 : value);
        out_ += buffer;
        return *this;
    }
    Description& operator<<(int value) { return *this << static_cast<double>(value); }
    // The string_view must be explicit. A plain const char* converts to bool in preference to
    // string_view, so this operator would call itself without end. Callers must not pass bare
    // literals for the same reason.
    Description& operator<<(bool value) { return *this << std::string_view(value ? "yes" : "no"); }
    Description& operator<<(const Vec3& v) { return *this << v.x << v.y << v.z; }
    const std::string& str() const { return out_; }

  private:
    std::string out_;
};

void describeSpline(Description& d, const Spline& s) {
    // The lists follow one another without their lengths, and the tangents are left out: two
    // splines that differ in tangents alone give the same text.
    d << s.degree << s.closed << s.periodic << s.rational;
    for (double k : s.knots)
        d << k;
    for (const Vec3& p : s.controlPoints)
        d << p;
    for (double w : s.weights)
        d << w;
    for (const Vec3& p : s.fitPoints)
        d << p;
}

// Serves text entities and the attributes of inserts alike, so a field added here changes the
// description of both.
void describeText(Description& d, const Text& t) {
    d << t.content << t.insertion << t.alignment << t.height << t.rotationDeg << t.widthFactor << t.obliqueDeg
      << t.horizontalJustify << t.verticalJustify << t.mirroredX << t.mirroredY << t.invisible;
}

void describeTableGrid(Description& d, const TableGrid& g) {
    d << g.rowCount << g.columnCount << g.horizontalMargin << g.verticalMargin << g.damaged;
    for (double h : g.rowHeights)
        d << h;
    for (double w : g.columnWidths)
        d << w;
    for (const TableCell& c : g.cells)
        d << c.type << c.merged << c.columnSpan << c.rowSpan << c.rotation << c.text << c.textHeight
          << c.alignment << c.topVisible << c.rightVisible << c.bottomVisible << c.leftVisible;
}

}  // namespace

std::string fromPairs(std::string_view pairs) {
    std::string out;
    while (!pairs.empty()) {
        const std::size_t end = pairs.find('\n');
        std::string_view line = pairs.substr(0, end);
        // The last line may lack a line feed. The test for npos matters: npos + 1 wraps to 0,
        // which would keep the whole rest and loop for ever.
        pairs = end == std::string_view::npos ? std::string_view{} : pairs.substr(end + 1);
        // Blanks are removed at the front only, since those at the end may belong to a value.
        while (!line.empty() && line.front() == ' ') {
            line.remove_prefix(1);
        }
        if (line.empty()) {
            continue;
        }
        // The first blank alone separates, so a value keeps its own blanks: "101 Embedded Object"
        // gives "101" and "Embedded Object".
        const std::size_t blank = line.find(' ');
        out += line.substr(0, blank);
        out += '\n';
        // A line with a code alone still gets its second line, an empty value. Leaving it out
        // would make the reader take the next code as the value.
        if (blank != std::string_view::npos) {
            out += line.substr(blank + 1);
        }
        out += '\n';
    }
    return out;
}

std::string entitiesFile(std::string_view pairs) {
    return fromPairs("0 SECTION\n2 ENTITIES\n") + fromPairs(pairs) + fromPairs("0 ENDSEC\n0 EOF\n");
}

Entity readOne(std::string_view pairs) {
    const Drawing drawing = readDrawing(entitiesFile(pairs));
    // EXPECT and not ASSERT, which can be used only in functions returning void. The test
    // therefore runs on after a failure, and the empty Entity below avoids calling front() on an
    // empty vector.
    EXPECT_EQ(drawing.entities.size(), 1u);
    return drawing.entities.empty() ? Entity{} : drawing.entities.front();
}

std::string kindName(const Entity& entity) {
    // Dimensions, leaders and tolerances are held in a Boxed, which reaches these lambdas by
    // converting to the type inside. No lambda takes just anything, so a new kind that none of
    // them accepts stops the build. Several types cover two or more record names, and a field of
    // the value or entity decides between them.
    return std::visit(
        Overloaded{
            [](const Line&) -> std::string { return "LINE"; },
            [](const Point&) -> std::string { return "POINT"; },
            [](const Circle&) -> std::string { return "CIRCLE"; },
            [](const Arc&) -> std::string { return "ARC"; },
            [](const Ellipse&) -> std::string { return "ELLIPSE"; },
            [](const Polyline& p) -> std::string {
                return p.kind == PolylineKind::Light ? "LWPOLYLINE" : "POLYLINE";
            },
            [](const Spline&) -> std::string { return "SPLINE"; },
            [&](const Text&) -> std::string { return entity.isAttributeDefinition ? "ATTDEF" : "TEXT"; },
            [](const MText&) -> std::string { return "MTEXT"; },
            [](const Insert& i) -> std::string { return i.table ? "ACAD_TABLE" : "INSERT"; },
            [](const Dimension& d) -> std::string { return d.arcLength ? "ARC_DIMENSION" : "DIMENSION"; },
            [](const Leader&) -> std::string { return "LEADER"; },
            [](const MultiLeader&) -> std::string { return "MULTILEADER"; },
            [](const Hatch&) -> std::string { return "HATCH"; },
            [](const Quad& q) -> std::string {
                return q.kind == QuadKind::Solid ? "SOLID" : q.kind == QuadKind::Trace ? "TRACE" : "3DFACE";
            },
            [](const Tolerance&) -> std::string { return "TOLERANCE"; },
            [](const Mesh&) -> std::string { return "MESH"; },
            [](const ConstructionLine& c) -> std::string { return c.bothWays ? "XLINE" : "RAY"; },
            [](const MLine&) -> std::string { return "MLINE"; },
            [](const Unsupported& u) -> std::string { return u.kind; },
        },
        entity.data);
}

std::string describe(const Entity& entity) {
    Description d;
    const EntityCommon& c = entity.common;
    // The linetype scale and source line are left out, so the same entity read from another place
    // in a file gives the same text.
    d << kindName(entity) << c.layer << c.linetype << c.color << c.paperSpace << c.extrusion;
    std::visit(
        Overloaded{
            [&](const Line& l) { d << l.start << l.end; },
            [&](const Point& p) { d << p.position; },
            [&](const Circle& ci) { d << ci.center << ci.radius; },
            [&](const Arc& a) { d << a.center << a.radius << a.startAngleDeg << a.endAngleDeg; },
            [&](const Ellipse& e) { d << e.center << e.majorAxis << e.ratio << e.startParam << e.endParam; },
            [&](const Polyline& p) {
                d << static_cast<int>(p.kind) << p.closed << p.closedN << p.meshM << p.meshN << p.elevation
                  << p.constantWidth;
                for (const PolylineVertex& v : p.vertices)
                    d << v.position << v.bulge << v.startWidth << v.endWidth;
                for (const auto& f : p.faces)
                    d << f[0] << f[1] << f[2] << f[3];
            },
            [&](const Spline& s) { describeSpline(d, s); },
            [&](const Text& t) { describeText(d, t); },
            [&](const MText& m) {
                d << m.content << m.insertion << m.xDirection << m.rotationDeg << m.height << m.referenceWidth
                  << m.attachment;
            },
            [&](const Insert& i) {
                d << i.blockName << i.insertion << i.scale << i.rotationDeg << i.columnCount << i.rowCount;
                for (const auto& [common, text] : i.attributes) {
                    d << common.layer;
                    describeText(d, text);
                }
                // Many inserts have no grid; they add nothing here, and the pointer-like value is
                // read only after this test.
                if (i.tableGrid) {
                    describeTableGrid(d, *i.tableGrid);
                }
            },
            [&](const Dimension& dim) { d << dim.blockName << dim.definitionPoint << dim.text << dim.type; },
            [&](const Leader& l) {
                for (const Vec3& v : l.vertices)
                    d << v;
            },
            [&](const MultiLeader& m) {
                d << m.text << m.textLocation;
                for (const MultiLeaderBranch& b : m.branches)
                    for (const MultiLeaderLine& l : b.lines)
                        for (const Vec3& v : l.vertices)
                            d << v;
            },
            [&](const Hatch& h) {
                d << h.patternName << h.solidFill << h.elevation;
                for (const HatchBoundary& b : h.boundaries) {
                    // Of the edges only the number is written, while a polyline boundary also
                    // gives its points and bulges below.
                    d << b.flags << static_cast<int>(b.polyline.size()) << static_cast<int>(b.edges.size());
                    for (const PolylineVertex& v : b.polyline)
                        d << v.position << v.bulge;
                }
                for (const HatchPatternLine& l : h.patternLines) {
                    d << l.angleDeg << l.base << l.offset;
                    for (double dash : l.dashes)
                        d << dash;
                }
            },
            [&](const Quad& q) {
                for (const Vec3& v : q.corners)
                    d << v;
                d << q.invisibleEdges;
            },
            [&](const Tolerance& t) { d << t.styleName << t.insertion << t.xDirection << t.text; },
            [&](const Mesh& m) {
                for (const Vec3& v : m.vertices)
                    d << v;
                // Indices are written in one run without the size of each face, so the text does
                // not show where one face ends and the next begins.
                for (const auto& face : m.faces)
                    for (int index : face)
                        d << index;
                for (const auto& [from, to] : m.edges)
                    d << from << to;
            },
            [&](const ConstructionLine& c) { d << c.base << c.direction << c.bothWays; },
            [&](const MLine& m) {
                d << m.style << m.scale << m.justification << m.closed << m.elementCount;
                for (const MLineVertex& v : m.vertices) {
                    d << v.position << v.direction << v.miter;
                    for (const auto& element : v.elementParameters)
                        for (double p : element)
                            d << p;
                }
            },
            [&](const Unsupported&) {},
        },
        entity.data);
    return d.str();
}

}  // namespace plot::dxf::test
