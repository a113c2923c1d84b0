// Splits DXF content into (group code, value) pairs without copying: ASCII and binary DXF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plot::dxf {

// One group. For ASCII files every value is text; binary files carry typed values.
struct Token {
    enum class Type : std::uint8_t { Text, Real, Integer, Bytes };
    int code = 0;
    Type type = Type::Text;
    // Text: the value as written (only a trailing CR removed: blanks at the end of a text chunk
    // matter); Bytes: the raw chunk.
    std::string_view text;
    double real = 0.0;
    std::int64_t integer = 0;
    std::size_t location = 0;       // line of the group code (ASCII, 1-based) or byte offset (binary)
    std::size_t valueLocation = 0;  // line or byte offset of the value
};

// Removes blanks, tabs and carriage returns from both ends.
std::string_view trimBlanks(std::string_view s);

enum class Encoding : std::uint8_t { Ascii, BinaryOneByteCodes, BinaryTwoByteCodes };

inline constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};
// Longest value accepted; anything longer means the file is not what it claims to be.
inline constexpr std::size_t kMaxValueLength = 1 << 20;

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view content);

    // Reads the next group, skipping 999 comments; false at the end of the content.
    // Throws ReadError (Malformed) on a broken group.
    bool next(Token& token);
    // Appends the groups up to the next 0 group to `groups` and reads that one into `zero`; false when
    // the content ends first. The same as next() in a loop, without a call between files per group.
    bool nextUpToCodeZero(std::vector<Token>& groups, Token& zero);

    Encoding encoding() const { return encoding_; }
    bool binary() const { return encoding_ != Encoding::Ascii; }
    std::size_t bytesRead() const { return pos_; }
    std::size_t size() const { return content_.size(); }
    // Where the next group starts: line (ASCII) or byte offset (binary).
    std::size_t location() const { return binary() ? pos_ : line_; }

  private:
    bool nextAscii(Token& token);
    bool nextBinary(Token& token);
    bool readLine(std::string_view& line);
    const char* findLineEnd(std::size_t begin);
    const char* findLineEndInLaterBlocks(std::size_t begin);
    bool readPlainGroupCode(int& code);
    bool readPlainGroup(Token& token);
    bool readGroupCode(int& code);
    int readBinaryCode();
    void readBinaryValue(Token& token);
    std::string_view take(std::size_t count, int code, const char* what);

    std::string_view content_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;  // line number of the next line to read
    Encoding encoding_ = Encoding::Ascii;
    // Line feeds of the 64 bytes from blockStart_, a bit each (ASCII); none loaded at first.
    std::size_t blockStart_ = static_cast<std::size_t>(-1) / 2;
    std::uint64_t lineFeeds_ = 0;
};

}  // namespace plot::dxf
