// Text layout: alignment, width factor, oblique, fit, mirroring, wrapping and mixed fonts, drawn with
// small fonts whose glyphs show where each character went.
#include "text/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace plot::text {
namespace {

using flatten::Vec2;
using resolve::Affine3;
using resolve::HAlign;
using resolve::TextShape;
using resolve::VAlign;

// A font whose glyphs are one diagonal stroke from the origin to (6, 10) units, advance 8.
class DiagonalFont : public fonts::GlyphSource {
  public:
    DiagonalFont(std::string name, double heightUnits, char32_t first, char32_t last, bool outlines = false)
        : name_(std::move(name)),
          heightUnits_(heightUnits),
          outlines_(outlines),
          first_(first),
          last_(last) {}

    // Makes each glyph on its first request and owns it in the map, so a returned pointer stays
    // good as long as the font lives. Null for a character outside first_ to last_, both ends
    // included, is how this font says it lacks a character.
    const fonts::Glyph* glyph(char32_t c) override {
        if (c < first_ || c > last_) {
            return nullptr;
        }
        auto& glyph = glyphs_[c];
        if (!glyph) {
            glyph = std::make_unique<fonts::Glyph>();
            // The advance and the ordinary stroke grow with the font's own measure: 8 of 10 units,
            // 800 of 1000, 560 of 700. Scaled to a text height of 10, each of them comes to an
            // advance of 8 and a stroke to (6, 10), so the expected numbers don't depend on the
            // font.
            glyph->advance = 8.0 * heightUnits_ / 10.0;
            // These strokes are in plain units, not scaled by heightUnits_, so the cell is taller
            // than the font's capitals. A space falls through both branches: it has an advance but
            // no stroke, and so adds no path to the counts below.
            if (c >= 0x4E00 && outlines_) {
                // An ideograph of an outline font: a cell from -100 to 900 units.
                glyph->strokes = {{{0.0, -100.0}, {600.0, 900.0}}};
            } else if (c != U' ') {
                glyph->strokes = {{{0.0, 0.0}, {6.0 * heightUnits_ / 10.0, heightUnits_}}};
            }
        }
        return glyph.get();
    }
    double heightUnits() const override { return heightUnits_; }
    bool outlines() const override { return outlines_; }
    const std::string& name() const override { return name_; }

  private:
    std::string name_;
    double heightUnits_;
    bool outlines_;
    char32_t first_;
    char32_t last_;
    std::map<char32_t, std::unique_ptr<fonts::Glyph>> glyphs_;
};

// Any font request gets the Latin font alone; the ideographs are reached only through the one
// fallback. The replacement is the Latin font too, which has a question mark to draw for a
// character neither font holds.
class TwoFonts : public FontProvider {
  public:
    std::vector<fonts::GlyphSource*> chain(const resolve::FontRequest&) override { return {&latin}; }
    std::size_t fallbackCount() const override { return 1; }
    fonts::GlyphSource* fallback(std::size_t) override { return &cjk; }
    fonts::GlyphSource& replacement() override { return latin; }

