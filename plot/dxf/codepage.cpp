/*
 * Turns the name of a drawing's code page into a number, decodes that code page's bytes to UTF-8,
 * and encodes single code points back into its one- or two-byte form. Both classes keep their
 * system state in a Backend defined once per platform: Windows calls its conversion functions by
 * number, while elsewhere iconv descriptors are opened in the constructors and closed with the
 * objects. UTF-8 input takes a separate route that checks the bytes without the system's help.
 * Converted output is appended to the caller's string, and input that does not decode ends up in
 * appendCodePoint as U+FFFD, so bad text never stops a conversion.
 */
#include "dxf/codepage.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace plot::dxf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::string upperAscii(std::string_view s) {
    std::string upper(s);
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // bytes from 0x80 up would be where char is signed.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// Returns 0 unless the whole rest of the name is a number that fits an int: "ANSI_1252" gives
// 1252, while "ANSI_1252X" and a bare "ANSI_" give 0. The comparison is case-sensitive, so the
// caller passes an upper-cased name.
int numberAfter(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return 0;
    }
    name.remove_prefix(prefix.size());
    int number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    return error == std::errc() && end == name.data() + name.size() ? number : 0;
}

// Each byte value is its own code point in Latin-1, so nothing can fail here: 0xE9 becomes U+00E9,
// written as C3 A9.
void appendLatin1(std::string_view bytes, std::string& out) {
    for (char c : bytes) {
        appendCodePoint(static_cast<unsigned char>(c), out);
    }
}

}  // namespace

int codePageFromName(std::string_view name) {
    const std::string upper = upperAscii(name);
    // A result of 0 counts as no match, so a name with a known prefix but no usable number falls
    // through to the later tests and the table.
    if (int number = numberAfter(upper, "ANSI_"))
        return number;
    if (int number = numberAfter(upper, "DOS"))
        return number;
    // ISO 8859 parts are numbered from 28591 as Windows code pages, so "ISO8859-1" gives 28591.
    // iconvName undoes this offset for iconv.
    if (int number = numberAfter(upper, "ISO8859-"))
        return 28590 + number;
    if (int number = numberAfter(upper, "ISO-8859-"))
        return 28590 + number;
    if (int number = numberAfter(upper, "CP"))
        return number;
    struct Named {
        std::string_view name;
        int codePage;
    };
    // Compared with the upper-cased name as a whole, so entries must be in upper case to be found.
    static constexpr Named kNamed[] = {
        {"MACINTOSH", 10000}, {"UTF8", kCodePageUtf8}, {"UTF-8", kCodePageUtf8},
        {"BIG5", 950},        {"GB2312", 936},         {"GBK", 936},
        {"KSC5601", 949},     {"JOHAB", 1361},         {"SHIFT_JIS", 932},
    };
    for (const Named& named : kNamed) {
        if (upper == named.name) {
            return named.codePage;
        }
    }
    return 0;
}

void appendCodePoint(char32_t cp, std::string& out) {
    // Surrogates and values above 0x10FFFF have no UTF-8 form. Replacing them first means the
    // branches below need no checks of their own.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = kReplacement;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC is written as E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Copies well-formed sequences unchanged and writes one U+FFFD for each broken one. Every pass
// consumes at least one byte, so the loop ends on any input.
void appendValidUtf8(std::string_view bytes, std::string& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // A length of 0 marks a byte that cannot start a sequence: a stray continuation byte, 0xC0
        // and 0xC1 (which could only give overlong forms) or anything above 0xF4.
        std::size_t length = 0;
        char32_t cp = 0;
        // The smallest code point that needs this length. It rejects overlong forms: E0 80 80
        // decodes to 0, below 0x800, and becomes a single U+FFFD.
        char32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, cp = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, cp = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, cp = lead & 0x07, minimum = 0x10000;
        }
        std::size_t taken = 1;
        // Stops before the first byte that is not a continuation, so that byte is read again as a
        // new lead. In E2 82 41, taken ends at 2, one U+FFFD is written and the "A" survives.
        while (length != 0 && taken < length && i + taken < bytes.size()) {
            const auto trail = static_cast<unsigned char>(bytes[i + taken]);
            if ((trail & 0xC0) != 0x80) {
                break;
            }
            cp = (cp << 6) | (trail & 0x3F);
            ++taken;
        }
        const bool valid = length != 0 && taken == length && cp >= minimum && cp <= 0x10FFFF &&
                           !(cp >= 0xD800 && cp <= 0xDFFF);
        if (valid) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            appendCodePoint(kReplacement, out);
            i += taken;  // the lead byte and any continuation bytes that belonged to it
        }
    }
}

#ifdef _WIN32

struct CodePageConverter::Backend {
    bool valid = false;
};

CodePageConverter::CodePageConverter(int codePage)
    : codePage_(codePage), backend_(std::make_unique<Backend>()) {
    // UTF-8 counts as valid without asking Windows, since appendUtf8 decodes it with
    // appendValidUtf8.
    backend_->valid = codePage == kCodePageUtf8 || IsValidCodePage(static_cast<UINT>(codePage));
}

