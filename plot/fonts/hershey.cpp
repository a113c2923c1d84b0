// The built-in single-stroke font, unpacked from the tables scripts/gen-stroke-font generates.
#include "fonts/hershey.h"

#include <algorithm>
#include <cstdint>

namespace plot::fonts {

namespace {

struct StrokeGlyphEntry {
    char32_t codePoint;
    std::uint8_t advance;  // half font units
    std::uint16_t start;   // span of kStrokePoints
    std::uint16_t count;
};

#include "fonts/stroke_font_data.inc"

Glyph unpack(const StrokeGlyphEntry& entry) {
    Glyph glyph;
    glyph.advance = entry.advance / 2.0;
    const std::int8_t* at = kStrokePoints + entry.start;
    const std::int8_t* end = at + entry.count;
    std::vector<Vec2> stroke;
    while (at < end) {
        if (*at == kPenUp) {
            glyph.strokes.push_back(std::move(stroke));
            stroke.clear();
            ++at;
        } else {
            stroke.push_back({at[0] / 2.0, at[1] / 2.0});
            at += 2;
        }
    }
    if (!stroke.empty()) {
        glyph.strokes.push_back(std::move(stroke));
    }
    return glyph;
}

}  // namespace

StrokeFont::StrokeFont() {
    for (const StrokeGlyphEntry& entry : kStrokeGlyphs) {
        codePoints_.push_back(entry.codePoint);
        glyphs_.push_back(unpack(entry));
    }
}

const Glyph* StrokeFont::glyph(char32_t codePoint) {
    const auto found = std::lower_bound(codePoints_.begin(), codePoints_.end(), codePoint);
    if (found == codePoints_.end() || *found != codePoint) {
        return nullptr;
    }
    return &glyphs_[std::size_t(found - codePoints_.begin())];
}

}  // namespace plot::fonts
