// Text as pen strokes: resolved texts -> glyph strokes in world XY, laid out as CAD programs do.
//
// Every character is looked up along a chain of fonts (the style's SHX font and big font, its TrueType
// font, their substitutes, the built-in fonts) and drawn from the first font that has it; a character
// no font has is drawn as '?' and counted. Heights follow each font's own measure (SHX: the height
// above the baseline; TrueType: the capital height), so a line may mix fonts.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "flatten/flatten.h"
#include "fonts/glyph.h"
#include "resolve/resolve.h"

namespace plot::text {

// Where the fonts come from: the chain of fonts one request is drawn with, best first, then the fonts
// every chain ends with (asked for only when a character is in none of the first).
class FontProvider {
  public:
    virtual ~FontProvider() = default;
    virtual std::vector<fonts::GlyphSource*> chain(const resolve::FontRequest& request) = 0;
    virtual std::vector<fonts::GlyphSource*> fallbacks() = 0;
    // The font that draws '?' for characters no font has (never null).
    virtual fonts::GlyphSource& replacement() = 0;
};

// A glyph placed on a line: its font, and where its origin lies along the baseline (text units).
struct PlacedGlyph {
    const fonts::Glyph* glyph = nullptr;
    double xScale = 0.0;  // text units per font unit, width factor included
    double yScale = 0.0;
    double yOffset = 0.0;  // text units the glyph is lifted by
    bool outline = false;
    double x = 0.0;
    double advance = 0.0;
    bool space = false;        // a line may break after it
    bool breakBefore = false;  // a line may break before it (after a space, around ideographs)
    bool underline = false;
    bool overline = false;
};

struct LaidLine {
    std::vector<PlacedGlyph> glyphs;
    double width = 0.0;
    double baseline = 0.0;  // y of the baseline in the text's frame
    double startX = 0.0;    // x of the line's start in the text's frame (alignment)
};

class TextEngine {
  public:
    explicit TextEngine(FontProvider& fonts) : fonts_(fonts) {}

    // Lays out one text in its own frame (x along the baseline, y up, text units): lines wrapped,
    // aligned and fitted; `height` receives the height the glyphs stand at (aligned text changes it).
    std::vector<LaidLine> layout(const resolve::TextShape& shape, double& height);

    // Lays out one text and sends its strokes, mapped to world XY, to `out`. Texts seen edge-on give
    // nothing.
    void draw(const resolve::TextShape& shape,
              const resolve::Affine3& transform,
              int color,
              std::vector<flatten::Path>& out);

    // Characters drawn as '?' so far.
    std::size_t missingCount() const { return missing_; }
    // Characters placed so far, '?' included.
    std::size_t placedCount() const { return placed_; }
    // Adds the warning about characters no font has, naming the fonts tried.
    void reportMissing(Warnings& warnings) const;

  private:
    struct Found {
        fonts::GlyphSource* source = nullptr;
        const fonts::Glyph* glyph = nullptr;
    };
    struct Chain {
        std::shared_ptr<const resolve::FontRequest> request;  // keeps the key alive
        std::vector<fonts::GlyphSource*> sources;
        bool strokeStyle = false;  // the text asks for SHX fonts (or none): ideographs as tall as the text
        std::unordered_map<char32_t, Found> found;
    };

    Chain& chainFor(const std::shared_ptr<const resolve::FontRequest>& request);
    const std::vector<fonts::GlyphSource*>& fallbacks();
    // How an outline font's ideographs stand: bottom and height of a full-cell ideograph, font units.
    std::pair<double, double> ideographBox(fonts::GlyphSource& source);
    Found find(Chain& chain, char32_t codePoint);
    LaidLine placeRuns(const resolve::TextLine& line, double height, double widthFactor);
    void emit(const LaidLine& line,
              double height,
              double slant,
              const resolve::TextShape& shape,
              const resolve::Affine3& frame,
              int color,
              std::vector<flatten::Path>& out) const;

    FontProvider& fonts_;
    std::map<const resolve::FontRequest*, Chain> chains_;
    std::optional<std::vector<fonts::GlyphSource*>> fallbacks_;
    std::map<fonts::GlyphSource*, std::pair<double, double>> ideographBoxes_;
    std::vector<std::string> triedNames_;  // fonts of the chains that missed characters, in chain order
    std::size_t missing_ = 0;
    std::size_t placed_ = 0;
};

}  // namespace plot::text
