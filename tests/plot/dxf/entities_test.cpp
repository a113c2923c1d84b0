// What each entity kind reads from its groups.
#include <gtest/gtest.h>

#include "dxf/reader.h"
#include "fixtures.h"

namespace plot::dxf::test {
namespace {

// The fixture drops blank lines, so the raw string may open with a newline. POINT gives no common
// groups and shows the defaults, while CIRCLE sets each of them and shows that its values do not
// depend on the entity before it.
TEST(Entities, CommonGroupsAndSourceLine) {
    const Drawing drawing = readDrawing(entitiesFile(R"(
0 POINT
10 0
0 CIRCLE
8 Walls
6 DASHED
48 2.5
62 -3
67 1
210 0
220 0
230 -1
10 1
20 2
30 3
40 5)"));
    ASSERT_EQ(drawing.entities.size(), 2u);
    const EntityCommon& plain = drawing.entities[0].common;
    EXPECT_EQ(plain.layer, "0");
    EXPECT_EQ(plain.linetype, "BYLAYER");
    EXPECT_EQ(plain.linetypeScale, 1.0);
    EXPECT_EQ(plain.color, kColorByLayer);
    EXPECT_FALSE(plain.paperSpace);
    EXPECT_EQ(plain.extrusion, (Vec3{0, 0, 1}));
    EXPECT_EQ(plain.sourceLine, 5u);
    const EntityCommon& common = drawing.entities[1].common;
    EXPECT_EQ(common.layer, "Walls");
    EXPECT_EQ(common.linetype, "DASHED");
    EXPECT_EQ(common.linetypeScale, 2.5);
    // The sign is kept as read, so a user of the colour must expect negative numbers here.
    EXPECT_EQ(common.color, -3);
    EXPECT_TRUE(common.paperSpace);
    EXPECT_EQ(common.extrusion, (Vec3{0, 0, -1}));
    EXPECT_EQ(common.sourceLine, 9u);
    const auto& circle = std::get<Circle>(drawing.entities[1].data);
    // The centre stays as written although the extrusion is (0, 0, -1): reading does not turn the
    // point into another coordinate system, so whoever uses the circle must apply the extrusion.
    EXPECT_EQ(circle.center, (Vec3{1, 2, 3}));
    EXPECT_EQ(circle.radius, 5);
}

// Fields are read by group code, not position: old writers interleave the coordinates.
TEST(Entities, LineInAnyGroupOrder) {
    for (const char* kind : {"LINE", "3DLINE"}) {
        // The start uses groups 10, 20, 30 and the end 11, 21, 31, mixed here so that a reader
        // expecting a whole point at a time would fail. Both record names must give the same Line
        // type.
        const Entity entity = readOne(std::string("0 ") + kind + "\n10 1\n11 4\n20 2\n21 5\n30 3\n31 6");
        const auto& line = std::get<Line>(entity.data);
        EXPECT_EQ(line.start, (Vec3{1, 2, 3})) << kind;
        EXPECT_EQ(line.end, (Vec3{4, 5, 6})) << kind;
    }
}

TEST(Entities, ArcAndEllipse) {
    // There is no group 30, so z falls back to 0. Angles stay in degrees as written, unlike the
    // ellipse's parameters below.
    const auto arc = std::get<Arc>(readOne("0 ARC\n10 1\n20 2\n40 3\n50 45\n51 270").data);
    EXPECT_EQ(arc.center, (Vec3{1, 2, 0}));
    EXPECT_EQ(arc.radius, 3);
    EXPECT_EQ(arc.startAngleDeg, 45);
    EXPECT_EQ(arc.endAngleDeg, 270);

    const auto ellipse =
        std::get<Ellipse>(readOne("0 ELLIPSE\n10 1\n20 2\n11 4\n21 0\n40 0.5\n41 0.25\n42 3").data);
    EXPECT_EQ(ellipse.center, (Vec3{1, 2, 0}));
    EXPECT_EQ(ellipse.majorAxis, (Vec3{4, 0, 0}));
    EXPECT_EQ(ellipse.ratio, 0.5);
    EXPECT_EQ(ellipse.startParam, 0.25);
    EXPECT_EQ(ellipse.endParam, 3);

    // Without groups 41 and 42 the ellipse is a whole one, running from 0 to 2 pi. The end is
    // compared with a tolerance because it is not a number taken from the file.
    const auto full = std::get<Ellipse>(readOne("0 ELLIPSE\n10 0\n20 0\n11 1\n21 0\n40 1").data);
    EXPECT_EQ(full.startParam, 0);
    EXPECT_NEAR(full.endParam, 6.283185307179586, 1e-15);
}

TEST(Entities, LightweightPolylineWithBulgesAndElevation) {
    // Each group 10 starts a new vertex, and the 20, 40, 41 and 42 that follow belong to it until
    // the next 10. The flags 129 are 128 + 1: a continuous pattern and a closed outline.
    const auto polyline = std::get<Polyline>(readOne(R"(
0 LWPOLYLINE
90 3
70 129
38 2.5
10 0
20 0
42 1
10 10
20 0
40 0.5
41 0.5
10 10
20 10
42 -0.5)")
                                                 .data);
    EXPECT_EQ(polyline.kind, PolylineKind::Light);
    EXPECT_TRUE(polyline.closed);
    EXPECT_TRUE(polyline.continuousPattern);  // flag 128
    EXPECT_EQ(polyline.elevation, 2.5);
    ASSERT_EQ(polyline.vertices.size(), 3u);
    EXPECT_EQ(polyline.vertices[0].bulge, 1);
    // The record has one elevation (38) for the whole outline, and it becomes the z of the
    // position: 10, 0 from the vertex and 2.5 from the header.
    EXPECT_EQ(polyline.vertices[1].position, (Vec3{10, 0, 2.5}));
    // The second vertex has no group 42, so it gets 0 and does not inherit the 1 of the vertex
    // before it.
    EXPECT_EQ(polyline.vertices[1].bulge, 0);
    EXPECT_EQ(polyline.vertices[2].bulge, -0.5);
    EXPECT_EQ(polyline.vertices[1].startWidth, 0.5);
    EXPECT_EQ(polyline.vertices[1].endWidth, 0.5);
    // Widths given for a later vertex do not reach back to an earlier one.
    EXPECT_EQ(polyline.vertices[0].startWidth, 0);
}

// The vertex count (90) only makes room: a hostile, negative or unreadable one neither fails the read
// nor decides how many vertices there are.
class LightweightPolylineCount : public testing::TestWithParam<const char*> {};

TEST_P(LightweightPolylineCount, VerticesAreTheGroupsThatFollow) {
    // Two groups 10 follow whatever the count says, so two vertices are expected for each
    // parameter. This count is more tolerant than other integers: an unreadable colour (62), for
    // one, fails the whole read.
    const Drawing drawing =
        readDrawing(entitiesFile(std::string("0 LWPOLYLINE\n90 ") + GetParam() + "\n10 1\n20 2\n10 3\n20 4"));
    ASSERT_EQ(drawing.entities.size(), 1u);
    const auto& polyline = std::get<Polyline>(drawing.entities[0].data);
    ASSERT_EQ(polyline.vertices.size(), 2u);
    EXPECT_EQ(polyline.vertices[1].position, (Vec3{3, 4, 0}));
    EXPECT_TRUE(drawing.warnings.empty());
}

// The values are the right count, one too small, the largest 32-bit int, one too big for 64 bits,
// a real number, a negative one and a word.
INSTANTIATE_TEST_SUITE_P(
    Entities,
    LightweightPolylineCount,
    testing::Values("2", "1", "2147483647", "99999999999999999999", "1e300", "-5", "abc"));

// A false count makes no room beyond the vertices there, however many other groups the record has.
TEST(Entities, LightweightPolylineCountMakesRoomOnlyForItsVertices) {
    // The 500 extra pairs catch a limit taken from the length of the record: that would still
    // allow room for about 500 vertices, where two are present.
    std::string record = "0 LWPOLYLINE\n90 1000000\n";
    for (int i = 0; i < 500; ++i) {
        record += "1001 APP\n";
    }
    record += "10 1\n20 2\n10 3\n20 4";
    const Drawing drawing = readDrawing(entitiesFile(record));  // as read: a copy would not keep the room
    ASSERT_EQ(drawing.entities.size(), 1u);
    const auto& polyline = std::get<Polyline>(drawing.entities[0].data);
    ASSERT_EQ(polyline.vertices.size(), 2u);
    // Up to 4 leaves the vector freedom in how it grows to hold two elements, and is still far
    // below both 500 and the announced million.
    EXPECT_LE(polyline.vertices.capacity(), 4u);
}

TEST(Entities, XlineAndRay) {
    // XLINE and RAY share one type. Their groups mean the same, and bothWays alone tells a line
    // without ends from one that starts at its base.
    const auto xline =
        std::get<ConstructionLine>(readOne("0 XLINE\n10 1\n20 2\n30 0\n11 0.6\n21 0.8\n31 0").data);
    EXPECT_EQ(xline.base, (Vec3{1, 2, 0}));
    EXPECT_EQ(xline.direction, (Vec3{0.6, 0.8, 0}));
    EXPECT_TRUE(xline.bothWays);
    const auto ray = std::get<ConstructionLine>(readOne("0 RAY\n10 1\n20 2\n30 0\n11 1\n21 0\n31 0").data);
    EXPECT_FALSE(ray.bothWays);
}

// ACAD_TABLE is placed like an INSERT of its block; the cells that follow, with codes of their own
// (colours, points), change nothing.
TEST(Entities, TableAsTheInsertOfItsBlock) {
    // The groups up to the marker AcDbTable place the block. After it, the first 11, 21, 31 give
    // the direction of the table, and the later 62, 10, 11 and 2 repeat codes already used, so
    // taking the last value of a code would give a wrong colour, place, angle and block.
    const Entity table = readOne(
        "0 ACAD_TABLE\n8 GRID\n62 1\n100 AcDbBlockReference\n2 *T9\n10 5\n20 6\n30 0\n100 AcDbTable\n11 0\n"
        "21 1\n31 0\n91 2\n92 1\n141 3.5\n62 3\n1 cell\n10 99\n11 1\n2 *T7");
    const auto& insert = std::get<Insert>(table.data);
    EXPECT_EQ(insert.blockName, "*T9");
    EXPECT_EQ(insert.insertion, (Vec3{5, 6, 0}));
    // The table has no angle group: 90 comes from its direction (0, 1, 0). Had the cell's later 11
    // 1 been taken as well, the direction would be (1, 1, 0) and the angle 45.
    EXPECT_DOUBLE_EQ(insert.rotationDeg, 90);
    EXPECT_EQ(insert.scale, (Vec3{1, 1, 1}));
    EXPECT_EQ(table.common.layer, "GRID");
    EXPECT_EQ(table.common.color, 1);
}

TEST(Entities, MultilineVerticesAndElementParameters) {
    // The flags 71 are 11 = 1 + 2 + 8. Bit 2 closes the line and bit 8 drops the end caps, while
    // bit 4, for the start caps, is not set.
    const auto mline = std::get<MLine>(
        readOne("0 MLINE\n2 STANDARD\n40 2\n70 1\n71 11\n72 2\n73 2\n10 0\n20 0\n30 0\n"
                "11 0\n21 0\n31 0\n12 1\n22 0\n32 0\n13 0\n23 1\n33 0\n74 2\n41 1\n41 0\n75 0\n74 1\n41 "
                "-1\n75 0\n"
                "11 5\n21 0\n31 0\n12 1\n22 0\n32 0\n13 0\n23 1\n33 0\n74 1\n41 1\n75 0\n74 1\n41 -1\n75 0")
            .data);
    EXPECT_EQ(mline.style, "STANDARD");
    EXPECT_EQ(mline.scale, 2);
    EXPECT_EQ(mline.justification, 1);
    EXPECT_TRUE(mline.closed);
    EXPECT_FALSE(mline.noStartCaps);
    EXPECT_TRUE(mline.noEndCaps);
    ASSERT_EQ(mline.vertices.size(), 2u);
    // Positions come from the 11, 21, 31 of each vertex. The 10, 20, 30 in the header is a point
    // of its own and adds no vertex.
    EXPECT_EQ(mline.vertices[1].position, (Vec3{5, 0, 0}));
    EXPECT_EQ(mline.vertices[0].miter, (Vec3{0, 1, 0}));
    // Each 74 opens the list of one element and says how many 41 follow. The first vertex has 74 2
    // with 1 and 0, then 74 1 with -1, which gives the lists {1, 0} and {-1}. The 75 0 between
    // them adds no value.
    EXPECT_EQ(mline.vertices[0].elementParameters, (std::vector<std::vector<double>>{{1, 0}, {-1}}));
}

// Widths: LWPOLYLINE's constant width (43) and per-vertex 40/41; POLYLINE's default widths (40/41 of
// its header) go to every vertex that gives none of its own.
TEST(Entities, PolylineWidths) {
    const auto light =
        std::get<Polyline>(readOne("0 LWPOLYLINE\n90 2\n43 1.5\n10 0\n20 0\n10 5\n20 0\n40 2\n41 3").data);
    EXPECT_EQ(light.constantWidth, 1.5);
    // The constant width is not copied into the vertices, so a 0 here does not mean a thin line:
    // constantWidth has to be looked at too.
    EXPECT_EQ(light.vertices[0].startWidth, 0);
    EXPECT_EQ(light.vertices[1].startWidth, 2);
    EXPECT_EQ(light.vertices[1].endWidth, 3);

    const Drawing drawing = readDrawing(entitiesFile(
        "0 POLYLINE\n66 1\n40 0.5\n41 0.25\n70 0\n0 VERTEX\n10 0\n20 0\n0 VERTEX\n10 5\n20 0\n40 2\n41 0\n"
        "0 SEQEND"));
    ASSERT_EQ(drawing.entities.size(), 1u);
    const auto& flat = std::get<Polyline>(drawing.entities[0].data);
    ASSERT_EQ(flat.vertices.size(), 2u);
    // The first VERTEX gives no widths and takes 0.5 and 0.25 from the POLYLINE header.
    EXPECT_EQ(flat.vertices[0].startWidth, 0.5);
    EXPECT_EQ(flat.vertices[0].endWidth, 0.25);
    EXPECT_EQ(flat.vertices[1].startWidth, 2);
    // A width of 0 written in the file counts as given. Treating 0 as absent would put the
    // header's 0.25 here.
    EXPECT_EQ(flat.vertices[1].endWidth, 0);
}

TEST(Entities, Spline) {
    // The flags 70 are 6 = 2 + 4, periodic and rational, without bit 1 for closed. Knots (40) and
    // weights (41) are repeated groups, gathered in file order. The sizes agree as a spline needs:
    // 3 control points + degree 2 + 1 = 6 knots, and one weight for each control point.
    const auto spline = std::get<Spline>(readOne(R"(
0 SPLINE
70 6
71 2
72 6
73 3
74 0
12 1
22 0
32 0
40 0
40 0
40 0
40 1
40 1
40 1
41 1
41 0.5
41 1
10 0
20 0
30 0
10 1
20 1
30 0
10 2
20 0
30 0)")
                                             .data);
    EXPECT_EQ(spline.degree, 2);
    EXPECT_FALSE(spline.closed);
    EXPECT_TRUE(spline.periodic);
    EXPECT_TRUE(spline.rational);
    EXPECT_EQ(spline.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(spline.weights, (std::vector<double>{1, 0.5, 1}));
    ASSERT_EQ(spline.controlPoints.size(), 3u);
    EXPECT_EQ(spline.controlPoints[1], (Vec3{1, 1, 0}));
    ASSERT_TRUE(spline.startTangent.has_value());
    EXPECT_EQ(*spline.startTangent, (Vec3{1, 0, 0}));
    // There is no group 13, so the tangent is absent, which differs from a tangent of zero length.
    EXPECT_FALSE(spline.endTangent.has_value());

    // A spline may be given by the points it passes through (11, 21, 31) alone. They go to a list
    // of their own, so code that uses a spline must be ready for one without control points.
    const auto fitted =
        std::get<Spline>(readOne("0 SPLINE\n71 3\n74 2\n11 0\n21 0\n31 0\n11 5\n21 5\n31 1").data);
    EXPECT_TRUE(fitted.controlPoints.empty());
    ASSERT_EQ(fitted.fitPoints.size(), 2u);
    EXPECT_EQ(fitted.fitPoints[1], (Vec3{5, 5, 1}));
}

TEST(Entities, TextAttdefAndAttrib) {
    // The generation flags 71 are 6 = 2 + 4, which mirror the text in x and in y. The second point
    // (11, 21) is what sets hasAlignment.
    const Entity text = readOne(R"(
0 TEXT
1 Hello
7 ROMANS
10 1
20 2
11 5
21 6
40 2.5
41 0.8
50 30
51 15
71 6
72 2
73 3)");
    const auto& t = std::get<Text>(text.data);
    // TEXT and ATTDEF share the type Text, so the flag on the entity is needed to tell them apart.
    EXPECT_FALSE(text.isAttributeDefinition);
    EXPECT_EQ(t.content, "Hello");
    EXPECT_EQ(t.style, "ROMANS");
    EXPECT_EQ(t.insertion, (Vec3{1, 2, 0}));
    EXPECT_TRUE(t.hasAlignment);
    EXPECT_EQ(t.alignment, (Vec3{5, 6, 0}));
    EXPECT_EQ(t.height, 2.5);
    EXPECT_EQ(t.widthFactor, 0.8);
    EXPECT_EQ(t.rotationDeg, 30);
    EXPECT_EQ(t.obliqueDeg, 15);
    EXPECT_TRUE(t.mirroredX);
    EXPECT_TRUE(t.mirroredY);
    EXPECT_EQ(t.horizontalJustify, 2);
    EXPECT_EQ(t.verticalJustify, 3);

    // ATTDEF: group 73 is the field length, 74 the vertical justification.
    const Entity attdef = readOne("0 ATTDEF\n1 default\n2 TAG\n3 Prompt\n10 0\n20 0\n40 1\n70 1\n73 9\n74 2");
    const auto& a = std::get<Text>(attdef.data);
    EXPECT_TRUE(attdef.isAttributeDefinition);
    EXPECT_EQ(a.content, "default");
    // If 73 were read as it is for TEXT, the result would be the field length 9 instead of the 2
    // in group 74.
    EXPECT_EQ(a.verticalJustify, 2);
    EXPECT_TRUE(a.invisible);
    EXPECT_FALSE(a.hasAlignment);
}

// Text longer than kMaxMTextBytes (the wrap works on whole lines) is cut there, never inside a
// character; shorter text is kept whole.
TEST(Entities, MTextLongerThanTheLimitIsCutBetweenCharacters) {
    std::string record = "0 MTEXT\n40 1";
    std::size_t written = 0;
    // At 4 decoded bytes a chunk, the loop passes the limit by at least 1000 bytes, so the cut
    // must fall within these chunks and not in the closing "end".
    while (written < kMaxMTextBytes + 1000) {
        record += "\n3 a\\U+4E2D";  // 'a' and a three-byte character: 4 bytes a chunk once decoded
        written += 4;
    }
    record += "\n1 end";
    const auto cut = std::get<MText>(readOne(record).data);
    EXPECT_TRUE(cut.cut);
    EXPECT_LE(cut.content.size(), kMaxMTextBytes);
    // Stepping back to a character boundary costs at most 2 bytes here, since the longest
    // character has 3. A result shorter than this would mean that more than a split character was
    // dropped.
    EXPECT_GT(cut.content.size(), kMaxMTextBytes - 4);
    EXPECT_TRUE(cut.content.ends_with("\xE4\xB8\xAD") || cut.content.ends_with("a"));
    const auto whole = std::get<MText>(readOne("0 MTEXT\n40 1\n3 a\\U+4E2D\n1 end").data);
    EXPECT_FALSE(whole.cut);
    // The literal is in two parts because a hex escape takes as many hex digits as follow: the "e"
    // of "end" would otherwise become part of \xAD.
    EXPECT_EQ(whole.content,
              "a\xE4\xB8\xAD"
              "end");
}

TEST(Entities, MTextJoinsChunksThenGroupOne) {
    // Group 1 stands before the 3s on purpose: the last piece of the text is known by its code and
    // not by its place. The blanks that end the two chunks are part of the values, so an editor
    // that strips trailing spaces would break the test.
    const auto mtext = std::get<MText>(readOne(R"(
0 MTEXT
10 1
20 2
40 3.5
41 100
44 1.5
71 5
1 end.
3 first chunk, 
3 second chunk, 
11 0
21 1
50 90
7 Standard)")
                                           .data);
    EXPECT_EQ(mtext.content, "first chunk, second chunk, end.");
    EXPECT_EQ(mtext.insertion, (Vec3{1, 2, 0}));
    EXPECT_EQ(mtext.height, 3.5);
    EXPECT_EQ(mtext.referenceWidth, 100);
    EXPECT_EQ(mtext.lineSpacingFactor, 1.5);
    EXPECT_EQ(mtext.attachment, 5);
    EXPECT_TRUE(mtext.hasXDirection);
    // Direction (11, 21) and rotation (50) are both kept as written. Here they agree on 90
    // degrees, so the test does not settle which of them wins.
    EXPECT_EQ(mtext.xDirection, (Vec3{0, 1, 0}));
    EXPECT_EQ(mtext.rotationDeg, 90);
    EXPECT_EQ(mtext.style, "Standard");
}

TEST(Entities, MTextColumnHeightsAreNotTheRotation) {
    // Group 50 has two meanings. Before the column groups it is the rotation, and after 75 and 76
    // it repeats once for each column height, here 12 and 14. Keeping the last 50 would turn the
    // text by 14 degrees.
    const auto mtext = std::get<MText>(readOne("0 MTEXT\n1 x\n50 30\n75 2\n76 2\n50 12\n50 14").data);
    EXPECT_EQ(mtext.rotationDeg, 30);
}

TEST(Entities, DimensionAndLeader) {
    // The value behind the box is copied out. The entity is a temporary that dies at the end of
    // this statement, so a reference into it would dangle.
    const auto dimension = *std::get<Boxed<Dimension>>(
        readOne("0 DIMENSION\n2 *D12\n1 <>mm\n10 1\n20 2\n11 3\n21 4\n13 0\n23 0\n70 33").data);
    EXPECT_EQ(dimension.blockName, "*D12");
    EXPECT_EQ(dimension.text, "<>mm");
    EXPECT_EQ(dimension.definitionPoint, (Vec3{1, 2, 0}));
    EXPECT_EQ(dimension.textMidpoint, (Vec3{3, 4, 0}));
    // The type keeps its flag bits, 33 = 32 + 1, so the kind of dimension must be masked out
    // before it is compared.
    EXPECT_EQ(dimension.type, 33);

    const auto leader = *std::get<Boxed<Leader>>(
        readOne("0 LEADER\n71 0\n72 1\n76 3\n10 0\n20 0\n10 5\n20 5\n10 9\n20 5\n30 1").data);
    EXPECT_FALSE(leader.hasArrowhead);
    EXPECT_TRUE(leader.splinePath);
    ASSERT_EQ(leader.vertices.size(), 3u);
    // Each group 10 starts a vertex, and the single 30 belongs to the last one. Its z of 1 comes
    // from there.
    EXPECT_EQ(leader.vertices[2], (Vec3{9, 5, 1}));
}

// Dimensions, leaders and tolerances live on the heap: a copied entity (a block's content resolved
// twice, a drawing kept while its copy is changed) owns its own data.
TEST(Entities, CopiesOfBoxedKindsAreIndependent) {
    const Entity original = readOne("0 TOLERANCE\n3 Standard\n1 {\\Fgdt;j}%%v0.1\n10 1\n20 2");
    Entity copy = original;
    // Writing through the box of the copy must not change the original, as it would if the two
    // shared one heap object.
    std::get<Boxed<Tolerance>>(copy.data)->text = "changed";
    EXPECT_EQ(dataIf<Tolerance>(original.data)->text, "{\\Fgdt;j}%%v0.1");
    EXPECT_EQ(dataIf<Tolerance>(copy.data)->text, "changed");
    // Asking for a kind that the entity does not hold gives null and does not throw, unlike
    // std::get.
    EXPECT_EQ(dataIf<Dimension>(copy.data), nullptr);

    // The target starts as a LINE, so the assignment must replace the kind held as well as the
    // value. Clearing the source afterwards shows that this path copies deeply too.
    Entity assigned = readOne("0 LINE\n10 0\n20 0\n11 1\n21 1");
    assigned = copy;
    std::get<Boxed<Tolerance>>(copy.data)->text.clear();
    EXPECT_EQ(dataIf<Tolerance>(assigned.data)->text, "changed");
}
struct QuadCase {
    // The name becomes part of the test's name, where GoogleTest takes letters, digits and
    // underscores, so it can have no blanks or hyphens.
    const char* name;
    const char* pairs;
    QuadKind kind;
    Vec3 fourth;
    int invisibleEdges;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of QuadCase. Without
// it a failure would show the raw bytes of the struct.
void PrintTo(const QuadCase& c, std::ostream* os) {
    *os << c.name;
}

class Quads : public testing::TestWithParam<QuadCase> {};

TEST_P(Quads, FourCornersTrianglesRepeatTheThird) {
    // The first three corners are the same in each case, so a case states just its fourth. A
    // triangle without groups 13 and 23 must still fill the array, with the third corner (1, 1, 0)
    // repeated.
    const auto quad = std::get<Quad>(readOne(GetParam().pairs).data);
    EXPECT_EQ(quad.kind, GetParam().kind);
    EXPECT_EQ(quad.corners[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(quad.corners[1], (Vec3{1, 0, 0}));
    EXPECT_EQ(quad.corners[2], (Vec3{1, 1, 0}));
    EXPECT_EQ(quad.corners[3], GetParam().fourth);
    EXPECT_EQ(quad.invisibleEdges, GetParam().invisibleEdges);
}

// The 3DFACE spells out its repeated corner, where solid_triangle leaves it to the reader. Its
// group 70 is 5 = 1 + 4, the first and third edges invisible, and is passed on as a bit mask.
INSTANTIATE_TEST_SUITE_P(
    Entities,
    Quads,
    testing::Values(
        QuadCase{"solid",
                 "0 SOLID\n10 0\n20 0\n11 1\n21 0\n12 1\n22 1\n13 0\n23 1",
                 QuadKind::Solid,
                 {0, 1, 0},
                 0},
        QuadCase{"solid_triangle",
                 "0 SOLID\n10 0\n20 0\n11 1\n21 0\n12 1\n22 1",
                 QuadKind::Solid,
                 {1, 1, 0},
                 0},
        QuadCase{"trace",
                 "0 TRACE\n10 0\n20 0\n11 1\n21 0\n12 1\n22 1\n13 0\n23 1",
                 QuadKind::Trace,
                 {0, 1, 0},
                 0},
        QuadCase{"face",
                 "0 3DFACE\n10 0\n20 0\n30 0\n11 1\n21 0\n31 0\n12 1\n22 1\n32 0\n13 1\n23 1\n33 0\n70 5",
                 QuadKind::Face3d,
                 {1, 1, 0},
                 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Entities, UnknownKindsAreKeptAsUnsupportedAndCounted) {
    const Drawing drawing = readDrawing(entitiesFile(R"(
0 WIPEOUT
8 A
10 1
0 LINE
0 WIPEOUT
0 3DSOLID
0 VIEWPORT
0 VIEWPORT)"));
    // Unsupported records hold their place in the list, so LINE stays at index 1 and the first
    // VIEWPORT is at index 4. Their common groups are read too, as the layer below shows.
    ASSERT_EQ(drawing.entities.size(), 6u);
    EXPECT_EQ(std::get<Unsupported>(drawing.entities[0].data).kind, "WIPEOUT");
    EXPECT_EQ(drawing.entities[0].common.layer, "A");
    EXPECT_EQ(std::get<Unsupported>(drawing.entities[4].data).kind, "VIEWPORT");
    // Viewports are never plotted: no warning for them. Solid models say why they are not.
    EXPECT_EQ(drawing.warnings,
              (WarningCounts{{"WIPEOUT entities skipped", 2},
                             {"3DSOLID entities skipped (solid-model data cannot be drawn)", 1}}));
}

TEST(Entities, AttribWithEmbeddedMTextKeepsItsOwnFields) {
    const Drawing drawing = readDrawing(entitiesFile(R"(
0 INSERT
2 B
66 1
10 0
20 0
0 ATTRIB
1 value
2 TAG
10 1
20 2
40 2
101 Embedded Object
10 50
20 60
40 9
0 SEQEND)"));
    ASSERT_EQ(drawing.entities.size(), 1u);
    const auto& insert = std::get<Insert>(drawing.entities[0].data);
    ASSERT_EQ(insert.attributes.size(), 1u);
    // Group 101 opens an embedded object with its own 10, 20 and 40. Reading on past it would move
    // the attribute to (50, 60) and make its height 9.
    EXPECT_EQ(insert.attributes[0].second.insertion, (Vec3{1, 2, 0}));
    EXPECT_EQ(insert.attributes[0].second.height, 2);
}

// ---- POLYLINE ... VERTEX ... SEQEND -----------------------------------------------------------

struct PolylineCase {
    const char* name;
    const char* pairs;
    PolylineKind kind;
    std::size_t vertices;
    std::size_t faces;
};

void PrintTo(const PolylineCase& c, std::ostream* os) {
    *os << c.name;
}

class Polylines : public testing::TestWithParam<PolylineCase> {};

// The LINE after each polyline shows that the sequence ends in the right place: one vertex too
// many or too few consumed would lose the LINE or leave records over.
TEST_P(Polylines, VertexFlagsTellTheVariantsApart) {
    const Drawing drawing = readDrawing(entitiesFile(GetParam().pairs));
    ASSERT_EQ(drawing.entities.size(), 2u) << "the polyline and the LINE after it";
    EXPECT_TRUE(std::holds_alternative<Line>(drawing.entities[1].data));
    const auto& polyline = std::get<Polyline>(drawing.entities[0].data);
    EXPECT_EQ(polyline.kind, GetParam().kind);
    EXPECT_EQ(polyline.vertices.size(), GetParam().vertices);
    EXPECT_EQ(polyline.faces.size(), GetParam().faces);
    EXPECT_TRUE(drawing.warnings.empty());
}

// Header bits choose the kind: 8 spatial, 16 polygon mesh (48 = 16 + 32), 64 polyface. In a
// polyface mesh a VERTEX with 192 = 128 + 64 is a point and one with 128 alone is a face, hence 3
// vertices and 1 face. Without SEQEND, the next record that is not a VERTEX ends the polyline.
INSTANTIATE_TEST_SUITE_P(
    Entities,
    Polylines,
    testing::Values(
        PolylineCase{"flat", R"(
0 POLYLINE
66 1
10 0
20 0
30 2
70 1
0 VERTEX
10 0
20 0
42 1
0 VERTEX
10 5
20 0
0 SEQEND
0 LINE)",
                     PolylineKind::Flat, 2, 0},
        PolylineCase{"spatial",
                     "0 POLYLINE\n70 8\n0 VERTEX\n10 1\n20 2\n30 3\n70 32\n0 VERTEX\n70 32\n0 SEQEND\n0 LINE",
                     PolylineKind::Spatial, 2, 0},
        PolylineCase{"polyface", R"(
0 POLYLINE
70 64
71 3
72 1
0 VERTEX
10 0
20 0
70 192
0 VERTEX
10 1
20 0
70 192
0 VERTEX
10 1
20 1
70 192
0 VERTEX
10 0
20 0
70 128
71 1
72 -2
73 3
0 SEQEND
0 LINE)",
                     PolylineKind::PolyfaceMesh, 3, 1},
        PolylineCase{"polygon_mesh", R"(
0 POLYLINE
70 48
71 2
72 2
0 VERTEX
70 64
0 VERTEX
70 64
0 VERTEX
70 64
0 VERTEX
70 64
0 SEQEND
0 LINE)",
                     PolylineKind::PolygonMesh, 4, 0},
        // A spline-fit polyline: the frame (flag 16) is not part of the fitted curve.
        PolylineCase{"spline_fit_frame_skipped",
                     "0 POLYLINE\n70 4\n0 VERTEX\n70 16\n0 VERTEX\n70 16\n0 VERTEX\n70 8\n0 VERTEX\n70 8\n0 "
                     "VERTEX\n70 "
                     "8\n0 SEQEND\n0 LINE",
                     PolylineKind::Flat, 3, 0},
        PolylineCase{"without_seqend", "0 POLYLINE\n0 VERTEX\n10 1\n0 VERTEX\n10 2\n0 LINE",
                     PolylineKind::Flat, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Entities, PolylineFieldsAndFaces) {
    // The flags are 161 = 128 + 32 + 1: pattern, closed in N and closed. None of the bits for the
    // other kinds (8, 16, 64) is set, so the polyline is flat although it gives mesh sizes.
    const Drawing drawing = readDrawing(entitiesFile(R"(
0 POLYLINE
8 P
30 2
70 161
71 3
72 4
0 VERTEX
8 P
10 1
20 2
42 0.5
0 VERTEX
70 128
71 1
72 -2
73 3
74 0
0 SEQEND
8 P)"));
    // The layer given on SEQEND belongs to the end record, which is consumed with the polyline and
    // makes no entity.
    ASSERT_EQ(drawing.entities.size(), 1u);
    EXPECT_EQ(drawing.entities[0].common.layer, "P");
    const auto& polyline = std::get<Polyline>(drawing.entities[0].data);
    EXPECT_EQ(polyline.kind, PolylineKind::Flat);
    EXPECT_TRUE(polyline.closed);
    EXPECT_TRUE(polyline.closedN);
    EXPECT_TRUE(polyline.continuousPattern);  // flag 128
    EXPECT_EQ(polyline.meshM, 3);
    EXPECT_EQ(polyline.meshN, 4);
    EXPECT_EQ(polyline.elevation, 2);
    ASSERT_EQ(polyline.vertices.size(), 2u);  // a face record outside a polyface mesh is a vertex
    // Unlike LWPOLYLINE, where the elevation becomes the z of the vertices, z stays 0 here and the
    // 2 is found in elevation alone.
    EXPECT_EQ(polyline.vertices[0].position, (Vec3{1, 2, 0}));
    EXPECT_EQ(polyline.vertices[0].bulge, 0.5);

    const auto face = std::get<Polyline>(
        readOne("0 POLYLINE\n70 64\n0 VERTEX\n70 128\n71 1\n72 -2\n73 3\n74 4\n0 SEQEND").data);
    ASSERT_EQ(face.faces.size(), 1u);
    // Indices count from 1 and keep their sign, which marks a hidden edge, so take the absolute
    // value before looking up a vertex. They are not checked while reading: this mesh has a face
    // and no vertices.
    EXPECT_EQ(face.faces[0], (std::array<int, 4>{1, -2, 3, 4}));
}

TEST(Entities, OrphanSequenceRecordsAreIgnoredSilently) {
    // One SEQEND comes first, one follows a LINE, and the VERTEX has no POLYLINE to join. LINE and
    // CIRCLE are what remains.
    const Drawing drawing = readDrawing(entitiesFile("0 SEQEND\n0 LINE\n0 SEQEND\n0 VERTEX\n10 1\n0 CIRCLE"));
    ASSERT_EQ(drawing.entities.size(), 2u);
    EXPECT_TRUE(drawing.warnings.empty());
}

// ---- INSERT and MINSERT ------------------------------------------------------------------------

TEST(Entities, InsertCollectsItsAttributes) {
    // Group 66 announces the ATTRIB records, which end at SEQEND. Each is stored in the insert as
    // a pair of common fields and text, and none becomes an entity of its own, so the list holds
    // the INSERT and the LINE.
    const Drawing drawing = readDrawing(entitiesFile(R"(
0 INSERT
8 SYMBOLS
66 1
2 Valve
10 10
20 20
30 0
41 2
42 -2
43 1
50 90
0 ATTRIB
8 TEXTS
1 V-101
2 TAG
10 11
20 21
40 2.5
70 1
0 ATTRIB
1 DN50
2 SIZE
10 11
20 18
0 SEQEND
0 LINE)"));
    ASSERT_EQ(drawing.entities.size(), 2u);
    const auto& insert = std::get<Insert>(drawing.entities[0].data);
    EXPECT_EQ(insert.blockName, "Valve");
    EXPECT_EQ(insert.insertion, (Vec3{10, 20, 0}));
    // The negative y scale is a mirrored block, so the sign must survive.
    EXPECT_EQ(insert.scale, (Vec3{2, -2, 1}));
    EXPECT_EQ(insert.rotationDeg, 90);
    // Without groups 70 and 71 the counts are 1 and not 0, so a loop over columns and rows places
    // the block once.
    EXPECT_EQ(insert.columnCount, 1);
    EXPECT_EQ(insert.rowCount, 1);
    ASSERT_EQ(insert.attributes.size(), 2u);
    EXPECT_EQ(insert.attributes[0].first.layer, "TEXTS");
    EXPECT_EQ(insert.attributes[0].second.content, "V-101");
    EXPECT_TRUE(insert.attributes[0].second.invisible);
    EXPECT_EQ(insert.attributes[0].second.height, 2.5);
    EXPECT_EQ(insert.attributes[1].second.content, "DN50");
    EXPECT_EQ(insert.attributes[1].second.insertion, (Vec3{11, 18, 0}));
    EXPECT_TRUE(std::holds_alternative<Line>(drawing.entities[1].data));
}

TEST(Entities, MinsertRowsAndColumns) {
    for (const char* kind : {"INSERT", "MINSERT"}) {
        // Columns are 70 with spacing 44, rows 71 with spacing 45. The four numbers differ so that
        // a swapped pair shows.
        const auto insert =
            std::get<Insert>(readOne(std::string("0 ") + kind + "\n2 GRID\n70 5\n71 4\n44 10\n45 20").data);
        EXPECT_EQ(insert.columnCount, 5) << kind;
        EXPECT_EQ(insert.rowCount, 4) << kind;
        EXPECT_EQ(insert.columnSpacing, 10) << kind;
        EXPECT_EQ(insert.rowSpacing, 20) << kind;
    }
}

}  // namespace
}  // namespace plot::dxf::test
