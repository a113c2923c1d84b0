// The built-in single-stroke font: Hershey's Roman simplex letters (and its Greek and Cyrillic), compiled
// into the converter, for drawings whose stroke fonts (txt, simplex, romans, ...) are not at hand.
//
// Covers printable ASCII, the Greek alphabet, the Russian alphabet, the micro sign, the degree sign, degree
// Celsius, plus-minus, the diameter sign (also U+2205, and O and o with stroke), the multiplication sign, the
// middle dot, superscript 1 2 3, no-break space and the accented Latin-1 letters. Font units: y up,
// baseline at 0, capital height 21.
#pragma once

#include <string>
#include <vector>

#include "fonts/glyph.h"

namespace plot::fonts {

class StrokeFont : public GlyphSource {
  public:
    static constexpr double kCapitalHeight = 21.0;

    StrokeFont();

    const Glyph* glyph(char32_t codePoint) override;
    double heightUnits() const override { return kCapitalHeight; }
    const std::string& name() const override { return name_; }

  private:
    std::string name_ = "built-in single-stroke font";
    std::vector<char32_t> codePoints_;  // ascending
    std::vector<Glyph> glyphs_;         // one per code point
};

}  // namespace plot::fonts
