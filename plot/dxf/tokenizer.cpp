#include "dxf/tokenizer.h"

#include <bit>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dxf/errors.h"

namespace plot::dxf {
namespace {

constexpr int kCommentCode = 999;
constexpr std::string_view kUtf8Bom{"\xEF\xBB\xBF"};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view withoutCarriageReturn(std::string_view s) {
    return !s.empty() && s.back() == '\r' ? s.substr(0, s.size() - 1) : s;
}

bool onlyBlanksFollow(std::string_view rest) {
    return rest.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Group codes are small integers, usually right-aligned in three columns.
bool parseGroupCode(std::string_view line, int& code) {
    line = trimBlanks(line);
    bool negative = false;
    if (!line.empty() && (line.front() == '-' || line.front() == '+')) {
        negative = line.front() == '-';
        line.remove_prefix(1);
    }
    if (line.empty() || line.size() > 6) {
        return false;
    }
    int value = 0;
    for (char c : line) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    code = negative ? -value : value;
    return true;
}

enum class BinaryType : std::uint8_t { Text, Real, Int16, Int32, Int64, Bool, Bytes };

BinaryType binaryTypeOf(int code) {
    if (code >= 10 && code <= 59)
        return BinaryType::Real;
    if (code >= 60 && code <= 79)
        return BinaryType::Int16;
    if (code >= 90 && code <= 99)
        return BinaryType::Int32;
    if (code >= 110 && code <= 149)
        return BinaryType::Real;
    if (code >= 160 && code <= 169)
        return BinaryType::Int64;
    if (code >= 170 && code <= 179)
        return BinaryType::Int16;
    if (code >= 210 && code <= 239)
        return BinaryType::Real;
    if (code >= 270 && code <= 289)
        return BinaryType::Int16;
    if (code >= 290 && code <= 299)
        return BinaryType::Bool;
    if (code >= 310 && code <= 319)
        return BinaryType::Bytes;
    if (code >= 370 && code <= 389)
        return BinaryType::Int16;
    if (code >= 400 && code <= 409)
        return BinaryType::Int16;
    if (code >= 420 && code <= 429)
        return BinaryType::Int32;
    if (code >= 440 && code <= 459)
        return BinaryType::Int32;
    if (code >= 460 && code <= 469)
        return BinaryType::Real;
    if (code == 1004)
        return BinaryType::Bytes;
    if (code >= 1010 && code <= 1059)
        return BinaryType::Real;
    if (code >= 1060 && code <= 1070)
        return BinaryType::Int16;
    if (code == 1071)
        return BinaryType::Int32;
    return BinaryType::Text;
}

std::uint64_t littleEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

}  // namespace

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

Tokenizer::Tokenizer(std::string_view content) : content_(content) {
    if (content_.starts_with(kBinarySentinel)) {
        pos_ = kBinarySentinel.size();
        // The first group is (0, "SECTION"): a zero second byte means two-byte group codes.
        const bool twoByteCodes = pos_ + 1 < content_.size() && content_[pos_ + 1] == '\0';
        encoding_ = twoByteCodes ? Encoding::BinaryTwoByteCodes : Encoding::BinaryOneByteCodes;
        return;
    }
    if (content_.starts_with(kUtf8Bom)) {
        pos_ = kUtf8Bom.size();
    }
}

bool Tokenizer::next(Token& token) {
    return binary() ? nextBinary(token) : nextAscii(token);
}

bool Tokenizer::nextUpToCodeZero(std::vector<Token>& groups, Token& zero) {
    for (;;) {
        Token& token = groups.emplace_back();
        const bool read = next(token);
        if (!read || token.code == 0) {
            if (read) {
                zero = token;
            }
            groups.pop_back();
            return read;
        }
    }
}

namespace {

// The usual group code line, [begin, lineFeed): a few blanks, at most six digits, perhaps a carriage
// return. Anything else (signs, tabs, blanks after the digits) is left to the general path.
bool parsePlainGroupCode(const char* begin, const char* lineFeed, int& code) {
    constexpr std::ptrdiff_t kMostLeadingBlanks = 8;
    constexpr std::ptrdiff_t kMostDigits = 6;
    const char* const last = lineFeed != begin && lineFeed[-1] == '\r' ? lineFeed - 1 : lineFeed;
    const char* p = begin;
    while (p != last && *p == ' ') {
        ++p;
    }
    if (p == last || p - begin > kMostLeadingBlanks || last - p > kMostDigits) {
        return false;
    }
    int value = 0;
    for (; p != last; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + (*p - '0');
    }
    code = value;
    return true;
}

// The first line feed among the eight bytes at p (little-endian order), or nullptr.
const char* lineFeedInWord(const char* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t x = word ^ (kOnes * '\n');  // a zero byte where a line feed is
    // The lowest byte flagged is the first zero byte (a borrow only flags bytes above it).
    const std::uint64_t zeros = (x - kOnes) & ~x & kHighBits;
    return zeros != 0 ? p + std::countr_zero(zeros) / 8 : nullptr;
}

// Where the line that starts at begin ends: its line feed, or end when it has none. Most lines are a few
// bytes long, shorter than a call to memchr is worth: they are looked through eight bytes at a time.
const char* searchLineEnd(const char* begin, const char* end) {
    constexpr std::ptrdiff_t kShortLine = 32;
    const char* p = begin;
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8 && p - begin < kShortLine; p += 8) {
            if (const char* lineFeed = lineFeedInWord(p)) {
                return lineFeed;
            }
        }
    }
    for (; p != end && p - begin < kShortLine; ++p) {
        if (*p == '\n') {
            return p;
        }
    }
    if (p == end) {
        return end;
    }
    const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    return newline ? static_cast<const char*>(newline) : end;
}

constexpr std::size_t kLineFeedBlock = 64;  // bytes searched for line feeds at once

// Bit i set where block[i] is a line feed, for the 64 bytes at block. Asks for the bytes some blocks
// further on (where they exist) to be fetched while these are read: reading goes on there soon, and the
// processor's own prefetching stops at the end of each small page.
std::uint64_t lineFeedMask(const char* block, const char* end) {
    constexpr std::ptrdiff_t kFetchAhead = 1024;
#if defined(__GNUC__)
    if (end - block > kFetchAhead) {
        __builtin_prefetch(block + kFetchAhead);
    }
#else
    (void)end;
#endif
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeeds)));
        mask |= static_cast<std::uint64_t>(bits) << (16 * i);
    }
