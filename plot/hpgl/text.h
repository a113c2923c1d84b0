// Text in the plotter's stroke font: where each label starts, its direction, size and slant.
//
// Font metrics (fixed pitch): a character is `width` wide and `height` (cap height) tall; the cell
// advance is 1.5 x width and a line feed is 2 x height. The label starts at the lower-left corner of
// its first cell, on the baseline. We size the character width so that the advance is kAdvancePerHeight
// x height x width factor, close to the proportional fonts drawings are usually made with.
#pragma once

#include <string>
#include <vector>

#include "flatten/flatten.h"

namespace plot::hpgl {

inline constexpr double kAdvancePerHeight = 0.8;
inline constexpr double kAdvancePerWidth = 1.5;
inline constexpr double kDescentPerHeight = 0.3;  // "bottom" alignment: below the baseline

struct Label {
    flatten::Vec2 origin;     // world XY, start of the baseline
    flatten::Vec2 direction;  // unit vector along the baseline
    double height = 0.0;      // cap height, world units
    double charWidth = 0.0;   // world units
    double slant = 0.0;       // tangent of the oblique angle
    std::string text;         // printable ASCII only
    int color = 7;
};

// Printable ASCII stays; every other character (UTF-8 decoded) becomes '?' and is counted.
std::string plotterCharacters(const std::string& utf8, int& replaced);

// Width of a label of `count` characters: the last one ends after its character width.
double labelWidth(std::size_t count, double charWidth);

// Lays out one text (all its lines) in world XY. Unreadable (mirrored) frames are turned so the text
// reads left to right over the same span. Texts seen edge-on give no labels.
std::vector<Label> layoutText(const flatten::TextRef& text, Warnings& warnings);

flatten::Box labelExtents(const Label& label);

}  // namespace plot::hpgl
