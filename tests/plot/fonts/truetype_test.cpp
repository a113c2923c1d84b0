/*
 * Checks that TrueType files and collections load with the right names, metrics and outlines, and
 * that damaged ones are refused or lose single glyphs without harming the rest. Most fonts are
 * built in memory from basicSpec, then altered as a spec, as separate tables or as finished bytes,
 * so a case can aim at one field. FontFile checks the bytes first, TrueTypeSource then opens one
 * face of it, and glyph lookups on that source give closed contours or null. Tests on the
 * installed Droid font skip themselves when it can't be read. The last tests cut fonts short or
 * overwrite bytes from fixed random seeds and ask just for sane results.
 */
#include "fonts/truetype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "font_builder.h"

namespace plot::fonts {
namespace {

using namespace testfonts;

const std::filesystem::path kDroidFont = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// The Droid font's bytes, read once; empty when the font is not installed.
const Bytes& droidBytes() {
    // The error text is dropped here, so a file that exists but is refused by FontFile::read also
    // gives empty bytes, and the Droid tests are then skipped instead of failing.
    static const Bytes bytes = [] {
        std::string error;
        const auto file = FontFile::read(kDroidFont, error);
        return file ? Bytes(file->bytes().begin(), file->bytes().end()) : Bytes();
    }();
    return bytes;
}

// A macro, because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would leave just the helper and the test would run on. It has to come before the first use of
// the font in a test.
#define REQUIRE_DROID()                                           \
    if (droidBytes().empty()) {                                   \
        GTEST_SKIP() << kDroidFont << " missing (scripts/setup)"; \
    }

// Returns null after recording a failure that doesn't stop the test, so callers assert the result
// before using it. The local file handle ends with this function while the source lives on, so the
// tests rely on the source keeping the font data alive.
std::unique_ptr<TrueTypeSource> openFace(const Bytes& bytes, int face = 0) {
    std::string error;
    auto file = FontFile::fromBytes(bytes, "test.ttf", error);
    if (!file) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    auto source = TrueTypeSource::open(file, face, error);
    EXPECT_TRUE(source) << error;
    return source;
}

// Four on-curve corners, going round from (x0, y0), without repeating the first. The reader adds
// the closing point, so a square comes back as five points.
Contour square(int x0, int y0, int x1, int y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Glyphs: 1 'A' a square, 2 'B' that square at half size, moved; 3 'C' a parabola closed by its chord;
// 4 ' ' empty; 5 'D' two copies of 'A' side by side; 6 'H' a tall bar.
FontSpec basicSpec() {
    // Positions in the glyph list are glyph numbers, with the empty entry in front as glyph 0.
    // Other tests lean on the order: glyph 7 must stay the next free number for withGlyphX, and
    // 'H' must stay the last character because the Height test removes it with pop_back.
    FontSpec spec;
    spec.glyphs = {
        {},
        simpleGlyph({square(100, 0, 500, 700)}),
        compositeGlyph({{1, 50, 20, 0.5}}),
        simpleGlyph({{{0, 0}, {500, 1000, false}, {1000, 0}}}),
        {},
        compositeGlyph({{1, 0, 0}, {1, 1000, 0}}),
        simpleGlyph({square(0, 0, 100, 650)}),
    };
    spec.characters = {{U'A', 1}, {U'B', 2}, {U'C', 3}, {U' ', 4}, {U'D', 5}, {U'H', 6}};
    spec.names = {{3, 1, 0x0409, 1, utf16BigEndian(u"Test Sans")}};
    return spec;
}

// Four points are the least a closed contour can have: a triangle and its first point again. The
// ASSERT lines return from this helper alone, so after a failure here the calling test still
// carries on.
void expectClosedContours(const Glyph& glyph) {
    for (const auto& contour : glyph.strokes) {
        ASSERT_GE(contour.size(), 4u);
        EXPECT_EQ(contour.front(), contour.back());
        for (const Vec2& p : contour) {
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
    }
}

// --- the Droid font (a real CJK font with simple and composite glyphs) --------------------------------

struct DroidCase {
    // Becomes the last part of the test's name, so it may hold just letters and digits and must
    // differ from the other rows.
    const char* name;
    char32_t character;
    std::size_t contours;
    int xMin, yMin, xMax, yMax;  // the glyph's box in its header
};

class DroidGlyphs : public testing::TestWithParam<DroidCase> {};

// Flattened points must stay inside the box from the glyph's header. Staying inside would also
// hold for an outline that is too small or collapsed, so the highest point must come within one
// unit of yMax as well.
TEST_P(DroidGlyphs, AreClosedContoursInsideTheirBox) {
    REQUIRE_DROID();
    const DroidCase& c = GetParam();
    auto source = openFace(droidBytes());
    ASSERT_TRUE(source);
    const Glyph* glyph = source->glyph(c.character);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->strokes.size(), c.contours);
    EXPECT_EQ(glyph->advance, 256.0);
    expectClosedContours(*glyph);
    double top = -1e9;
    for (const auto& contour : glyph->strokes) {
        for (const Vec2& p : contour) {
            EXPECT_GE(p.x, c.xMin);
            EXPECT_LE(p.x, c.xMax);
            EXPECT_GE(p.y, c.yMin);
            EXPECT_LE(p.y, c.yMax);
            top = std::max(top, p.y);
        }
    }
    EXPECT_NEAR(top, c.yMax, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Table,
                         DroidGlyphs,
                         testing::Values(DroidCase{"zhong", U'中', 3, 28, -25, 229, 208},
                                         DroidCase{"guoComposite", U'国', 4, 23, -23, 233, 199},
                                         DroidCase{"fullWidthA", U'Ａ', 2, 45, 0, 211, 184},
                                         DroidCase{"fullWidthZero", U'０', 2, 70, -2, 186, 186}),
                         [](const auto& info) { return std::string(info.param.name); });

// Separates two results that are easy to confuse: a character the font doesn't map gives null,
// while a space is a real glyph with no strokes. Neither counts as damaged.
TEST(DroidFont, NamesMetricsAndMissingCharacters) {
    REQUIRE_DROID();
    std::string error;
    const auto file = FontFile::read(kDroidFont, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->faceCount(), 1);
    EXPECT_EQ(file->familyNames(0), std::vector<std::string>{"Droid Sans Fallback"});
    auto source = TrueTypeSource::open(file, 0, error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->name(), "DroidSansFallbackFull.ttf");
    EXPECT_EQ(source->heightUnits(), 183.0);  // OS/2 sCapHeight
    EXPECT_TRUE(source->outlines());
    // A fallback font for CJK: no Latin letters or digits of its own.
    EXPECT_EQ(source->glyph(U'A'), nullptr);
    EXPECT_EQ(source->glyph(U'0'), nullptr);
    // One past U+10FFFF, the last Unicode code point, so no font can map it.
    EXPECT_EQ(source->glyph(0x110000), nullptr);
    const Glyph* space = source->glyph(U' ');
    ASSERT_NE(space, nullptr);
    EXPECT_TRUE(space->strokes.empty());
    EXPECT_EQ(source->damagedGlyphs(), 0u);
}

// Walks U+4E00 to U+9FA5, which is 20,902 characters. The assertions stop at the first bad one and
// print its code point in hex, so a general fault doesn't flood the log.
TEST(DroidFont, EveryUnifiedIdeographIsReadable) {
    REQUIRE_DROID();
    auto source = openFace(droidBytes());
    ASSERT_TRUE(source);
    for (char32_t c = 0x4E00; c <= 0x9FA5; ++c) {
        const Glyph* glyph = source->glyph(c);
        ASSERT_NE(glyph, nullptr) << std::hex << unsigned(c);
        ASSERT_FALSE(glyph->strokes.empty()) << std::hex << unsigned(c);
        expectClosedContours(*glyph);
    }
    EXPECT_EQ(source->damagedGlyphs(), 0u) << source->firstGlyphError();
}

// Glyph pointers handed out earlier must stay valid while more glyphs are loaded. The loop looks
// up 4,096 characters, enough to make a growing container move its elements if the glyphs were
// stored directly in one.
TEST(DroidFont, CachedGlyphsStayPut) {
    REQUIRE_DROID();
    auto source = openFace(droidBytes());
    ASSERT_TRUE(source);
    const Glyph* first = source->glyph(U'中');
    for (char32_t c = 0x4E00; c < 0x5E00; ++c) {
        source->glyph(c);
    }
    EXPECT_EQ(source->glyph(U'中'), first);
}

// --- outlines of built fonts -----------------------------------------------------------------------------

class BasicFont : public testing::Test {
  protected:
    // The member below is filled while the fixture is constructed. A fatal failure here keeps the
    // test body from running, so the tests can use the source without checking it for null.
    void SetUp() override { ASSERT_TRUE(source); }
    std::unique_ptr<TrueTypeSource> source = openFace(buildFont(basicSpec()));
};

// The scale applies to the component's points and the offset is added afterwards, unscaled: the
// corner (500, 700) of 'A' becomes (250, 350) and then (300, 370).
TEST_F(BasicFont, CompositeComponentsAreScaledAndMoved) {
    const Glyph* half = source->glyph(U'B');
    ASSERT_NE(half, nullptr);
    ASSERT_EQ(half->strokes.size(), 1u);
    const std::vector<Vec2> expected = {{100, 20}, {300, 20}, {300, 370}, {100, 370}, {100, 20}};
    EXPECT_EQ(half->strokes[0], expected);

    const Glyph* pair = source->glyph(U'D');
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->strokes.size(), 2u);
    // The first corner of 'A', (100, 0), moved by 1000. This copy reaches x = 1500, yet the
    // advance stays 600, so it doesn't follow the width of the outline.
    EXPECT_EQ(pair->strokes[1][0], (Vec2{1100, 0}));
    EXPECT_EQ(pair->advance, 600.0);
}

// Checks each flattened point against the exact parabola, then the gap between the curve and each
// chord. The count limits on both sides catch a curve that was barely divided and one divided far
// more finely than needed.
TEST_F(BasicFont, CurvesAreFlattenedWithinAThousandthOfTheEm) {
    const Glyph* glyph = source->glyph(U'C');
    ASSERT_NE(glyph, nullptr);
    ASSERT_EQ(glyph->strokes.size(), 1u);
    const auto& contour = glyph->strokes[0];
    // The curve from (0,0) over (500,1000) to (1000,0): x runs evenly with the curve parameter, so
    // y = 2x(1 - x/1000), and the chord error is vertical.
    const auto curve = [](double x) { return 2 * x * (1 - x / 1000); };
    ASSERT_GE(contour.size(), 8u);
    EXPECT_LE(contour.size(), 64u);
    for (std::size_t i = 0; i + 2 < contour.size(); ++i) {  // the last chord is the closing line
        EXPECT_NEAR(contour[i].y, curve(contour[i].x), 1e-9);
        // For a parabola the gap is widest at the middle of the chord, so one sample per chord is
        // enough. Here the gap is w * w / 2000 for a chord of width w, so a limit of 1 allows
        // chords about 44.7 wide, or at least 23 of them across 1000 units. The curve bends
        // downwards and lies above its chords, so the difference needs no absolute value.
        const double midX = (contour[i].x + contour[i + 1].x) / 2;
        const double midY = (contour[i].y + contour[i + 1].y) / 2;
        EXPECT_LE(curve(midX) - midY, 1.0) << "chord " << i;
    }
}

struct HeightCase {
    const char* name;
    int capHeight;  // OS/2, 0: no OS/2 table
    // When false, 'H' is taken out of the character map but its glyph stays in the font, so a
    // lookup by character must fail.
    bool hasH;
    double heightUnits;
};

class Height : public testing::TestWithParam<HeightCase> {};

TEST_P(Height, ComesFromCapHeightThenTheLetterHThenTheAscent) {
    const HeightCase& c = GetParam();
    FontSpec spec = basicSpec();
    spec.capHeight = c.capHeight;
    if (!c.hasH) {
        // Removes 'H', which basicSpec lists last.
        spec.characters.pop_back();
    }
    auto source = openFace(buildFont(spec));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->heightUnits(), c.heightUnits);
}

// Each row takes away the source that won the row before. With a cap height of 710 and an 'H' 650
// tall, 710 wins; without the cap height the top of the 'H' gives 650; without both, 0.7 of the
// ascent of 800 gives 560.
INSTANTIATE_TEST_SUITE_P(Table,
                         Height,
                         testing::Values(HeightCase{"capHeight", 710, true, 710},
                                         HeightCase{"letterH", 0, true, 650},
                                         HeightCase{"ascent", 0, false, 0.7 * 800}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- names and collections ---------------------------------------------------------------------------

TEST(FamilyNames, EveryPlatformAndLanguageOnceFamilyNamesFirst) {
    // A record reads platform, encoding, language, name ID and text. The full name, ID 4, is put
    // first on purpose, so that the expected order can't come from simply keeping the order of the
    // records.
    FontSpec spec = basicSpec();
    const Bytes macRoman = {'C', 'a', 'f', 0xE9};
    spec.names = {
        {3, 1, 0x0409, 4, utf16BigEndian(u"SimSun Regular")},
        {3, 1, 0x0409, 1, utf16BigEndian(u"SimSun")},
        {3, 1, 0x0804, 1, utf16BigEndian(u"宋体")},
        {3, 1, 0x0804, 2, utf16BigEndian(u"常规")},         // subfamily: not a family name
        {1, 0, 0, 1, Bytes{'S', 'i', 'm', 'S', 'u', 'n'}},  // repeats the Windows name
        {1, 0, 0, 16, macRoman},
        {3, 1, 0x0804, 16, utf16BigEndian(u"𠀀仿宋")},     // a character beyond the BMP
        {3, 3, 0x0804, 1, Bytes{0xCB, 0xCE, 0xCC, 0xE5}},  // GBK bytes: not decoded
        {3, 1, 0x0804, 4, utf16BigEndian(u"宋体")},
    };
    std::string error;
    const auto file = FontFile::fromBytes(buildFont(spec), "simsun.ttf", error);
    ASSERT_TRUE(file) << error;
    // Names with ID 1 or 16 come first in record order, then those with ID 4. "SimSun" and "宋体"
    // each occur twice in the records but once here, even where the repeat has another platform or
    // name ID.
    const std::vector<std::string> expected = {"SimSun", "宋体", "Café", "𠀀仿宋", "SimSun Regular"};
    EXPECT_EQ(file->familyNames(0), expected);
    // The font has one face, so face 1 doesn't exist. Asking for its names gives an empty list,
    // not an error.
    EXPECT_TRUE(file->familyNames(1).empty());
}

TEST(FamilyNames, RecordsOutsideTheTableAreSkipped) {
    FontSpec spec = basicSpec();
    spec.names = {{3, 1, 0x0804, 1, utf16BigEndian(u"宋体")}, {3, 1, 0x0409, 1, utf16BigEndian(u"SimSun")}};
    Bytes font = buildFont(spec);
    const TableEntry name = findTable(font, "name");
    // The name table starts with a 6-byte header followed by 12-byte records, and a record's
    // length field is at byte 8. A length of 2000 runs past this small table, so the first name is
    // dropped while the second, which is intact, is still found.
    set16(font, name.offset + 6 + 8, 2000);  // length of the first record
    std::string error;
    const auto file = FontFile::fromBytes(font, "broken-name.ttf", error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->familyNames(0), std::vector<std::string>{"SimSun"});
}

// Both faces map 'A' to glyph 1, but with different shapes and family names. Mixing up the tables
// of the two faces would therefore show in the names or in the number of points.
TEST(Collection, FacesAreReadFromTheirOwnTables) {
    FontSpec alpha = basicSpec();
    FontSpec beta = basicSpec();
    beta.names = {{3, 1, 0x0804, 1, utf16BigEndian(u"仿宋")}};
    beta.glyphs[1] = simpleGlyph({{{0, 0}, {800, 0}, {400, 700}}});
    std::string error;
    const auto file =
        FontFile::fromBytes(assembleCollection({buildFont(alpha), buildFont(beta)}), "pair.ttc", error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->faceCount(), 2);
    EXPECT_EQ(file->familyNames(0), std::vector<std::string>{"Test Sans"});
    EXPECT_EQ(file->familyNames(1), std::vector<std::string>{"仿宋"});

    auto first = TrueTypeSource::open(file, 0, error);
    auto second = TrueTypeSource::open(file, 1, error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_EQ(second->name(), "pair.ttc, face 1");
    ASSERT_NE(first->glyph(U'A'), nullptr);
    ASSERT_NE(second->glyph(U'A'), nullptr);
    EXPECT_EQ(first->glyph(U'A')->strokes[0].size(), 5u);   // square
    EXPECT_EQ(second->glyph(U'A')->strokes[0].size(), 4u);  // triangle

    // Faces count from 0, so 2 is the first number past the end of a pair.
    EXPECT_EQ(TrueTypeSource::open(file, 2, error), nullptr);
    EXPECT_NE(error.find("no face 2"), std::string::npos) << error;
}

TEST(FontFile, ReadRefusesMissingFilesAndOversizedOnesWithoutReadingThem) {
    std::string error;
    EXPECT_EQ(FontFile::read("/nonexistent/simsun.ttc", error), nullptr);
    EXPECT_NE(error.find("/nonexistent/simsun.ttc"), std::string::npos) << error;

    const std::filesystem::path huge = std::filesystem::temp_directory_path() / "plot-fonts-test-huge.ttf";
    // Clears away what an interrupted earlier run may have left, so that the size set below is
    // that of a new file. The file has to be created before resize_file, which changes existing
    // files only.
    std::filesystem::remove(huge);
    std::FILE* file = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    std::filesystem::resize_file(huge, kMaxFontFileBytes + 1);  // sparse: takes no room
    // Empties the message of the first refusal, so the check below can't be met by old text.
    error.clear();
    EXPECT_EQ(FontFile::read(huge, error), nullptr);
    EXPECT_NE(error.find("larger than any font"), std::string::npos) << error;
    std::filesystem::remove(huge);
}

// --- damaged fonts ---------------------------------------------------------------------------------------

// The font's glyph `glyph`, by its loca entries.
std::pair<std::uint32_t, std::uint32_t> glyphRange(const Bytes& font, int glyph) {
    // Entry n of loca is where glyph n starts and entry n + 1 where it ends, both counted from the
    // start of glyf. Adding the offset of glyf turns them into positions in the whole font. The
    // entries are read as 32-bit values, so this works just for fonts with the long loca format.
    const TableEntry loca = findTable(font, "loca");
    const TableEntry glyf = findTable(font, "glyf");
    return {glyf.offset + get32(font, loca.offset + 4 * glyph),
            glyf.offset + get32(font, loca.offset + 4 * glyph + 4)};
}

struct RefusedCase {
    const char* name;
    // A function instead of finished bytes, so the font is built when its test runs and not while
    // the table of cases is set up.
    std::function<Bytes()> make;
    const char* message;  // part of the error
};

class RefusedFonts : public testing::TestWithParam<RefusedCase> {};

// Besides the reason, the error must begin with the file's name. Searching backwards from position
// 0 can match at the very start only, which makes rfind a test for a prefix.
TEST_P(RefusedFonts, GiveAnErrorThatSaysWhy) {
    const RefusedCase& c = GetParam();
    std::string error;
    EXPECT_EQ(FontFile::fromBytes(c.make(), "bad.ttf", error), nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.rfind("bad.ttf: ", 0), 0u) << error;
}

// Changes single tables before the font is put together, so the directory fits the changed tables
// and the damage is confined to their contents. Use withBytes to damage the directory itself.
Bytes withTables(const std::function<void(Tables&)>& change) {
    Tables tables = fontTables(basicSpec());
    change(tables);
    return assembleFont(tables);
}

// Patches the finished font, leaving the other bytes as they were. This is the way to make the
// directory disagree with the file.
Bytes withBytes(const std::function<void(Bytes&)>& change) {
    Bytes font = buildFont(basicSpec());
    change(font);
    return font;
}

// Offset of the format 4 subtable in the basic font's cmap.
constexpr std::size_t kMapAt = 12;

// The plain numbers are field positions in the TrueType layout. A directory entry holds its
// table's offset at byte 8 and its length at 12; head has unitsPerEm at 18 and indexToLocFormat at
// 50; maxp has the glyph count at 4 and hhea the number of metrics at 34. In hugeOffsetThatWraps,
// adding a length of 0x20 to 0xFFFFFFF0 in 32 bits would give 0x10, which looks as if it were
// inside the file.
INSTANTIATE_TEST_SUITE_P(
    Table,
    RefusedFonts,
    testing::Values(
        RefusedCase{"tooShort", [] { return Bytes{0, 1, 0, 0, 0, 1}; }, "too short"},
        RefusedCase{"notAFont", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 2, 3, 4, 5, 6, 7, 8}; },
                    "not a TrueType font"},
        RefusedCase{"postScriptOutlines", [] { return assembleFont(fontTables(basicSpec()), 0x4F54544F); },
                    "CFF"},
        RefusedCase{"directoryPastTheEnd", [] { return withBytes([](Bytes& f) { set16(f, 4, 4000); }); },
                    "table directory"},
        RefusedCase{
            "tablePastTheEnd",
            [] { return withBytes([](Bytes& f) { set32(f, findTable(f, "glyf").entry + 12, 1u << 20); }); },
            "'glyf'"},
        RefusedCase{"tableOffsetPastTheEnd",
                    [] {
                        return withBytes([](Bytes& f) {
                            // The table starts 8 bytes past the end of the file, so the offset is
                            // bad whatever the length says.
                            set32(f, findTable(f, "cmap").entry + 8, std::uint32_t(f.size() + 8));
                        });
                    },
                    "'cmap'"},
        RefusedCase{
            "hugeOffsetThatWraps",
            [] { return withBytes([](Bytes& f) { set32(f, findTable(f, "hmtx").entry + 8, 0xFFFFFFF0u); }); },
            "'hmtx'"},
        RefusedCase{"noLoca", [] { return withTables([](Tables& t) { t.erase("loca"); }); }, "no 'loca'"},
        RefusedCase{"noGlyf", [] { return withTables([](Tables& t) { t.erase("glyf"); }); }, "CFF"},
        RefusedCase{"locaTooShortForTheGlyphs",
                    [] { return withTables([](Tables& t) { set16(t["maxp"], 4, 5000); }); }, "loca"},
        RefusedCase{"unknownLocaFormat",
                    [] { return withTables([](Tables& t) { set16(t["head"], 50, 2); }); },
                    "indexToLocFormat"},
        RefusedCase{"zeroUnitsPerEm", [] { return withTables([](Tables& t) { set16(t["head"], 18, 0); }); },
                    "unitsPerEm"},
        RefusedCase{"noHorizontalMetrics",
                    [] { return withTables([](Tables& t) { set16(t["hhea"], 34, 0); }); },
                    "numberOfHMetrics"},
        RefusedCase{"headCutShort", [] { return withTables([](Tables& t) { t["head"].resize(40); }); },
                    "'head' is 40 bytes"},
        RefusedCase{"cmapSegmentsPastTheTable",
                    [] { return withTables([](Tables& t) { set16(t["cmap"], kMapAt + 6, 0xFFFE); }); },
                    "segment arrays"},
        RefusedCase{"cmapSearchOutsideTheSegments",
                    [] { return withTables([](Tables& t) { set16(t["cmap"], kMapAt + 12, 200); }); },
                    "search"},
        RefusedCase{"cmapRangeOffsetPastTheTable",
                    [] {
                        return withTables([](Tables& t) {
                            // The field holds twice the number of segments. The range offsets
                            // follow a 14-byte header, the end codes, 2 bytes of padding, the
                            // start codes and the deltas, hence 16 + 6 * segments: with 3 segments
                            // they begin at byte 34 of the subtable.
                            const int segments = get16(t["cmap"], kMapAt + 6) / 2;
                            set16(t["cmap"], kMapAt + 16 + 6 * segments, 0x7000);
                        });
                    },
                    "indexes past"},
        RefusedCase{"cmapRecordsPastTheTable",
                    [] { return withTables([](Tables& t) { set16(t["cmap"], 2, 3000); }); },
                    "encoding records"},
        RefusedCase{"cmapWithoutUnicode",
                    [] { return withTables([](Tables& t) { set16(t["cmap"], 4, 1); }); },
                    "no Unicode character map"},
        RefusedCase{"collectionOfTooManyFaces",
                    [] {
                        Bytes ttc = assembleCollection({buildFont(basicSpec())});
                        // The face count is at byte 8 of a collection. This many 4-byte face
                        // offsets would need almost 8 GiB, a size that doesn't fit in 32 bits
                        // either.
                        set32(ttc, 8, 0x7FFFFFFF);
                        return ttc;
                    },
                    "faces"},
        RefusedCase{"collectionFacePastTheEnd",
                    [] {
                        Bytes ttc = assembleCollection({buildFont(basicSpec()), buildFont(basicSpec())});
                        // Face offsets start at byte 12, so this is the one for face 1. Face 0 is
                        // intact, but one bad face is enough to refuse the whole file.
                        set32(ttc, 16, 0xFFFFFF00u);
                        return ttc;
                    },
                    "outside the file"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamagedGlyphCase {
    const char* name;
    std::function<Bytes()> make;
    const char* message;
};

class DamagedGlyphs : public testing::TestWithParam<DamagedGlyphCase> {};

// The font loads; 'X' (glyph 7) is damaged and missing, the other glyphs are still there.
TEST_P(DamagedGlyphs, AreMissingWhileTheRestOfTheFontWorks) {
    const DamagedGlyphCase& c = GetParam();
    auto source = openFace(c.make());
    ASSERT_TRUE(source);
    // The lookup of 'X' must fail and be counted once, even in the cycle case where glyph 8 is
    // part of the loop too. The message has to name the character, and U+0058 is 'X'.
    EXPECT_EQ(source->glyph(U'X'), nullptr);
    EXPECT_EQ(source->damagedGlyphs(), 1u);
    EXPECT_NE(source->firstGlyphError().find(c.message), std::string::npos) << source->firstGlyphError();
    EXPECT_NE(source->firstGlyphError().find("U+0058"), std::string::npos) << source->firstGlyphError();
    EXPECT_NE(source->glyph(U'A'), nullptr);
}

// The basic font with glyph 7 for 'X' (and more glyphs after it when given).
Bytes withGlyphX(std::vector<Bytes> glyphs, const std::function<void(Bytes&)>& change = {}) {
    // basicSpec fills glyphs 0 to 6, so the first glyph given becomes 7 and the next ones 8 and 9,
    // the numbers the component cases refer to. The optional change works on the finished font,
    // where glyphRange can find the glyph.
    FontSpec spec = basicSpec();
    for (Bytes& glyph : glyphs) {
        spec.glyphs.push_back(std::move(glyph));
    }
    spec.characters.push_back({U'X', 7});
    Bytes font = buildFont(spec);
    if (change) {
        change(font);
    }
    return font;
}

// A composite of `count` copies of one glyph, all at full size and in the same place. Pointing it
// at another such glyph multiplies the counts.
Bytes manyComponents(int glyph, int count) {
    return compositeGlyph(std::vector<ComponentSpec>(std::size_t(count), ComponentSpec{glyph, 0, 0}));
}

// An intact glyph; the cases that use it do their damage afterwards by patching the built font.
const Bytes kSquare = simpleGlyph({square(0, 0, 10, 10)});

INSTANTIATE_TEST_SUITE_P(
    Table,
    DamagedGlyphs,
    testing::Values(
        DamagedGlyphCase{"locaPastGlyf",
                         [] {
                             return withGlyphX({kSquare}, [](Bytes& f) {
                                 // Entry 8 is the end of glyph 7, moved here to 64 bytes past the
                                 // end of glyf.
                                 set32(f, findTable(f, "loca").offset + 4 * 8,
                                       findTable(f, "glyf").length + 64);
                             });
                         },
                         "outside glyf"},
        DamagedGlyphCase{"locaBackwards",
                         [] {
                             // The second square is there so that entry 9 exists and lies beyond
                             // entry 8. Copying entry 9 into entry 7 makes glyph 7 start after its
                             // own end.
                             return withGlyphX({kSquare, kSquare}, [](Bytes& f) {
                                 const std::size_t loca = findTable(f, "loca").offset;
                                 set32(f, loca + 4 * 7, get32(f, loca + 4 * 9));
                             });
                         },
                         "loca range"},
        DamagedGlyphCase{"headerCutShort",
                         [] {
                             return withGlyphX({kSquare}, [](Bytes& f) {
                                 const std::size_t loca = findTable(f, "loca").offset;
                                 // Leaves glyph 7 with 6 bytes, while a glyph header takes 10.
                                 set32(f, loca + 4 * 8, get32(f, loca + 4 * 7) + 6);
                             });
                         },
                         "shorter than its header"},
        DamagedGlyphCase{"morePointsThanData",
                         [] {
                             return withGlyphX({kSquare}, [](Bytes& f) {
                                 // The first field after the 10-byte header is the index of the
                                 // contour's last point, so 60000 claims 60,001 points in a glyph
                                 // that has four.
                                 set16(f, glyphRange(f, 7).first + 10, 60000);  // end of the only contour
                             });
                         },
                         "cut off"},
        DamagedGlyphCase{"instructionsPastTheGlyph",
                         [] {
                             // With one contour, the instruction length follows the 2-byte end
                             // point, at byte 12. Skipping 5000 bytes of instructions would lead
                             // far out of the glyph.
                             return withGlyphX({kSquare},
                                               [](Bytes& f) { set16(f, glyphRange(f, 7).first + 12, 5000); });
                         },
                         "cut off"},
        DamagedGlyphCase{"lastContourStartsOffCurve",
                         [] {
                             // The last contour is a single off-curve point and so offers no
                             // on-curve point to start from. The good square before it doesn't
                             // save the glyph.
                             return withGlyphX({simpleGlyph({square(0, 0, 10, 10), {{5, 5, false}}})});
                         },
                         "off the curve"},
        DamagedGlyphCase{
            "tooManyOutlinePoints",
            [] {
                // Between two neighbouring off-curve points TrueType implies an on-curve point
                // halfway, here (15000, 15000), so each point of the zigzag makes a curve of its
                // own. 4,000 curves of about a hundred chords come to some 400,000 points from one
                // contour.
                Contour zigzag;  // off-curve points far apart: a hundred chords per curve
                for (int i = 0; i < 4000; ++i) {
                    zigzag.push_back({i % 2 ? 30000 : 0, i % 2 ? 30000 : 0, false});
                }
                return withGlyphX({simpleGlyph({zigzag, zigzag})});  // the limit strikes in the first
            },
            "outline points"},
        DamagedGlyphCase{"componentIsItself", [] { return withGlyphX({manyComponents(7, 1)}); }, "loop"},
        DamagedGlyphCase{"componentsInACycle",
                         [] {
                             // Glyph 7 uses 8 and 8 uses 7, so comparing a component with its
                             // direct parent would not find the loop.
                             return withGlyphX({manyComponents(8, 1), manyComponents(7, 1)});
                         },
                         "loop"},
        DamagedGlyphCase{
            "componentsMultiplyPastTheLimit",
            [] {
                // 60 * 60 * 60 gives 216,000 squares from three short glyphs. There is no loop and
                // the nesting is shallow, so it takes a limit on the total number to stop it.
                return withGlyphX({manyComponents(8, 60), manyComponents(9, 60), manyComponents(1, 60)});
            },
            "components"},
        DamagedGlyphCase{"componentOutsideTheFont", [] { return withGlyphX({manyComponents(999, 1)}); },
                         "outside the font"},
        DamagedGlyphCase{"componentPlacedByPoints",
                         [] {
                             return withGlyphX({manyComponents(1, 1)}, [](Bytes& f) {
                                 set16(f, glyphRange(f, 7).first + 10, 0x0001);  // flags without x/y offsets
                             });
                         },
                         "matching points"},
        DamagedGlyphCase{"componentCutOff",
                         [] {
                             return withGlyphX({manyComponents(1, 2)}, [](Bytes& f) {
                                 // A component here takes 8 bytes after the 10-byte header: flags,
                                 // glyph number and two 16-bit offsets. The second one's flags are
                                 // therefore at 18, and setting the bit for more components sends
                                 // the reader after a third that was not written.
                                 set16(f, glyphRange(f, 7).first + 18, 0x0023);  // more after the last
                             });
                         },
                         "cut off"},
        DamagedGlyphCase{"mappedToAGlyphPastTheEnd",
                         [] {
                             // withGlyphX would map 'X' to glyph 7, so the spec is built by hand.
                             // The font has glyphs 0 to 6 and no glyph 400.
                             FontSpec spec = basicSpec();
                             spec.characters.push_back({U'X', 400});
                             return buildFont(spec);
                         },
                         "outside the font"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads every glyph a damaged font still offers; the outlines must be sane whatever the damage.
void readAll(Bytes font, const std::vector<char32_t>& characters) {
    std::string error;
    const auto file = FontFile::fromBytes(std::move(font), "fuzzed.ttf", error);
    // Refusing the font is a good result as long as it gives a reason. Once fromBytes accepts it,
    // each face must open, so damage to the tables has to be found there and not in
    // TrueTypeSource::open.
    if (!file) {
        EXPECT_FALSE(error.empty());
        return;
    }
    for (int face = 0; face < file->faceCount(); ++face) {
        // The names may be anything after random damage, so the result is ignored; the call must
        // just return.
        file->familyNames(face);
        auto source = TrueTypeSource::open(file, face, error);
        ASSERT_TRUE(source) << error;
        EXPECT_TRUE(std::isfinite(source->heightUnits()) && source->heightUnits() > 0);
        for (const char32_t c : characters) {
            // Null is accepted, since damage may remove a glyph. A glyph that is returned must be
            // complete.
            if (const Glyph* glyph = source->glyph(c)) {
                expectClosedContours(*glyph);
            }
        }
    }
}

// Covers simple, composite, curved and empty glyphs. 'X' is there for fonts from withGlyphX, and
// '中' is a character the basic font doesn't map.
const std::vector<char32_t> kBasicCharacters = {U'A', U'B', U'C', U'D', U'H', U'X', U' ', U'中'};

TEST(DamagedFonts, TruncatedAnywhere) {
    // 'X' holds three copies of 'B', which is itself a composite of 'A', so the damage also
    // reaches nested components.
    const Bytes font = withGlyphX({manyComponents(2, 3)});
    for (std::size_t size = 0; size < font.size(); ++size) {
        readAll(Bytes(font.begin(), font.begin() + std::ptrdiff_t(size)), kBasicCharacters);
    }
    const Bytes collection = assembleCollection({font, font});
    // The step saves time, and as an odd number it still lets the cuts fall at every alignment of
    // the 2-byte and 4-byte fields.
    for (std::size_t size = 0; size < collection.size(); size += 7) {
        readAll(Bytes(collection.begin(), collection.begin() + std::ptrdiff_t(size)), kBasicCharacters);
    }
}

TEST(DamagedFonts, RandomBytesChanged) {
    const Bytes font = withGlyphX({manyComponents(2, 3)});
    // The fixed seed makes a failure repeatable. The output of mt19937 is set by the C++ standard,
    // and taking remainders avoids the library's distributions, whose results differ between
    // implementations.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        Bytes changed = font;
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            changed[random() % changed.size()] = std::uint8_t(random());
        }
        readAll(std::move(changed), kBasicCharacters);
    }
}

// Byte ranges of the Droid font where damage reaches the code: the table directory, the headers, the
// character maps, and the loca entries and data of some glyphs (simple and composite).
std::vector<std::pair<std::size_t, std::size_t>> droidHotSpots(const Bytes& font) {
    // Each entry is a start and a length. The first covers the 12-byte font header and 16 bytes
    // for each table in the directory.
    std::vector<std::pair<std::size_t, std::size_t>> spots = {{0, 12 + 16 * std::size_t(get16(font, 4))}};
    for (const char* tag : {"cmap", "head", "hhea", "maxp", "OS/2", "name"}) {
        const TableEntry table = findTable(font, tag);
        spots.push_back({table.offset, std::min<std::size_t>(table.length, 4096)});
    }
    const TableEntry loca = findTable(font, "loca");
    for (const int glyph : {7109, 9365, 30543, 30577, 28355}) {  // 中, 国 and its parts, Ａ
        // Eight bytes are two loca entries, the start and the end of the glyph.
        spots.push_back({loca.offset + 4 * std::size_t(glyph), 8});
        const auto [begin, end] = glyphRange(font, glyph);
        // The length must not be zero, because the caller takes a remainder by it. The glyphs
        // listed here therefore need outlines.
        spots.push_back({begin, end - begin});
    }
    return spots;
}

TEST(DamagedFonts, DroidWithRandomBytesChangedOrCutShort) {
    REQUIRE_DROID();
    const Bytes& font = droidBytes();
    // 'A' is missing from the undamaged font, and the last two lie beyond U+FFFF, so lookups that
    // should find nothing are tried on damaged maps as well.
    const std::vector<char32_t> characters = {U'中', U'国', U'Ａ', U'０', U' ', U'A', 0x10000, 0x20000};
    const auto spots = droidHotSpots(font);
    std::mt19937 random(7);
    for (int round = 0; round < 250; ++round) {
        Bytes changed = font;
        // Picks a spot first and then bytes inside it. Spread evenly over this large font, most
        // changes would land in glyphs that are not looked up.
        const auto& [begin, length] = spots[random() % spots.size()];
        const int changes = 1 + int(random() % 3);
        for (int i = 0; i < changes; ++i) {
            changed[begin + random() % length] = std::uint8_t(random());
        }
        readAll(std::move(changed), characters);
    }
    // Gives at most 37 cuts whatever the size of the font, starting with an empty file. The added
    // 1 keeps the step above zero.
    for (std::size_t size = 0; size < font.size(); size += font.size() / 37 + 1) {
        readAll(Bytes(font.begin(), font.begin() + std::ptrdiff_t(size)), characters);
    }
}

}  // namespace
}  // namespace plot::fonts
