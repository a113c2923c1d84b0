/*
 * Raw bytes become UTF-8 in two stages: the converter chosen by configure() translates the code
 * page, then appendEscaped() expands the backslash escapes in the result. Text that is pure ASCII
 * skips the first stage, and text without a backslash skips the second. Although decode() is
 * const, it may fill the table of double-byte converters, so threads sharing one decoder need a
 * lock.
 */
#include "dxf/text_decoder.h"

#include <charconv>

namespace plot::dxf {
namespace {

constexpr int kDefaultCodePage = 1252;
// Indexed by the escape's digit minus one ('1' gives 932, '5' gives 936), so order and length must
// match multiByteConverters_.
constexpr int kMultiByteCodePages[] = {932, 950, 949, 1361, 936};

bool isAscii(std::string_view s) {
    unsigned char any = 0;
    for (char c : s) {
        any |= static_cast<unsigned char>(c);
    }
    return any < 0x80;
}

// from_chars stops at the first character that is not a hex digit, so the end check is what
// rejects "00G1". value may be changed even on failure.
bool parseHex4(std::string_view s, std::uint32_t& value) {
    if (s.size() < 4) {
        return false;
    }
    const auto [end, error] = std::from_chars(s.data(), s.data() + 4, value, 16);
    return error == std::errc() && end == s.data() + 4;
}

}  // namespace

bool isUtf8Version(std::string_view acadVersion) {
    if (!acadVersion.starts_with("AC") || acadVersion.size() < 6) {
        return false;
    }
    int number = 0;
    const auto [end, error] = std::from_chars(acadVersion.data() + 2, acadVersion.data() + 6, number);
    return error == std::errc() && number >= 1021;
}

TextDecoder::TextDecoder() : converter_(std::make_unique<CodePageConverter>(kDefaultCodePage)) {}

TextDecoder::~TextDecoder() = default;

bool TextDecoder::configure(std::string_view acadVersion, std::string_view codePageName) {
    if (isUtf8Version(acadVersion)) {
        converter_ = std::make_unique<CodePageConverter>(kCodePageUtf8);
        return true;
    }
    if (codePageName.empty()) {
        converter_ = std::make_unique<CodePageConverter>(kDefaultCodePage);
        return true;
    }
    const int codePage = codePageFromName(codePageName);
    if (codePage > 0) {
        auto converter = std::make_unique<CodePageConverter>(codePage);
        // Tested before the move, so a converter that cannot work never replaces the current one.
        if (converter->available()) {
            converter_ = std::move(converter);
            return true;
        }
    }
    converter_ = std::make_unique<CodePageConverter>(kDefaultCodePage);
    return false;
}

std::string TextDecoder::decode(std::string_view raw) const {
    const bool hasEscape = raw.find('\\') != std::string_view::npos;
    if (isAscii(raw)) {
        if (!hasEscape) {
            return std::string(raw);
        }
        std::string out;
        appendEscaped(raw, out);
        return out;
    }
    std::string utf8;
    utf8.reserve(raw.size() + raw.size() / 2);
    converter_->appendUtf8(raw, utf8);
    // Searched again after conversion: in some double-byte code pages the second byte of a
    // character can equal a backslash.
    if (utf8.find('\\') == std::string::npos) {
        return utf8;
    }
    std::string out;
    appendEscaped(utf8, out);
    return out;
}

void TextDecoder::appendEscaped(std::string_view text, std::string& out) const {
    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Other backslash codes, such as \P, pass through unchanged for later stages.
        if (c != '\\' || i + 2 >= text.size() || text[i + 2] != '+') {
            out += c;
            ++i;
            continue;
        }
        const char kind = text[i + 1];
        std::uint32_t code = 0;
        if ((kind == 'U' || kind == 'u') && parseHex4(text.substr(i + 3), code)) {
            std::uint32_t low = 0;
            const std::string_view next = text.substr(i + 7);
            const bool pair = code >= 0xD800 && code <= 0xDBFF && next.size() >= 7 &&
                              (next.starts_with("\\U+") || next.starts_with("\\u+")) &&
                              parseHex4(next.substr(3), low) && low >= 0xDC00 && low <= 0xDFFF;
            if (pair) {
                // \U+D83D\U+DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the two escapes
                // take 14 characters.
                appendCodePoint(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), out);
                i += 14;
            } else {
                appendCodePoint(code, out);
                i += 7;
            }
            continue;
        }
        if ((kind == 'M' || kind == 'm') && appendMultiByteEscape(text.substr(i + 3), out)) {
            i += 8;
            continue;
        }
        // Not a valid escape: just the backslash is copied and scanning resumes after it, so the
        // text stays as written.
        out += c;
        ++i;
    }
}

// escape: "NXXXX..." after "\M+"; N selects the code page, XXXX is the double-byte code.
bool TextDecoder::appendMultiByteEscape(std::string_view escape, std::string& out) const {
    std::uint32_t code = 0;
    if (escape.size() < 5 || escape[0] < '1' || escape[0] > '5' || !parseHex4(escape.substr(1), code)) {
        return false;
    }
    const auto index = static_cast<std::size_t>(escape[0] - '1');
    auto& converter = multiByteConverters_[index];
    if (!converter) {
        converter = std::make_unique<CodePageConverter>(kMultiByteCodePages[index]);
    }
    const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    // A code up to 0xFF goes in as one byte, without a leading zero byte: 0041 becomes 41, while
    // 82A0 becomes 82 A0.
    const std::string_view view = code > 0xFF ? std::string_view(bytes, 2) : std::string_view(bytes + 1, 1);
    converter->appendUtf8(view, out);
    return true;
}

}  // namespace plot::dxf
