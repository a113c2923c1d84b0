// SHX files: the three layouts, the font record and the big font escape ranges.
#include <string>

#include <gtest/gtest.h>

#include "glyph_checks.h"
#include "shx_builder.h"

namespace shx_test {
namespace {

using plot::fonts::ShxFont;

// One SHX layout to test, with a shape code that suits it. The version matters only for shape
// fonts, as the builder writes a fixed one for the others.
struct LayoutCase {
    const char* label;
    ShxKind kind;
    std::string version;
    std::uint32_t code;

    // Google Test finds this function by its name and prints the label in place of the raw bytes
    // of the case.
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }
};

class ShxLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ShxLayout, ReadsTheFontRecordAndEveryShape) {
    const LayoutCase& layout = GetParam();
    FontPlan plan;
    plan.kind = layout.kind;
    plan.version = layout.version;
    plan.name = "layout font";
    plan.metrics = {12, 3, 0, 0};
    // The first shape goes 2 up and 2 right, the second 2 down: the high half of each byte is the
    // length, the low half the direction. One is named and one is not, so the reader has to skip
    // names of different lengths to reach the bytes.
    plan.shapes = {{layout.code, {0x24, 0x20, 0}, "NAMED"}, {layout.code + 1, {0x2C, 0}, ""}};
    const ShxFont font = parseBuilt(plan);

    EXPECT_EQ(font.kind(), layout.kind);
    EXPECT_EQ(font.fontName(), "layout font");
    EXPECT_EQ(font.above(), 12.0);
    EXPECT_EQ(font.below(), 3.0);
    EXPECT_EQ(font.heightUnits(), 12.0);

    const auto first = font.shape(layout.code);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(sameStrokes(first->strokes, {{{0, 0}, {0, 2}, {2, 2}}}));
    // The advance is where the pen ends: x = 2 after the second vector.
    EXPECT_EQ(first->advance, 2.0);
    const auto second = font.shape(layout.code + 1);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(sameStrokes(second->strokes, {{{0, 0}, {0, -2}}}));

    EXPECT_FALSE(font.shape(layout.code + 2).has_value());
    EXPECT_FALSE(font.shape(0).has_value()) << "code 0 is the font record, not a glyph";
}

// The labels become part of the test names, which may hold only letters, digits and underscores,
// hence "Shapes10" for version 1.0.
INSTANTIATE_TEST_SUITE_P(Formats,
                         ShxLayout,
                         ::testing::Values(LayoutCase{"Shapes10", ShxKind::Shapes, "1.0", 'A'},
                                           LayoutCase{"Shapes11", ShxKind::Shapes, "1.1", 'A'},
                                           LayoutCase{"Unifont", ShxKind::Unifont, "1.0", 0x4E2D},
                                           LayoutCase{"BigFont", ShxKind::BigFont, "1.0", 0xD6D0}),
                         [](const auto& info) { return std::string(info.param.label); });

// Without a font record there is no name and no measure, so the height falls back to 1 and a
// vector of length 1 is one unit high.
TEST(ShxFile, AShapeFileWithoutFontRecordMeasuresInVectors) {
    FontPlan plan;
    plan.fontRecord = false;
    plan.shapes = {{1, {0x10, 0}, "BOX"}};
    const ShxFont font = parseBuilt(plan);
    EXPECT_EQ(font.fontName(), "");
    EXPECT_EQ(font.heightUnits(), 1.0);
    EXPECT_TRUE(font.shape(1).has_value());
}

TEST(ShxFile, HeightUnitsNeverZero) {
    struct Case {
        ShxKind kind;
        std::vector<std::uint8_t> metrics;
        double height;
    };
    const Case cases[] = {
        {ShxKind::BigFont, {0, 64, 2, 0}, 64.0},     // only a below value
        {ShxKind::BigFont, {16, 0, 2, 8, 0}, 16.0},  // extended: the character height
        {ShxKind::Unifont, {0, 0, 0, 0, 0, 0}, 1.0},
        {ShxKind::Shapes, {}, 1.0},  // the name alone
    };
    // The height is the above value when there is one, then the below value, then 1. A record of 0
    // and 64 therefore gives 64, and one with nothing but zeros, or with only a name, gives 1.
    for (const Case& c : cases) {
        FontPlan plan;
        plan.kind = c.kind;
        plan.metrics = c.metrics;
        EXPECT_EQ(parseBuilt(plan).heightUnits(), c.height) << ::testing::PrintToString(c.metrics);
    }
}

TEST(ShxFile, BigFontLeadBytesAreTheEscapeRanges) {
    FontPlan plan;
    plan.kind = ShxKind::BigFont;
    plan.leadRanges = {{0x81, 0x9F}, {0xE0, 0xFC}};
    const ShxFont font = parseBuilt(plan);
    // Tests the bytes on both sides of the range limits: 0x80 is out and 0x81 in, 0x9F in and 0xA0
    // out. Both ends of a range belong to it.
    const std::pair<std::uint8_t, bool> cases[] = {{0x41, false}, {0x80, false}, {0x81, true}, {0x9F, true},
                                                   {0xA0, false}, {0xE0, true},  {0xFC, true}, {0xFD, false}};
    for (const auto& [byte, lead] : cases) {
        EXPECT_EQ(font.isLeadByte(byte), lead) << int(byte);
    }

    // The plan still lists its ranges, but the shape font writer has no place for them, so the
    // parsed font must report none.
    plan.kind = ShxKind::Shapes;
    EXPECT_FALSE(parseBuilt(plan).isLeadByte(0x81)) << "only big fonts have escape ranges";
}

TEST(ShxFile, BigFontIndexMaySkipSlots) {
    FontPlan plan;
    plan.kind = ShxKind::BigFont;
    // The empty slots have code 0, the same as the font record that follows them. The reader must
    // pass over them and still find the record, which the name and the above value confirm.
    plan.unusedIndexSlots = 3;
    plan.shapes = {{0xB0A1, {0x40, 0}}};
    const ShxFont font = parseBuilt(plan);
    EXPECT_EQ(font.fontName(), "test font");
    EXPECT_EQ(font.above(), 10.0);
    EXPECT_TRUE(font.shape(0xB0A1).has_value());
}

}  // namespace
}  // namespace shx_test