#else
    constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    constexpr std::uint64_t kGather = 0x0102040810204080u;  // the high bit of byte i to bit 56 + i
    for (int i = 0; i < 8; ++i) {
        std::uint64_t word = 0;
        std::memcpy(&word, block + 8 * i, sizeof word);
        const std::uint64_t x = word ^ (0x0101010101010101u * '\n');
        const std::uint64_t zeros = ~(((x & kLowBits) + kLowBits) | x) & kHighBits;  // exact, byte by byte
        mask |= (((zeros >> 7) * kGather) >> 56) << (8 * i);
    }
#endif
    return mask;
}

}  // namespace

// The line feed that ends the line starting at offset begin, or the end of the content. Line feeds are
// found for 64 bytes at a time and kept as bits, so that finding the next one does not wait for the bytes
// of the line before it; long lines and the last bytes of the content are searched directly.
const char* Tokenizer::findLineEnd(std::size_t begin) {
    if (begin - blockStart_ < kLineFeedBlock) {  // unsigned: false when begin is before the block
        const std::uint64_t ahead = lineFeeds_ >> (begin - blockStart_);
        if (ahead != 0) {
            return content_.data() + begin + std::countr_zero(ahead);
        }
    }
    return findLineEndInLaterBlocks(begin);
}

// The line end is not in the current block: the block it starts in (if the current one has no line feed
// after it, the next one), loaded now.
const char* Tokenizer::findLineEndInLaterBlocks(std::size_t begin) {
    const char* const data = content_.data();
    const char* const end = data + content_.size();
    if (begin - blockStart_ >= kLineFeedBlock) {
        if (content_.size() - begin < kLineFeedBlock) {
            return searchLineEnd(data + begin, end);
        }
        blockStart_ = begin;
        lineFeeds_ = lineFeedMask(data + begin, end);
        if (lineFeeds_ != 0) {
            return data + begin + std::countr_zero(lineFeeds_);
        }
    }
    const std::size_t next = blockStart_ + kLineFeedBlock;
    if (content_.size() - next < kLineFeedBlock) {
        return searchLineEnd(data + next, end);
    }
    blockStart_ = next;
    lineFeeds_ = lineFeedMask(data + next, end);
    if (lineFeeds_ != 0) {
        return data + next + std::countr_zero(lineFeeds_);
    }
    return searchLineEnd(data + next + kLineFeedBlock, end);  // a long line
}

