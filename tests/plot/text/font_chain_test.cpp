// Which font draws which character, for the font names drawings give, with fonts the test writes into a
// folder: an SHX shape font, a big font, a TrueType font known as 宋体 / SimSun, and damaged files.
#include "text/font_chain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "../fonts/font_builder.h"
#include "../fonts/shx_builder.h"
#include "dxf/codepage.h"

namespace plot::text {
namespace {

namespace fs = std::filesystem;
using namespace plot::fonts::testfonts;

// The stream is a temporary, so the file is flushed and closed at the end of the statement and can
// be read right afterwards.
void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A TrueType font with a square for A and 中, named 宋体 (Chinese) and SimSun (English).
std::vector<std::uint8_t> songFont() {
    // Glyph 0 stays empty, as it is the one a TrueType font shows for characters it lacks; A and 中
    // map to glyphs 1 and 2, which share one square.
    FontSpec spec;
    const Bytes square = simpleGlyph({{{0, 0}, {500, 0}, {500, 700}, {0, 700}}});
    spec.glyphs = {simpleGlyph({}), square, square};
    spec.characters = {{U'A', 1}, {U'\u4E2D', 2}};
    spec.capHeight = 700;
    // The same family name in two languages, so that a drawing may ask for either.
    spec.names = {NameRecord{3, 1, 0x0409, 1, utf16BigEndian(u"SimSun")},
                  NameRecord{3, 1, 0x0804, 1, utf16BigEndian(u"\u5B8B\u4F53")}};
    return buildFont(spec);
}

// The font files are written once for the suite and only read by the tests. Each test makes its
// own locator, so problems reported in one do not show up in another.
class FontChainsTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder_ = fs::temp_directory_path() / ("plot-font-chains-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        shx_test::FontPlan shapes;
        shapes.shapes = {{U'A', {0x14, 0}}};
        writeBytes(folder_ / "Mine.SHX", shx_test::buildShx(shapes));
        shx_test::FontPlan big;
        big.kind = plot::fonts::ShxKind::BigFont;
        // The big font is keyed by the GBK code of 中, not by its Unicode value U+4E2D, so it is
        // found only if the character goes through the locator's GBK encoder.
        big.shapes = {{0xD6D0, {0x1C, 0}}};
        writeBytes(folder_ / "big.shx", shx_test::buildShx(big));
        writeBytes(folder_ / "song.ttf", songFont());
        // Present but without shapes, so the font is found and then fails to load, unlike one that
        // is missing.
        writeBytes(folder_ / "broken.shx", {'A', 'u', 't', 'o', 'C', 'A', 'D', '-', '8', '6'});
        std::vector<std::uint8_t> broken = songFont();
        // Half the file keeps the header at the front while the data further back is cut off.
        broken.resize(broken.size() / 2);
        writeBytes(folder_ / "broken.ttf", broken);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    static fonts::FontLocator locator() {
        fonts::FontFolders folders;
        folders.shx = {folder_};
        folders.trueType = {folder_};
        // The expected results must not depend on the fonts installed on the machine: an installed
        // Arial would upset the case that reports it missing.
        folders.askSystem = false;
        // The encoders are static members, so the lambdas need no capture and stay valid for as
        // long as the locator does.
        return fonts::FontLocator(
            folders, [](char32_t c) { return latin_.encode(c); }, [](char32_t c) { return gbk_.encode(c); });
    }

    static fs::path folder_;
    static const dxf::CodePageEncoder latin_;
    static const dxf::CodePageEncoder gbk_;
};

fs::path FontChainsTest::folder_;
const dxf::CodePageEncoder FontChainsTest::latin_{1252};
const dxf::CodePageEncoder FontChainsTest::gbk_{936};

struct ChainCase {
    const char* name;
    // In order: shape font, big font, TrueType file, TrueType family. Empty strings stand for
    // names the drawing does not give.
    resolve::FontRequest request;
    const char* latin;    // the font that draws 'A'
    const char* chinese;  // the font that draws 中
    const char* problem;  // a font reported missing or damaged, or ""
};

class FontFor : public FontChainsTest, public testing::WithParamInterface<ChainCase> {};

// The order of the chain decides: a later font is not asked once an earlier one has the glyph.
// "none" equals no expected name, so an undrawn character fails the test.
const char* drawnBy(const std::vector<fonts::GlyphSource*>& chain, char32_t c) {
    for (fonts::GlyphSource* source : chain) {
        if (source->glyph(c) != nullptr) {
            return source->name().c_str();
        }
    }
    return "none";
}

TEST_P(FontFor, EachCharacterComesFromTheFirstFontThatHasIt) {
    const ChainCase& c = GetParam();
    // The variable shares its name with the namespace; fonts::GlyphSource below still works
    // because a name before :: is not looked up among variables. The problems are read from this
    // same object after the chain is built.
    fonts::FontLocator fonts = locator();
    FontChains chains(fonts);
    auto chain = chains.chain(c.request);
    // Fallbacks go behind the requested fonts, so they draw only what those lack. With txt.shx and
    // big.shx requested, 中 comes from big.shx although song.ttf has it too. A fallback may be null
    // and is then left out.
    for (std::size_t i = 0; i < chains.fallbackCount(); ++i) {
        if (fonts::GlyphSource* source = chains.fallback(i)) {
            chain.push_back(source);
        }
    }
    EXPECT_STREQ(drawnBy(chain, U'A'), c.latin);
    EXPECT_STREQ(drawnBy(chain, U'\u4E2D'), c.chinese);
    if (*c.problem != '\0') {
        EXPECT_EQ(fonts.problems().count(c.problem), 1u) << "problem with " << c.problem << " not reported";
    } else {
        // The message is evaluated only when the check fails, that is when there is a first
        // problem to name.
        EXPECT_TRUE(fonts.problems().empty()) << fonts.problems().begin()->first;
    }
}

constexpr const char* kStroke = "built-in single-stroke font";

// The lambda turns each case's name into part of the test name, so names must be unique and free
// of spaces and punctuation. "txt" is expected back as "txt.shx": a problem is reported with the
// extension added.
INSTANTIATE_TEST_SUITE_P(
    Text,
    FontFor,
    testing::Values(
        ChainCase{"NoFontNamed", {}, kStroke, "song.ttf", ""},
        ChainCase{"ShxFoundInAnyCase", {"mine", "", "", ""}, "Mine.SHX", "song.ttf", ""},
        ChainCase{"MissingShxIsTheStrokeFont", {"txt", "", "", ""}, kStroke, "song.ttf", "txt.shx"},
        ChainCase{"BigFontByGbkCode", {"txt.shx", "big.shx", "", ""}, kStroke, "big.shx", "txt.shx"},
        ChainCase{"MissingBigFontIsACjkFont",
                  {"mine.shx", "gbcbig.shx", "", ""},
                  "Mine.SHX",
                  "song.ttf",
                  "gbcbig.shx"},
        ChainCase{"TrueTypeByChineseFamily", {"", "", "", "宋体"}, "song.ttf", "song.ttf", ""},
        ChainCase{"TrueTypeByFileInAnyCase", {"", "", "SONG.TTF", ""}, "song.ttf", "song.ttf", ""},
        ChainCase{"MissingChineseFileByItsFamily",
                  {"", "", "simsun.ttc", ""},
                  "song.ttf",
                  "song.ttf",
                  "simsun.ttc"},
        ChainCase{"MissingLatinFamily", {"", "", "", "Arial"}, kStroke, "song.ttf", "Arial"},
        ChainCase{"DamagedShx", {"broken.shx", "", "", ""}, kStroke, "song.ttf", "broken.shx"},
        ChainCase{"DamagedTrueType", {"", "", "broken.ttf", ""}, kStroke, "song.ttf", "broken.ttf"}),
    [](const auto& info) { return std::string(info.param.name); });

// A family in either language, a file name and a full Windows path in capitals must all lead to
// the same entry; a Latin font file leads to none.
TEST(KnownChineseFonts, NamesAndFilesMeetTheirFamilies) {
    for (const char* name : {"宋体", "SimSun", "simsun.ttc", "C:\\Windows\\Fonts\\SIMSUN.TTC"}) {
        const auto known = knownChineseFont(name);
        ASSERT_TRUE(known) << name;
        EXPECT_EQ(known->family, "SimSun");
        EXPECT_EQ(known->chinese, "宋体");
    }
    EXPECT_EQ(knownChineseFont("仿宋")->family, "FangSong");
    EXPECT_EQ(knownChineseFont("msyh.ttc")->chinese, "微软雅黑");
    EXPECT_FALSE(knownChineseFont("arial.ttf"));
}

}  // namespace
}  // namespace plot::text
