// Glyphs as pen strokes, and the small interface every font behind the text engine answers through.
//
// A glyph is a set of polylines in the font's own units (y up, origin on the baseline where the pen
// stands before the character) plus the advance to the next character's origin. Stroke fonts (SHX, the
// built-in single-stroke font) give centre lines; outline fonts (TrueType) give closed contours, each
// ending on its first point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/geometry.h"

namespace plot::fonts {

using geometry::Vec2;

struct Glyph {
    std::vector<std::vector<Vec2>> strokes;  // font units
    double advance = 0.0;                    // font units, along the baseline
};

class GlyphSource {
  public:
    virtual ~GlyphSource() = default;

    // The glyph of a Unicode code point, or nullptr when this font has none. The glyph lives as long as
    // the source does.
    virtual const Glyph* glyph(char32_t codePoint) = 0;

    // The font units that stand at the text height: the above-baseline height of an SHX font, the
    // capital height of a TrueType font.
    virtual double heightUnits() const = 0;

    // True when the strokes are outlines of filled shapes (TrueType), false for centre lines.
    virtual bool outlines() const { return false; }

    // A shape by its number in a shape file (complex linetypes draw them), whatever the code page; nullptr
    // when the font has none, and for fonts that are not shape files.
    virtual const Glyph* shapeByNumber(std::uint32_t) { return nullptr; }

    // The file (or built-in font) name, for warnings.
    virtual const std::string& name() const = 0;
};

}  // namespace plot::fonts
