// Text as pen strokes: resolved texts -> glyph strokes in world XY, laid out as CAD programs do.
//
// Every character is looked up along a chain of fonts (the style's SHX font and big font, its TrueType
// font, their substitutes, the built-in fonts) and drawn from the first font that has it; a character
// no font has is drawn as '?' and counted. Heights follow each font's own measure (SHX: the height
// above the baseline; TrueType: the capital height), so a line may mix fonts.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "flatten/flatten.h"
#include "fonts/glyph.h"
#include "resolve/resolve.h"

namespace plot::text {

// Where the fonts come from: the chain of fonts one request is drawn with, best first, then the fonts
// every chain ends with, each opened only when a character is in none of the fonts before it.
class FontProvider {
  public:
    virtual ~FontProvider() = default;
    virtual std::vector<fonts::GlyphSource*> chain(const resolve::FontRequest& request) = 0;
    virtual std::size_t fallbackCount() const = 0;
    // The fallback font at `index`, or nullptr when it is not to be had.
    virtual fonts::GlyphSource* fallback(std::size_t index) = 0;
    // The font that draws '?' for characters no font has (never null).
    virtual fonts::GlyphSource& replacement() = 0;
};

// A glyph placed on a line: its font, the span it takes on the line and where in that span its origin
// lies (text units). A glyph of a stack (MTEXT \S) takes the whole stack's span and is drawn at its
// place in it; so does the stack's bar, a glyph of one stroke that no font has. A line therefore never
// breaks inside a stack, and underlines run across it.
struct PlacedGlyph {
    const fonts::Glyph* glyph = nullptr;
    double xScale = 0.0;  // text units per font unit, width factor included
    double yScale = 0.0;
    double xOffset = 0.0;  // text units the glyph is drawn right of x (0 but in stacks)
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

// Where a line of `width` starts for a horizontal alignment, and where the first of `lines` baselines
// lies for a vertical one (text units; `descent`: how far "bottom" lies below the baseline).
double alignedStart(resolve::HAlign align, double width);
double firstBaseline(resolve::VAlign align, double height, std::size_t lines, double spacing, double descent);

// Receives the strokes of texts, mapped to world XY, one after another.
class StrokeSink {
  public:
    // `points` last until the call returns; `closed`: an outline's contour, ending on its first point.
    virtual void stroke(std::span<const flatten::Vec2> points, bool closed) = 0;

  protected:
    ~StrokeSink() = default;
};

class TextEngine {
  public:
    explicit TextEngine(FontProvider& fonts) : fonts_(fonts) {}

    // Lays out one text in its own frame (x along the baseline, y up, text units): lines wrapped,
    // aligned and fitted; `height` receives the height the glyphs stand at (aligned text changes it).
    std::vector<LaidLine> layout(const resolve::TextShape& shape, double& height);

    // Lays out one text and hands each of its strokes, mapped to world XY, to `sink`. Texts seen edge-on
    // give nothing.
    void draw(const resolve::TextShape& shape, const resolve::Affine3& transform, StrokeSink& sink);
    // The same, collected as paths of `color`.
    void draw(const resolve::TextShape& shape,
              const resolve::Affine3& transform,
              int color,
              std::vector<flatten::Path>& out);

    // Where a text's strokes will lie, from the boxes of its glyphs, and how many points they have:
    // cheap, for the extents and the budgets before anything is drawn.
    void measure(const resolve::TextShape& shape,
                 const resolve::Affine3& transform,
                 flatten::Box& extents,
                 std::size_t& points);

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
        std::unordered_map<char32_t, Found> found;  // what find() found, beyond ASCII
        std::array<std::optional<Found>, 128> foundAscii;
    };

    Chain& chainFor(const std::shared_ptr<const resolve::FontRequest>& request);
    fonts::GlyphSource* fallback(std::size_t index);
    // How an outline font's ideographs stand: bottom and height of a full-cell ideograph, font units.
    std::pair<double, double> ideographBox(fonts::GlyphSource& source);
    // The glyph of a code point in a chain, looked up once per chain and code point.
    Found find(Chain& chain, char32_t codePoint);
    Found lookUp(Chain& chain, char32_t codePoint);
    struct GlyphBox {
        double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
        std::size_t points = 0;
    };

    LaidLine placeRuns(const resolve::TextLine& line, double height, double widthFactor);
    // Glyphs being placed along a line: where the next one goes, and whether a line may break after the
    // one before it.
    struct Placing {
        std::vector<PlacedGlyph>& glyphs;
        double x = 0.0;
        bool previousBreaksAfter = false;
    };
    // Places the characters of `text` at `height`.
    void placeText(std::string_view text, Chain& chain, double height, double widthFactor, Placing& line);
    // Places the glyphs of a stack, and its bar, as one unit.
    void placeStack(const resolve::TextStack& stack,
                    Chain& chain,
                    double height,
                    double widthFactor,
                    Placing& line);
    // Lays a text out and calls onGlyph(glyph, place) for each glyph, where place(point) maps a point of
    // it to world XY, and onDecoration(from, to) for each underline and overline.
    template <typename OnGlyph, typename OnDecoration>
    void walk(const resolve::TextShape& shape,
              const resolve::Affine3& transform,
              const OnGlyph& onGlyph,
              const OnDecoration& onDecoration);
    const GlyphBox& boxOf(const fonts::Glyph& glyph);

    FontProvider& fonts_;
    std::map<const resolve::FontRequest*, Chain> chains_;
    std::vector<std::optional<fonts::GlyphSource*>> fallbacks_;  // opened as they are needed
    std::map<fonts::GlyphSource*, std::pair<double, double>> ideographBoxes_;
    std::unordered_map<const fonts::Glyph*, GlyphBox> glyphBoxes_;
    std::vector<flatten::Vec2> stroke_;    // the stroke being drawn, in world XY
    std::vector<std::string> triedNames_;  // fonts of the chains that missed characters, in chain order
    std::size_t missing_ = 0;
    std::size_t placed_ = 0;
};

}  // namespace plot::text
