/*
 * Checks how layoutText turns a text shape and its transform into plotter labels. The helpers
 * build a small TextShape, layout runs it through the transform, and the tests compare the
 * resulting origin, direction, character size and text with values derived from the character
 * metrics. Covered are justification, rotated, scaled and mirrored frames, fitted width, several
 * lines, wrapping and text seen edge-on. The last test follows unsupported characters from their
 * replacement to the warning count.
 */
#include "hpgl/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace plot::hpgl {
namespace {

using resolve::Affine3;
using resolve::HAlign;
using resolve::TextShape;
using resolve::VAlign;

// Each string becomes a line of its own holding a single run.
std::vector<resolve::TextLine> plainLines(std::initializer_list<const char*> texts) {
    std::vector<resolve::TextLine> lines;
    for (const char* text : texts) {
        lines.push_back({resolve::TextRun{text, nullptr}});
    }
    return lines;
}

TextShape oneLine(std::string text, HAlign h = HAlign::Left, VAlign v = VAlign::Baseline) {
    TextShape shape;
    shape.lines = plainLines({text.c_str()});
    shape.height = 10.0;
    shape.hAlign = h;
    shape.vAlign = v;
    return shape;
}

// The TextRef holds a pointer to the shape, so the shape has to outlive the call; the tests keep
// it in a local variable. Warnings are collected in the caller's object.
std::vector<Label> layout(const TextShape& shape, const Affine3& transform, Warnings& warnings) {
    return layoutText(flatten::TextRef{&shape, transform, 7}, warnings);
}

// Character width for height 10 at width factor 1.
constexpr double kCharWidth = 10.0 * kAdvancePerHeight / kAdvancePerWidth;

struct JustifyCase {
    const char* name;
    HAlign h;
    VAlign v;
    flatten::Vec2 origin;  // of "ABCD" anchored at (100, 50)
};

class Justification : public testing::TestWithParam<JustifyCase> {};

TEST_P(Justification, MovesTheLabelStartFromTheAnchor) {
    const JustifyCase& c = GetParam();
    Warnings warnings;
    const TextShape shape = oneLine("ABCD", c.h, c.v);
    const auto labels = layout(shape, Affine3::translation({100, 50, 0}), warnings);
    // Fatal, because the lines below index the first label.
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_NEAR(labels[0].origin.x, c.origin.x, 1e-9);
    EXPECT_NEAR(labels[0].origin.y, c.origin.y, 1e-9);
}

const double kWidth = 3 * 1.5 * kCharWidth + kCharWidth;  // four characters

// The label origin is on the baseline, so the vertical alignment moves it: Top puts it a full
// height below the anchor (50 - 10 = 40), Middle half a height (45), and Bottom raises it by the
// descent so that descenders rest on the anchor.
INSTANTIATE_TEST_SUITE_P(
    Table,
    Justification,
    testing::Values(JustifyCase{"leftBaseline", HAlign::Left, VAlign::Baseline, {100, 50}},
                    JustifyCase{"centerBaseline", HAlign::Center, VAlign::Baseline, {100 - kWidth / 2, 50}},
                    JustifyCase{"rightBaseline", HAlign::Right, VAlign::Baseline, {100 - kWidth, 50}},
                    JustifyCase{"leftTop", HAlign::Left, VAlign::Top, {100, 40}},
                    JustifyCase{"centerMiddle", HAlign::Center, VAlign::Middle, {100 - kWidth / 2, 45}},
                    JustifyCase{"rightBottom",
                                HAlign::Right,
                                VAlign::Bottom,
                                {100 - kWidth, 50 + 10 * kDescentPerHeight}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Labels, FollowTheRotationAndScaleOfTheirFrame) {
    Warnings warnings;
    const TextShape shape = oneLine("AB");
    const auto labels =
        layout(shape, Affine3::rotationZ(std::numbers::pi / 6) * Affine3::scaling({2, 2, 1}), warnings);
    ASSERT_EQ(labels.size(), 1u);
    // The direction stays a unit vector, (cos 30°, sin 30°); the factor 2 shows up only in the
    // height and character width.
    EXPECT_NEAR(labels[0].direction.x, std::cos(std::numbers::pi / 6), 1e-12);
    EXPECT_NEAR(labels[0].direction.y, 0.5, 1e-12);
    EXPECT_NEAR(labels[0].height, 20.0, 1e-9);
    EXPECT_NEAR(labels[0].charWidth, 2 * kCharWidth, 1e-9);
}

TEST(Labels, MirroredTextReadsLeftToRightOverTheSameSpan) {
    Warnings warnings;
    const TextShape shape = oneLine("ABCD");
    const auto labels = layout(shape, Affine3::scaling({-1, 1, 1}), warnings);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_NEAR(labels[0].direction.x, 1.0, 1e-12);
    // The mirror maps the span from 0 to kWidth onto -kWidth to 0. To read left to right, the
    // label has to start at the far end of the text, at -kWidth, instead of at the mapped anchor.
    EXPECT_NEAR(labels[0].origin.x, -kWidth, 1e-9);
}

TEST(Labels, FitTextStretchesToItsWidth) {
    Warnings warnings;
    TextShape shape = oneLine("ABCD");
    shape.fitWidth = 100.0;
    const auto labels = layout(shape, Affine3{}, warnings);
    ASSERT_EQ(labels.size(), 1u);
    // Only the character width is stretched: four characters span 5.5 widths, so each becomes
    // about 18.18 wide while the height stays 10.
    EXPECT_NEAR(labelWidth(4, labels[0].charWidth), 100.0, 1e-9);
    EXPECT_NEAR(labels[0].height, 10.0, 1e-9);
}

TEST(Labels, MultipleLinesGoDownFromTheTopAttachment) {
    Warnings warnings;
    TextShape shape;
    shape.lines = plainLines({"one", "two", "three"});
    shape.height = 3.0;
    shape.lineSpacing = 5.0;
    shape.vAlign = VAlign::Top;
    const auto labels = layout(shape, Affine3{}, warnings);
    ASSERT_EQ(labels.size(), 3u);
    // With Top, the first baseline is one text height (3) below the anchor; each further line goes
    // down by lineSpacing (5), not by the height.
    EXPECT_NEAR(labels[0].origin.y, -3.0, 1e-12);
    EXPECT_NEAR(labels[1].origin.y, -8.0, 1e-12);
    EXPECT_NEAR(labels[2].origin.y, -13.0, 1e-12);
}

TEST(Labels, MtextWrapsBetweenWordsAtItsColumnWidth) {
    Warnings warnings;
    TextShape shape;
    shape.lines = plainLines({"aaa bb cccccccc d"});
    shape.height = 10.0;
    shape.lineSpacing = 20.0;
    // The column equals the width of six characters exactly, so this also checks that a line as
    // wide as its column is not broken.
    shape.wrapWidth = labelWidth(6, kCharWidth);  // "aaa bb" just fits
    const auto labels = layout(shape, Affine3{}, warnings);
    // The spaces at the breaks disappear, and "d" gets its own line because the word before it
    // already overfills the column.
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].text, "aaa bb");
    EXPECT_EQ(labels[1].text, "cccccccc");  // longer than the column, but one word
    EXPECT_EQ(labels[2].text, "d");
}

TEST(Labels, TextSeenEdgeOnIsNotDrawn) {
    Warnings warnings;
    const TextShape shape = oneLine("AB");
    Affine3 sideways;  // text plane turned to stand along world XZ
    // The up direction of the text, (0,1,0), now maps to (0,0,1). Seen along Z the letters have no
    // height, and the layout returns no label at all.
    sideways.m[1][1] = 0.0;
    sideways.m[2][1] = 1.0;
    EXPECT_TRUE(layout(shape, sideways, warnings).empty());
}

TEST(PlotterCharacters, ReplacesWhatTheStrokeFontCannotDraw) {
    int replaced = 0;
    // One question mark stands for a whole character, however many bytes it has: the leading
    // letter, the two three-byte sequences and the tab make four replacements.
    EXPECT_EQ(plotterCharacters("Ø 12 \xE7\xAE\xA1\xE4\xBA\x95 ok\t", replaced), "? 12 ?? ok?");
    EXPECT_EQ(replaced, 4);
    Warnings warnings;
    const TextShape shape = oneLine("\xE7\xAE\xA1 x \xC2\xB0");
    const auto labels = layout(shape, Affine3{}, warnings);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "? x ?");
    ASSERT_EQ(warnings.size(), 1u);
    // Both replacements in the text are counted under a single warning entry instead of adding one
    // each.
    EXPECT_EQ(warnings.begin()->second, 2);
}

}  // namespace
}  // namespace plot::hpgl
