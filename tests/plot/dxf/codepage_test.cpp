// Strings decoded to UTF-8 from the drawing's code page, and \U+ / \M+ escapes.
#include <gtest/gtest.h>

#include "dxf/codepage.h"
#include "dxf/reader.h"
#include "fixtures.h"

namespace plot::dxf::test {
namespace {

// Leaves the drawing open after the header so that other sections can be appended. An empty
// argument leaves its variable out, which is how a missing version or code page is tested.
std::string header(std::string_view version, std::string_view codePage) {
    std::string pairs = "0 SECTION\n2 HEADER\n";
    if (!version.empty()) {
        pairs += "9 $ACADVER\n1 " + std::string(version) + "\n";
    }
    if (!codePage.empty()) {
        pairs += "9 $DWGCODEPAGE\n3 " + std::string(codePage) + "\n";
    }
    return fromPairs(pairs + "0 ENDSEC\n");
}

// A drawing whose layer name and TEXT content are the given raw bytes.
Drawing drawingWithText(std::string_view version, std::string_view codePage, std::string_view raw) {
    // The raw bytes go into line-based text, so they must not hold a line break.
    const std::string body = "0 SECTION\n2 ENTITIES\n0 TEXT\n8 " + std::string(raw) + "\n1 " +
                             std::string(raw) + "\n0 ENDSEC\n0 EOF\n";
    return readDrawing(header(version, codePage) + fromPairs(body));
}

struct DecodeCase {
    const char* name;
    const char* version;
    const char* codePage;
    std::string raw;
    std::string utf8;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase; without it a failure would dump the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, LayerNamesAndTextsBecomeUtf8) {
    const DecodeCase& c = GetParam();
    const Drawing drawing = drawingWithText(c.version, c.codePage, c.raw);
    ASSERT_EQ(drawing.entities.size(), 1u);
    EXPECT_EQ(std::get<Text>(drawing.entities[0].data).content, c.utf8);
    EXPECT_EQ(drawing.entities[0].common.layer, c.utf8);
}

// From AC1021 on the bytes are taken as UTF-8 whatever the code page says. Undecodable input gives
// U+FFFD and the ASCII after it survives: the parenthesis behind C3 is kept, and the cut-off F0 9F
// yields one replacement. The digit after \M+ chooses the code page itself, 1 for 932, 2 for 950,
// 3 for 949 and 5 for 936, so the header's ANSI_1252 does not matter. The escapes D83D and DE00
// combine to U+1F600. Case names become test names, so they must be unique and use letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    CodePages,
    Decoding,
    testing::Values(
        DecodeCase{"ascii", "AC1015", "ANSI_936", "Plain-1", "Plain-1"},
        DecodeCase{"gbk", "AC1015", "ANSI_936", "\xD6\xD0\xCE\xC4", "中文"},
        DecodeCase{"gbk_lower_case_name", "AC1018", "ansi_936", "\xB1\xEA\xD7\xA2", "标注"},
        DecodeCase{"cyrillic", "AC1015", "ANSI_1251", "\xCE\xF2\xEE\xEF\xEB\xE5\xED\xE8\xE5", "Отопление"},
        DecodeCase{"shift_jis_dos_name", "AC1012", "dos932", "\x93\xFA\x96\x7B", "日本"},
        DecodeCase{"korean", "AC1015", "ANSI_949", "\xC7\xD1\xB1\xDB", "한글"},
        DecodeCase{"big5", "AC1015", "ANSI_950", "\xA4\xA4\xA4\xE5", "中文"},
        DecodeCase{"thai", "AC1015", "ANSI_874", "\xA1", "ก"},
        DecodeCase{"dos850", "AC1009", "DOS850", "\x84", "ä"},
        DecodeCase{"mac_roman", "AC1009", "MACINTOSH", "\x8A", "ä"},
        DecodeCase{"default_is_1252", "AC1009", "",
                   "Stra\xDF"
                   "e \x80",
                   "Straße €"},
        DecodeCase{"no_header_at_all", "", "", "\xE4", "ä"},
        DecodeCase{"utf8_from_2007_whatever_the_header", "AC1021", "ANSI_936", "中文 砖", "中文 砖"},
        DecodeCase{"utf8_from_2018", "AC1032", "ANSI_1252", "æ ø", "æ ø"},
        DecodeCase{"invalid_gbk_byte", "AC1015", "ANSI_936", "A\xD6", "A\xEF\xBF\xBD"},
        DecodeCase{"undefined_1252_byte", "AC1015", "ANSI_1252", "\x81", "\xEF\xBF\xBD"},
        DecodeCase{"invalid_utf8", "AC1021", "", "a\xC3(b\xF0\x9F", "a\xEF\xBF\xBD(b\xEF\xBF\xBD"},
        DecodeCase{"unicode_escape", "AC1015", "ANSI_1251", "\\U+7BA1\\U+4E95", "管井"},
        DecodeCase{"unicode_escape_beside_cp_bytes", "AC1009", "", "\\U+039B\xE4", "Λä"},
        DecodeCase{"unicode_escape_surrogate_pair", "AC1015", "", "\\U+D83D\\U+DE00", "\xF0\x9F\x98\x80"},
        DecodeCase{"broken_unicode_escape_kept", "AC1015", "", "\\U+12G4 \\U+", "\\U+12G4 \\U+"},
        DecodeCase{"multibyte_escape_gbk", "AC1015", "ANSI_1252", "\\M+5D6D0", "中"},
        DecodeCase{"multibyte_escape_shift_jis", "AC1015", "ANSI_1252", "x\\M+193FAy", "x日y"},
        DecodeCase{"multibyte_escape_big5", "AC1015", "ANSI_1252", "\\M+2A4A4", "中"},
        DecodeCase{"multibyte_escape_korean", "AC1015", "ANSI_1252", "\\M+3C7D1", "한"}),
    [](const auto& info) { return std::string(info.param.name); });

// In a double-byte code page a trail byte may be 0x5C ('\'): escapes are looked for only after
// decoding, so such a character does not start one.
TEST(CodePages, TrailByteBackslashIsNoEscape) {
    // Searched as raw bytes, 5C and the text after it would look like the escape \U+0041 and
    // become A. Decoded first, 83 5C is one character and no backslash is left.
    const Drawing drawing = drawingWithText("AC1015", "ANSI_932", "\x83\x5CU+0041");  // "ソU+0041"
    EXPECT_EQ(std::get<Text>(drawing.entities[0].data).content, "ソU+0041");
}

TEST(CodePages, UnknownCodePageFallsBackWithAWarning) {
    // Byte E4 gives ä in code page 1252, the same one used when the header names none.
    const Drawing drawing = drawingWithText("AC1015", "ANSI_99999", "\xE4");
    EXPECT_EQ(std::get<Text>(drawing.entities[0].data).content, "ä");
    EXPECT_EQ(drawing.warnings.size(), 1u);
}

TEST(CodePages, MTextChunksAreJoinedBeforeDecoding) {
    // The GBK character D6D0 is split across two chunks.
    const std::string body = "0 SECTION\n2 ENTITIES\n0 MTEXT\n3 A\xD6\n1 \xD0Z\n0 ENDSEC\n0 EOF\n";
    // Decoded one by one, the first chunk would end in a lone lead byte and give U+FFFD, and D0 in
    // the second would take the Z as its trail byte.
    const Drawing drawing = readDrawing(header("AC1015", "ANSI_936") + fromPairs(body));
    EXPECT_EQ(std::get<MText>(drawing.entities[0].data).content, "A中Z");
}

struct NameCase {
    const char* name;
    int codePage;
};

class CodePageNames : public testing::TestWithParam<NameCase> {};

TEST_P(CodePageNames, MapToWindowsCodePages) {
    EXPECT_EQ(codePageFromName(GetParam().name), GetParam().codePage) << GetParam().name;
}

// A result of 0 stands for a name that gives no code page: an unknown word, a prefix without
// digits or an empty string. The digits in a name are not always the answer, since iso8859-2 maps
// to 28592, the Windows number for that character set.
INSTANTIATE_TEST_SUITE_P(CodePages,
                         CodePageNames,
                         testing::Values(NameCase{"ANSI_1252", 1252},
                                         NameCase{"ansi_1251", 1251},
                                         NameCase{"Ansi_936", 936},
                                         NameCase{"DOS932", 932},
                                         NameCase{"dos850", 850},
                                         NameCase{"MACINTOSH", 10000},
                                         NameCase{"iso8859-2", 28592},
                                         NameCase{"BIG5", 950},
                                         NameCase{"ANSI_", 0},
                                         NameCase{"KLINGON", 0},
                                         NameCase{"", 0}));

}  // namespace
}  // namespace plot::dxf::test
