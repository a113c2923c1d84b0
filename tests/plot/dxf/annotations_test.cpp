// Dimension styles, their per-entity overrides, and MULTILEADER context data as the reader keeps them.
#include <gtest/gtest.h>

#include "dxf/reader.h"
#include "fixtures.h"

namespace plot::dxf::test {
namespace {

TEST(Annotations, DimensionKeepsItsDefinitionPointsAnglesAndOverrides) {
    // The star copies the dimension out of its box, so the copy outlives the temporary entity that
    // readOne returns.
    const auto dimension = *std::get<Boxed<Dimension>>(readOne(R"(
0 DIMENSION
3 ISO-25
1 <> mm
10 1
20 2
11 3
21 4
12 5
13 6
23 7
14 8
15 9
16 10
26 11
50 30
52 15
53 45
40 2.5
70 1
1001 ACAD
1000 DSTYLE
1002 {
1070 41
1040 3.5
1070 271
1070 1
1070 3
1000 <> kg
1070 342
1005 1f
1002 }
1001 OTHERAPP
1070 41
1040 99)")
                                                           .data);
    EXPECT_EQ(dimension.styleName, "ISO-25");
    EXPECT_EQ(dimension.text, "<> mm");
    EXPECT_TRUE(dimension.hasTextMidpoint);
    // Codes 12 to 16 fill points 0 to 4 in order. A coordinate the record leaves out stays zero:
    // 12 comes without 22 and 32, giving (5, 0, 0), while 13 and 23 give (6, 7, 0).
    EXPECT_EQ(dimension.points[0], (Vec3{5, 0, 0}));
    EXPECT_EQ(dimension.points[1], (Vec3{6, 7, 0}));
    EXPECT_EQ(dimension.points[2], (Vec3{8, 0, 0}));
    EXPECT_EQ(dimension.points[3], (Vec3{9, 0, 0}));
    EXPECT_EQ(dimension.points[4], (Vec3{10, 11, 0}));
    EXPECT_EQ(dimension.rotationDeg, 30);
    EXPECT_EQ(dimension.obliqueDeg, 15);
    EXPECT_EQ(dimension.textRotationDeg, 45);
    EXPECT_EQ(dimension.leaderLength, 2.5);
    EXPECT_EQ(dimension.type, 1);
    // Only the ACAD application's DSTYLE list overrides; handles are kept upper case.
    EXPECT_EQ(dimension.overrides.numbers, (std::map<int, double>{{41, 3.5}, {271, 1}}));
    // The list is read as pairs of a 1070 variable number and a value, and the value's group code
    // picks the map: 1040 and 1070 go to numbers, 1000 and 1005 to texts. So 1070 271 followed by
    // 1070 1 is variable 271 with value 1, not two variables.
    EXPECT_EQ(dimension.overrides.texts, (std::map<int, std::string>{{3, "<> kg"}, {342, "1F"}}));
}

TEST(Annotations, BrokenOverrideListsEndQuietly) {
    // A list cut short, a value of the wrong kind, and a stray brace: nothing thrown, the rest read.
    const auto leader = *std::get<Boxed<Leader>>(readOne(R"(
0 LEADER
3 Standard
10 0
20 0
10 5
20 5
1001 ACAD
1000 DSTYLE
1002 {
1070 41
1000 big
1070 40
1040 2
1002 }
1002 }
1070 41)")
                                                     .data);
    EXPECT_EQ(leader.styleName, "Standard");
    EXPECT_EQ(leader.vertices.size(), 2u);
    // Variable 41 gets the string big where a number belongs and leaves no entry here; reading
    // goes on with the next pair, 40 and 2. The final 1070 41 lies outside the braces and has no
    // value, so it adds nothing.
    EXPECT_EQ(leader.overrides.numbers, (std::map<int, double>{{40, 2}}));
}

TEST(Annotations, DimensionStylesHeaderVariablesAndHandlesAreRead) {
    const Drawing drawing = readDrawing(fromPairs(R"(
0 SECTION
2 HEADER
9 $MEASUREMENT
70 1
9 $DIMSTYLE
2 ISO-25
9 $DIMASZ
40 2.5
9 $DIMBLK
1 _Dot
9 $DIMPOST
1 mm
0 ENDSEC
0 SECTION
2 TABLES
0 TABLE
2 BLOCK_RECORD
0 BLOCK_RECORD
5 1A
2 _Oblique
0 ENDTAB
0 TABLE
2 STYLE
0 STYLE
5 2b
2 Dims
3 simplex.shx
0 ENDTAB
0 TABLE
2 DIMSTYLE
0 DIMSTYLE
105 3C
2 ISO-25
70 0
3 <>cm
41 1.5
140 3.0
271 3
340 2B
342 1A
0 ENDTAB
0 ENDSEC
0 EOF
)"));
    EXPECT_TRUE(drawing.header.metric);
    EXPECT_EQ(drawing.header.dimensionStyle, "ISO-25");
    // Header variables are stored under the group codes that dimension styles use, so both can be
    // looked up alike: $DIMASZ becomes 41, $DIMPOST 3 and $DIMBLK 342.
    EXPECT_EQ(drawing.header.dimensionVariables.numbers, (std::map<int, double>{{41, 2.5}}));
    // Code 342 holds a block name here but a handle in a style, such as 1A below, which has to be
    // looked up in blockNamesByHandle.
    EXPECT_EQ(drawing.header.dimensionVariables.texts,
              (std::map<int, std::string>{{3, "mm"}, {342, "_Dot"}}));
    ASSERT_EQ(drawing.dimensionStyles.count("ISO-25"), 1u);
    const DimensionVariables& style = drawing.dimensionStyles.at("ISO-25").variables;
    // The record's own 105, 2 and 70 are not variables and must not turn up in either map.
    EXPECT_EQ(style.numbers, (std::map<int, double>{{41, 1.5}, {140, 3.0}, {271, 3}}));
    EXPECT_EQ(style.texts, (std::map<int, std::string>{{3, "<>cm"}, {340, "2B"}, {342, "1A"}}));
    EXPECT_EQ(drawing.blockNamesByHandle.at("1A"), "_Oblique");
    // The STYLE record spells its handle 2b and the dimension style refers to it as 2B; the
    // upper-case key makes the two match.
    EXPECT_EQ(drawing.textStyleNamesByHandle.at("2B"), "Dims");
}

// A multileader with one leader of one line, its dogleg and MTEXT content. Code 304 is the text in
// the context data and opens a leader line inside a leader; 10 is a base point, the landing point
// and a vertex at the three levels.
constexpr const char* kMultiLeader = R"(
0 MULTILEADER
8 Notes
100 AcDbMLeader
300 CONTEXT_DATA{
40 2.0
10 99
20 99
30 0
41 2.5
140 1.0
290 1
304 NOTE\PSECOND
11 0
21 0
31 1
340 2B
12 20
22 10
32 0
13 1
23 0
33 0
43 30
171 1
296 0
302 LEADER{
290 1
291 1
10 18
20 10
30 0
11 1
21 0
31 0
90 0
40 2.0
304 LEADER_LINE{
10 0
20 0
30 0
10 10
20 10
30 0
91 0
305 }
271 0
303 }
301 }
340 C1C
170 1
291 1
41 0.5
42 0.18
342 1A
172 2
)";

TEST(Annotations, MultiLeaderContextDataIsReadLevelByLevel) {
    for (const char* kind : {"MULTILEADER", "MLEADER"}) {
        std::string pairs = kMultiLeader;
        // Replaces the first match only, which is the record's type; 11 is the length of
        // MULTILEADER. Both names must give the same result.
        pairs.replace(pairs.find("MULTILEADER"), 11, kind);
        const Entity entity = readOne(pairs);
        const auto& leader = *std::get<Boxed<MultiLeader>>(entity.data);
        EXPECT_EQ(entity.common.layer, "Notes");
        EXPECT_EQ(leader.scale, 2.0);
        // Code 41 comes again after the context data with 0.5, which must not overwrite the text
        // height.
        EXPECT_EQ(leader.textHeight, 2.5);
        EXPECT_EQ(leader.arrowSize, 1.0);
        EXPECT_TRUE(leader.hasText);
        EXPECT_EQ(leader.text, "NOTE\\PSECOND");
        EXPECT_EQ(leader.textLocation, (Vec3{20, 10, 0}));
        EXPECT_EQ(leader.textDirection, (Vec3{1, 0, 0}));
        EXPECT_EQ(leader.textWidth, 30);
        EXPECT_EQ(leader.textAttachment, 1);
        // Code 340 inside the context data; the C1C after its end must not replace it.
        EXPECT_EQ(leader.textStyleHandle, "2B");
        EXPECT_EQ(leader.arrowHandle, "1A");
        EXPECT_EQ(leader.lineType, 1);
        EXPECT_TRUE(leader.dogleg);
        EXPECT_FALSE(leader.hasBlock);
        ASSERT_EQ(leader.branches.size(), 1u);
        const MultiLeaderBranch& branch = leader.branches[0];
        EXPECT_EQ(branch.landingPoint, (Vec3{18, 10, 0}));
        EXPECT_EQ(branch.doglegDirection, (Vec3{1, 0, 0}));
        EXPECT_EQ(branch.doglegLength, 2.0);
        ASSERT_EQ(branch.lines.size(), 1u);
        // At the innermost level code 10 starts a new vertex each time, while one level up it set
        // the landing point.
        EXPECT_EQ(branch.lines[0].vertices, (std::vector<Vec3>{{0, 0, 0}, {10, 10, 0}}));
    }
}

TEST(Annotations, MultiLeaderCutShortKeepsWhatItHas) {
    // The record ends inside a leader line: what was read stays, nothing is invented.
    const auto leader = *std::get<Boxed<MultiLeader>>(readOne(R"(
0 MULTILEADER
300 CONTEXT_DATA{
302 LEADER{
304 LEADER_LINE{
10 1
20 2
302 LEADER{)")
                                                          .data);
    // The second LEADER{ arrives while a leader line is still open, so it must not count as
    // another branch.
    ASSERT_EQ(leader.branches.size(), 1u);
    ASSERT_EQ(leader.branches[0].lines.size(), 1u);
    EXPECT_EQ(leader.branches[0].lines[0].vertices, (std::vector<Vec3>{{1, 2, 0}}));
}

}  // namespace
}  // namespace plot::dxf::test
