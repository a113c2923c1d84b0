/*
 * Checks how a drawing is placed on a sheet and how colours choose pens. Placement is tested in
 * two ways, fitted and centred by placeToFit or at a given scale from the margin corner by
 * placeTrueScale; both yield a Placement whose toMm maps drawing coordinates to sheet millimetres,
 * and the tests judge it mainly by where corners land. Extents that can't be placed sensibly must
 * either fall back to a point or raise LimitError. Sheet name parsing and the table from colour
 * index to pen complete the checks.
 */
#include "hpgl/layout.h"

#include <gtest/gtest.h>

#include "hpgl/pens.h"

namespace plot::hpgl {
namespace {

// Built by adding two corners, so equal coordinates give a box of zero width or height, which the
// line and point cases need.
flatten::Box box(double minX, double minY, double maxX, double maxY) {
    flatten::Box b;
    b.add(flatten::Vec2{minX, minY});
    b.add(flatten::Vec2{maxX, maxY});
    return b;
}

struct FitCase {
    const char* name;
    flatten::Box extents;
    Sheet sheet;
    double margin;
    double scale;
    flatten::Vec2 lowerLeftMm;  // where the extents' lower-left corner lands
};

class Autosize : public testing::TestWithParam<FitCase> {};

TEST_P(Autosize, FitsTheDrawableAreaCentredWithTheAspectKept) {
    const FitCase& c = GetParam();
    const Placement p = placeToFit(c.extents, c.sheet, c.margin);
    EXPECT_NEAR(p.scale, c.scale, 1e-9);
    // Mapping both corners checks scale and offset together, without depending on how Placement
    // stores its offset.
    const flatten::Vec2 lowerLeft = p.toMm({c.extents.minX, c.extents.minY});
    const flatten::Vec2 upperRight = p.toMm({c.extents.maxX, c.extents.maxY});
    EXPECT_NEAR(lowerLeft.x, c.lowerLeftMm.x, 1e-9);
    EXPECT_NEAR(lowerLeft.y, c.lowerLeftMm.y, 1e-9);
    // Centred: the same space is left on both sides.
    EXPECT_NEAR(lowerLeft.x, c.sheet.widthMm - upperRight.x, 1e-9);
    EXPECT_NEAR(lowerLeft.y, c.sheet.heightMm - upperRight.y, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    Autosize,
    testing::Values(
        // A3 landscape minus 10 mm margins: 400 x 277.
        FitCase{"wideDrawing", box(0, 0, 800, 100), {420, 297}, 10, 0.5, {10, 123.5}},
        FitCase{"tallDrawing", box(-50, -50, 50, 504), {420, 297}, 10, 0.5, {185, 10}},
        FitCase{"tinyDrawingIsEnlarged", box(1, 1, 3, 2), {420, 297}, 10, 200, {10, 48.5}},
        FitCase{"horizontalLineOnly", box(0, 5, 40, 5), {420, 297}, 10, 10, {10, 148.5}},
        FitCase{"portraitA4", box(0, 0, 100, 100), {210, 297}, 5, 2, {5, 48.5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Extents above zero but far below a plotter unit once magnified (1e-310 made the scale infinite and
// every coordinate NaN): placed like a single point, flagged for a warning.
TEST(Autosize, ExtentsTooSmallToMagnifyArePlacedAsAPoint) {
    // The three boxes cover a size in x only, in y only and in both, the second one away from the
    // origin.
    for (const flatten::Box& extents :
         {box(0, 0, 1e-310, 0), box(5, 5, 5, 5 + 1e-13), box(0, 0, 1e-20, 1e-20)}) {
        const Placement p = placeToFit(extents, {420, 297}, 10);
        EXPECT_TRUE(p.tooSmallToFit);
        EXPECT_EQ(p.scale, 1.0);
        const flatten::Vec2 corner = p.toMm({extents.maxX, extents.maxY});
        // The sheet centre, 420/2 by 297/2. At scale 1 the extents are so small that any corner
        // lands there within the tolerance.
        EXPECT_NEAR(corner.x, 210, 1e-6);
        EXPECT_NEAR(corner.y, 148.5, 1e-6);
    }
    // Small but still fitted, at a scale of 277/1e-9, so the cut-off lies between this size and
    // the 1e-13 above.
    EXPECT_FALSE(placeToFit(box(0, 0, 1e-9, 1e-9), {420, 297}, 10).tooSmallToFit);
}

TEST(Autosize, ExtentsWhoseSizeOverflowsAreALimitError) {
    // Both corners are finite, but the width of 2e308 exceeds the largest double, about 1.8e308,
    // and becomes infinite.
    EXPECT_THROW(placeToFit(box(-1e308, 0, 1e308, 1), {420, 297}, 10), LimitError);
}

struct TrueScaleCase {
    const char* name;
    double mmPerUnit;
    flatten::Vec2 world;
    flatten::Vec2 mm;
};

class TrueScale : public testing::TestWithParam<TrueScaleCase> {};

// A point lands at margin + (world - lower left) * mmPerUnit, with no centring. For inches,
// (101,201) is one unit from the corner on each axis and lands at 10 + 25.4 = 35.4.
TEST_P(TrueScale, PutsTheLowerLeftCornerAtTheMargin) {
    const TrueScaleCase& c = GetParam();
    const Placement p = placeTrueScale(box(100, 200, 110, 220), {420, 297}, 10, c.mmPerUnit);
    const flatten::Vec2 lowerLeft = p.toMm({100, 200});
    EXPECT_NEAR(lowerLeft.x, 10, 1e-9);
    EXPECT_NEAR(lowerLeft.y, 10, 1e-9);
    const flatten::Vec2 mm = p.toMm(c.world);
    EXPECT_NEAR(mm.x, c.mm.x, 1e-9);
    EXPECT_NEAR(mm.y, c.mm.y, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table,
                         TrueScale,
                         testing::Values(TrueScaleCase{"millimetres", 1.0, {110, 220}, {20, 30}},
                                         TrueScaleCase{"inches", 25.4, {101, 201}, {35.4, 35.4}},
                                         TrueScaleCase{"centimetres", 10.0, {101, 200}, {20, 10}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Caught by hand because the message matters as well as the type: it has to point the user to
// autosize. At 1000 mm per unit the 500 units become 500,000 mm, far more than the plotter
// coordinates hold.
TEST(TrueScale, DrawingBeyondPlotterCoordinatesAsksForAutosize) {
    try {
        placeTrueScale(box(0, 0, 500, 10), {420, 297}, 10, 1000.0);  // 500 m
        FAIL() << "expected a LimitError";
    } catch (const LimitError& error) {
        EXPECT_NE(std::string(error.what()).find("autosize"), std::string::npos);
    }
}

// Named sheets are landscape, the long side being the width, and names ignore case. A size given
// as numbers needs both parts, each a real number above 0; "nan" must be refused explicitly, as a
// NaN passes a test such as "not <= 0".
TEST(Sheets, NamesAndSizes) {
    EXPECT_EQ(parseSheet("A0")->widthMm, 1189);
    EXPECT_EQ(parseSheet("a4")->heightMm, 210);
    EXPECT_EQ(parseSheet("500x250.5")->heightMm, 250.5);
    EXPECT_FALSE(parseSheet("A5"));
    EXPECT_FALSE(parseSheet("100x"));
    EXPECT_FALSE(parseSheet("0x100"));
    EXPECT_FALSE(parseSheet("nanxnan"));
    EXPECT_EQ(portrait({420, 297}).widthMm, 297);
}

struct PenCase {
    int aci;
    int pen;
};

class Pens : public testing::TestWithParam<PenCase> {};

TEST_P(Pens, MapColourIndexToPen) {
    EXPECT_EQ(penForColor(GetParam().aci), GetParam().pen);
}

// Colours 1 to 6 take the pen one higher, while 7 takes pen 1. From 10 on, colours share the pen
// of a nearby basic colour: 10 to 30 go with 1, 40 and 50 with 2, and 240 comes round to 1 again.
// The samples 8, 9, 250 and 255 use pen 8, and the values just outside 1 to 255 fall back to pen
// 1.
INSTANTIATE_TEST_SUITE_P(Table,
                         Pens,
                         testing::Values(PenCase{7, 1},
                                         PenCase{1, 2},
                                         PenCase{2, 3},
                                         PenCase{3, 4},
                                         PenCase{4, 5},
                                         PenCase{5, 6},
                                         PenCase{6, 7},
                                         PenCase{8, 8},
                                         PenCase{9, 8},
                                         PenCase{250, 8},
                                         PenCase{255, 8},
                                         PenCase{10, 2},
                                         PenCase{19, 2},
                                         PenCase{30, 2},
                                         PenCase{40, 3},
                                         PenCase{50, 3},
                                         PenCase{90, 4},
                                         PenCase{130, 5},
                                         PenCase{170, 6},
                                         PenCase{210, 7},
                                         PenCase{240, 2},
                                         PenCase{0, 1},
                                         PenCase{256, 1}));

}  // namespace
}  // namespace plot::hpgl
