// Conversion of a DXF code page's bytes to UTF-8: glibc iconv on Linux, the Windows API on Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plot::dxf {

inline constexpr int kCodePageUtf8 = 65001;

// The numeric (Windows) code page of a $DWGCODEPAGE value such as "ANSI_1252", "dos932" or
// "MACINTOSH", in any case; 0 when the name is not known.
int codePageFromName(std::string_view name);

// Converts text of one code page to UTF-8. Bytes that do not decode become U+FFFD.
class CodePageConverter {
  public:
    explicit CodePageConverter(int codePage);
    ~CodePageConverter();
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    int codePage() const { return codePage_; }
    // False when this system cannot convert the code page (the text is then decoded as Latin-1).
    bool available() const;
    // Appends the UTF-8 form of bytes to out.
    void appendUtf8(std::string_view bytes, std::string& out) const;

  private:
    struct Backend;
    int codePage_;
    std::unique_ptr<Backend> backend_;
};

// Encodes single characters into a code page: the bytes a font of that code page looks them up by.
class CodePageEncoder {
  public:
    explicit CodePageEncoder(int codePage);
    ~CodePageEncoder();
    CodePageEncoder(const CodePageEncoder&) = delete;
    CodePageEncoder& operator=(const CodePageEncoder&) = delete;

    int codePage() const { return codePage_; }
    // One byte (below 0x100) or two (lead << 8 | trail); nullopt when the code page has no such
    // character. ASCII is always itself.
    std::optional<std::uint16_t> encode(char32_t codePoint) const;

  private:
    struct Backend;
    int codePage_;
    std::unique_ptr<Backend> backend_;
};

// Appends the UTF-8 encoding of a code point (invalid ones become U+FFFD).
void appendCodePoint(char32_t codePoint, std::string& out);

// Appends text that should be UTF-8, replacing each invalid sequence with U+FFFD.
void appendValidUtf8(std::string_view bytes, std::string& out);

}  // namespace plot::dxf
