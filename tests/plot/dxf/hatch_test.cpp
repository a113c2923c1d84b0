// HATCH: boundary paths of both forms, every edge type, pattern lines; codes that recur with
// other meanings (10/20, 72, 73, 97) must land in the right place.
#include <gtest/gtest.h>

#include "dxf/reader.h"
#include "fixtures.h"

namespace plot::dxf::test {
namespace {

Hatch readHatch(std::string_view pairs) {
    const Entity entity = readOne(pairs);
    return std::get<Hatch>(entity.data);
}

TEST(Hatch, PolylinePathWithBulgesAndSolidFill) {
    const Hatch hatch = readHatch(R"(
0 HATCH
8 FILL
10 0
20 0
30 4.5
210 0
220 0
230 1
2 SOLID
70 1
71 0
91 1
92 3
72 1
73 1
93 3
10 0
20 0
42 0.5
10 10
20 0
42 0
10 10
20 10
97 1
330 2F
75 1
76 1
98 1
10 3
20 3)");
    EXPECT_EQ(hatch.patternName, "SOLID");
    EXPECT_TRUE(hatch.solidFill);
    EXPECT_EQ(hatch.elevation, 4.5);
    ASSERT_EQ(hatch.boundaries.size(), 1u);
    const HatchBoundary& boundary = hatch.boundaries[0];
    EXPECT_EQ(boundary.flags, 3);
    EXPECT_TRUE(boundary.polylineClosed);
    EXPECT_TRUE(boundary.edges.empty());
    ASSERT_EQ(boundary.polyline.size(), 3u) << "the seed point must not become a vertex";
    EXPECT_EQ(boundary.polyline[0].bulge, 0.5);
    EXPECT_EQ(boundary.polyline[2].position, (Vec3{10, 10, 0}));
    EXPECT_TRUE(hatch.patternLines.empty());
}

TEST(Hatch, EdgePathWithEveryEdgeType) {
    const Hatch hatch = readHatch(R"(
0 HATCH
2 USER
70 0
91 2
92 1
93 4
72 1
10 0
20 0
11 10
21 0
72 2
10 10
20 5
40 5
50 270
51 90
73 1
72 3
10 5
20 10
11 -5
21 0
40 0.5
50 0
51 180
73 0
72 4
94 3
73 0
74 0
95 8
96 4
40 0
40 0
40 0
40 0
40 1
40 1
40 1
40 1
10 0
20 10
10 0
20 6
10 0
20 3
10 0
20 0
97 2
11 0
21 10
11 0
21 0
12 0
22 -1
13 0
23 -1
97 1
330 AB
92 16
93 1
72 1
10 2
20 2
11 3
21 3
97 0
75 0
76 1
52 45
41 1
77 0
78 2
53 45
43 0
44 0
45 -2.5
46 2.5
79 2
49 5
49 -2.5
53 135
43 1
44 1
45 0
46 3
79 0
98 0)");
    ASSERT_EQ(hatch.boundaries.size(), 2u);
    const auto& edges = hatch.boundaries[0].edges;
    ASSERT_EQ(edges.size(), 4u);

    const auto& line = std::get<HatchLineEdge>(edges[0]);
    EXPECT_EQ(line.start, (Vec3{0, 0, 0}));
    EXPECT_EQ(line.end, (Vec3{10, 0, 0}));

    const auto& arc = std::get<HatchArcEdge>(edges[1]);
    EXPECT_EQ(arc.center, (Vec3{10, 5, 0}));
    EXPECT_EQ(arc.radius, 5);
    EXPECT_EQ(arc.startAngleDeg, 270);
    EXPECT_EQ(arc.endAngleDeg, 90);
    EXPECT_TRUE(arc.counterClockwise);

    const auto& ellipse = std::get<HatchEllipseEdge>(edges[2]);
    EXPECT_EQ(ellipse.center, (Vec3{5, 10, 0}));
    EXPECT_EQ(ellipse.majorAxis, (Vec3{-5, 0, 0}));
    EXPECT_EQ(ellipse.ratio, 0.5);
    EXPECT_EQ(ellipse.endAngleDeg, 180);
    EXPECT_FALSE(ellipse.counterClockwise);

    const Spline& spline = std::get<HatchSplineEdge>(edges[3]).spline;
    EXPECT_EQ(spline.degree, 3);
    EXPECT_EQ(spline.knots.size(), 8u);
    ASSERT_EQ(spline.controlPoints.size(), 4u);
    EXPECT_EQ(spline.controlPoints[1], (Vec3{0, 6, 0}));
    ASSERT_EQ(spline.fitPoints.size(), 2u);
    ASSERT_TRUE(spline.startTangent.has_value());
    EXPECT_EQ(*spline.endTangent, (Vec3{0, -1, 0}));

    // The second path follows the first path's source references (97 1, 330).
    EXPECT_EQ(hatch.boundaries[1].flags, 16);
    ASSERT_EQ(hatch.boundaries[1].edges.size(), 1u);
    EXPECT_EQ(std::get<HatchLineEdge>(hatch.boundaries[1].edges[0]).end, (Vec3{3, 3, 0}));

    ASSERT_EQ(hatch.patternLines.size(), 2u);
    EXPECT_EQ(hatch.patternLines[0].angleDeg, 45);
    EXPECT_EQ(hatch.patternLines[0].offset, (Vec3{-2.5, 2.5, 0}));
    EXPECT_EQ(hatch.patternLines[0].dashes, (std::vector<double>{5, -2.5}));
    EXPECT_EQ(hatch.patternLines[1].base, (Vec3{1, 1, 0}));
    EXPECT_TRUE(hatch.patternLines[1].dashes.empty());
}

// A spline edge without fit data that ends a path: the 97 that follows is the path's.
TEST(Hatch, SplineEdgeWithoutFitDataLeavesTheSourceCount) {
    const Hatch hatch = readHatch(R"(
0 HATCH
91 1
92 1
93 1
72 4
94 1
73 0
74 0
95 2
96 2
40 0
40 1
10 0
20 0
10 5
20 5
97 1
330 1F
75 0)");
    ASSERT_EQ(hatch.boundaries.size(), 1u);
    const Spline& spline = std::get<HatchSplineEdge>(hatch.boundaries[0].edges[0]).spline;
    EXPECT_EQ(spline.controlPoints.size(), 2u);
    EXPECT_TRUE(spline.fitPoints.empty());
}

// Announced counts far beyond what follows: lists hold what is there, no room is made beyond the groups.
TEST(Hatch, HostileCountsReadOnlyWhatIsThere) {
    const Hatch hatch = readHatch(R"(
0 HATCH
91 2000000000
92 2
93 2147483647
10 0
20 0
10 1
20 0
10 1
20 1
78 1000000000
53 0
79 2000000000
49 1)");
    ASSERT_EQ(hatch.boundaries.size(), 1u);
    EXPECT_EQ(hatch.boundaries[0].polyline.size(), 3u);
    ASSERT_EQ(hatch.patternLines.size(), 1u);
    EXPECT_EQ(hatch.patternLines[0].dashes.size(), 1u);
}

// Every path of a hatch announcing far more vertices than it has: the room made stays with the vertices
// there, rather than growing with the groups that follow each path.
TEST(Hatch, HostileCountsOnEveryPathMakeNoRoomBeyondTheirVertices) {
    constexpr std::size_t kPaths = 400;
    std::string record = "0 HATCH\n91 " + std::to_string(kPaths) + "\n";
    for (std::size_t i = 0; i < kPaths; ++i) {
        record += "92 2\n93 2147483647\n10 " + std::to_string(i) + "\n20 0\n";
    }
    const Drawing drawing = readDrawing(entitiesFile(record));  // as read: a copy would not keep the room
    ASSERT_EQ(drawing.entities.size(), 1u);
    const Hatch& hatch = std::get<Hatch>(drawing.entities[0].data);
    ASSERT_EQ(hatch.boundaries.size(), kPaths);
    std::size_t room = 0;
    for (const HatchBoundary& boundary : hatch.boundaries) {
        ASSERT_EQ(boundary.polyline.size(), 1u);
        room += boundary.polyline.capacity();
    }
    EXPECT_LE(room, 4 * kPaths);
}

}  // namespace
}  // namespace plot::dxf::test
