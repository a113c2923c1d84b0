// Writes SHX font files from lists of shape bytes, so every font the tests read is made by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fonts/shx.h"

namespace shx_test {

using plot::fonts::ShxKind;

struct Shape {
    Shape(std::uint32_t c, std::vector<std::uint8_t> b, std::string n = "")
        : code(c), bytes(std::move(b)), name(std::move(n)) {}

    std::uint32_t code;               // written as 16 bits
    std::vector<std::uint8_t> bytes;  // as stored, the final 0 included
    std::string name;                 // written before the bytes, with its NUL
};

struct FontPlan {
    ShxKind kind = ShxKind::Shapes;
    std::string name = "test font";
    // What follows the name in the font record: above, below, modes, 0 (an extended big font: height,
    // 0, modes, width, 0).
    std::vector<std::uint8_t> metrics{10, 2, 0, 0};
    bool fontRecord = true;       // shape fonts: a shape file has none
    std::string version = "1.0";  // shape fonts: 1.0 or 1.1
    std::vector<std::pair<std::uint16_t, std::uint16_t>> leadRanges{{0xA1, 0xFE}};  // big fonts
    int unusedIndexSlots = 0;  // big fonts: all-zero index entries before the others
    std::vector<Shape> shapes;
};

std::vector<std::uint8_t> buildShx(const FontPlan& plan);

// Parses a built font; the test fails when it does not parse.
plot::fonts::ShxFont parseBuilt(const FontPlan& plan);

}  // namespace shx_test
