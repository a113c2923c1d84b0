// Splitting content into groups: line endings, blanks, comments, binary group codes and values.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dxf/reader.h"
#include "dxf/tokenizer.h"

namespace plot::dxf {
namespace {

// Checks that text and binary content split into the expected groups, each with its code, value
// and place. Text content is read through next() and, in most tests, also through
// nextUpToCodeZero(); both results are copied into ExpectedToken and compared by expectTokens, so
// the two ways of reading have to agree. Binary content is built by BinaryWriter with one-byte or
// two-byte group codes, then read by the Tokenizer and by readDrawing. The line of an expected
// token is that of its group code, counted from 1, not that of its value.
struct ExpectedToken {
    int code;
    std::string text;
    std::size_t line;
};

// The text is copied into a string of its own, so the result does not depend on the token, which
// the callers reuse. For text content the location is a line number; for binary content it would
// be a byte offset.
ExpectedToken expectedFrom(const Token& token) {
    return {token.code, std::string(token.text), token.location};
}

std::vector<ExpectedToken> tokenize(std::string_view content) {
    Tokenizer tokenizer(content);
    std::vector<ExpectedToken> tokens;
    Token token;
    while (tokenizer.next(token)) {
        tokens.push_back(expectedFrom(token));
    }
    return tokens;
}

// The same groups, read a record at a time: the groups up to each 0 group, then that group.
std::vector<ExpectedToken> tokenizeUpToZeros(std::string_view content) {
    Tokenizer tokenizer(content);
    std::vector<ExpectedToken> tokens;
    std::vector<Token> groups;
    Token zero;
    // The last call returns false but may still have gathered groups, so they are added before the
    // flag is looked at. For 0 LINE, 8 WALLS the first call yields only the zero group, and the
    // second yields 8 WALLS and false. The zero token is used only when the call returned true.
    for (bool more = true; more;) {
        groups.clear();
        more = tokenizer.nextUpToCodeZero(groups, zero);
        for (const Token& group : groups) {
            tokens.push_back(expectedFrom(group));
        }
        if (more) {
            tokens.push_back(expectedFrom(zero));
        }
    }
    return tokens;
}

void expectTokens(const std::vector<ExpectedToken>& tokens, const std::vector<ExpectedToken>& expected) {
    // Keeps the loop from indexing past the shorter list. A fatal assertion leaves only this
    // function, so the caller goes on with its next check.
    ASSERT_EQ(tokens.size(), expected.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].code, expected[i].code) << "group " << i;
        EXPECT_EQ(tokens[i].text, expected[i].text) << "group " << i;
        EXPECT_EQ(tokens[i].line, expected[i].line) << "group " << i;
    }
}

