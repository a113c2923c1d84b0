/*
 * Turns the raw values of tokens into doubles, ints and decoded strings, telling text that is no
 * number apart from numbers out of range. Number text goes through an exact fast path first and
 * through std::from_chars only when that declines. Reals, coordinates and integers not directly
 * readable as such share one route: a malformed value throws, while an out-of-range one becomes 0
 * and sets a flag that stays set until clearCorrupt() is called.
 */
#include "dxf/values.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>

#include "dxf/errors.h"

namespace plot::dxf {
namespace {

// std::from_chars rejects a leading plus sign, so "+2.5" has to arrive there as "2.5".
std::string_view trimmed(std::string_view s) {
    s = trimBlanks(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    return s;
}

// The powers of ten that a double holds exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Plain decimals as most writers print them ("-12.5", "70117.8720", "0"): up to 2^53 in their digits and
// at most 22 of them after the point, the quotient of two exact doubles, rounded once, is the correctly
// rounded value that std::from_chars gives too. False for anything else (exponents, long mantissas, a
// point without digits on both sides, words), which std::from_chars then reads.
bool readPlainDecimal(std::string_view text, double& value) {
    if (FLT_EVAL_METHOD != 0) {
        return false;  // a wider intermediate precision would round twice
    }
    constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 53;
    // Leading zeros count too. The largest 19-digit number, just under 1e19, still fits in 64
    // bits.
    constexpr int kMostDigits = 19;  // no overflow of the 64-bit mantissa
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    p += negative ? 1 : 0;
    std::uint64_t mantissa = 0;
    int digits = 0;
    // Both calls add to the same mantissa: "12.5" gives 12, then 125 with one decimal, and 125 /
    // 10 is 12.5.
    const auto readDigits = [&] {
        const char* const start = p;
        // The subtraction is unsigned, so characters below '0' wrap to huge values and the one
        // comparison rejects them as well.
        for (unsigned digit = 0; p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10;
             ++p) {
            mantissa = mantissa * 10 + digit;
        }
        digits += static_cast<int>(p - start);
        return p - start;
    };
    if (readDigits() == 0) {
        return false;
    }
    std::ptrdiff_t decimals = 0;
    if (p != end && *p == '.') {
        ++p;
        decimals = readDigits();
        if (decimals == 0) {
            return false;
        }
    }
    // The mantissa may have wrapped round on a long run of digits; the digit count catches that,
    // so it must be tested along with the size.
    if (p != end || digits > kMostDigits || mantissa > kExactMantissa ||
        decimals >= static_cast<std::ptrdiff_t>(std::size(kPowersOfTen))) {
        return false;
    }
    const double magnitude = static_cast<double>(mantissa) / kPowersOfTen[decimals];
    // The sign is applied last, so that "-0" keeps its negative zero.
    value = negative ? -magnitude : magnitude;
    return true;
}

int clampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

namespace {

// A magnitude of exactly kMaxMagnitude is still valid. NaN needs the isfinite test, since it
// compares false with any limit.
NumberReading finiteReading(double value) {
    if (!std::isfinite(value) || std::fabs(value) > kMaxMagnitude) {
        return {0.0, NumberReading::Status::Corrupt};
    }
    return {value, NumberReading::Status::Valid};
}

}  // namespace

NumberReading readNumber(const Token& token) {
    double value = 0.0;
    if (token.type == Token::Type::Real) {
        value = token.real;
    } else if (token.type == Token::Type::Integer) {
        value = static_cast<double>(token.integer);
    } else {
        // Most values have no blanks round them: read as they are first.
        if (readPlainDecimal(token.text, value)) {
            return finiteReading(value);
        }
        const std::string_view text = trimmed(token.text);
        if (readPlainDecimal(text, value)) {
            return finiteReading(value);
        }
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // A well-formed number too large for a double, such as "1e400", is corrupt; with trailing
        // characters it is malformed.
        if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
            return {0.0, NumberReading::Status::Corrupt};
        }
        if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
            return {0.0, NumberReading::Status::Malformed};
        }
    }
    // Words such as "inf" and "nan" are accepted by std::from_chars and end up corrupt here.
    return finiteReading(value);
}

double Values::real(const Token& token) {
    const NumberReading reading = readNumber(token);
    if (reading.status == NumberReading::Status::Malformed) {
        throwMalformed({token.valueLocation, binary_}, token.code,
                       "number expected, found " + quoted(token.text));
    }
    // Accumulates, so a later valid value does not hide an earlier corrupt one.
    corrupt_ = corrupt_ || reading.status == NumberReading::Status::Corrupt;
    return reading.value;
}

int Values::integer(const Token& token) {
    if (token.type == Token::Type::Integer) {
        return clampToInt(token.integer);
    }
    if (token.type == Token::Type::Text) {
        const std::string_view text = trimmed(token.text);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // "1.0" stops at the point and falls through to real(). So do digits beyond 64 bits, which
        // then count as corrupt and give 0, whereas "3000000000" is clamped to INT_MAX.
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) {
            return clampToInt(value);
        }
    }
    // Some writers print integers as reals ("1.0").
    const double value = real(token);
    if (value != std::floor(value)) {
        throwMalformed({token.valueLocation, binary_}, token.code,
                       "integer expected, found " + quoted(token.text));
    }
    // real() returns at most 1e15 in magnitude, which fits in 64 bits, so the cast is defined
    // before the clamp.
    return clampToInt(static_cast<std::int64_t>(value));
}

std::string Values::text(const Token& token) const {
    if (token.type != Token::Type::Text) {
        return {};
    }
    return decoder_.decode(token.text);
}

std::string Values::name(const Token& token) const {
    if (token.type != Token::Type::Text) {
        return {};
    }
    return decoder_.decode(trimBlanks(token.text));
}

void Values::setCoordinate(Vec3& point, const Token& token) {
    // Read before the point is touched: a malformed value throws and leaves it unchanged.
    const double value = real(token);
    // The tens digit picks the axis: 11 gives 1 (x), 21 gives 2 (y), and 210 also gives 1. Every
    // other digit sets z, so callers must pass coordinate codes only.
    switch (token.code / 10 % 10) {
        case 1:
            point.x = value;
            break;
        case 2:
            point.y = value;
            break;
        default:
            point.z = value;
            break;
    }
}

}  // namespace plot::dxf
