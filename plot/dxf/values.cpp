#include "dxf/values.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "dxf/errors.h"

namespace plot::dxf {
namespace {

std::string_view trimmed(std::string_view s) {
    s = trimBlanks(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    return s;
}

int clampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

NumberReading readNumber(const Token& token) {
    double value = 0.0;
    if (token.type == Token::Type::Real) {
        value = token.real;
    } else if (token.type == Token::Type::Integer) {
        value = static_cast<double>(token.integer);
    } else {
        const std::string_view text = trimmed(token.text);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
            return {0.0, NumberReading::Status::Corrupt};
        }
        if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
            return {0.0, NumberReading::Status::Malformed};
        }
    }
    if (!std::isfinite(value) || std::fabs(value) > kMaxMagnitude) {
        return {0.0, NumberReading::Status::Corrupt};
    }
    return {value, NumberReading::Status::Valid};
}

double Values::real(const Token& token) {
    const NumberReading reading = readNumber(token);
    if (reading.status == NumberReading::Status::Malformed) {
        throwMalformed({token.valueLocation, binary_}, token.code,
                       "number expected, found " + quoted(token.text));
    }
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
    const double value = real(token);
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