// Defaulted here rather than in the header because unique_ptr needs the complete Backend to delete
// it.
CodePageConverter::~CodePageConverter() = default;

bool CodePageConverter::available() const {
    return backend_->valid;
}

namespace {

// UTF-16 to UTF-8. C1 control characters only come from bytes a code page leaves undefined
// (0x81 in 1252, for one): they become U+FFFD as they do with iconv.
void appendWide(const wchar_t* wide, std::size_t length, std::string& out) {
    for (std::size_t i = 0; i < length; ++i) {
        char32_t unit = wide[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. An
            // unpaired surrogate skips this and is replaced by appendCodePoint.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        appendCodePoint(unit >= 0x80 && unit <= 0x9F ? kReplacement : unit, out);
    }
}

// MultiByteToWideChar that fails on invalid sequences, where the code page allows that check.
int toWide(UINT codePage, const char* bytes, int size, wchar_t* wide, int capacity) {
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, wide, capacity);
    // Only a refusal of the flag itself leads to the second, lenient call. Any other failure is
    // returned, which is how callers learn of invalid bytes.
    if (length > 0 || GetLastError() != ERROR_INVALID_FLAGS) {
        return length;
    }
    return MultiByteToWideChar(codePage, 0, bytes, size, wide, capacity);
}

// Strict conversion of the whole text; false when some byte sequence is invalid.
bool convertStrict(UINT codePage, std::string_view bytes, std::string& out) {
    const auto size = static_cast<int>(bytes.size());
    // With no buffer, this call only measures the result and checks the bytes. Nothing has been
    // appended to out when it fails, so the caller can convert the same text again another way.
    const int length = toWide(codePage, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(length));
    toWide(codePage, bytes.data(), size, wide.data(), length);
    appendWide(wide.data(), wide.size(), out);
    return true;
}

// Character by character, so that only the invalid ones are replaced.
void convertEachCharacter(UINT codePage, std::string_view bytes, std::string& out) {
    CPINFO info{};
    const bool doubleByte = GetCPInfo(codePage, &info) && info.MaxCharSize == 2;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<BYTE>(bytes[i]);
        // A lead byte takes the next byte with it only in double-byte code pages.
        const std::size_t length = doubleByte && IsDBCSLeadByteEx(codePage, byte) ? 2 : 1;
        wchar_t wide[2];
        // A lead byte at the very end has no partner. It counts as a failure instead of being read
        // past the end of the text.
        const int converted = i + length <= bytes.size()
                                  ? toWide(codePage, bytes.data() + i, static_cast<int>(length), wide, 2)
                                  : 0;
        if (converted <= 0) {
            appendCodePoint(kReplacement, out);
            // Advances by one byte even after a failed pair, so the second byte gets a chance to
            // be a character of its own.
            ++i;
            continue;
        }
        appendWide(wide, static_cast<std::size_t>(converted), out);
        i += length;
    }
}

}  // namespace

void CodePageConverter::appendUtf8(std::string_view bytes, std::string& out) const {
    if (codePage_ == kCodePageUtf8) {
        appendValidUtf8(bytes, out);
        return;
    }
    // The Windows call takes its size as an int, so longer texts are decoded as Latin-1 even when
    // the code page is valid.
    if (!backend_->valid || bytes.size() > 0x7FFFFFFF) {
        appendLatin1(bytes, out);
        return;
    }
    if (bytes.empty() || convertStrict(static_cast<UINT>(codePage_), bytes, out)) {
        return;
    }
    // The slower pass runs only after the strict one has failed, so text without errors is
    // converted in one go.
    convertEachCharacter(static_cast<UINT>(codePage_), bytes, out);
}

// Windows needs no state for encoding, so backend_ stays null here. The empty type exists to let
// the unique_ptr be destroyed.
struct CodePageEncoder::Backend {};

CodePageEncoder::CodePageEncoder(int codePage) : codePage_(codePage) {}
CodePageEncoder::~CodePageEncoder() = default;

std::optional<std::uint16_t> CodePageEncoder::encode(char32_t codePoint) const {
    if (codePoint < 0x80) {
        return static_cast<std::uint16_t>(codePoint);
    }
    if (codePage_ <= 0 || codePage_ == kCodePageUtf8 || codePoint > 0x10FFFF) {
        return std::nullopt;
    }
    wchar_t wide[2];
    int units = 1;
    if (codePoint >= 0x10000) {
        // Splits a code point above 0xFFFF into a surrogate pair: U+1F600 leaves 0xF600, whose
        // high bits give D83D and low ten bits DE00.
        wide[0] = static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
        wide[1] = static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        units = 2;
    } else {
        wide[0] = static_cast<wchar_t>(codePoint);
    }
    char bytes[8];
    BOOL usedDefault = FALSE;
    // The flag stops Windows from substituting a similar-looking character, and usedDefault
    // reports its fallback character. Either one would otherwise pass for a real encoding of the
    // code point.
    const int length = WideCharToMultiByte(static_cast<UINT>(codePage_), WC_NO_BEST_FIT_CHARS, wide, units,
                                           bytes, sizeof bytes, nullptr, &usedDefault);
    if (length <= 0 || length > 2 || usedDefault) {
        return std::nullopt;
    }
    const auto first = static_cast<unsigned char>(bytes[0]);
    // Two bytes are packed lead first: 82 A0 becomes 0x82A0.
    return length == 1 ? first
                       : static_cast<std::uint16_t>(first << 8 | static_cast<unsigned char>(bytes[1]));
}

