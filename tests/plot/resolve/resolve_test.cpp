/*
 * Small drawings are built in memory, passed through resolve(), and the resulting items are
 * compared with values worked out by hand. The builders fill a Drawing with blocks, layers,
 * linetypes and entities; resolve() expands the inserts into a flat list of items, whose shapes
 * stay in local coordinates beside a transform, a colour and perhaps a dash pattern. Problems it
 * can skip are counted by text in a Warnings object the caller passes in, while exceeded Limits
 * end in a LimitError. Names are looked up during resolve(), so blocks and layers may be added in
 * whatever order suits the test. Parameterized tables cover placement, visibility and linetype
 * rules, and single tests cover entity kinds and hostile drawings.
 */
#include "resolve/resolve.h"

#include <gtest/gtest.h>

#include "item_paths.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace plot::resolve {

using test::pathOf;
namespace {

using dxf::Drawing;
using dxf::Entity;
using dxf::Vec3;

// The defaults put the line on layer "0" with colour BYLAYER. That matters inside a block, where
// layer "0" content takes on the layer of the insert, so tests about layers pass a layer of their
// own.
Entity lineEntity(Vec3 a, Vec3 b, std::string layer = "0", int color = dxf::kColorByLayer) {
    Entity entity;
    entity.common.layer = std::move(layer);
    entity.common.color = color;
    entity.data = dxf::Line{a, b};
    return entity;
}

// The block name is written over whatever the given Insert carries, so placed() can leave it
// unset. Position, scale, rotation, counts and attributes pass through untouched, while layer and
// colour go to the entity's common part and not into the Insert.
Entity insertEntity(const std::string& block,
                    dxf::Insert insert = {},
                    std::string layer = "0",
                    int color = dxf::kColorByLayer) {
    Entity entity;
    entity.common.layer = std::move(layer);
    entity.common.color = color;
    insert.blockName = block;
    entity.data = std::move(insert);
    return entity;
}

// The name is stored both as the map key and inside the block, and the two must agree. Adding a
// name a second time replaces the earlier block. The entities may refer to blocks that are added
// later or not at all; the cycle and missing block tests rely on this.
void addBlock(Drawing& drawing, const std::string& name, std::vector<Entity> entities, Vec3 base = {}) {
    dxf::Block block;
    block.name = name;
    block.basePoint = base;
    block.entities = std::move(entities);
    drawing.blocks[name] = std::move(block);
}

// Three bools in a row are easy to swap: the order is off, frozen, plottable, and the last one is
// true for an ordinary layer while the first two are false. A call with just a name and a colour
// therefore gives a layer that plots.
void addLayer(Drawing& drawing,
              const std::string& name,
              int color,
              bool off = false,
              bool frozen = false,
              bool plottable = true) {
    drawing.layers[name] = dxf::Layer{name, color, off, frozen, plottable};
}

// World end points of every path item.
std::vector<std::pair<Point3, Point3>> worldLines(const Items& items) {
    // Items without a path, such as texts or arcs, are left out, so an index into the result
    // equals the item index just when the items before it are all paths. The order of the items is
    // kept, and the MINSERT test depends on that.
    std::vector<std::pair<Point3, Point3>> lines;
    for (const Item& item : items) {
        if (const std::optional<PathShape> path = pathOf(item)) {
            // Shapes are held in local coordinates, so the item's transform has to be applied
            // before comparing with world positions. Inner vertices are ignored: a path through
            // three points yields its first and third.
            lines.emplace_back(item.transform().apply(path->vertices.front().position),
                               item.transform().apply(path->vertices.back().position));
        }
    }
    return lines;
}

// (Built step by step: GCC 12 warns falsely about "literal" + std::to_string.)
std::string numbered(const char* prefix, int number) {
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

// A tolerance is needed because the cosine of 90 degrees comes out near 6e-17 rather than 0, so
// rotated points miss their round values by tiny amounts.
void expectNear(Point3 actual, Point3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.z, expected.z, 1e-9);
}

// ---- insert transforms -------------------------------------------------------------------------

struct InsertCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    dxf::Insert insert;
    // The point of the block that lands on the insertion point. It is taken off before scaling and
    // rotating.
    Vec3 basePoint;
    // Normal of the insert's object coordinate system; (0,0,1) leaves the coordinates as they are.
    Vec3 extrusion;
    Point3 start;  // world position of block point (0,0)
    Point3 end;    // world position of block point (1,0)
};

// Carries nothing but the parameter. The plain TESTs that share this suite name derive from
// testing::Test instead and have no GetParam().
class InsertTransform : public testing::TestWithParam<InsertCase> {};

// One unit line along x is enough for each row: its start shows where the block's origin lands,
// and the difference between its ends shows rotation, scale and mirroring.
TEST_P(InsertTransform, PlacesTheBlockGeometry) {
    const InsertCase& c = GetParam();
    Drawing drawing;
    addBlock(drawing, "B", {lineEntity({0, 0, 0}, {1, 0, 0})}, c.basePoint);
    Entity insert = insertEntity("B", c.insert);
    // The extrusion belongs to the entity's common part, so neither placed() nor insertEntity()
    // can set it and it has to be added afterwards.
    insert.common.extrusion = c.extrusion;
    drawing.entities.push_back(insert);
    Warnings warnings;
    const auto lines = worldLines(resolve(drawing, warnings));
    ASSERT_EQ(lines.size(), 1u);
    expectNear(lines[0].first, c.start);
    expectNear(lines[0].second, c.end);
    EXPECT_TRUE(warnings.empty());
}

// Rotation is in degrees. Row and column counts keep their defaults, which give a single copy; the
// MINSERT tests set them on the returned value.
dxf::Insert placed(Vec3 at, Vec3 scale = {1, 1, 1}, double rotation = 0.0) {
    dxf::Insert insert;
    insert.insertion = at;
    insert.scale = scale;
    insert.rotationDeg = rotation;
    return insert;
}