bool Tokenizer::readLine(std::string_view& line) {
    if (pos_ >= content_.size()) {
        return false;
    }
    const char* begin = content_.data() + pos_;
    const std::size_t rest = content_.size() - pos_;
    const char* const lineEnd = findLineEnd(pos_);
    const bool newline = lineEnd != begin + rest;
    const auto length = static_cast<std::size_t>(lineEnd - begin);
    if (length > kMaxValueLength) {
        throwMalformed({line_, false}, -1, "line too long (" + std::to_string(length) + " bytes)");
    }
    line = withoutCarriageReturn(std::string_view(begin, length));
    pos_ += newline ? length + 1 : length;
    ++line_;
    return true;
}

// The usual group code line: a few blanks, at most six digits, a line end (CR LF or LF). Anything else
// (signs, tabs, blanks after the digits, a last line without a line feed) is left to the general path.
bool Tokenizer::readPlainGroupCode(int& code) {
    const char* const begin = content_.data() + pos_;
    const char* const lineFeed = findLineEnd(pos_);
    if (lineFeed == content_.data() + content_.size() || !parsePlainGroupCode(begin, lineFeed, code)) {
        return false;
    }
    pos_ = static_cast<std::size_t>(lineFeed + 1 - content_.data());
    ++line_;
    return true;
}

// A whole group whose two lines end inside the current block, its code line plain: both line ends are
// already known, and a value that short is never too long.
bool Tokenizer::readPlainGroup(Token& token) {
    const std::size_t offset = pos_ - blockStart_;
    if (offset >= kLineFeedBlock) {
        return false;
    }
    const std::uint64_t ahead = lineFeeds_ >> offset;
    const std::uint64_t afterCode = ahead & (ahead - 1);  // without the code line's line feed
    if (ahead == 0 || afterCode == 0) {
        return false;
    }
    const char* const begin = content_.data() + pos_;
    const char* const codeEnd = begin + std::countr_zero(ahead);
    int code = 0;
    if (!parsePlainGroupCode(begin, codeEnd, code)) {
        return false;
    }
    const char* const valueEnd = begin + std::countr_zero(afterCode);
    token.code = code;
    token.type = Token::Type::Text;
    token.text = withoutCarriageReturn(
        std::string_view(codeEnd + 1, static_cast<std::size_t>(valueEnd - codeEnd - 1)));
    token.location = line_;
    token.valueLocation = line_ + 1;
    pos_ = static_cast<std::size_t>(valueEnd + 1 - content_.data());
    line_ += 2;
    return true;
}

// A group code line in any form the format allows, or the error that says why it is not one.
// False at the end of the content (blank lines there included).
bool Tokenizer::readGroupCode(int& code) {
    std::string_view codeLine;
    if (!readLine(codeLine)) {
        return false;
    }
    if (trimBlanks(codeLine).empty() && onlyBlanksFollow(content_.substr(pos_))) {
        pos_ = content_.size();  // blank lines at the very end of a file are not a group
        return false;
    }
    if (!parseGroupCode(codeLine, code)) {
        throwMalformed({line_ - 1, false}, -1, "group code expected, found " + quoted(codeLine));
    }
    return true;
}

