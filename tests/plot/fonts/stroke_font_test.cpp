/*
 * Checks the glyphs of the built-in single-stroke font against the lines that text sits on:
 * baseline, x-height, capital height and descender depth. Most tests fetch a glyph by its
 * character and reduce it to its bounding box, which is compared with limits from a table. The
 * others compare strokes, exactly or by number, to tell which characters share a drawing and which
 * add an accent or a slash to another. Each test makes its own font, and glyph pointers are used
 * only while that font is alive. Characters outside the font's set have to give null.
 */
#include "fonts/hershey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace plot::fonts {
namespace {

// Starts inside out, so the first point sets all four sides. With no points it stays that way and
// passes checks such as xMin >= 0, so a caller has to rule out an empty glyph itself.
struct Box {
    double xMin = std::numeric_limits<double>::infinity();
    double yMin = std::numeric_limits<double>::infinity();
    double xMax = -std::numeric_limits<double>::infinity();
    double yMax = -std::numeric_limits<double>::infinity();
};

// The strokes are straight between their points, so the points alone give the extent; pen width is
// not counted.
Box boxOf(const Glyph& glyph) {
    Box box;
    for (const auto& stroke : glyph.strokes) {
        for (const Vec2& p : stroke) {
            box.xMin = std::min(box.xMin, p.x);
            box.yMin = std::min(box.yMin, p.y);
            box.xMax = std::max(box.xMax, p.x);
            box.yMax = std::max(box.yMax, p.y);
        }
    }
    return box;
}

TEST(StrokeFont, EveryPrintableAsciiCharacterIsDrawnWithinItsAdvance) {
    StrokeFont font;
    for (char32_t c = 0x20; c <= 0x7E; ++c) {
        const Glyph* glyph = font.glyph(c);
        ASSERT_NE(glyph, nullptr) << char(c);
        EXPECT_GT(glyph->advance, 0.0) << char(c);
        // A space has to be a real glyph with an advance, not null, or text would lose its word
        // gaps.
        if (c == U' ') {
            EXPECT_TRUE(glyph->strokes.empty());
            continue;
        }
        // This has to come before the box checks, which a glyph without strokes would pass.
        ASSERT_FALSE(glyph->strokes.empty()) << char(c);
        for (const auto& stroke : glyph->strokes) {
            // A single point has no length, so it would draw no line.
            EXPECT_GE(stroke.size(), 2u) << char(c);
        }
        const Box box = boxOf(*glyph);
        EXPECT_GE(box.xMin, 0.0) << char(c);
        EXPECT_LE(box.xMax, glyph->advance) << char(c);
        EXPECT_GE(box.yMin, -8.0) << char(c);  // descenders
        EXPECT_LE(box.yMax, 25.0) << char(c);  // brackets reach above the capitals
    }
}

struct ExtentCase {
    // Becomes part of the test's name, for which GoogleTest accepts only letters, digits and
    // underscores, and it has to be unique in the table; hence words instead of the character
    // itself.
    const char* name;
    char32_t character;
    double yMin, yMax;
};

class StrokeExtent : public testing::TestWithParam<ExtentCase> {};

// Capitals stand on the baseline and reach the capital height (the font's height unit), small
// letters reach the x-height, descenders go below, accents and raised symbols sit above.
TEST_P(StrokeExtent, MatchesTheFontLines) {
    const ExtentCase& c = GetParam();
    StrokeFont font;
    const Glyph* glyph = font.glyph(c.character);
    ASSERT_NE(glyph, nullptr);
    const Box box = boxOf(*glyph);
    // Half a unit of play, about 2% of the capital height of 21, lets curves pass a line slightly.
    EXPECT_NEAR(box.yMin, c.yMin, 0.5);
    EXPECT_NEAR(box.yMax, c.yMax, 0.5);
}

// Both ends are given, so a glyph of the right size at the wrong height fails too. The raised
// digits span 8.4 to 21, a height of 12.6 or 0.6 of a capital. The acute adds 5.5 above the
// x-height of 14 on the small e, and 5 above 21 on the capital.
INSTANTIATE_TEST_SUITE_P(Table,
                         StrokeExtent,
                         testing::Values(ExtentCase{"H", U'H', 0, StrokeFont::kCapitalHeight},
                                         ExtentCase{"E", U'E', 0, 21},
                                         ExtentCase{"Z", U'Z', 0, 21},
                                         ExtentCase{"one", U'1', 0, 21},
                                         ExtentCase{"x", U'x', 0, 14},
                                         ExtentCase{"p", U'p', -7, 14},
                                         ExtentCase{"Omega", U'Ω', 0, 21},
                                         ExtentCase{"alpha", U'α', 0, 14},
                                         ExtentCase{"degree", U'°', 13, 21},
                                         ExtentCase{"squared", U'²', 8.4, 21},
                                         ExtentCase{"cubed", U'³', 8.4, 21},
                                         ExtentCase{"middleDot", U'·', 7, 9},
                                         ExtentCase{"plusMinus", U'±', 0, 20},
                                         ExtentCase{"diameter", U'⌀', 0, 21},
                                         ExtentCase{"eAcute", U'é', 0, 19.5},
                                         ExtentCase{"EAcute", U'É', 0, 26},
                                         ExtentCase{"iDiaeresis", U'ï', 0, 18.5},
                                         ExtentCase{"cCedilla", U'ç', -5, 14},
                                         ExtentCase{"ARing", U'Å', 0, 27}),
                         [](const auto& info) { return std::string(info.param.name); });

// One pair of limits holds for each letter in the string, so a letter with a tail, an ascender or
// an accent needs a row of its own.
struct LettersCase {
    const char* name;
    std::u32string_view letters;
    double yMin, yMax;
};

class CyrillicLetters : public testing::TestWithParam<LettersCase> {};

// The Russian alphabet shares the Roman letters' lines, so Cyrillic and Latin mix on one line: capitals
// reach the capital height, small letters the x-height, and each letter is drawn within an advance
// as wide as the Roman letters'.
TEST_P(CyrillicLetters, SitOnTheFontLinesWithinTheirAdvance) {
    const LettersCase& c = GetParam();
    StrokeFont font;
    for (const char32_t letter : c.letters) {
        const Glyph* glyph = font.glyph(letter);
        // The failure message gives the code point in hex, since a test row covers many letters. A
        // missing glyph ends the row there.
        ASSERT_NE(glyph, nullptr) << std::hex << unsigned(letter);
        const Box box = boxOf(*glyph);
        EXPECT_NEAR(box.yMin, c.yMin, 0.5) << std::hex << unsigned(letter);
        EXPECT_NEAR(box.yMax, c.yMax, 0.5) << std::hex << unsigned(letter);
        EXPECT_GE(box.xMin, 0.0) << std::hex << unsigned(letter);
        EXPECT_LE(box.xMax, glyph->advance) << std::hex << unsigned(letter);
        // The limits catch an advance that is out of proportion even when the drawing fits within
        // it.
        EXPECT_GE(glyph->advance, 15.0) << std::hex << unsigned(letter);
        EXPECT_LE(glyph->advance, 34.0) << std::hex << unsigned(letter);
    }
}

// The rows split the alphabet by extent, with each of the 33 letters in exactly one capital and
// one small row. A breve adds 7 units: 21 to 28 on the capital short I, 14 to 21 on the small one.
INSTANTIATE_TEST_SUITE_P(Table,
                         CyrillicLetters,
                         testing::Values(LettersCase{"capitals", U"АБВГЕЖЗИКЛМНОПРСТУФХЧШЪЫЬЭЮЯ", 0,
                                                     StrokeFont::kCapitalHeight},
                                         LettersCase{"capitalsWithTails", U"ДЦЩ", -7, 21},
                                         LettersCase{"capitalShortI", U"Й", 0, 28},
                                         LettersCase{"capitalYo", U"Ё", 0, 25},
                                         LettersCase{"small", U"авгежзиклмнопстхчшъыьэюя", 0, 14},
                                         LettersCase{"smallWithTails", U"дцщ", -5, 14},
                                         LettersCase{"smallWithDescenders", U"ру", -7, 14},
                                         LettersCase{"smallEf", U"ф", -7, 21},
                                         LettersCase{"smallWithAscenders", U"бй", 0, 21},
                                         LettersCase{"smallYo", U"ё", 0, 18.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StrokeFont, DrawsEveryRussianLetterItsOwnWay) {
    StrokeFont font;
    // Yo is at U+0401 and U+0451, outside the run U+0410 to U+044F that holds the other 64
    // letters, so it is added by hand.
    std::vector<char32_t> letters{U'Ё', U'ё'};
    for (char32_t c = 0x410; c <= 0x44F; ++c) {
        letters.push_back(c);
    }
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const Glyph* glyph = font.glyph(letters[i]);
        ASSERT_NE(glyph, nullptr) << std::hex << unsigned(letters[i]);
        // Compares each pair once, 66 * 65 / 2 = 2145 in all. The earlier letters have already
        // passed the null check, so their glyphs can be dereferenced here. The outer pointer has
        // to stay valid while other glyphs are fetched.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(glyph->strokes, font.glyph(letters[j])->strokes)
                << std::hex << unsigned(letters[i]) << " " << unsigned(letters[j]);
        }
    }
    // Yo is E with a diaeresis; short I is I with a breve.
    EXPECT_EQ(font.glyph(U'Ё')->strokes.size(), font.glyph(U'Е')->strokes.size() + 2);
    EXPECT_EQ(font.glyph(U'ё')->strokes.size(), font.glyph(U'е')->strokes.size() + 2);
    EXPECT_EQ(font.glyph(U'Й')->strokes.size(), font.glyph(U'И')->strokes.size() + 1);
    EXPECT_EQ(font.glyph(U'й')->strokes.size(), font.glyph(U'и')->strokes.size() + 1);
    // These are the direct neighbours of the two yo letters; a range check that is off by one, or
    // that takes in the whole Cyrillic block, would answer for them.
    for (const char32_t c : {char32_t(0x400), char32_t(0x402), char32_t(0x450), char32_t(0x452)}) {
        EXPECT_EQ(font.glyph(c), nullptr) << std::hex << unsigned(c);
    }
}

TEST(StrokeFont, DrawsTheSymbolsDrawingsUse) {
    StrokeFont font;
    for (const char32_t c : {U'°', U'±',      U'⌀', U'∅', U'Ø', U'ø', U'²', U'³', U'¹', U'×',
                             U'·', U'\u00B5', U'℃', U'Φ', U'φ', U'Ω', U'π', U'Ä', U'ñ', U'ÿ'}) {
        const Glyph* glyph = font.glyph(c);
        ASSERT_NE(glyph, nullptr) << unsigned(c);
        EXPECT_FALSE(glyph->strokes.empty()) << unsigned(c);
        EXPECT_GT(glyph->advance, 0.0) << unsigned(c);
    }
    // The small letters lie 0x20 above the capitals. The gap at U+03A2 has a small counterpart,
    // the final sigma at U+03C2, so the capital may be null but the small letter may not.
    for (char32_t c = 0x391; c <= 0x3A9; ++c) {
        EXPECT_EQ(font.glyph(c) == nullptr, c == 0x3A2) << std::hex << unsigned(c);  // U+03A2 is unassigned
        EXPECT_NE(font.glyph(c + 0x20), nullptr)
            << std::hex << unsigned(c + 0x20);  // small letters, final sigma
    }
    // Characters that are drawn alike.
    EXPECT_EQ(font.glyph(U'∅')->strokes, font.glyph(U'⌀')->strokes);
    // The micro sign and the Greek small mu are separate code points for one drawing; a drawing
    // may contain either.
    EXPECT_EQ(font.glyph(U'\u00B5')->strokes, font.glyph(U'\u03BC')->strokes);
    EXPECT_EQ(font.glyph(U'Ø')->strokes.size(), font.glyph(U'O')->strokes.size() + 1);
    // The no-break space has to be as wide as the ordinary one, or a line would change its length
    // with the kind of space typed.
    EXPECT_EQ(font.glyph(0xA0)->advance, font.glyph(U' ')->advance);
    // The small i gives its dot up for an accent.
    EXPECT_EQ(font.glyph(U'í')->strokes.size(), font.glyph(U'i')->strokes.size());
}

TEST(StrokeFont, HasNoGlyphForOtherCharacters) {
    StrokeFont font;
    // 0x1F and 0x7F lie just outside the printable ASCII range, and 0x10FFFF is the highest code
    // point, so both ends of the lookup are tried.
    for (const char32_t c : {char32_t(0), char32_t(0x1F), char32_t(0x7F), U'中', U'€', char32_t(0x10FFFF)}) {
        EXPECT_EQ(font.glyph(c), nullptr) << unsigned(c);
    }
    EXPECT_EQ(font.name(), "built-in single-stroke font");
    EXPECT_FALSE(font.outlines());
    // The same 21 that the extent tables use for capitals, so scaling by this value gives capitals
    // the requested text height.
    EXPECT_EQ(font.heightUnits(), 21.0);
}

}  // namespace
}  // namespace plot::fonts
