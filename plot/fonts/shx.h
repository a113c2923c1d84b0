// SHX shape fonts: the compiled stroke fonts that CAD text styles name (shape fonts such as txt.shx,
// Unicode shape fonts, and big fonts with thousands of two-byte characters), read into pen strokes.
//
// Three file layouts share one shape language. Every file starts with a signature line ending in
// CR LF and 0x1A; integers are little-endian.
//   "AutoCAD-86 shapes 1.0" (or 1.1): u16 first code, u16 last code, u16 count; count x (u16 code,
//     u16 length); then the records one after another in index order.
//   "AutoCAD-86 unifont 1.0": u32 count (the font record included), u16 font record length, the font
//     record; then count - 1 x (u16 code, u16 length, record).
//   "AutoCAD-86 bigfont 1.0": u16 header size, u16 index entries, u16 escape ranges; ranges x (u16
//     first, u16 last lead byte); entries x (u16 code, u16 length, u32 file offset), all-zero entries
//     unused; the records where their offsets say.
// A record is a name ending in NUL, then the shape bytes. Code 0 holds the font itself: its name, then
// above, below and modes (an extended big font: character height, 0, modes, character width, 0).
//
// Shape bytes: a byte of 0x10 and up is a vector (length in the high nibble, one of 16 directions in
// the low one); lower bytes are special codes:
//   0 end, 1 pen down, 2 pen up, 3/4 divide/multiply the vector scale by the next byte, 5/6 push/pop
//   the pen position, 8 one x-y displacement, 9 displacements up to (0,0), 10 octant arc, 11
//   fractional arc, 12 bulge arc, 13 bulge arcs up to (0,0), 14 "the next command is for vertical
//   text only" (we draw horizontal text, so it is skipped);
//   7 subshape: its code is one byte in shape fonts and two (high first) in unifonts; in big fonts one
//   byte, or 0 and two bytes, and extended big fonts add the base point, width and height of the
//   cell the shape is drawn into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/glyph.h"

namespace plot::fonts {

enum class ShxKind { Shapes, Unifont, BigFont };

// Bounds that keep a hostile font file cheap: a glyph that needs more is treated as damaged.
inline constexpr std::size_t kMaxShxFileBytes = 64u << 20;
inline constexpr int kMaxShxSubshapeDepth = 16;
inline constexpr std::size_t kMaxShxPositionStack = 16;
inline constexpr std::size_t kMaxShxCommandsPerGlyph = 20'000;  // subshapes and list items included
inline constexpr std::size_t kMaxShxPointsPerGlyph = 20'000;
inline constexpr double kMaxShxCoordinate = 1.0e6;  // font units

class ShxFont {
  public:
    // Reads a whole font file. On failure returns nullopt and sets `error` to what is wrong and at which
    // byte offset. Only the file's layout is checked here; shape bytes are read when a glyph is asked for.
    static std::optional<ShxFont> parse(std::vector<std::uint8_t> bytes, std::string& error);

    ShxKind kind() const { return kind_; }
    // The name in the font record, as stored (code page bytes); empty for a file without one.
    const std::string& fontName() const { return name_; }
    // Font units above and below the baseline, from the font record (0 when the file has none).
    double above() const { return above_; }
    double below() const { return below_; }
    // Big fonts: whether a byte starts a two-byte code (lies in one of the escape ranges).
    bool isLeadByte(std::uint8_t byte) const;
    // The font units that stand at the text height: above (an extended big font's character height);
    // else below; else 1 (a shape file without a font record, whose unit is one vector).
    double heightUnits() const;

    // The strokes of one code: a byte for shape fonts, a Unicode code point for unifonts, lead << 8 |
    // trail for big fonts. nullopt when the font has no such shape, for code 0 (the font record), and
    // when the shape bytes are damaged (cut short, a subshape loop, a position stack overflow or
    // underflow, too many commands or points, coordinates out of range). A subshape the font lacks
    // draws nothing. Arcs are divided so that the chord error stays below 1/100 of heightUnits(). A
    // character of an extended big font that ends where it started advances by the cell width.
    // When `work` is given, the commands run and points made are added to it, whether drawn or not.
    std::optional<Glyph> shape(std::uint32_t code, std::size_t* work = nullptr) const;

    // Where one code's record (name, NUL, shape bytes) lies in the file.
    struct Record {
        std::uint32_t code = 0;
        std::size_t offset = 0;
        std::size_t length = 0;
    };

  private:
    friend class ShxPen;

    ShxFont() = default;
    // The shape bytes of a code, after its name; nullopt when missing or without a name terminator.
    std::optional<std::span<const std::uint8_t>> shapeBytes(std::uint32_t code) const;
    void readFontRecord(std::span<const std::uint8_t> record);
    void indexRecords(std::vector<Record> records);
    double cellWidth() const;
    double cellHeight() const;

    std::vector<std::uint8_t> bytes_;
    ShxKind kind_ = ShxKind::Shapes;
    std::string name_;
    double above_ = 0.0;
    double below_ = 0.0;
    bool extended_ = false;    // an extended big font, which draws primitives into cells
    double cellHeight_ = 0.0;  // its cell
    double cellWidth_ = 0.0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> leadRanges_;
    std::vector<Record> records_;  // sorted by code, one per code
};

// Characters of a drawing drawn with one SHX font. The encoder gives a character's code in the
// drawing's code page (one byte below 0x100, two bytes as lead << 8 | trail), or nullopt.
// - Shape fonts: the encoded byte. The degree sign, plus-minus and diameter sign (U+00B0, U+00B1,
//   U+2300 or U+2205) first try the codes 127, 128 and 129 that shape fonts keep them at.
// - Unifonts: the code point itself; the diameter sign tries U+2300 and U+2205 both ways round.
// - Big fonts: two-byte codes whose lead byte is in an escape range, nothing else.
// A character the font lacks gives nullptr (space too: none is made up).
class ShxGlyphSource : public GlyphSource {
  public:
    using Encoder = std::function<std::optional<std::uint16_t>(char32_t)>;

    // Past these, further characters are not drawn: the points of the glyphs kept, and the commands run
    // and points made for all characters asked for (so a hostile font costs bounded time).
    static constexpr std::size_t kMaxCachedPoints = 2'000'000;
    static constexpr std::size_t kMaxWork = 5'000'000;

    ShxGlyphSource(ShxFont font, Encoder encoder, std::string name);

    const Glyph* glyph(char32_t codePoint) override;
    const Glyph* shapeByNumber(std::uint32_t number) override;
    double heightUnits() const override { return font_.heightUnits(); }
    const std::string& name() const override { return name_; }

    const ShxFont& font() const { return font_; }

  private:
    std::vector<std::uint32_t> fontCodes(char32_t codePoint) const;
    std::optional<Glyph> firstShape(char32_t codePoint);
    std::optional<Glyph> shapeWithin(std::uint32_t code);
    const Glyph* keep(std::unordered_map<char32_t, std::unique_ptr<Glyph>>& cache,
                      char32_t key,
                      std::optional<Glyph> drawn);

    ShxFont font_;
    Encoder encoder_;
    std::string name_;
    std::unordered_map<char32_t, std::unique_ptr<Glyph>> cache_;   // nullptr: no glyph
    std::unordered_map<char32_t, std::unique_ptr<Glyph>> shapes_;  // by shape number
    std::size_t cachedPoints_ = 0;
    std::size_t work_ = 0;
};

}  // namespace plot::fonts