struct AsciiCase {
    const char* name;
    std::string content;
    std::vector<ExpectedToken> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name in messages instead
// of the whole content.
void PrintTo(const AsciiCase& c, std::ostream* os) {
    *os << c.name;
}

class AsciiTokens : public testing::TestWithParam<AsciiCase> {};

TEST_P(AsciiTokens, SplitIntoGroups) {
    expectTokens(tokenize(GetParam().content), GetParam().expected);
    expectTokens(tokenizeUpToZeros(GetParam().content), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tokenizer,
    AsciiTokens,
    testing::Values(
        AsciiCase{"lf", "0\nLINE\n8\nWALLS\n", {{0, "LINE", 1}, {8, "WALLS", 3}}},
        AsciiCase{"crlf", "0\r\nLINE\r\n8\r\nWALLS\r\n", {{0, "LINE", 1}, {8, "WALLS", 3}}},
        AsciiCase{"no_final_newline", "0\nLINE\n8\nWALLS", {{0, "LINE", 1}, {8, "WALLS", 3}}},
        AsciiCase{"blanks_around_codes", "  0  \nLINE\n 10\t\n1.5\n", {{0, "LINE", 1}, {10, "1.5", 3}}},
        AsciiCase{"value_keeps_its_blanks", "1\n  two words  \r\n", {{1, "  two words  ", 1}}},
        AsciiCase{"comments_skipped",
                  "999\nmade by hand\n0\nLINE\n999\n\n8\nA\n",
                  {{0, "LINE", 3}, {8, "A", 7}}},
        AsciiCase{"empty_value", "0\nLINE\n1\n\n8\nA\n", {{0, "LINE", 1}, {1, "", 3}, {8, "A", 5}}},
        AsciiCase{"utf8_bom",
                  "\xEF\xBB\xBF"
                  "0\nEOF\n",
                  {{0, "EOF", 1}}},
        AsciiCase{"trailing_blank_lines", "0\nEOF\n\n\n", {{0, "EOF", 1}}},
        AsciiCase{"negative_code", "-1\nX\n", {{-1, "X", 1}}},
        AsciiCase{"signed_code", "+8\nA\n", {{8, "A", 1}}},
        AsciiCase{"zero_padded_code", "000010\n1.5\n", {{10, "1.5", 1}}},
        AsciiCase{"many_blanks_before_a_code", std::string(12, ' ') + "8\nA\n", {{8, "A", 1}}},
        AsciiCase{"carriage_returns_after_a_code", "8\r\r\nA\n0\r\nB\r\n", {{8, "A", 1}, {0, "B", 3}}},
        AsciiCase{"carriage_return_at_the_very_end",
                  "0\r\nLINE\r\n8\r\nWALLS\r",
                  {{0, "LINE", 1}, {8, "WALLS", 3}}},
        AsciiCase{"values_across_eight_byte_words",
                  "1\n1234567\n1\n12345678\r\n1\n123456789\n1\n" + std::string(31, 'z') + "\n1\n\r\n",
                  {{1, "1234567", 1},
                   {1, "12345678", 3},
                   {1, "123456789", 5},
                   {1, std::string(31, 'z'), 7},
                   {1, "", 9}}},
        AsciiCase{"long_values",
                  "1\n" + std::string(100, 'x') + "\r\n8\n" + std::string(30, 'y'),
                  {{1, std::string(100, 'x'), 1}, {8, std::string(30, 'y'), 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines of every length from empty to longer than the blocks lines are searched in, with both line ends,
// so that line ends fall at every place in a block and lines cross blocks.
TEST(Tokenizer, LinesOfEveryLengthAcrossBlocks) {
    std::string content;
    std::vector<ExpectedToken> expected;
    std::size_t line = 1;
    for (std::size_t length = 0; length < 300; ++length) {
        const bool crlf = length % 3 == 0;
        const std::string value(length, static_cast<char>('a' + length % 26));
        const int code = static_cast<int>(length % 7) * 10;
        content += std::string(length % 4, ' ') + std::to_string(code) + (crlf ? "\r\n" : "\n");
        content += value + (crlf ? "\r\n" : "\n");
        expected.push_back({code, value, line});
        line += 2;
    }
    expectTokens(tokenize(content), expected);
}

// Groups of every shape, repeated with fillers of growing length, so that each shape is read in the middle
// of the content, where line ends are looked up in blocks, at every place in a block.
TEST(Tokenizer, GroupsOfEveryShapeAcrossBlocks) {
    struct Shape {
        std::string lines;
        std::optional<ExpectedToken> token;  // line relative to the shape's first; none for a comment
    };
    // Each shape must be exactly two lines, because the line count below advances by two for it.
    // The group with code 30 has the value 0, which must not be taken for a group code 0 that ends
    // a record.
    const std::vector<Shape> shapes = {
        {"0\nLINE\n", ExpectedToken{0, "LINE", 0}},
        {"  8\r\nWALLS\r\n", ExpectedToken{8, "WALLS", 0}},
        {"999\na comment\n", std::nullopt},
        {"999\r\n\r\n", std::nullopt},
        {"1\n\n", ExpectedToken{1, "", 0}},
        {"+10\n1.5\n", ExpectedToken{10, "1.5", 0}},
        {"-1\nX\n", ExpectedToken{-1, "X", 0}},
        {" 20 \n2.5\n", ExpectedToken{20, "2.5", 0}},
        {"\t30\n0\n", ExpectedToken{30, "0", 0}},
        {"8\r\r\nA\n", ExpectedToken{8, "A", 0}},
        {"000010\n  blanks kept  \n", ExpectedToken{10, "  blanks kept  ", 0}},
        {std::string(10, ' ') + "62\n7\n", ExpectedToken{62, "7", 0}},
    };
    std::string content;
    std::vector<ExpectedToken> expected;
    std::size_t line = 1;
    for (std::size_t filler = 0; filler < 70; ++filler) {
        for (const Shape& shape : shapes) {
            content += shape.lines;
            if (shape.token) {
                expected.push_back({shape.token->code, shape.token->text, line});
            }
            // Advances for comments too: they give no token but take up their lines.
            line += 2;
        }
        content += "5\n" + std::string(filler, 'f') + "\n";
        expected.push_back({5, std::string(filler, 'f'), line});
        line += 2;
    }
    expectTokens(tokenize(content), expected);
    expectTokens(tokenizeUpToZeros(content), expected);
}

// Binary DXF builders.
class BinaryWriter {
  public:
    // Every content starts with the sentinel, so the first group's code lies at offset
    // kBinarySentinel.size().
    explicit BinaryWriter(bool twoByteCodes) : twoByteCodes_(twoByteCodes) { out_.assign(kBinarySentinel); }
    // With one-byte codes, a code from 255 up is written as the byte 255 followed by the code in
    // two bytes: 310 becomes FF 36 01. With two-byte codes there is no such marker, and 62 is 3E
    // 00.
    BinaryWriter& code(int c) {
        if (twoByteCodes_) {
            return raw(static_cast<std::uint64_t>(c), 2);
        }
        if (c < 255) {
            return raw(static_cast<std::uint64_t>(c), 1);
        }
        raw(255, 1);
        return raw(static_cast<std::uint64_t>(c), 2);
    }
    // A zero byte ends the value, so the text must not contain one; bytes with zeros go through
    // chunk.
    BinaryWriter& text(int c, std::string_view s) {
        code(c);
        out_ += s;
        out_ += '\0';
        return *this;
    }
    BinaryWriter& real(int c, double value) {
        code(c);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return raw(bits, 8);
    }
    // The width has to be the one the reader expects for this code, or all later groups are
    // misread. A negative value wraps to two's complement and raw keeps its low bytes: -3 in two
    // bytes is FD FF.
    BinaryWriter& integer(int c, std::int64_t value, int bytes) {
        code(c);
        return raw(static_cast<std::uint64_t>(value), bytes);
    }
    // The length goes into a single byte, so a chunk can hold at most 255 bytes.
    BinaryWriter& chunk(int c, std::string_view bytes) {
        code(c);
        out_ += static_cast<char>(bytes.size());
        out_ += bytes;
        return *this;
    }
    const std::string& str() const { return out_; }

  private:
    // Writes the low byte first whatever the machine's own byte order. At most 8 bytes may be
    // asked for, since a shift by 64 or more is undefined.
    BinaryWriter& raw(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out_ += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        return *this;
    }
    bool twoByteCodes_;
    std::string out_;
};

// The tests below pick tokens by position and compute byte offsets from the first groups, so
// adding or moving a group here means adjusting them.
std::string binaryLine(bool twoByteCodes) {
    BinaryWriter w(twoByteCodes);
    w.text(0, "SECTION").text(2, "ENTITIES").text(0, "LINE").text(8, "WALLS").integer(62, -3, 2);
    w.real(10, 1.5).real(20, -2.25).real(30, 0).real(11, 4).real(21, 8).real(31, 0);
    // The values need their full width: 70000 does not fit in two bytes, nor 1 << 40 in four. The
    // chunk's string is given its length because it starts with a zero byte.
    w.integer(90, 70000, 4)
        .integer(160, 1LL << 40, 8)
        .integer(290, 1, 1)
        .chunk(310, std::string("\0\x01\x02", 3));
    w.text(999, "a comment").text(1001, "APP").real(1010, 7);
    w.text(0, "ENDSEC").text(0, "EOF");
    return w.str();
}

class BinaryTokens : public testing::TestWithParam<bool> {};

TEST_P(BinaryTokens, TypedValuesByGroupCode) {
    const std::string content = binaryLine(GetParam());
    Tokenizer tokenizer(content);
    EXPECT_EQ(tokenizer.encoding(), GetParam() ? Encoding::BinaryTwoByteCodes : Encoding::BinaryOneByteCodes);
    std::vector<Token> tokens;
    Token token;
    while (tokenizer.next(token)) {
        tokens.push_back(token);
    }
    ASSERT_EQ(tokens.size(), 19u);  // the 999 comment is skipped
    EXPECT_EQ(tokens[0].text, "SECTION");
    EXPECT_EQ(tokens[0].location, kBinarySentinel.size());
    EXPECT_EQ(tokens[3].text, "WALLS");
    EXPECT_EQ(tokens[4].integer, -3);
    EXPECT_EQ(tokens[5].type, Token::Type::Real);
    EXPECT_EQ(tokens[5].real, 1.5);
    EXPECT_EQ(tokens[6].real, -2.25);
    EXPECT_EQ(tokens[11].integer, 70000);
    EXPECT_EQ(tokens[12].integer, 1LL << 40);
    EXPECT_EQ(tokens[13].integer, 1);
    EXPECT_EQ(tokens[14].type, Token::Type::Bytes);
    EXPECT_EQ(tokens[14].text.size(), 3u);
    EXPECT_EQ(tokens[15].code, 1001);
    EXPECT_EQ(tokens[16].code, 1010);
    EXPECT_EQ(tokens[16].real, 7.0);
    EXPECT_EQ(tokens[18].text, "EOF");
}

TEST_P(BinaryTokens, ReadsTheSameDrawingAsAscii) {
    const Drawing drawing = readDrawing(binaryLine(GetParam()));
    ASSERT_EQ(drawing.entities.size(), 1u);
    const auto& line = std::get<Line>(drawing.entities[0].data);
    EXPECT_EQ(drawing.entities[0].common.layer, "WALLS");
    EXPECT_EQ(drawing.entities[0].common.color, -3);
    EXPECT_EQ(line.start, (Vec3{1.5, -2.25, 0}));
    EXPECT_EQ(line.end, (Vec3{4, 8, 0}));
    // The LINE group's code follows the sentinel (22 bytes with its closing zero), SECTION (8 with
    // its zero) and ENTITIES (9), each after its own code. That is offset 43 with two-byte codes
    // and 41 with one-byte codes.
    EXPECT_EQ(drawing.entities[0].common.sourceLine,
              std::string_view("AutoCAD Binary DXF\r\n\x1a", 22).size() +
                  (GetParam() ? 2 + 8 + 2 + 9 : 1 + 8 + 1 + 9));
}

TEST_P(BinaryTokens, TruncatedValueNamesItsByteOffset) {
    std::string content = binaryLine(GetParam());
    // Past WALLS and its zero byte comes the code 62, in two bytes or one; the last 1 keeps one of
    // the value's two bytes. The value therefore starts at cut - 1, and that is the location the
    // error must give, not the offset of the code.
    const std::size_t cut = content.find("WALLS") + 6 + (GetParam() ? 2 : 1) + 1;  // inside the 62 value
    content.resize(cut);
    try {
        readDrawing(content);
        FAIL() << "no error";
    } catch (const ReadError& error) {
        EXPECT_EQ(error.kind(), ReadError::Kind::Malformed);
        EXPECT_EQ(error.groupCode(), 62);
        EXPECT_EQ(error.location(), cut - 1);
        EXPECT_NE(std::string(error.what()).find("byte "), std::string::npos) << error.what();
    }
}

// Bool() runs each test with false and with true, so both code widths go through the same checks.
INSTANTIATE_TEST_SUITE_P(Tokenizer, BinaryTokens, testing::Bool(), [](const auto& info) {
    return info.param ? std::string("two_byte_codes") : std::string("one_byte_codes");
});

}  // namespace
}  // namespace plot::dxf