    // The two ranges don't overlap and leave a gap, so the font a character comes from is certain,
    // and characters such as é are in neither.
    DiagonalFont latin{"latin.shx", 10.0, U' ', U'~'};
    DiagonalFont cjk{"cjk.ttf", 1000.0, 0x4E00, 0x9FFF};  // another measure: 1000 units stand at the height
};

// Each text becomes a line of its own with a single run, which carries no font request.
std::vector<resolve::TextLine> linesOf(std::initializer_list<const char*> texts) {
    std::vector<resolve::TextLine> lines;
    for (const char* text : texts) {
        lines.push_back({resolve::TextRun{text, nullptr}});
    }
    return lines;
}

// The line spacing is 5/3 of the height, so baselines stand 50/3 apart at the default height of
// 10. An empty list gives a shape without lines, for tests that fill in runs themselves.
TextShape shapeOf(std::initializer_list<const char*> texts, double height = 10.0) {
    TextShape shape;
    shape.lines = linesOf(texts);
    shape.height = height;
    shape.lineSpacing = height * 5.0 / 3.0;
    return shape;
}

// Fonts and engine are new for each call, so no glyphs or counts of missing characters carry over
// from one drawing to the next. Tests that need the engine afterwards build their own.
std::vector<flatten::Path> draw(const TextShape& shape, const Affine3& transform = {}) {
    TwoFonts fonts;
    TextEngine engine(fonts);
    std::vector<flatten::Path> paths;
    engine.draw(shape, transform, 7, paths);
    return paths;
}

struct AlignCase {
    const char* name;
    HAlign h;
    VAlign v;
    Vec2 firstStart;  // where the first glyph's stroke starts, for "AB" at height 10 (16 wide)
};

class Alignment : public testing::TestWithParam<AlignCase> {};

TEST_P(Alignment, PlacesTheFirstGlyph) {
    TextShape shape = shapeOf({"AB"});
    shape.hAlign = GetParam().h;
    shape.vAlign = GetParam().v;
    const auto paths = draw(shape);
    // Must stop the test on a mismatch, because the next lines index into the paths. Two paths
    // means one stroke for each letter.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NEAR(paths[0].points[0].x, GetParam().firstStart.x, 1e-9);
    EXPECT_NEAR(paths[0].points[0].y, GetParam().firstStart.y, 1e-9);
}

// The start is the anchor moved by the alignment. Across, the 16 units of advance count, not the
// 14 of ink: centre moves by -8 and right by -16. Upward, top puts the baseline 10 below the
// anchor and middle 5 below, while bottom lifts it 10/3 above, which leaves room under the
// baseline.
INSTANTIATE_TEST_SUITE_P(
    Text,
    Alignment,
    testing::Values(AlignCase{"LeftBaseline", HAlign::Left, VAlign::Baseline, {0, 0}},
                    AlignCase{"CenterBaseline", HAlign::Center, VAlign::Baseline, {-8, 0}},
                    AlignCase{"RightBaseline", HAlign::Right, VAlign::Baseline, {-16, 0}},
                    AlignCase{"LeftTop", HAlign::Left, VAlign::Top, {0, -10}},
                    AlignCase{"CenterMiddle", HAlign::Center, VAlign::Middle, {-8, -5}},
                    AlignCase{"RightBottom", HAlign::Right, VAlign::Bottom, {-16, 10.0 / 3.0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A fitWidth of 0 means no fitting: the cases that leave it at 0 keep their natural width. With a
// fitWidth, aligned decides whether the height is scaled along with the width.
struct ShapeCase {
    const char* name;
    double widthFactor;
    double obliqueDeg;
    double fitWidth;
    bool aligned;
    bool backwards;
    bool upsideDown;
    Vec2 secondGlyphTip;  // the end of the second glyph's stroke
};

class GlyphShape : public testing::TestWithParam<ShapeCase> {};

// The far end of the second stroke is checked because it shows everything at once: the first
// glyph's advance, the stretch, the slant and the mirroring.
TEST_P(GlyphShape, StretchesSlantsFitsAndMirrors) {
    const ShapeCase& c = GetParam();
    TextShape shape = shapeOf({"AB"});
    shape.widthFactor = c.widthFactor;
    shape.obliqueDeg = c.obliqueDeg;
    shape.fitWidth = c.fitWidth;
    shape.scaleHeightToFit = c.aligned;
    shape.backwards = c.backwards;
    shape.upsideDown = c.upsideDown;
    const auto paths = draw(shape);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NEAR(paths[1].points[1].x, c.secondGlyphTip.x, 1e-9);
    EXPECT_NEAR(paths[1].points[1].y, c.secondGlyphTip.y, 1e-9);
}

// Plain is the advance 8 plus the stroke's 6, at height 10. A width factor of 2 doubles x to 28. A
// slant of 45 degrees adds y times tan 45, so 14 + 10 = 24. Fitting 16 into 32 is a factor of 2: x
// becomes 28, and the height becomes 20 only when aligned. Backwards negates x and upside down
// negates y, both about the anchor.
INSTANTIATE_TEST_SUITE_P(
    Text,
    GlyphShape,
    testing::Values(ShapeCase{"Plain", 1, 0, 0, false, false, false, {14, 10}},
                    ShapeCase{"WidthFactor", 2, 0, 0, false, false, false, {28, 10}},
                    ShapeCase{"Oblique45", 1, 45, 0, false, false, false, {24, 10}},
                    ShapeCase{"FitStretchesOnlyTheWidth", 1, 0, 32, false, false, false, {28, 10}},
                    ShapeCase{"AlignedKeepsProportions", 1, 0, 32, true, false, false, {28, 20}},
                    ShapeCase{"Backwards", 1, 0, 0, false, true, false, {-14, 10}},
                    ShapeCase{"UpsideDown", 1, 0, 0, false, false, true, {14, -10}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MirrorCase {
    const char* name;
    resolve::Point3 scale;
    double minX, maxX, minY, maxY;  // the ink of "AB" (14 x 10 in its own frame)
};

// The text takes the place its mirror image would take, but its glyphs are not mirrored
// themselves.
class MirroredBlock : public testing::TestWithParam<MirrorCase> {};

TEST_P(MirroredBlock, KeepsTextReadableWhereTheMirroredTextWouldBe) {
    const MirrorCase& c = GetParam();
    const auto paths = draw(shapeOf({"AB"}), Affine3::scaling(c.scale));
    ASSERT_EQ(paths.size(), 2u);
    // The limits start far outside anything drawn, so the first point replaces all four.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& path : paths) {
        // Every stroke still rises to the right: the glyphs read as they should.
        const Vec2 a = path.points[0];
        const Vec2 b = path.points[1];
        // The product is positive when x and y change in the same direction, whichever end the
        // stroke starts from. A glyph left mirrored in one axis would make it negative.
        EXPECT_GT((b.x - a.x) * (b.y - a.y), 0.0);
        for (const Vec2& p : path.points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    EXPECT_NEAR(minX, c.minX, 1e-9);
    EXPECT_NEAR(maxX, c.maxX, 1e-9);
    EXPECT_NEAR(minY, c.minY, 1e-9);
    EXPECT_NEAR(maxY, c.maxY, 1e-9);
}

// Here the two mirrorings must cancel. Plain text in this same frame is moved to start at -16, as
// the AcrossY case shows; backwards text has to start at the anchor instead.
TEST(Text, BackwardsTextInAMirroredFrameReadsAsItsAuthorMeant) {
    TextShape shape = shapeOf({"AB"});
    shape.backwards = true;
    const auto paths = draw(shape, Affine3::scaling({-1, 1, 1}));
    ASSERT_EQ(paths.size(), 2u);
    // Mirrored twice: the glyphs rise to the right and run from the anchor to the right, as plain text.
    EXPECT_NEAR(paths[0].points[0].x, 0.0, 1e-9);
    EXPECT_NEAR(paths[0].points[1].x, 6.0, 1e-9);
    EXPECT_NEAR(paths[1].points[1].x, 14.0, 1e-9);
}

// AcrossY tells readable text from a bare mirror image. The mirrored frame takes the advance box 0
// to 16 to -16 to 0; readable text starts at -16 and its ink ends 14 further on, at -2. A bare
// mirror image would have its ink from -14 to 0. AcrossX keeps x and moves the 10 units of height
// below the anchor.
INSTANTIATE_TEST_SUITE_P(Text,
                         MirroredBlock,
                         testing::Values(MirrorCase{"AcrossY", {-1, 1, 1}, -16, -2, 0, 10},
                                         MirrorCase{"AcrossX", {1, -1, 1}, 0, 14, -10, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Text, MixedFontsStandAtTheTextHeight) {
    const auto paths = draw(shapeOf({"A\xE4\xB8\xAD"}));  // A中
    // One path from each font: the scale is 10/10 for the Latin glyph and 10/1000 for the
    // ideograph.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NEAR(paths[0].points[1].y, 10.0, 1e-9);
    EXPECT_NEAR(paths[1].points[0].x, 8.0, 1e-9);   // after A's advance
    EXPECT_NEAR(paths[1].points[1].y, 10.0, 1e-9);  // 1000 units of the other font at height 10
    // The advance of 8 before it plus 600 units at 10/1000.
    EXPECT_NEAR(paths[1].points[1].x, 14.0, 1e-9);
}

// A TrueType font whose capitals are 700 units tall and whose ideographs fill -100 to 900 units.
class OutlineFallback : public FontProvider {
  public:
    // An empty chain sends every character to the fallback, the capital as well as the ideograph.
    std::vector<fonts::GlyphSource*> chain(const resolve::FontRequest&) override { return {}; }
    std::size_t fallbackCount() const override { return 1; }
    fonts::GlyphSource* fallback(std::size_t) override { return &font; }
    fonts::GlyphSource& replacement() override { return font; }

    // One font covers both characters, and its outlines flag gives the ideographs their own cell
    // from -100 to 900. The capital's stroke is 700 units tall.
    DiagonalFont font{"song.ttf", 700.0, U' ', 0x9FFF, true};
};

// The capital is scaled by 10/700 in both styles. In the TrueType style the ideograph shares that
// scale and runs from -100/70 to 900/70, about -1.43 to 12.86. Where a big font was asked for, its
// 1000-unit cell is scaled by 10/1000 to a height of 10 and raised by 1, so that -100 units land
// on the baseline.
TEST(Text, IdeographsStandingInForABigFontAreAsTallAsTheText) {
    for (const bool trueTypeStyle : {false, true}) {
        SCOPED_TRACE(trueTypeStyle ? "TrueType style" : "SHX style");
        OutlineFallback fonts;
        TextEngine engine(fonts);
        TextShape shape = shapeOf({});
        // The provider ignores the request when it hands out fonts, so both rounds draw with the
        // same font. Only the names in the request, a TrueType face or a pair of SHX fonts, can
        // make the results differ.
        auto request = std::make_shared<resolve::FontRequest>(
            trueTypeStyle ? resolve::FontRequest{"", "", "", "SimSun"}
                          : resolve::FontRequest{"gbenor", "gbcbig", "", ""});
        shape.lines = {{resolve::TextRun{"A\xE4\xB8\xAD", request}}};  // A中
        std::vector<flatten::Path> paths;
        engine.draw(shape, {}, 7, paths);
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_NEAR(paths[0].points[1].y, 10.0, 1e-9);  // capitals at the text height either way
        // The ideograph: where a big font was asked for, its cell stands on the baseline as tall as the
        // text; in a TrueType style it is scaled by the capitals, and reaches below the baseline.
        EXPECT_NEAR(paths[1].points[0].y, trueTypeStyle ? -100.0 / 70.0 : 0.0, 1e-9);
        EXPECT_NEAR(paths[1].points[1].y, trueTypeStyle ? 900.0 / 70.0 : 10.0, 1e-9);
    }
}

TEST(Text, CharactersNoFontHasAreDrawnAsQuestionMarksAndCounted) {
    TwoFonts fonts;
    TextEngine engine(fonts);
    std::vector<flatten::Path> paths;
    engine.draw(shapeOf({"x\xC3\xA9y\xF0\x9F\x98\x80"}), {}, 7, paths);  // é and an emoji
    // Four paths for x, a question mark, y and a question mark. The emoji is four bytes of UTF-8
    // but one character, so it gives one mark and counts once.
    EXPECT_EQ(paths.size(), 4u);
    EXPECT_EQ(engine.missingCount(), 2u);
    Warnings warnings;
    engine.reportMissing(warnings);
    // Both missing characters are gathered into one warning. Its text names the fonts that were
    // tried, in the order of chain and then fallback, and its count is the number of characters.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings.begin()->first.find("latin.shx, cjk.ttf"), std::string::npos)
        << warnings.begin()->first;
    EXPECT_EQ(warnings.begin()->second, 2);
}

TEST(Text, UnderlineAndOverlineAreStrokes) {
    TextShape shape = shapeOf({});
    // The third value of a run switches on the underline, the fourth the overline. A covers 0 to
    // 8, BC 8 to 24 and D 24 to 32, so the lines should start at 8 and at 24.
    shape.lines = {{resolve::TextRun{"A", nullptr}, resolve::TextRun{"BC", nullptr, true, false},
                    resolve::TextRun{"D", nullptr, false, true}}};
    const auto paths = draw(shape);
    // Four letters first, then the underline and the overline, so the indexes 4 and 5 below rest
    // on lines being drawn after the glyphs. The underline lies 2 below the baseline and the
    // overline 2 above the height of 10.
    ASSERT_EQ(paths.size(), 6u);
    const flatten::Path& underline = paths[4];
    EXPECT_NEAR(underline.points[0].x, 8.0, 1e-9);
    EXPECT_NEAR(underline.points[1].x, 24.0, 1e-9);
    EXPECT_NEAR(underline.points[0].y, -2.0, 1e-9);
    const flatten::Path& overline = paths[5];
    EXPECT_NEAR(overline.points[0].x, 24.0, 1e-9);
    EXPECT_NEAR(overline.points[0].y, 12.0, 1e-9);
}

// The glyph counts include spaces inside a line but not those at which a line was broken. A width
// of 0 means no wrapping.
struct WrapCase {
    const char* name;
    const char* text;
    double width;
    std::vector<std::size_t> glyphsPerLine;
};

class Wrapping : public testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, BreaksBetweenWordsAndAroundIdeographs) {
    TwoFonts fonts;
    TextEngine engine(fonts);
    TextShape shape = shapeOf({GetParam().text});
    shape.wrapWidth = GetParam().width;
    double height = 0.0;
    const auto lines = engine.layout(shape, height);
    std::vector<std::size_t> counts;
    for (const LaidLine& line : lines) {
        counts.push_back(line.glyphs.size());
        // A space at a break must not open the next line, or its words would stand 8 units too far
        // to the right.
        EXPECT_TRUE(line.glyphs.empty() || !line.glyphs.front().space);
    }
    EXPECT_EQ(counts, GetParam().glyphsPerLine);
}

// Each character is 8 wide. In Words, 48 holds "aaa bb" exactly, so a line may fill the column to
// its edge; the eight c's need 64 and still stay whole, because a word is not split. The two break
// spaces drop out: 6 + 8 + 1 is 15 of 17 characters. Ideographs break between any two, so 17 holds
// two of them, and 25 holds "ab" and one ideograph.
INSTANTIATE_TEST_SUITE_P(
    Text,
    Wrapping,
    testing::Values(
        WrapCase{"FitsWhole", "aaa bb", 100, {6}},
        WrapCase{"Words", "aaa bb cccccccc d", 48, {6, 8, 1}},  // "aaa bb" is 48 wide
        WrapCase{"NoColumn", "aaa bb cccccccc d", 0, {17}},
        WrapCase{"Ideographs", "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD", 17, {2, 2, 1}},
        WrapCase{"LatinThenIdeographs", "ab\xE4\xB8\xAD\xE6\x96\x87", 25, {3, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is a million characters, 8 million units wide, and so fits one line of 1e9. In a column
// of 100 two words take 9 characters, or 72 units, and a third would make 112, so the 200,000
// words give 100,000 lines. The space at the very end must not add another line.
TEST(Text, WrappingAHugeParagraphIsLinear) {
    std::string text;
    for (int i = 0; i < 200'000; ++i) {
        text += "word ";
    }
    TwoFonts fonts;
    TextEngine engine(fonts);
    TextShape shape = shapeOf({text.c_str()});
    shape.wrapWidth = 1e9;  // one enormous line: a rebuild per word would take minutes
    double height = 0.0;
    EXPECT_EQ(engine.layout(shape, height).size(), 1u);
    shape.wrapWidth = 100;
    EXPECT_EQ(engine.layout(shape, height).size(), 100'000u);
}

// The expected box is the text's advance box widened by the margin. TopLeft spans 0 to 16 and -10
// to 0, so a margin of 2 gives -2 to 18 and -12 to 2. In the mirrored block the text spans -16 to
// 0, which gives -18 to 2.
struct FrameCase {
    const char* name;
    std::vector<const char*> lines;
    HAlign h;
    VAlign v;
    double margin;
    resolve::Point3 scale;  // of the block the text stands in
    double minX, minY, maxX, maxY;
};

class Frame : public testing::TestWithParam<FrameCase> {};

// The frame comes after the glyphs: four sides joined end to end, round every glyph, `margin` from the
// widest line, the cap top of the first line and the baseline of the last.
TEST_P(Frame, EnclosesTheLaidOutLines) {
    const FrameCase& c = GetParam();
    TextShape shape = shapeOf({});
    for (const char* line : c.lines) {
        shape.lines.push_back({resolve::TextRun{line, nullptr}});
    }
    shape.hAlign = c.h;
    shape.vAlign = c.v;
    // Drawn once without a frame to learn how many paths the glyphs take. In the second drawing
    // the frame's sides are the paths from that index on.
    const std::size_t glyphs = draw(shape, Affine3::scaling(c.scale)).size();
    shape.frameMargin = c.margin;
    const auto paths = draw(shape, Affine3::scaling(c.scale));
    ASSERT_EQ(paths.size(), glyphs + 4);
    flatten::Box frame;
    for (std::size_t i = glyphs; i < paths.size(); ++i) {
        ASSERT_EQ(paths[i].points.size(), 2u);
        // Each side must start exactly where the one before it ended. The first side is compared
        // with the last, which proves that the outline closes.
        EXPECT_EQ(paths[i].points[0], paths[i == glyphs ? paths.size() - 1 : i - 1].points[1]);
        frame.add(paths[i].points[0]);
    }
    EXPECT_NEAR(frame.minX, c.minX, 1e-9);
    EXPECT_NEAR(frame.minY, c.minY, 1e-9);
    EXPECT_NEAR(frame.maxX, c.maxX, 1e-9);
    EXPECT_NEAR(frame.maxY, c.maxY, 1e-9);
    for (std::size_t i = 0; i < glyphs; ++i) {
        for (const Vec2& p : paths[i].points) {
            // The comparison is strict, so the cases need a margin above 0: a glyph touching the
            // frame would fail.
            EXPECT_TRUE(p.x > frame.minX && p.x < frame.maxX && p.y > frame.minY && p.y < frame.maxY);
        }
    }
}

// "AB" is 16 wide, "ABCD" 32; height 10, baselines 50/3 apart.
INSTANTIATE_TEST_SUITE_P(
    Text,
    Frame,
    testing::Values(
        FrameCase{"TopLeft", {"AB"}, HAlign::Left, VAlign::Top, 2, {1, 1, 1}, -2, -12, 18, 2},
        FrameCase{"WidestLineSetsTheWidth",
                  {"ABCD", "AB"},
                  HAlign::Right,
                  VAlign::Top,
                  2,
                  {1, 1, 1},
                  -34,
                  -10 - 50.0 / 3.0 - 2,
                  2,
                  2},
        FrameCase{"Tight", {"AB"}, HAlign::Center, VAlign::Middle, 0.5, {1, 1, 1}, -8.5, -5.5, 8.5, 5.5},
        FrameCase{"MirroredBlock", {"AB"}, HAlign::Left, VAlign::Top, 2, {-1, 1, 1}, -18, -12, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// "A", a stack, "D" at height 10. The stack's parts stand at 7: a glyph is a stroke from its origin to
// (4.2, 7), 5.6 on. Parts rest on baselines 4.5 above and below the line's; a fraction's bar runs at 3.5;
// a diagonal fraction lifts its top by 3, and its bar rises from the baseline to 10 over 4.
struct StackLayoutCase {
    // The strokes are listed in drawing order, which is not always left to right: the bar comes
    // after both parts even when it stands between them.
    const char* name;
    resolve::TextStack stack;
    std::vector<std::pair<Vec2, Vec2>> strokes;  // after "A"'s: the parts', the bar, then "D"'s
};

class StackLayout : public testing::TestWithParam<StackLayoutCase> {};

TEST_P(StackLayout, PlacesThePartsAndTheBar) {
    const StackLayoutCase& c = GetParam();
    TextShape shape = shapeOf({});
    // The stack's run has no text of its own; what it shows comes from the stack it points to. The
    // letters around it show where the stack starts and how wide it is.
    shape.lines = {
        {resolve::TextRun{"A", nullptr},
         resolve::TextRun{"", nullptr, false, false, std::make_shared<resolve::TextStack>(c.stack)},
         resolve::TextRun{"D", nullptr}}};
    const auto paths = draw(shape);
    // The extra path is the leading "A", which the list leaves out; hence the i + 1 below.
    ASSERT_EQ(paths.size(), c.strokes.size() + 1);
    for (std::size_t i = 0; i < c.strokes.size(); ++i) {
        SCOPED_TRACE(i);
        const flatten::Path& path = paths[i + 1];
        EXPECT_NEAR(path.points.front().x, c.strokes[i].first.x, 1e-9);
        EXPECT_NEAR(path.points.front().y, c.strokes[i].first.y, 1e-9);
        EXPECT_NEAR(path.points.back().x, c.strokes[i].second.x, 1e-9);
        EXPECT_NEAR(path.points.back().y, c.strokes[i].second.y, 1e-9);
    }
}

using resolve::StackKind;

INSTANTIATE_TEST_SUITE_P(Text,
                         StackLayout,
                         testing::Values(
                             // Top over bottom from the same left edge; the stack as wide as its wider part.
                             StackLayoutCase{"Tolerance",
                                             {"AB", "C", StackKind::Tolerance},
                                             {{{8, 4.5}, {12.2, 11.5}},
                                              {{13.6, 4.5}, {17.8, 11.5}},
                                              {{8, -4.5}, {12.2, 2.5}},
                                              {{19.2, 0}, {25.2, 10}}}},
                             StackLayoutCase{"Subscript",
                                             {"", "C", StackKind::Tolerance},
                                             {{{8, -4.5}, {12.2, 2.5}}, {{13.6, 0}, {19.6, 10}}}},
                             StackLayoutCase{"Superscript",
                                             {"B", "", StackKind::Tolerance},
                                             {{{8, 4.5}, {12.2, 11.5}}, {{13.6, 0}, {19.6, 10}}}},
                             // The narrower part centred under the wider, the bar across both.
                             StackLayoutCase{"Fraction",
                                             {"AB", "C", StackKind::Fraction},
                                             {{{8, 4.5}, {12.2, 11.5}},
                                              {{13.6, 4.5}, {17.8, 11.5}},
                                              {{10.8, -4.5}, {15, 2.5}},
                                              {{8, 3.5}, {19.2, 3.5}},
                                              {{19.2, 0}, {25.2, 10}}}},
                             StackLayoutCase{"Diagonal",
                                             {"A", "B", StackKind::Diagonal},
                                             {{{8, 3}, {12.2, 10}},
                                              {{17.6, 0}, {21.8, 7}},
                                              {{13.6, 0}, {17.6, 10}},
                                              {{23.2, 0}, {29.2, 10}}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The stack would end at 16 + 8 + 11.2 = 35.2 after "aa ", and at 27.2 with " b" behind it, both
// beyond 20. So it gets a line to itself, and the spaces at the two breaks disappear.
TEST(Text, AStackIsOneUnitWhenLinesWrap) {
    TwoFonts fonts;
    TextEngine engine(fonts);
    TextShape shape = shapeOf({});
    auto stack = std::make_shared<resolve::TextStack>(resolve::TextStack{"AB", "C", StackKind::Fraction});
    // This run also carries the text "AB/C", which would be 4 * 8 = 32 wide. The width of 11.2
    // checked below shows that the stack is laid out in its place.
    shape.lines = {{resolve::TextRun{"aa ", nullptr}, resolve::TextRun{"AB/C", nullptr, true, false, stack},
                    resolve::TextRun{" b", nullptr}}};
    shape.wrapWidth = 20;  // "aa " is 24 wide, the stack 11.2, " b" 16
    double height = 0.0;
    const auto lines = engine.layout(shape, height);
    std::vector<std::size_t> counts;
    std::vector<double> widths;
    for (const LaidLine& line : lines) {
        counts.push_back(line.glyphs.size());
        widths.push_back(line.width);
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{2, 4, 1}));  // the stack: three glyphs and its bar
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_NEAR(widths[1], 11.2, 1e-9) << "a line that ends in a stack is as wide as the stack";
    // Underlined, the stack is underlined across its width.
    const auto paths = [&] {
        std::vector<flatten::Path> out;
        engine.draw(shape, {}, 7, out);
        return out;
    }();
    ASSERT_EQ(paths.size(), 8u);  // "aa", the stack, its underline, "b"
    // Paths 0 and 1 are "aa" and 2 to 5 the stack with its bar, so a line's underline is drawn
    // after its own glyphs and before the next line's.
    const flatten::Path& underline = paths[6];
    EXPECT_NEAR(underline.points[0].x, 0.0, 1e-9);
    EXPECT_NEAR(underline.points[1].x, 11.2, 1e-9);
}

TEST(Text, EdgeOnTextDrawsNothing) {
    // The text's upward direction is turned into z, so seen from above both glyphs have no height.
    // The engine must give no paths at all, rather than strokes squashed flat onto the baseline.
    Affine3 sideways;
    sideways.m[1][1] = 0.0;
    sideways.m[2][1] = 1.0;
    EXPECT_TRUE(draw(shapeOf({"AB"}), sideways).empty());
}

}  // namespace
}  // namespace plot::text