bool Tokenizer::nextAscii(Token& token) {
    for (;;) {
        if (readPlainGroup(token)) {
            if (token.code == kCommentCode) {
                continue;
            }
            return true;
        }
        int code = 0;
        if (!readPlainGroupCode(code) && !readGroupCode(code)) {
            return false;
        }
        const std::size_t codeLineNumber = line_ - 1;
        std::string_view value;
        if (!readLine(value)) {
            throwMalformed({codeLineNumber, false}, code, "file ends after the group code, value missing");
        }
        if (code == kCommentCode) {
            continue;
        }
        token.code = code;
        token.type = Token::Type::Text;
        token.text = value;
        token.location = codeLineNumber;
        token.valueLocation = line_ - 1;
        return true;
    }
}

std::string_view Tokenizer::take(std::size_t count, int code, const char* what) {
    if (content_.size() - pos_ < count) {
        throwMalformed({pos_, true}, code, std::string("file ends inside ") + what);
    }
    std::string_view bytes = content_.substr(pos_, count);
    pos_ += count;
    return bytes;
}

int Tokenizer::readBinaryCode() {
    if (encoding_ == Encoding::BinaryTwoByteCodes) {
        return static_cast<std::int16_t>(littleEndian(take(2, -1, "a group code")));
    }
    const auto first = static_cast<unsigned char>(take(1, -1, "a group code")[0]);
    if (first != 255) {
        return first;
    }
    return static_cast<std::int16_t>(littleEndian(take(2, -1, "a group code")));
}

void Tokenizer::readBinaryValue(Token& token) {
    const int code = token.code;
    // A signed little-endian integer as wide as Int.
    const auto readInteger = [&]<class Int>(Int) {
        token.type = Token::Type::Integer;
        token.integer = static_cast<Int>(littleEndian(take(sizeof(Int), code, "an integer value")));
    };
    switch (binaryTypeOf(code)) {
        case BinaryType::Real: {
            const std::uint64_t bits = littleEndian(take(8, code, "a real value"));
            token.type = Token::Type::Real;
            std::memcpy(&token.real, &bits, sizeof token.real);
            return;
        }
        case BinaryType::Int16:
            readInteger(std::int16_t{});
            return;
        case BinaryType::Int32:
            readInteger(std::int32_t{});
            return;
        case BinaryType::Int64:
            readInteger(std::int64_t{});
            return;
        case BinaryType::Bool:
            token.type = Token::Type::Integer;
            token.integer = static_cast<unsigned char>(take(1, code, "a boolean value")[0]);
            return;
        case BinaryType::Bytes: {
            const auto length = static_cast<unsigned char>(take(1, code, "a binary chunk")[0]);
            token.type = Token::Type::Bytes;
            token.text = take(length, code, "a binary chunk");
            return;
        }
        case BinaryType::Text: {
            const std::size_t rest = content_.size() - pos_;
            const void* end = std::memchr(content_.data() + pos_, '\0', std::min(rest, kMaxValueLength + 1));
            if (!end) {
                if (rest > kMaxValueLength) {
                    throwMalformed({pos_, true}, code, "string value too long");
                }
                throwMalformed({pos_, true}, code, "file ends inside a string value");
            }
            const auto length =
                static_cast<std::size_t>(static_cast<const char*>(end) - (content_.data() + pos_));
            token.type = Token::Type::Text;
            token.text = content_.substr(pos_, length);
            pos_ += length + 1;
            return;
        }
    }
}

bool Tokenizer::nextBinary(Token& token) {
    for (;;) {
        if (pos_ >= content_.size()) {
            return false;
        }
        token.location = pos_;
        token.code = readBinaryCode();
        token.valueLocation = pos_;
        token.text = {};
        readBinaryValue(token);
        if (token.code != kCommentCode) {
            return true;
        }
    }
}

}  // namespace plot::dxf