#else

namespace {

// Covers 28591 to 28605 as ISO-8859-1 to ISO-8859-15; numbers without a special case become "CP"
// plus the number, such as "CP1252".
std::string iconvName(int codePage) {
    if (codePage == 10000)
        return "MACINTOSH";
    if (codePage == 1361)
        return "JOHAB";
    if (codePage > 28590 && codePage < 28606)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

}  // namespace

struct CodePageConverter::Backend {
    // iconv_open reports failure with this same value, so a descriptor that was never opened and
    // one that failed to open both read as invalid and are not closed.
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
    bool valid() const { return handle != reinterpret_cast<iconv_t>(-1); }
    ~Backend() {
        if (valid()) {
            iconv_close(handle);
        }
    }
};

CodePageConverter::CodePageConverter(int codePage)
    : codePage_(codePage), backend_(std::make_unique<Backend>()) {
    if (codePage != kCodePageUtf8 && codePage > 0) {
        backend_->handle = iconv_open("UTF-8", iconvName(codePage).c_str());
    }
}

CodePageConverter::~CodePageConverter() = default;

bool CodePageConverter::available() const {
    return codePage_ == kCodePageUtf8 || backend_->valid();
}

void CodePageConverter::appendUtf8(std::string_view bytes, std::string& out) const {
    if (codePage_ == kCodePageUtf8) {
        appendValidUtf8(bytes, out);
        return;
    }
    if (!backend_->valid()) {
        appendLatin1(bytes, out);
        return;
    }
    // Returns the descriptor to its initial state, so an earlier text cannot affect this one. The
    // descriptor changes although the method is const, so calls on one converter must not run at
    // the same time.
    iconv(backend_->handle, nullptr, nullptr, nullptr, nullptr);
    char buffer[512];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(backend_->handle, &in, &inLeft, &outPtr, &outLeft);
        // Output is kept before the result is examined, because iconv may have converted valid
        // characters ahead of the point where it stopped.
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // E2BIG only means the buffer is full. iconv has already moved in and inLeft forward, so
        // the next pass continues from there with an empty buffer.
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) {
            continue;
        }
        // An invalid or truncated sequence: replace one byte and carry on after it.
        appendCodePoint(kReplacement, out);
        ++in;
        --inLeft;
        iconv(backend_->handle, nullptr, nullptr, nullptr, nullptr);
    }
}

struct CodePageEncoder::Backend {
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
    bool valid() const { return handle != reinterpret_cast<iconv_t>(-1); }
    ~Backend() {
        if (valid()) {
            iconv_close(handle);
        }
    }
};

CodePageEncoder::CodePageEncoder(int codePage) : codePage_(codePage), backend_(std::make_unique<Backend>()) {
    if (codePage != kCodePageUtf8 && codePage > 0) {
        // Naming the byte order lets encode pass bare little-endian bytes without a byte order
        // mark, whatever the machine's own order.
        backend_->handle = iconv_open(iconvName(codePage).c_str(), "UTF-32LE");
    }
}

CodePageEncoder::~CodePageEncoder() = default;

std::optional<std::uint16_t> CodePageEncoder::encode(char32_t codePoint) const {
    if (codePoint < 0x80) {
        return static_cast<std::uint16_t>(codePoint);
    }
    if (!backend_->valid() || codePoint > 0x10FFFF) {
        return std::nullopt;
    }
    // The code point is laid out byte by byte to match UTF-32LE: U+20AC becomes AC 20 00 00. The
    // last byte is 0 because values above 0x10FFFF were turned away.
    const unsigned char utf32[4] = {static_cast<unsigned char>(codePoint),
                                    static_cast<unsigned char>(codePoint >> 8),
                                    static_cast<unsigned char>(codePoint >> 16), 0};
    char bytes[8];
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(utf32));
    std::size_t inLeft = sizeof utf32;
    char* out = bytes;
    std::size_t outLeft = sizeof bytes;
    // Clears state left by an earlier call, including one that failed, so each character is
    // encoded independently.
    iconv(backend_->handle, nullptr, nullptr, nullptr, nullptr);
    if (iconv(backend_->handle, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(out - bytes);
    // The return value has room for two bytes, so longer encodings count as not available.
    if (length == 0 || length > 2) {
        return std::nullopt;
    }
    const auto first = static_cast<unsigned char>(bytes[0]);
    return length == 1 ? first
                       : static_cast<std::uint16_t>(first << 8 | static_cast<unsigned char>(bytes[1]));
}

#endif

}  // namespace plot::dxf
