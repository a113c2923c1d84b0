// Feature control frames and subdivision meshes: frame texts split into rows, compartments, texts and
// symbols; one frame's boxes, texts and symbols against geometry worked out by hand; damaged records;
// a handwritten MESH; the corpus drawing that carries both.
#include "resolve/tolerance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "dxf/reader.h"
#include "corpus_items.h"
#include "fixtures.h"

namespace plot::resolve {
namespace {

constexpr double kEps = 1e-9;

bool near(Point3 a, Point3 b, double eps = kEps) {
    return std::abs(a.x - b.x) < eps && std::abs(a.y - b.y) < eps && std::abs(a.z - b.z) < eps;
}

// "<j>|0.05|A/<u>": rows by '/', compartments by '|', symbols in angle brackets.
std::string shapeOf(const std::vector<FrameRow>& rows) {
    std::string out;
    for (const FrameRow& row : rows) {
        out += out.empty() ? "" : "/";
        for (std::size_t i = 0; i < row.size(); ++i) {
            out += i == 0 ? "" : "|";
            for (const FrameSegment& segment : row[i]) {
                out += segment.symbol != 0 ? std::string("<") + segment.symbol + ">" : segment.text;
            }
        }
    }
    return out;
}

TEST(FrameText, SplitsIntoRowsCompartmentsTextsAndSymbols) {
    struct Case {
        const char* text;
        const char* shape;
    };
    const Case cases[] = {
        {R"({\Fgdt;j}%%v{\Fgdt;n}0.05{\Fgdt;m}%%vA%%vB)", "<j>|<n>0.05<m>|A|B"},
        {"99\na", "99/a"},
        {"99\r\na", "99/a"},
        {"{\\FGDT;c}%%V0.1\n{\\fgdt;u}", "<c>|0.1/<u>"},  // codes in any case
        {R"({\Fgdt;nm}0.1)", "<n><m>0.1"},                // several symbols in one group
        {R"(x{\Fgdt;j}y)", "x<j>y"},                      // text on both sides of a symbol
        {R"({\Fgdt;z}1)", "z1"},                          // not a symbol: written as it is
        {R"({\Fgdt;j)", R"({\Fgdt;j)"},                   // unclosed group: plain text
        {"%%v%%v", "||"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shapeOf(parseFrameText(c.text)), c.shape) << c.text;
    }
}

// Texts are 1.5 wide per byte in these tests.
double byteWidth(const std::string& text) {
    return 1.5 * static_cast<double>(text.size());
}

TEST(FrameGeometry, BoxesTextsAndSymbolsOfOneFrame) {
    // Text height 2.5, gap 0.625: rows 5 high; compartments 0.625 + contents + 0.625 wide.
    // Row 1: position symbol (3.75 wide), "0.05" (0.625 + 6 + 0.625 = 7.25), "A" (2.75): 13.75.
    // Row 2: its empty first compartment takes no room; the straightness symbol: 3.75.
    Annotation a;
    ASSERT_TRUE(buildToleranceFrame(parseFrameText("{\\Fgdt;j}%%v0.05%%vA\n%%v{\\Fgdt;u}"), {2.5, 0.625},
                                    byteWidth, a));
    const std::vector<std::vector<Point3>> strokes = {
        {{0, -2.5, 0}, {13.75, -2.5, 0}, {13.75, 2.5, 0}, {0, 2.5, 0}, {0, -2.5, 0}},  // row 1
        {{3.75, -2.5, 0}, {3.75, 2.5, 0}},                                             // dividers
        {{11, -2.5, 0}, {11, 2.5, 0}},
        {{0.75, 0, 0}, {3, 0, 0}},  // position: cross
        {{1.875, -1.125, 0}, {1.875, 1.125, 0}},
        {{0, -7.5, 0}, {3.75, -7.5, 0}, {3.75, -2.5, 0}, {0, -2.5, 0}, {0, -7.5, 0}},  // row 2
        {{0.75, -5, 0}, {3, -5, 0}},                                                   // straightness
    };
    ASSERT_EQ(a.strokes.size(), strokes.size());
    for (const auto& expected : strokes) {
        const bool found = std::any_of(a.strokes.begin(), a.strokes.end(), [&](const auto& stroke) {
            return stroke.size() == expected.size() &&
                   std::equal(stroke.begin(), stroke.end(), expected.begin(),
                              [](Point3 p, Point3 q) { return near(p, q); });
        });
        EXPECT_TRUE(found) << "missing stroke from (" << expected[0].x << ", " << expected[0].y << ")";
    }
    ASSERT_EQ(a.arcs.size(), 1u);  // position: its circle
    EXPECT_TRUE(near(a.arcs[0].center, {1.875, 0, 0}));
    EXPECT_NEAR(a.arcs[0].radius, 0.75, kEps);
    EXPECT_TRUE(a.arcs[0].fullCircle);
    ASSERT_EQ(a.texts.size(), 2u);  // middle-left at the compartment's edge plus the gap
    EXPECT_EQ(a.texts[0].content, "0.05");
    EXPECT_TRUE(near(a.texts[0].position, {4.375, 0, 0}));
    EXPECT_EQ(a.texts[1].content, "A");
    EXPECT_TRUE(near(a.texts[1].position, {11.625, 0, 0}));
    for (const AnnotationText& text : a.texts) {
        EXPECT_EQ(text.attachment, 4);
        EXPECT_DOUBLE_EQ(text.height, 2.5);
    }
}

// Every point of a symbol stays inside its cell (one text height square after the gap), so no
// symbol runs over the frame or its neighbour.
TEST(FrameGeometry, EverySymbolIsDrawnInsideItsCell) {
    for (const char letter : std::string("abcdefghijklmnprstu")) {
        Annotation a;
        const std::string text = std::string(R"({\Fgdt;)") + letter + "}";
        ASSERT_TRUE(buildToleranceFrame(parseFrameText(text), {2.0, 0.5}, byteWidth, a));
        auto inCell = [](Point3 p) {
            return p.x >= 0.5 - kEps && p.x <= 2.5 + kEps && p.y >= -1.0 - kEps && p.y <= 1.0 + kEps;
        };
        std::size_t parts = 0;
        for (const auto& stroke : a.strokes) {
            if (stroke.size() == 5 && near(stroke.front(), {0.0, -2.0, 0.0})) {
                continue;  // the outline
            }
            parts += 1;
            EXPECT_TRUE(std::all_of(stroke.begin(), stroke.end(), inCell)) << letter;
        }
        for (const ArcShape& arc : a.arcs) {
            parts += 1;
            const double end = arc.fullCircle ? arc.startRadians + 2.0 * std::numbers::pi : arc.endRadians;
            for (int i = 0; i <= 32; ++i) {
                const double angle = arc.startRadians + (end - arc.startRadians) * i / 32.0;
                const Point3 p{arc.center.x + arc.radius * std::cos(angle),
                               arc.center.y + arc.radius * std::sin(angle), 0.0};
                EXPECT_TRUE(inCell(p)) << letter << " arc at " << angle;
            }
        }
        for (const auto& fill : a.fills) {
            EXPECT_TRUE(std::all_of(fill.begin(), fill.end(), inCell)) << letter;
        }
        EXPECT_GT(parts, 0u) << letter << " draws nothing";
        EXPECT_TRUE(a.texts.empty()) << letter;
    }
}

TEST(FrameGeometry, NoTextHeightDrawsNothing) {
    Annotation a;
    EXPECT_FALSE(buildToleranceFrame(parseFrameText("A"), {0.0, 0.5}, byteWidth, a));
    EXPECT_FALSE(buildToleranceFrame(parseFrameText("A"), {std::nan(""), 0.5}, byteWidth, a));
    EXPECT_TRUE(a.strokes.empty() && a.texts.empty());
}

// ---- through the reader and the resolver ---------------------------------------------------------

// The reader's warnings and the resolver's together.
Items resolveFile(const std::string& content, Warnings& warnings) {
    const dxf::Drawing drawing = dxf::readDrawing(content);
    warnings = drawing.warnings;
    return resolve(drawing, warnings);
}

std::vector<Point3> worldPoints(const Item& item) {
    std::vector<Point3> points;
    for (const Vertex& v : std::get<PathShape>(item.shape).vertices) {
        points.push_back(item.transform().apply(v.position));
    }
    return points;
}

TEST(ResolvedTolerance, FrameFollowsItsDirectionAndTheStylesOverrides) {
    // Text height 1 and gap 0.25 from the entity's own overrides: "A" is estimated 0.8 wide, so the
    // box is 1.3 long and 2 high; x runs along world y.
    Warnings warnings;
    const auto items = resolveFile(dxf::test::entitiesFile(R"(0 TOLERANCE
3 Standard
10 10
20 20
30 0
11 0
21 1
31 0
1 A
1001 ACAD
1000 DSTYLE
1002 {
1070 140
1040 1.0
1070 147
1040 0.25
1002 }
)"),
                                   warnings);
    ASSERT_EQ(items.size(), 2u);  // outline and text
    const std::vector<Point3> outline = worldPoints(items[0]);
    const std::vector<Point3> expected = {{11, 20, 0}, {11, 21.3, 0}, {9, 21.3, 0}, {9, 20, 0}, {11, 20, 0}};
    ASSERT_EQ(outline.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(near(outline[i], expected[i], 1e-9)) << i;
    }
    EXPECT_TRUE(dxf::dataIf<TextShape>(items[1].shape) != nullptr);
    EXPECT_TRUE(warnings.empty());
}

TEST(ResolvedTolerance, DamagedOrShortRecords) {
    struct Case {
        const char* name;
        const char* pairs;
        std::size_t items;
        const char* warning;  // "" for none
    };
    const Case cases[] = {
        {"no text", "0 TOLERANCE\n10 0\n20 0", 0, ""},
        {"nothing but the kind", "0 TOLERANCE", 0, ""},
        {"blank compartments only", "0 TOLERANCE\n1 %%v %%v^J", 0, ""},
        {"no text height", "0 TOLERANCE\n1 A\n1001 ACAD\n1000 DSTYLE\n1002 {\n1070 140\n1040 0\n1002 }", 0,
         "TOLERANCE with no text height in its dimension style skipped"},
        {"broken number", "0 TOLERANCE\n1 A\n10 1e300\n20 0", 0,
         "TOLERANCE entities with invalid numbers skipped"},
        {"rows as the file writes them", "0 TOLERANCE\n1 A^JB", 4, ""},
        {"a caret of its own", "0 TOLERANCE\n1 A^ B", 2, ""},
        {"no direction", "0 TOLERANCE\n1 A\n11 0\n21 0\n31 0", 2, ""},
        {"unclosed symbol group", "0 TOLERANCE\n1 {\\Fgdt;", 1, ""},  // an empty font switch: no text
        {"direction along the extrusion", "0 TOLERANCE\n1 A\n11 0\n21 0\n31 1", 2, ""},
    };
    for (const Case& c : cases) {
        Warnings warnings;
        const std::string file = dxf::test::entitiesFile(c.pairs);
        Items items;
        try {
            items = resolveFile(file, warnings);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
            continue;
        }
        EXPECT_EQ(items.size(), c.items) << c.name;
        if (*c.warning != '\0') {
            EXPECT_EQ(warnings.count(c.warning), 1u) << c.name;
        } else {
            EXPECT_TRUE(warnings.empty())
                << c.name << ": " << (warnings.empty() ? "" : warnings.begin()->first);
        }
    }
}

TEST(ResolvedTolerance, LongHostileTextsTakeLinearTime) {
    struct Case {
        const char* name;
        std::string piece;
        std::size_t items;  // for all the copies together
    };
    constexpr std::size_t kCopies = 100'000;
    const Case cases[] = {
        {"unclosed symbol groups", "{\\Fgdt;", 1},         // font switches writing nothing: the box alone
        {"total runouts", "{\\Fgdt;t}", 5 * kCopies + 1},  // each two arrows and a base line
        {"compartments", "%%vA", 2 * kCopies},             // the outline, a text each, a divider between
    };
    for (const Case& c : cases) {
        std::string text;
        for (std::size_t i = 0; i < kCopies; ++i) {
            text += c.piece;
        }
        Warnings warnings;
        const auto items = resolveFile(dxf::test::entitiesFile("0 TOLERANCE\n1 " + text), warnings);
        EXPECT_EQ(items.size(), c.items) << c.name;
    }
}

// ---- MESH ------------------------------------------------------------------------------------------

// Two unit squares side by side (vertices 0 1 2 / 3 4 5, bottom row first), as faces.
constexpr const char* kTwoSquares = R"(0 MESH
8 0
100 AcDbEntity
92 40
100 AcDbSubDMesh
71 2
72 0
91 0
92 6
10 0
20 0
30 0
10 1
20 0
30 0
10 2
20 0
30 0
10 0
20 1
30 0
10 1
20 1
30 0
10 2
20 1
30 0
93 10
90 4
90 0
90 1
90 4
90 3
90 4
90 1
90 2
90 5
90 4
)";

// The ends of every edge drawn, as "(x0,y0)-(x1,y1)" with the smaller end first.
std::vector<std::string> edgesOf(const Items& items) {
    std::vector<std::string> edges;
    for (const Item& item : items) {
        std::vector<Point3> p = worldPoints(item);
        if (p.size() != 2) {
            edges.push_back("not an edge");
            continue;
        }
        if (std::tie(p[1].x, p[1].y) < std::tie(p[0].x, p[0].y)) {
            std::swap(p[0], p[1]);
        }
        std::ostringstream out;
        out << "(" << p[0].x << "," << p[0].y << ")-(" << p[1].x << "," << p[1].y << ")";
        edges.push_back(out.str());
    }
    std::sort(edges.begin(), edges.end());
    return edges;
}

TEST(ResolvedMesh, FacesDrawEachEdgeOnce) {
    // The proxy graphics size (92 40) before the subclass marker is not a vertex count.
    Warnings warnings;
    const auto items = resolveFile(dxf::test::entitiesFile(kTwoSquares), warnings);
    const std::vector<std::string> expected = {"(0,0)-(0,1)", "(0,0)-(1,0)", "(0,1)-(1,1)", "(1,0)-(1,1)",
                                               "(1,0)-(2,0)", "(1,1)-(2,1)", "(2,0)-(2,1)"};
    EXPECT_EQ(edgesOf(items), expected);
    EXPECT_TRUE(warnings.empty());
}

TEST(ResolvedMesh, EdgeListAndDamagedLists) {
    struct Case {
        const char* name;
        std::string tail;  // after the faces of the two squares
        std::vector<std::string> edges;
        bool warned;
    };
    const Case cases[] = {
        {"edge list wins over the faces",
         "94 2\n90 0\n90 2\n90 3\n90 5\n",
         {"(0,0)-(2,0)", "(0,1)-(2,1)"},
         false},
        {"edge out of range", "94 2\n90 0\n90 9\n90 3\n90 5\n", {"(0,1)-(2,1)"}, true},
        {"edge list cut short", "94 5\n90 0\n90 2\n90 3\n", {"(0,0)-(2,0)"}, false},
        {"negative count",
         "94 -3\n90 0\n90 2\n",
         {"(0,0)-(0,1)", "(0,0)-(1,0)", "(0,1)-(1,1)", "(1,0)-(1,1)", "(1,0)-(2,0)", "(1,1)-(2,1)",
          "(2,0)-(2,1)"},
         false},
        {"creases after the edges", "94 1\n90 1\n90 4\n95 1\n90 0\n140 1.0\n", {"(1,0)-(1,1)"}, false},
    };
    for (const Case& c : cases) {
        Warnings warnings;
        const auto items = resolveFile(dxf::test::entitiesFile(std::string(kTwoSquares) + c.tail), warnings);
        EXPECT_EQ(edgesOf(items), c.edges) << c.name;
        EXPECT_EQ(warnings.count("MESH edges with vertex numbers out of range skipped"), c.warned ? 1u : 0u)
            << c.name;
    }
}

TEST(ResolvedMesh, ShortFaceListAndMissingVertices) {
    struct Case {
        const char* name;
        const char* pairs;
        std::size_t items;
    };
    const Case cases[] = {
        // A face says 4 corners, the list ends after 2: its one edge there and back is drawn once.
        {"face cut short", "0 MESH\n100 AcDbSubDMesh\n92 2\n10 0\n20 0\n10 1\n20 0\n93 3\n90 4\n90 0\n90 1",
         1},
        {"more vertices than counted",
         "0 MESH\n100 AcDbSubDMesh\n92 1\n10 0\n20 0\n10 1\n20 0\n94 1\n90 0\n90 1", 0},
        {"no lists at all", "0 MESH\n100 AcDbSubDMesh\n71 2", 0},
        {"no subclass marker", "0 MESH\n71 2\n92 2\n10 0\n20 0\n10 1\n20 1\n94 1\n90 0\n90 1", 1},
    };
    for (const Case& c : cases) {
        Warnings warnings;
        const auto items = resolveFile(dxf::test::entitiesFile(c.pairs), warnings);
        EXPECT_EQ(items.size(), c.items) << c.name;
    }
}

// ---- corpus ----------------------------------------------------------------------------------------

using test::corpusFile;
using test::itemsOf;

TEST(ResolvedTolerance, CorpusFramesAndMeshesArePlotted) {
    const std::string content = corpusFile("r2000-entity-showcase.dxf");
    if (content.empty()) {
        GTEST_SKIP() << "corpus not found";
    }
    const dxf::Drawing drawing = dxf::readDrawing(content);
    for (const char* kind : {"TOLERANCE entities skipped", "MESH entities skipped"}) {
        EXPECT_EQ(drawing.warnings.count(kind), 0u) << kind;
    }
    EXPECT_EQ(drawing.warnings.count("REGION entities skipped (solid-model data cannot be drawn)"), 1u);
    // Frame 1, rows "position | diameter", "profile of a surface", ".5", "5": outlines (4), a divider,
    // position (circle, two lines), diameter (circle, slash), profile (arc, base), two texts. Frame 2,
    // rows "99" and "a": outlines and texts. Frame 3, projected zone: outline, circle and the P
    // (stem and top, bowl, bar).
    EXPECT_EQ(itemsOf<dxf::Tolerance>(drawing), 14u + 4u + 5u);
    // The meshes' edge lists: 132 and 128 edges.
    EXPECT_EQ(itemsOf<dxf::Mesh>(drawing), 132u + 128u);
}

}  // namespace
}  // namespace plot::resolve
