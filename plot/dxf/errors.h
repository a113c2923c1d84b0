// Building ReadErrors whose message says where the problem is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dxf/reader.h"

namespace plot::dxf {

// A position in the input: a line number in ASCII files, a byte offset in binary ones.
struct Place {
    std::size_t location = 0;
    bool binary = false;
};

// "line 12, group code 10: number expected, found 'abc'"; groupCode -1 leaves the code out.
[[noreturn]] void throwReadError(ReadError::Kind kind, Place place, int groupCode, std::string_view what);

[[noreturn]] inline void throwMalformed(Place place, int groupCode, std::string_view what) {
    throwReadError(ReadError::Kind::Malformed, place, groupCode, what);
}

// Quotes a value for a message, shortened and with control bytes escaped.
std::string quoted(std::string_view value);

}  // namespace plot::dxf
