// Characters to SHX codes: the encoder, big font lead bytes, the drafting signs, the glyph cache.
#include <map>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "glyph_checks.h"
#include "shx_builder.h"

namespace shx_test {
namespace {

using plot::fonts::ShxGlyphSource;

// A stand-in for the drawing's code page: the characters the tests use, nothing else.
struct TestEncoder {
    std::map<char32_t, std::uint16_t> codes;
    // Null when a test does not count. The pointer lets the const call operator count, and a copy
    // of the encoder still adds to the same counter.
    int* calls = nullptr;

    std::optional<std::uint16_t> operator()(char32_t codePoint) const {
        if (calls != nullptr) {
            ++*calls;
        }
        const auto found = codes.find(codePoint);
        return found == codes.end() ? std::nullopt : std::optional<std::uint16_t>(found->second);
    }
};

const std::map<char32_t, std::uint16_t> kGbk{{U'A', 0x41}, {U'中', 0xD6D0}, {U'°', 0xA1E3}, {U'é', 0x80A0}};
// The diameter signs and B have no entry, so the encoder returns nullopt for them; a diameter that
// is drawn all the same was found by a fixed code.
const std::map<char32_t, std::uint16_t> kLatin1{{U'A', 0x41}, {U' ', 0x20}, {U'°', 0xB0}, {U'±', 0xB1}};

// The encoder keeps only the address of the counter, so `calls` has to outlive the returned
// source.
ShxGlyphSource source(const FontPlan& plan, std::map<char32_t, std::uint16_t> codes, int* calls = nullptr) {
    return ShxGlyphSource(parseBuilt(plan), TestEncoder{std::move(codes), calls}, "test.shx");
}

// Each shape draws one vector whose length (1..15) tells which shape was found.
double markLength(std::uint32_t code) {
    return code % 15 + 1;
}

// The length goes in the high four bits and direction 0, due east, in the low four, so the advance
// equals the length. For 'A' (65): 65 % 15 + 1 = 6, byte 0x60, advance 6. The length is at least
// 1, so the byte is never the 0 that ends a shape, and at most 15, so it fits its four bits.
std::vector<std::uint8_t> mark(std::uint32_t code) {
    return {static_cast<std::uint8_t>(static_cast<int>(markLength(code)) << 4), 0};
}

// Which of the marked shapes a glyph is: its code, or nullopt for no glyph.
struct Lookup {
    const char* what;
    // Codes within one case need different remainders modulo 15, or their marks would have the
    // same length: 127 gives 8 and 0xB0 gives 12.
    std::vector<std::uint32_t> codes;  // the shapes the font has
    char32_t character;
    std::optional<std::uint32_t> drawn;
};

void expectLookups(ShxKind kind,
                   const std::map<char32_t, std::uint16_t>& codes,
                   std::span<const Lookup> cases) {
    for (const Lookup& c : cases) {
        SCOPED_TRACE(c.what);
        FontPlan plan;
        plan.kind = kind;
        for (std::uint32_t code : c.codes) {
            plan.shapes.emplace_back(code, mark(code));
        }
        // A new source for each case keeps glyphs cached for one case from answering the next.
        ShxGlyphSource font = source(plan, codes);
        const plot::fonts::Glyph* glyph = font.glyph(c.character);
        if (!c.drawn) {
            EXPECT_EQ(glyph, nullptr);
        } else {
            ASSERT_NE(glyph, nullptr);
            EXPECT_EQ(glyph->advance, markLength(*c.drawn));
        }
    }
}

TEST(ShxGlyphSource, BigFontDrawsGbkCharacters) {
    FontPlan plan;
    plan.kind = ShxKind::BigFont;
    plan.leadRanges = {{0xA1, 0xFE}};
    // Pen up to (12,62), pen down 42 to the right, pen up by (10,-62), since 0xC2 is -62 as a
    // signed byte. The advance is 12 + 42 + 10 = 64.
    plan.shapes = {{0xD6D0, {2, 8, 12, 62, 1, 8, 42, 0, 2, 8, 10, 0xC2, 0}, "\xD6\xD0"},
                   {0x80A0, mark(1)},  // its lead byte is outside the escape ranges
                   {0x41, mark(2)}};
    ShxGlyphSource font = source(plan, kGbk);

    const plot::fonts::Glyph* zhong = font.glyph(U'中');
    ASSERT_NE(zhong, nullptr);
    EXPECT_TRUE(sameStrokes(zhong->strokes, {{{12, 62}, {54, 62}}}));
    EXPECT_EQ(zhong->advance, 64);

    EXPECT_EQ(font.glyph(U'é'), nullptr) << "lead byte 0x80 is not in an escape range";
    EXPECT_EQ(font.glyph(U'A'), nullptr) << "a big font draws two-byte codes only";
    // The lead byte 0xA1 is the lowest in the range, so only the absent shape can explain the
    // null.
    EXPECT_EQ(font.glyph(U'°'), nullptr) << "a code the font lacks";
    EXPECT_EQ(font.glyph(U'字'), nullptr) << "a character the code page lacks";
}

TEST(ShxGlyphSource, ShapeFontsKeepDraftingSignsAt127To129) {
    // Where a font has both 127 and 0xB0, the advance shows which won: 8 for the drafting code, 12
    // for the code page's byte.
    const Lookup cases[] = {
        {"degree sign", {127, 0xB0}, U'°', 127},
        {"plus-minus", {128, 0xB1}, U'±', 128},
        {"diameter sign", {129}, U'⌀', 129},
        {"empty set typed for the diameter", {129}, U'∅', 129},
        {"the code page's byte when 127 is missing", {0xB0}, U'°', 0xB0},
        {"no byte for the diameter in Latin-1", {0xB0}, U'⌀', std::nullopt},
        {"other characters by their byte", {127, 'A'}, U'A', 'A'},
    };
    expectLookups(ShxKind::Shapes, kLatin1, cases);
}

TEST(ShxGlyphSource, UnifontsDrawCodePointsAndEitherDiameter) {
    // U+1F600 cut to 16 bits is 0xF600, the one shape its font has, so that row catches a
    // truncated lookup.
    const Lookup cases[] = {
        {"a code point", {0x4E2D}, U'中', 0x4E2D},
        {"the degree sign by its code point", {0xB0, 127}, U'°', 0xB0},
        {"U+2300 from U+2205", {0x2205}, U'⌀', 0x2205},
        {"U+2205 from U+2300", {0x2300}, U'∅', 0x2300},
        {"U+2300 first", {0x2205, 0x2301, 0x2300}, U'⌀', 0x2300},
        {"beyond 16 bits", {0xF600}, U'😀', std::nullopt},
    };
    // The empty map makes the encoder fail for every character, so a glyph can only come from the
    // code point itself.
    expectLookups(ShxKind::Unifont, {}, cases);
}

TEST(ShxGlyphSource, SpaceOnlyWhenTheFontHasIt) {
    FontPlan plan;
    plan.shapes = {{'A', mark('A')}};
    EXPECT_EQ(source(plan, kLatin1).glyph(U' '), nullptr);
    // Lifts the pen and moves six to the right: an advance of 6 and no stroke.
    plan.shapes.emplace_back(' ', std::vector<std::uint8_t>{2, 0x60, 0});
    ShxGlyphSource font = source(plan, kLatin1);
    const plot::fonts::Glyph* space = font.glyph(U' ');
    ASSERT_NE(space, nullptr);
    EXPECT_TRUE(space->strokes.empty());
    EXPECT_EQ(space->advance, 6);
}

// Complex linetypes ask for shapes by number, past the code page; only shape files and shape fonts
// answer.
TEST(ShxGlyphSource, ShapesByNumberWhateverTheCodePage) {
    for (const ShxKind kind : {ShxKind::Shapes, ShxKind::Unifont}) {
        FontPlan plan;
        plan.kind = kind;
        plan.fontRecord = kind != ShxKind::Shapes;
        plan.shapes = {Shape(130, mark(130), "TRACK1")};
        ShxGlyphSource font = source(plan, {});
        const plot::fonts::Glyph* glyph = font.shapeByNumber(130);
        EXPECT_EQ(glyph != nullptr, kind == ShxKind::Shapes);
        EXPECT_EQ(font.shapeByNumber(131), nullptr);
        // U+201A is the character at byte 130 in Windows-1252, so a built-in fallback to that code
        // page would show up here.
        EXPECT_EQ(font.glyph(U'\u201A'), nullptr);  // no encoder maps a character to it here
    }
}

TEST(ShxGlyphSource, CachesEachCharacterOnce) {
    FontPlan plan;
    plan.shapes = {{'A', mark('A')}};
    int calls = 0;
    ShxGlyphSource font = source(plan, kLatin1, &calls);
    const plot::fonts::Glyph* first = font.glyph(U'A');
    ASSERT_NE(first, nullptr);
    // B has no code and the degree sign no shape, so misses have to be cached as well as hits: the
    // second B must not reach the encoder.
    for (char32_t c : {U'B', U'°', U'A', U'B'}) {
        font.glyph(c);
    }
    EXPECT_EQ(font.glyph(U'A'), first) << "the glyph lives as long as the source";
    EXPECT_EQ(calls, 3) << "A, B and the degree sign each encoded once";
}

TEST(ShxGlyphSource, NameAndHeight) {
    FontPlan plan;
    plan.kind = ShxKind::BigFont;
    plan.metrics = {0, 64, 2, 0};
    ShxGlyphSource font = source(plan, kGbk);
    EXPECT_EQ(font.name(), "test.shx");
    EXPECT_EQ(font.heightUnits(), 64);
    EXPECT_FALSE(font.outlines());
}

TEST(ShxGlyphSource, DamagedGlyphIsMissingOthersStay) {
    FontPlan plan;
    // The shape calls itself through code 7, so following it would never end; the source has to
    // give up on this glyph alone.
    plan.shapes = {{'A', {7, 'A', 0}}, {' ', {2, 0x60, 0}}};
    ShxGlyphSource font = source(plan, kLatin1);
    EXPECT_EQ(font.glyph(U'A'), nullptr);
    EXPECT_NE(font.glyph(U' '), nullptr);
}

}  // namespace
}  // namespace shx_test