// The steps are: subtract the base point, scale, rotate, move to the insertion point, then go from
// object to world coordinates. For "basePointScaled", x = 0 gives (0 - 1) * 2 + 10 = 8 and x = 1
// gives 10. For "scaledThenRotated", (1,0) becomes (2,0) and then (0,2); rotating first would end
// at (0,1), as y has scale 1. For "mirroredOcsRotated", the end is (10,6) in object coordinates
// and (-10,6) in the world.
INSTANTIATE_TEST_SUITE_P(
    Table,
    InsertTransform,
    testing::Values(
        InsertCase{"plain", placed({10, 20, 0}), {}, {0, 0, 1}, {10, 20, 0}, {11, 20, 0}},
        InsertCase{"rotated", placed({10, 20, 0}, {1, 1, 1}, 90), {}, {0, 0, 1}, {10, 20, 0}, {10, 21, 0}},
        InsertCase{"scaled", placed({0, 0, 0}, {3, 2, 1}), {}, {0, 0, 1}, {0, 0, 0}, {3, 0, 0}},
        InsertCase{"mirrored", placed({5, 0, 0}, {-1, 1, 1}), {}, {0, 0, 1}, {5, 0, 0}, {4, 0, 0}},
        InsertCase{"scaledThenRotated",
                   placed({0, 0, 0}, {2, 1, 1}, 90),
                   {},
                   {0, 0, 1},
                   {0, 0, 0},
                   {0, 2, 0}},
        InsertCase{"basePoint", placed({10, 0, 0}), {1, 1, 0}, {0, 0, 1}, {9, -1, 0}, {10, -1, 0}},
        InsertCase{"basePointScaled",
                   placed({10, 0, 0}, {2, 2, 1}),
                   {1, 0, 0},
                   {0, 0, 1},
                   {8, 0, 0},
                   {10, 0, 0}},
        // Extrusion (0,0,-1): OCS x runs along world -x.
        InsertCase{"mirroredOcs", placed({10, 5, 0}), {}, {0, 0, -1}, {-10, 5, 0}, {-11, 5, 0}},
        InsertCase{"mirroredOcsRotated",
                   placed({10, 5, 0}, {1, 1, 1}, 90),
                   {},
                   {0, 0, -1},
                   {-10, 5, 0},
                   {-10, 6, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The inner transform is applied first. The line's end (1,0) turns to (0,1) and moves to (5,1) in
// OUTER; doubling gives (10,2) and the shift by 100 gives (110,2). In the opposite order the inner
// offset of 5 would not be doubled.
TEST(InsertTransform, NestedInsertsCompose) {
    Drawing drawing;
    addBlock(drawing, "INNER", {lineEntity({0, 0, 0}, {1, 0, 0})});
    addBlock(drawing, "OUTER", {insertEntity("INNER", placed({5, 0, 0}, {1, 1, 1}, 90))});
    drawing.entities.push_back(insertEntity("OUTER", placed({100, 0, 0}, {2, 2, 1})));
    Warnings warnings;
    const auto lines = worldLines(resolve(drawing, warnings));
    ASSERT_EQ(lines.size(), 1u);
    expectNear(lines[0].first, {110, 0, 0});
    expectNear(lines[0].second, {110, 2, 0});
}

// Cells come row by row with the column running fastest, so the index is row * 3 + column. Index 5
// is row 1, column 2: its end (1,0) turns to (0,1), the column adds 20 along +y and the row takes
// 100 off x, which gives (-100,21).
TEST(InsertTransform, MinsertPlacesRowsAndColumnsAlongTheRotatedAxes) {
    Drawing drawing;
    addBlock(drawing, "B", {lineEntity({0, 0, 0}, {1, 0, 0})});
    dxf::Insert insert = placed({0, 0, 0}, {1, 1, 1}, 90);
    insert.columnCount = 3;
    insert.rowCount = 2;
    // The two spacings differ by a factor of ten, so swapping rows and columns would show up in
    // the expected points.
    insert.columnSpacing = 10;
    insert.rowSpacing = 100;
    drawing.entities.push_back(insertEntity("B", insert));
    Warnings warnings;
    const auto lines = worldLines(resolve(drawing, warnings));
    ASSERT_EQ(lines.size(), 6u);
    // Columns run along the rotated x axis (world +y), rows along the rotated y axis (world -x).
    expectNear(lines[2].first, {0, 20, 0});
    expectNear(lines[3].first, {-100, 0, 0});
    expectNear(lines[5].second, {-100, 21, 0});
}

// One item has to remain out of three texts: the visible attribute. The hidden one is dropped, and
// so is the attribute definition placed directly in model space.
TEST(InsertTransform, AttributesArePlacedAsStoredAndOnlyVisibleOnes) {
    Drawing drawing;
    addBlock(drawing, "B", {});
    // Shift, scale and rotation are all far from neutral on purpose. If the attribute were treated
    // like block content, its anchor would leave (7,8); staying there shows that attributes are
    // stored in final coordinates.
    dxf::Insert insert = placed({50, 50, 0}, {3, 3, 1}, 45);
    dxf::Text visible;
    visible.content = "TAG";
    visible.height = 2.5;
    visible.insertion = {7, 8, 0};
    dxf::Text hidden = visible;
    hidden.invisible = true;
    insert.attributes = {{dxf::EntityCommon{}, visible}, {dxf::EntityCommon{}, hidden}};
    drawing.entities.push_back(insertEntity("B", insert));
    Entity attdef;
    attdef.data = visible;
    attdef.isAttributeDefinition = true;
    drawing.entities.push_back(attdef);
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    ASSERT_EQ(items.size(), 1u);
    const TextShape* text = dxf::dataIf<TextShape>(items[0].shape);
    ASSERT_TRUE(text != nullptr);
    // textFrame() combines the item's transform with the text's own placement, so mapping its
    // origin gives the anchor point in the world.
    expectNear(textFrame(items[0].transform(), *text).apply({0, 0, 0}), {7, 8, 0});
}

// Attributes follow the cell offsets but not the insert's rotation or scale in the first cell. The
// index is row * 2 + column, so item 5 is row 2, column 1: from (1,2) the column adds 10 to y and
// two rows take 200 off x, giving (-199,12).
TEST(InsertTransform, MinsertRepeatsItsAttributesInEveryCell) {
    Drawing drawing;
    addBlock(drawing, "B", {});
    dxf::Insert insert = placed({0, 0, 0}, {1, 1, 1}, 90);
    insert.columnCount = 2;
    insert.rowCount = 3;
    insert.columnSpacing = 10;
    insert.rowSpacing = 100;
    dxf::Text tag;
    tag.content = "T";
    tag.height = 1;
    tag.insertion = {1, 2, 0};  // where the first cell shows it
    insert.attributes = {{dxf::EntityCommon{}, tag}};
    drawing.entities.push_back(insertEntity("B", insert));
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    ASSERT_EQ(items.size(), 6u);
    // Valid for text items, and for indexes below the size asserted above, so that assertion has
    // to stay in front of the calls.
    const auto anchor = [&](std::size_t i) {
        return textFrame(items[i].transform(), *dxf::dataIf<TextShape>(items[i].shape)).apply({0, 0, 0});
    };
    expectNear(anchor(0), {1, 2, 0});
    expectNear(anchor(1), {1, 12, 0});     // next column: along world +y
    expectNear(anchor(5), {-199, 12, 0});  // last row: along world -x
}

// ---- OCS entities ------------------------------------------------------------------------------

TEST(ObjectCoordinates, CircleWithDownwardExtrusionIsMirroredInX) {
    // With normal (0,0,-1) the arbitrary axis algorithm gives object x = (-1,0,0) and object y =
    // (0,1,0). The centre (5,3) therefore lands at (-5,3), with x mirrored and y kept.
    Drawing drawing;
    Entity circle;
    circle.common.extrusion = {0, 0, -1};
    circle.data = dxf::Circle{{5, 3, 0}, 2};
    drawing.entities.push_back(circle);
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    ASSERT_EQ(items.size(), 1u);
    const auto& arc = std::get<ArcShape>(items[0].shape);
    expectNear(items[0].transform().apply(arc.center), {-5, 3, 0});
    EXPECT_TRUE(arc.fullCircle);
}

TEST(ObjectCoordinates, LightPolylineTakesElevationAndExtrusion) {
    Drawing drawing;
    Entity entity;
    // A sideways normal brings all three axes into play: the point (1,2) with elevation 4 becomes
    // 1 * (0,1,0) + 2 * (0,0,1) + 4 * (1,0,0) = (4,1,2). Elevation is measured along the normal,
    // not along world z.
    entity.common.extrusion = {1, 0, 0};
    dxf::Polyline polyline;
    polyline.elevation = 4;
    polyline.vertices = {{{1, 2, 0}, 0.0}, {{3, 2, 0}, 0.5}};
    entity.data = polyline;
    drawing.entities.push_back(entity);
    Warnings warnings;
    const auto lines = worldLines(resolve(drawing, warnings));
    ASSERT_EQ(lines.size(), 1u);
    // Arbitrary axis algorithm for (1,0,0): OCS x = (0,1,0), OCS y = (0,0,1).
    expectNear(lines[0].first, {4, 1, 2});
    expectNear(lines[0].second, {4, 3, 2});
}

// ---- layers and colours -------------------------------------------------------------------------

struct VisibilityCase {
    const char* name;
    std::string entityLayer;
    int entityColor;
    std::string insertLayer;  // empty: the entity is in model space directly
    int insertColor;
    // Decides between one item and none.
    bool visible;
    // Compared for visible rows alone, so hidden rows carry a 0 that has no effect.
    int color;
};

class LayersAndColours : public testing::TestWithParam<VisibilityCase> {};

// The same line is placed either directly in model space or in a block whose insert has the second
// layer and colour. One drawing with every kind of layer serves all rows, so a row merely names
// the layers it needs.
TEST_P(LayersAndColours, ResolveVisibilityAndColour) {
    const VisibilityCase& c = GetParam();
    Drawing drawing;
    addLayer(drawing, "0", 7);
    addLayer(drawing, "RED", 1);
    addLayer(drawing, "BLUE", 5);
    addLayer(drawing, "OFF", 2, true);
    addLayer(drawing, "FROZEN", 3, false, true);
    addLayer(drawing, "NOPLOT", 4, false, false, false);
    Entity line = lineEntity({0, 0, 0}, {1, 0, 0}, c.entityLayer, c.entityColor);
    if (c.insertLayer.empty()) {
        drawing.entities.push_back(line);
    } else {
        addBlock(drawing, "B", {line});
        drawing.entities.push_back(insertEntity("B", {}, c.insertLayer, c.insertColor));
    }
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    // Has to be an ASSERT: if the count were wrong, reading items[0] below could go past the end.
    ASSERT_EQ(items.size(), c.visible ? 1u : 0u);
    if (c.visible) {
        EXPECT_EQ(items[0].color, c.color);
    }
}

constexpr int kByLayer = dxf::kColorByLayer;
constexpr int kByBlock = dxf::kColorByBlock;

// BYBLOCK takes the insert's colour, and BYLAYER on layer "0" takes the colour of the insert's
// layer, so "layerZeroTakesInsertLayer" ends at BLUE's 5. Off and frozen differ for content with a
// layer of its own: under an insert on OFF the RED line still plots, whereas under one on FROZEN
// it does not. With nothing to inherit from, or with an unknown layer, the colour falls back to 7.
INSTANTIATE_TEST_SUITE_P(
    Table,
    LayersAndColours,
    testing::Values(VisibilityCase{"byLayer", "RED", kByLayer, "", 0, true, 1},
                    VisibilityCase{"explicit", "RED", 3, "", 0, true, 3},
                    VisibilityCase{"byBlockAtTopIsWhite", "RED", kByBlock, "", 0, true, 7},
                    VisibilityCase{"unknownLayerIsWhite", "NOWHERE", kByLayer, "", 0, true, 7},
                    VisibilityCase{"offLayer", "OFF", 1, "", 0, false, 0},
                    VisibilityCase{"frozenLayer", "FROZEN", 1, "", 0, false, 0},
                    VisibilityCase{"notPlottedLayer", "NOPLOT", 1, "", 0, false, 0},
                    VisibilityCase{"byBlockTakesInsertColour", "RED", kByBlock, "BLUE", 6, true, 6},
                    VisibilityCase{"byBlockOfByLayerInsert", "RED", kByBlock, "BLUE", kByLayer, true, 5},
                    VisibilityCase{"layerZeroTakesInsertLayer", "0", kByLayer, "BLUE", kByLayer, true, 5},
                    VisibilityCase{"ownLayerInBlock", "RED", kByLayer, "BLUE", kByLayer, true, 1},
                    VisibilityCase{"layerZeroOnOffInsertLayer", "0", 1, "OFF", kByLayer, false, 0},
                    VisibilityCase{"ownLayerOnOffInsertLayer", "RED", kByLayer, "OFF", kByLayer, true, 1},
                    VisibilityCase{"frozenInsertHidesAll", "RED", kByLayer, "FROZEN", kByLayer, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Layer "0" is not defined here, but an unknown layer does not hide anything, as
// "unknownLayerIsWhite" shows. The empty result is therefore due to the paper space flag.
TEST(LayersAndColours, PaperSpaceIsNotPlotted) {
    Drawing drawing;
    Entity line = lineEntity({0, 0, 0}, {1, 0, 0});
    line.common.paperSpace = true;
    drawing.entities.push_back(line);
    Warnings warnings;
    EXPECT_TRUE(resolve(drawing, warnings).empty());
}

// The colour is passed down two levels: the outer insert has 4, the insert of INNER is BYBLOCK and
// takes 4, and the line is BYBLOCK and takes it from there. Had the middle insert a colour of its
// own, the line would get that one.
TEST(LayersAndColours, NestedByBlockFollowsTheNearestInsert) {
    Drawing drawing;
    addBlock(drawing, "INNER", {lineEntity({0, 0, 0}, {1, 0, 0}, "0", kByBlock)});
    addBlock(drawing, "MIDDLE", {insertEntity("INNER", {}, "0", kByBlock)});
    drawing.entities.push_back(insertEntity("MIDDLE", {}, "0", 4));
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].color, 4);
}

// ---- hostile input -------------------------------------------------------------------------------

TEST(HostileDrawings, BlockCycleIsSkippedWithOneWarning) {
    // A draws its line and enters B, and B asks for A while A is still being expanded. That inner
    // reference is dropped, which leaves one line and one warning.
    Drawing drawing;
    addBlock(drawing, "A", {lineEntity({0, 0, 0}, {1, 0, 0}), insertEntity("B")});
    addBlock(drawing, "B", {insertEntity("A")});
    drawing.entities.push_back(insertEntity("A"));
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(warnings["block reference cycle skipped"], 1);
}

// The 41 blocks B0 to B40 hold one line each. Starting from B40, the first 32 levels draw their
// line, down to B9; the insert of B8 is one level too deep and is skipped together with everything
// below it. The number of lines thus equals the allowed depth.
TEST(HostileDrawings, NestingDeeperThanTheLimitIsSkipped) {
    Drawing drawing;
    const int depth = 40;
    addBlock(drawing, "B0", {lineEntity({0, 0, 0}, {1, 0, 0})});
    for (int i = 1; i <= depth; ++i) {
        addBlock(drawing, numbered("B", i),
                 {lineEntity({0, 0, 0}, {1, 0, 0}), insertEntity(numbered("B", i - 1))});
    }
    drawing.entities.push_back(insertEntity(numbered("B", depth)));
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    EXPECT_EQ(items.size(), 32u);
    // Counts distinct warning texts, not how often one was raised.
    EXPECT_EQ(warnings.size(), 1u);
}

// The product is 10^12 cells, more than a 32-bit integer can hold, so the size check has to work
// in a wider type or before multiplying.
TEST(HostileDrawings, HugeMinsertIsAClearError) {
    Drawing drawing;
    addBlock(drawing, "B", {lineEntity({0, 0, 0}, {1, 0, 0})});
    dxf::Insert insert;
    insert.rowCount = 1'000'000;
    insert.columnCount = 1'000'000;
    drawing.entities.push_back(insertEntity("B", insert));
    Warnings warnings;
    // Written as try and catch rather than EXPECT_THROW because the message is checked as well: it
    // has to give both counts as they were set, so that a user can find the insert.
    try {
        resolve(drawing, warnings);
        FAIL() << "expected a LimitError";
    } catch (const LimitError& error) {
        EXPECT_NE(std::string(error.what()).find("1000000 rows x 1000000 columns"), std::string::npos);
    }
}

// Eleven small blocks stand for 10^10 lines, since each of the ten levels multiplies by ten. The
// limit has to stop the work long before the expansion is complete, or the test would run out of
// time or memory.
TEST(HostileDrawings, ExponentialBlockTreeHitsTheItemBudget) {
    Drawing drawing;
    addBlock(drawing, "L0", {lineEntity({0, 0, 0}, {1, 0, 0})});
    for (int level = 1; level <= 10; ++level) {
        std::vector<Entity> children(10, insertEntity(numbered("L", level - 1)));
        addBlock(drawing, numbered("L", level), children);
    }
    drawing.entities.push_back(insertEntity("L10"));
    Warnings warnings;
    Limits limits;
    // Lowered to keep the test quick. The other limits keep their defaults.
    limits.maxItems = 100'000;
    EXPECT_THROW(resolve(drawing, warnings, limits), LimitError);
}

// A tree of blocks, ten inserts per level, whose leaf block holds `leaf`: 10^levels copies of it.
Drawing tenfoldTree(int levels, const std::vector<Entity>& leaf) {
    // For three levels this makes one insert of T3, ten of T2, a hundred of T1 and a thousand of
    // T0. The leaf may name layers or blocks that do not exist yet, because the caller can still
    // add them to the returned drawing.
    Drawing drawing;
    addBlock(drawing, "T0", leaf);
    for (int level = 1; level <= levels; ++level) {
        addBlock(drawing, numbered("T", level),
                 std::vector<Entity>(10, insertEntity(numbered("T", level - 1))));
    }
    drawing.entities.push_back(insertEntity(numbered("T", levels)));
    return drawing;
}

// Visits are counted whether they draw or not: an empty or hidden leaf costs as much as a visible one.
TEST(HostileDrawings, BlocksThatExpandToNothingHitTheVisitBudget) {
    Limits limits;
    // Six levels reach the leaf a million times, twenty times this budget, although none of the
    // three leaves would produce a single item. An item limit alone would not stop them.
    limits.maxVisits = 50'000;
    for (const std::vector<Entity>& leaf :
         {std::vector<Entity>{}, std::vector<Entity>{lineEntity({0, 0, 0}, {1, 0, 0}, "OFF")},
          std::vector<Entity>{insertEntity("MISSING")}}) {
        Drawing drawing = tenfoldTree(6, leaf);
        // Needed by the second leaf alone; without the layer its line would count as visible. The
        // other two leaves are unaffected.
        addLayer(drawing, "OFF", 7, true);
        Warnings warnings;
        EXPECT_THROW(resolve(drawing, warnings, limits), LimitError);
    }
    // The same budget has to cover the cells of one MINSERT: 300 * 300 = 90,000 cells of an empty
    // block are over 50,000 without any nesting.
    Drawing minsert;
    addBlock(minsert, "EMPTY", {});
    Entity cells = insertEntity("EMPTY");
    std::get<dxf::Insert>(cells.data).columnCount = 300;
    std::get<dxf::Insert>(cells.data).rowCount = 300;
    minsert.entities.push_back(cells);
    Warnings warnings;
    EXPECT_THROW(resolve(minsert, warnings, limits), LimitError);
}

// Over the estimate but not over the limit once hidden layers are counted out: the items are counted
// first and the drawing still plots, with each warning counted once.
TEST(HostileDrawings, ItemsAreCountedBeforeTheyAreKeptWhenTheEstimateIsOverTheLimit) {
    // Each of the 1000 leaf copies holds a hidden line, a visible line and a reference to a
    // missing block. That gives 2000 lines by estimate, 1000 items in fact and 1000 warnings.
    Drawing drawing = tenfoldTree(3, {lineEntity({0, 0, 0}, {1, 0, 0}, "OFF"),
                                      lineEntity({0, 0, 0}, {0, 1, 0}), insertEntity("MISSING")});
    addLayer(drawing, "OFF", 7, true);
    Limits limits;
    limits.maxItems = 1500;  // the estimate is 2000 (every layer visible), the real count 1000
    Warnings warnings;
    EXPECT_EQ(resolve(drawing, warnings, limits).size(), 1000u);
    // The drawing is walked twice here, once to count and once to keep. If both walks recorded
    // warnings, this would read 2000.
    EXPECT_EQ(warnings["reference to an undefined block skipped"], 1000);
    // One below the real count, so the exact count is held to the limit too and not just the
    // estimate.
    limits.maxItems = 999;
    EXPECT_THROW(resolve(drawing, warnings, limits), LimitError);
}

// The item count stays modest at 1000, but every copy carries 1000 vertices. That makes 1,000,000
// vertices against a limit of 500,000, so memory has to be bounded by vertices as well as by
// items.
TEST(HostileDrawings, VerticesCopiedThroughBlocksAreLimited) {
    Entity polyline;
    dxf::Polyline shape;
    shape.vertices.resize(1000);
    polyline.data = shape;
    Drawing drawing = tenfoldTree(3, {polyline});
    Limits limits;
    limits.maxVertices = 500'000;
    Warnings warnings;
    EXPECT_THROW(resolve(drawing, warnings, limits), LimitError);
}

// Covers three ways to be unusable: not a number, finite but far too large, and an infinite
// radius. The valid line stands between the bad entities, which shows that resolving carries on
// after a skip.
TEST(HostileDrawings, NonFiniteAndHugeCoordinatesAreSkipped) {
    Drawing drawing;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    drawing.entities.push_back(lineEntity({nan, 0, 0}, {1, 0, 0}));
    drawing.entities.push_back(lineEntity({1e300, 0, 0}, {1, 0, 0}));
    drawing.entities.push_back(lineEntity({0, 0, 0}, {1, 0, 0}));
    Entity circle;
    circle.data = dxf::Circle{{0, 0, 0}, std::numeric_limits<double>::infinity()};
    drawing.entities.push_back(circle);
    Warnings warnings;
    EXPECT_EQ(resolve(drawing, warnings).size(), 1u);
    EXPECT_EQ(warnings["entity with invalid or huge coordinates skipped"], 3);
}

TEST(HostileDrawings, UndefinedBlockAndUnsupportedEntitiesAreCounted) {
    Drawing drawing;
    drawing.entities.push_back(insertEntity("MISSING"));
    drawing.entities.push_back(insertEntity("MISSING"));
    Entity wipeout;
    wipeout.data = dxf::Unsupported{"WIPEOUT"};
    drawing.entities.push_back(wipeout);
    Warnings warnings;
    EXPECT_TRUE(resolve(drawing, warnings).empty());
    EXPECT_EQ(warnings["reference to an undefined block skipped"], 2);
    // Kinds that are not plotted were counted once by the reader; resolving adds no second warning.
    EXPECT_EQ(warnings.size(), 1u);
}

// A spline of degree 3 with 4 control points needs 4 + 3 + 1 = 8 knots. With three, evaluating it
// would read past the knot list, so the entity is dropped with a single warning.
TEST(HostileDrawings, SplineWithBrokenKnotsIsSkipped) {
    Drawing drawing;
    dxf::Spline spline;
    spline.degree = 3;
    spline.controlPoints = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    spline.knots = {0, 0, 0};  // far too few
    Entity entity;
    entity.data = spline;
    drawing.entities.push_back(entity);
    Warnings warnings;
    EXPECT_TRUE(resolve(drawing, warnings).empty());
    EXPECT_EQ(warnings.size(), 1u);
}

// ---- other entity kinds ---------------------------------------------------------------------------

TEST(EntityKinds, SolidIsFilledWithinCornersOneTwoFourThree) {
    // SOLID stores its corners in zigzag order, so the outline visits stored corners 1, 2, 4, 3.
    // Here that gives (0,0), (1,0), (1,1), (0,1), a square; following the stored order would give
    // two crossing triangles.
    Drawing drawing;
    Entity solid;
    dxf::Quad quad;
    quad.corners = {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{1, 1, 0}};
    solid.data = quad;
    drawing.entities.push_back(solid);
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    ASSERT_EQ(items.size(), 1u);
    const auto& hatch = std::get<HatchShape>(items[0].shape);
    EXPECT_TRUE(hatch.solid);
    ASSERT_EQ(hatch.loops.size(), 1u);
    // A loop is a list of edges, and the solid's whole outline is a single path edge in its single
    // loop.
    const auto& path = std::get<PathShape>(hatch.loops[0][0]);
    ASSERT_EQ(path.vertices.size(), 4u);
    EXPECT_TRUE(path.closed);
    expectNear(path.vertices[2].position, {1, 1, 0});
    expectNear(path.vertices[3].position, {0, 1, 0});
}

// How many items a drawing holding only this entity resolves to.
std::size_t itemCount(Entity entity) {
    Drawing drawing;
    drawing.entities.push_back(std::move(entity));
    // Discarded on return, so tests that use this helper check the number of items and say nothing
    // about warnings.
    Warnings warnings;
    return resolve(drawing, warnings).size();
}

// A polyline with a width is drawn as filled bands, one per segment; without one it stays one path.
TEST(EntityKinds, PolylineWithWidthIsFilledAndWithoutStaysACentreLine) {
    // Three points make two segments, hence two bands when a width is set, whether it comes from
    // the polyline as a whole or from its vertices. The three rows are neither width, the first
    // alone and the second alone.
    struct Case {
        const char* name;
        double constantWidth;
        double vertexWidth;
        std::size_t filledBands;
        std::size_t paths;
    };
    const std::vector<Case> cases = {
        {"no width", 0.0, 0.0, 0, 1},
        {"constant width", 2.0, 0.0, 2, 0},
        {"vertex widths", 0.0, 1.0, 2, 0},
    };
    for (const Case& c : cases) {
        Drawing drawing;
        dxf::Polyline polyline;
        polyline.constantWidth = c.constantWidth;
        for (Vec3 p : {Vec3{0, 0, 0}, Vec3{10, 0, 0}, Vec3{10, 10, 0}}) {
            polyline.vertices.push_back({p, 0.0, c.vertexWidth, c.vertexWidth});
        }
        Entity entity;
        entity.data = polyline;
        drawing.entities.push_back(entity);
        Warnings warnings;
        const auto items = resolve(drawing, warnings);
        std::size_t bands = 0;
        std::size_t paths = 0;
        for (const Item& item : items) {
            const auto* hatch = std::get_if<HatchShape>(&item.shape);
            // The conditional binds more loosely than &&, so this adds 1 for a solid hatch and 0
            // otherwise. pathOf() returns nothing for a hatch, which keeps an item from being
            // counted in both sums.
            bands += hatch != nullptr && hatch->solid ? 1 : 0;
            paths += pathOf(item).has_value() ? 1 : 0;
        }
        EXPECT_EQ(bands, c.filledBands) << c.name;
        EXPECT_EQ(paths, c.paths) << c.name;
        EXPECT_TRUE(warnings.empty()) << c.name;
    }
}

// MLINE: one path per element, each vertex moved along its miter by the element's stored offset; with
// none stored, the style's offsets justified and scaled (the default style: +-0.5); square caps across
// the elements where the style asks for them and the MLINE does not suppress them.
TEST(EntityKinds, MultilineDrawsEachElementAlongTheMiters) {
    // The second vector is the same for each vertex, even at the corner where the line turns, so
    // the expected corner points follow from the miter and the offsets alone.
    const auto vertex = [](Vec3 p, Vec3 miter, std::vector<std::vector<double>> params) {
        return dxf::MLineVertex{p, {1, 0, 0}, miter, std::move(params)};
    };
    // A run of 4 units along x whose miters point to +y. The vertices store no offsets, so the
    // result depends on style, scale and justification, and an element's offset is simply its y.
    const auto straight = [&](std::string style, double scale, int justification) {
        return dxf::MLine{std::move(style),
                          scale,
                          justification,
                          false,
                          false,
                          false,
                          0,
                          {vertex({0, 0, 0}, {0, 1, 0}, {}), vertex({4, 0, 0}, {0, 1, 0}, {})}};
    };
    struct Case {
        const char* name;
        dxf::MLine mline;
        std::vector<dxf::MLineStyle> styles;
        std::vector<std::vector<Point3>> expected;
    };
    // Component of the unit miter at a right-angled corner. The offset along it is longer than the
    // element's distance: 0.5 / r is about 0.707, and times (-r, r) it gives (-0.5, 0.5), so the
    // corner (10,0) moves to (9.5, 0.5).
    const double r = std::sqrt(0.5);
    // A cap spans from the lowest to the highest offset, here from y = -1 to y = 1. The element at
    // 0.25 lies in between and shows that it does not split the cap or add one.
    const dxf::MLineStyle capped{"CAPPED", 16 | 256, {1.0, 0.25, -1.0}};
    // The MLINE's own setting overrides the style. The cap at x = 4 disappears while the one at x
    // = 0 stays.
    dxf::MLine noEndCap = straight("capped", 1.0, 1);
    noEndCap.noEndCaps = true;
    // Items are expected in the order of the elements, followed by the start cap and the end cap.
    // For "top, scale 2" the default offsets 0.5 and -0.5 are shifted so that the highest is 0,
    // giving 0 and -1, and then doubled to 0 and -2. "Bottom" shifts the lowest to 0, which leaves
    // the offsets 2 and 0 unchanged. Justification 1 uses the offsets as stored.
    const std::vector<Case> cases = {
        {"stored offsets, mitred corner",
         {"STANDARD",
          1.0,
          1,
          false,
          false,
          false,
          2,
          {vertex({0, 0, 0}, {0, 1, 0}, {{0.5}, {-0.5}}),
           vertex({10, 0, 0}, {-r, r, 0}, {{0.5 / r}, {-0.5 / r}}),
           vertex({10, 10, 0}, {-1, 0, 0}, {{0.5}, {-0.5}})}},
         {},
         {{{0, 0.5, 0}, {9.5, 0.5, 0}, {9.5, 10, 0}}, {{0, -0.5, 0}, {10.5, -0.5, 0}, {10.5, 10, 0}}}},
        {"default style, top, scale 2",
         straight("", 2.0, 0),
         {},
         {{{0, 0, 0}, {4, 0, 0}}, {{0, -2, 0}, {4, -2, 0}}}},
        {"unknown style: the drawing's STANDARD, bottom",
         straight("MISSING", 1.0, 2),
         {{"STANDARD", 0, {2.0, 0.0}}},
         {{{0, 2, 0}, {4, 2, 0}}, {{0, 0, 0}, {4, 0, 0}}}},
        {"square caps at both ends",
         straight("capped", 1.0, 1),
         {capped},
         {{{0, 1, 0}, {4, 1, 0}},
          {{0, 0.25, 0}, {4, 0.25, 0}},
          {{0, -1, 0}, {4, -1, 0}},
          {{0, -1, 0}, {0, 1, 0}},
          {{4, -1, 0}, {4, 1, 0}}}},
        {"end cap suppressed",
         noEndCap,
         {capped},
         {{{0, 1, 0}, {4, 1, 0}},
          {{0, 0.25, 0}, {4, 0.25, 0}},
          {{0, -1, 0}, {4, -1, 0}},
          {{0, -1, 0}, {0, 1, 0}}}},
    };
    for (const Case& c : cases) {
        Drawing drawing;
        for (const dxf::MLineStyle& style : c.styles) {
            // Styles are keyed by their upper-case name, while the MLINEs above ask for "capped"
            // in lower case, so the lookup has to ignore case.
            std::string key = style.name;
            for (char& ch : key) {
                // The cast to unsigned char is required, as std::toupper is undefined for negative
                // values other than EOF and char may be signed.
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            }
            drawing.mlineStyles[key] = style;
        }
        Entity entity;
        entity.data = c.mline;
        drawing.entities.push_back(entity);
        Warnings warnings;
        const auto items = resolve(drawing, warnings);
        ASSERT_EQ(items.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // value() throws if the item is neither a line nor a path, which ends the test instead
            // of comparing wrong data. Elements with two vertices may come as either shape, and
            // pathOf() evens this out.
            const PathShape path = pathOf(items[i]).value();
            ASSERT_EQ(path.vertices.size(), c.expected[i].size()) << c.name;
            for (std::size_t k = 0; k < path.vertices.size(); ++k) {
                EXPECT_NEAR(path.vertices[k].position.x, c.expected[i][k].x, 1e-12)
                    << c.name << " " << i << "/" << k;
                EXPECT_NEAR(path.vertices[k].position.y, c.expected[i][k].y, 1e-12)
                    << c.name << " " << i << "/" << k;
            }
        }
    }
}

// Two bits are set, so two of the four edges are hidden and two items are left. A face is drawn as
// separate edges and not filled, unlike a SOLID with the same data type.
TEST(EntityKinds, FaceDrawsOnlyVisibleEdges) {
    Entity face;
    dxf::Quad quad;
    quad.kind = dxf::QuadKind::Face3d;
    quad.corners = {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}};
    quad.invisibleEdges = 1 | 4;
    face.data = quad;
    EXPECT_EQ(itemCount(face), 2u);
}

// Vertex numbers in a face start at 1, and the 0 in fourth place means there is no fourth corner.
// Two triangles have six edges; the shared one appears as 3-1 in the first face and 1-3 in the
// second, so direction must not matter when duplicates are removed, and five remain.
TEST(EntityKinds, PolyfaceSharedEdgesAreDrawnOnce) {
    dxf::Polyline mesh;
    mesh.kind = dxf::PolylineKind::PolyfaceMesh;
    mesh.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}};
    mesh.faces = {{1, 2, 3, 0}, {1, 3, 4, 0}};  // two triangles sharing edge 1-3
    Entity entity;
    entity.data = mesh;
    EXPECT_EQ(itemCount(entity), 5u);
}

// A dimension acts like an insert of its block: the BYBLOCK line takes the dimension's colour 2.
// The block's geometry is used where it stands, without any shift, so the start stays at (3,4).
TEST(EntityKinds, DimensionIsDrawnThroughItsBlock) {
    Drawing drawing;
    addBlock(drawing, "*D1", {lineEntity({3, 4, 0}, {5, 4, 0}, "0", kByBlock)});
    Entity dimension;
    dimension.common.color = 2;
    dxf::Dimension data;
    data.blockName = "*D1";
    dimension.data = data;
    drawing.entities.push_back(dimension);
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    const auto lines = worldLines(items);
    ASSERT_EQ(lines.size(), 1u);
    expectNear(lines[0].first, {3, 4, 0});
    EXPECT_EQ(items[0].color, 2);
}

// ---- linetypes -----------------------------------------------------------------------------------

void addLinetypes(Drawing& drawing) {
    // Keys are upper case while the stored names are mixed, so a lookup has to fold the case and
    // messages can show the stored name. Positive lengths are dashes and negative ones gaps. Layer
    // "0" is given no linetype and its lines come out solid; AXES and EDGES refer to theirs in
    // different case.
    drawing.linetypes["DASHED"] = dxf::Linetype{"Dashed", {1, -1}};
    drawing.linetypes["CENTER"] = dxf::Linetype{"Center", {4, -1, 1, -1}};
    drawing.linetypes["CONTINUOUS"] = dxf::Linetype{"Continuous", {}};
    drawing.layers["0"] = dxf::Layer{"0", 7};
    drawing.layers["AXES"] = dxf::Layer{"Axes", 1, false, false, true, "CENTER"};
    drawing.layers["EDGES"] = dxf::Layer{"Edges", 2, false, false, true, "Dashed"};
}

// Takes and returns the entity by value, so it can be wrapped around lineEntity() or
// insertEntity() inside an expression.
Entity withLinetype(Entity entity, std::string linetype) {
    entity.common.linetype = std::move(linetype);
    return entity;
}

Entity dashed(dxf::EntityData data) {
    Entity entity;
    entity.common.linetype = "DASHED";
    entity.data = std::move(data);
    return entity;
}

// The pattern an item is drawn with, named by the linetype it came from ("" when solid).
std::string patternName(const Item& item) {
    if (!item.pattern()) {
        return "";
    }
    // The two patterns are told apart by length, 2 entries or 4. This holds for the linetypes of
    // addLinetypes() and would mislabel others.
    return item.pattern()->dashes.size() == 2 ? "DASHED" : "CENTER";
}

struct LinetypeCase {
    const char* name;
    std::string entityLinetype;
    std::string entityLayer;
    std::string insertLinetype;  // empty: the entity is in model space directly
    std::string insertLayer;
    bool nested;  // the insert's block is inserted once more, BYBLOCK, by an insert of this linetype
    std::string expected;
};

class Linetypes : public testing::TestWithParam<LinetypeCase> {};

// The row picks one of three set-ups: the line in model space, in a block, or in a block within a
// block. In the nested case the row's linetype and layer go to the outermost insert, and the
// insert between is BYBLOCK, so the value has to pass through it.
TEST_P(Linetypes, ResolveByLayerAndByBlock) {
    const LinetypeCase& c = GetParam();
    Drawing drawing;
    addLinetypes(drawing);
    const Entity line = withLinetype(lineEntity({0, 0, 0}, {10, 0, 0}, c.entityLayer), c.entityLinetype);
    if (c.insertLinetype.empty()) {
        drawing.entities.push_back(line);
    } else if (!c.nested) {
        addBlock(drawing, "B", {line});
        drawing.entities.push_back(withLinetype(insertEntity("B", {}, c.insertLayer), c.insertLinetype));
    } else {
        addBlock(drawing, "INNER", {line});
        addBlock(drawing, "OUTER", {withLinetype(insertEntity("INNER"), "BYBLOCK")});
        drawing.entities.push_back(withLinetype(insertEntity("OUTER", {}, c.insertLayer), c.insertLinetype));
    }
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(patternName(items[0]), c.expected);
}

// The rules match those for colours. In "byBlockOfByLayerInsert" the line asks the insert, the
// insert asks its layer EDGES, and that gives DASHED. In "byLayerOnLayerZeroTakesTheInsertsLayer"
// the insert's own CONTINUOUS is ignored, because the line wants a layer's linetype and layer "0"
// stands for EDGES. Unknown names and BYBLOCK without an insert come out solid.
INSTANTIATE_TEST_SUITE_P(
    Table,
    Linetypes,
    testing::Values(
        LinetypeCase{"own", "Center", "0", "", "", false, "CENTER"},
        LinetypeCase{"ownInAnyCase", "dashed", "AXES", "", "", false, "DASHED"},
        LinetypeCase{"continuous", "CONTINUOUS", "AXES", "", "", false, ""},
        LinetypeCase{"unknownIsSolid", "NOWHERE", "AXES", "", "", false, ""},
        LinetypeCase{"byLayer", "BYLAYER", "AXES", "", "", false, "CENTER"},
        LinetypeCase{"byLayerOfContinuousLayer", "ByLayer", "0", "", "", false, ""},
        LinetypeCase{"byBlockAtTopIsSolid", "BYBLOCK", "AXES", "", "", false, ""},
        LinetypeCase{"byBlockTakesTheInserts", "BYBLOCK", "0", "DASHED", "0", false, "DASHED"},
        LinetypeCase{"byBlockOfByLayerInsert", "ByBlock", "AXES", "BYLAYER", "EDGES", false, "DASHED"},
        LinetypeCase{"byLayerOnLayerZeroTakesTheInsertsLayer", "BYLAYER", "0", "CONTINUOUS", "EDGES", false,
                     "DASHED"},
        LinetypeCase{"ownLayerInBlock", "BYLAYER", "AXES", "DASHED", "EDGES", false, "CENTER"},
        LinetypeCase{"byBlockThroughNestedByBlockInsert", "BYBLOCK", "0", "CENTER", "0", true, "CENTER"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinetypeScaleCase {
    const char* name;
    double drawingScale;  // $LTSCALE
    double entityScale;   // group 48
    double insertScale;   // 0: the entity is in model space directly
    double worldPeriod;   // of DASHED (period 2) after all scales
};

class LinetypeScales : public testing::TestWithParam<LinetypeScaleCase> {};

// The pattern is stored in the item's own units ($LTSCALE x group 48); the insert's scale comes with
// the item's transform, as the block's geometry does.
TEST_P(LinetypeScales, Multiply) {
    const LinetypeScaleCase& c = GetParam();
    Drawing drawing;
    addLinetypes(drawing);
    drawing.header.linetypeScale = c.drawingScale;
    Entity line = withLinetype(lineEntity({0, 0, 0}, {10, 0, 0}), "DASHED");
    line.common.linetypeScale = c.entityScale;
    if (c.insertScale == 0.0) {
        drawing.entities.push_back(line);
    } else {
        addBlock(drawing, "B", {line});
        dxf::Insert insert;
        // Equal in x and y. The line runs along x, so that is the factor that reaches its dashes.
        insert.scale = {c.insertScale, c.insertScale, 1};
        drawing.entities.push_back(insertEntity("B", insert));
    }
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].pattern());
    const auto& dashes = items[0].pattern()->dashes;
    // Gaps are negative, so a plain sum of 1 and -1 would be 0; the period needs absolute values.
    const double period = std::abs(dashes[0]) + std::abs(dashes[1]);
    // applyLinear() leaves out the translation, so the length of the mapped unit vector is the
    // insert's scale along the line. For "allThree" the stored period is 2 * 2 * 3 = 12, and times
    // 0.25 it gives 3 in the world.
    const Point3 along = items[0].transform().applyLinear({1, 0, 0});  // the line runs along x
    EXPECT_NEAR(period * std::hypot(along.x, along.y, along.z), c.worldPeriod, 1e-12);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Zero, negative and NaN scales are replaced by 1, so the last two rows keep the plain period of 2
// instead of a collapsed or broken pattern.
INSTANTIATE_TEST_SUITE_P(Table,
                         LinetypeScales,
                         testing::Values(LinetypeScaleCase{"plain", 1, 1, 0, 2},
                                         LinetypeScaleCase{"drawing", 2.5, 1, 0, 5},
                                         LinetypeScaleCase{"entity", 1, 0.5, 0, 1},
                                         LinetypeScaleCase{"drawingTimesEntity", 2, 3, 0, 12},
                                         LinetypeScaleCase{"insert", 1, 1, 4, 8},
                                         LinetypeScaleCase{"allThree", 2, 3, 0.25, 3},
                                         LinetypeScaleCase{"zeroScalesCountAsOne", 0, 0, 0, 2},
                                         LinetypeScaleCase{"negativeAndBrokenCountAsOne", -3, kNaN, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Text, hatches and fills are never drawn with a linetype; points neither.
TEST(Linetypes, OnlyLinesAndCurvesTakeAPattern) {
    Drawing drawing;
    addLinetypes(drawing);
    dxf::Text text;
    text.content = "A";
    text.height = 1;
    const std::vector<dxf::EntityData> kinds{
        text, dxf::Quad{dxf::QuadKind::Solid, {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{1, 1, 0}}},
        dxf::Point{{1, 1, 0}}, dxf::Circle{{0, 0, 0}, 5}};
    for (const dxf::EntityData& data : kinds) {
        // Every kind asks for DASHED, so a missing pattern is due to the kind of shape and not to
        // the linetype.
        drawing.entities.push_back(dashed(data));
    }
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    ASSERT_EQ(items.size(), 4u);
    const std::vector<bool> patterned{false, false, false, true};  // text, solid, point, circle
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].pattern() != nullptr, patterned[i]) << i;
    }
}

// A pattern that cannot be drawn (only gaps, broken numbers, absurdly long) leaves its lines solid, with
// a warning; so does one that draws shapes, which would leave mere dots. Embedded text is drawn in its
// gap, scaled with the pattern.
TEST(Linetypes, UndrawablePatternsAndShapesAreSolidAndEmbeddedTextIsDrawn) {
    Drawing drawing;
    addLinetypes(drawing);
    drawing.linetypes["GAPS"] = dxf::Linetype{"Gaps", {-1, -1}};
    // One element more than the limit, filled with valid lengths, so the number of elements is the
    // sole reason to refuse it.
    drawing.linetypes["LONG"] = dxf::Linetype{"Long", std::vector<double>(kMaxPatternElements + 1, 1.0)};
    dxf::LinetypeSymbol gas;
    // Counts from 0, so the text belongs to the second entry, the gap of 0.2.
    gas.element = 1;
    gas.isText = true;
    gas.text = "GAS";
    gas.scale = 0.1;
    gas.offsetX = -0.1;
    gas.offsetY = -0.05;
    drawing.linetypes["GAS"] = dxf::Linetype{"Gas", {0.5, -0.2, -0.25}, true, false, {gas}};
    // Lengths, text height and text offsets all have to grow by this factor: the dashes become
    // 1.0, -0.4, -0.5, the height 0.1 * 2 = 0.2 and the offsets -0.2 and -0.1.
    drawing.header.linetypeScale = 2.0;
    drawing.linetypes["BATTING"] = dxf::Linetype{"Batting", {0.0, -0.1, -0.2, -0.1, 0.0}, false, true};
    for (const char* name : {"GAPS", "LONG", "GAS", "BATTING"}) {
        drawing.entities.push_back(withLinetype(lineEntity({0, 0, 0}, {10, 0, 0}), name));
    }
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_FALSE(items[0].pattern());
    EXPECT_FALSE(items[1].pattern());
    ASSERT_TRUE(items[2].pattern());
    EXPECT_FALSE(items[3].pattern());
    // Exact comparison works because doubling a floating point number does not round.
    EXPECT_EQ(items[2].pattern()->dashes, (std::vector<double>{1.0, -0.4, -0.5}));
    ASSERT_EQ(items[2].pattern()->texts.size(), 1u);
    const PatternText& text = items[2].pattern()->texts[0];
    EXPECT_EQ(text.element, 1u);
    EXPECT_DOUBLE_EQ(text.text.height, 0.2);
    EXPECT_DOUBLE_EQ(text.alongOffset, -0.2);
    EXPECT_DOUBLE_EQ(text.acrossOffset, -0.1);
    ASSERT_EQ(text.text.lines.size(), 1u);
    EXPECT_EQ(text.text.lines[0][0].text, "GAS");
    // count() asks whether the text is there at all. The messages use the stored name "Gaps", not
    // the key "GAPS" the line asked for.
    EXPECT_EQ(warnings.count("linetype Gaps has a pattern that cannot be drawn; its lines are drawn solid"),
              1u);
    EXPECT_EQ(warnings.count("linetype Long has a pattern that cannot be drawn; its lines are drawn solid"),
              1u);
    EXPECT_EQ(warnings.count("linetype Batting draws shapes from a shape file; its lines are drawn solid"),
              1u);
}

// Polyline flag 128 reaches the path: the pattern runs on across its vertices.
TEST(Linetypes, PolylinesCarryWhetherThePatternRunsOn) {
    Drawing drawing;
    addLinetypes(drawing);
    // Both settings go into one drawing, and items keep the order of the entities, so item 0 has
    // the flag off and item 1 has it on.
    for (bool runsOn : {false, true}) {
        dxf::Polyline polyline;
        polyline.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}};
        polyline.continuousPattern = runsOn;
        drawing.entities.push_back(dashed(polyline));
    }
    Warnings warnings;
    const auto items = resolve(drawing, warnings);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(pathOf(items[0]).value().continuousPattern);
    EXPECT_TRUE(pathOf(items[1]).value().continuousPattern);
}

}  // namespace
}  // namespace plot::resolve
