/*
 * Turns a position, a group code and a reason into one thrown ReadError, which carries the first
 * two as fields and repeats them in words at the start of its message.
 */
#include "dxf/errors.h"

#include <cstdio>

namespace plot::dxf {

ReadError::ReadError(Kind kind, std::size_t location, int groupCode, const std::string& message)
    : std::runtime_error(message), kind_(kind), location_(location), groupCode_(groupCode) {}

void throwReadError(ReadError::Kind kind, Place place, int groupCode, std::string_view what) {
    std::string message = (place.binary ? "byte " : "line ") + std::to_string(place.location);
    // -1 marks "no code", because 0 is a real group code.
    if (groupCode != -1) {
        message += ", group code " + std::to_string(groupCode);
    }
    message += ": ";
    message += what;
    throw ReadError(kind, place.location, groupCode, message);
}

std::string quoted(std::string_view value) {
    // Counts input bytes, not output: 40 control bytes become 160 characters, as each turns into
    // four.
    constexpr std::size_t kShown = 40;
    std::string result = "'";
    for (std::size_t i = 0; i < value.size() && i < kShown; ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            result += escaped;
        } else {
            result += static_cast<char>(byte);
        }
    }
    if (value.size() > kShown) {
        result += "...";
    }
    return result + "'";
}

}  // namespace plot::dxf
