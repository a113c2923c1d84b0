// The sfnt container (TrueType fonts and collections), read with every offset checked.
//
// stb_truetype follows the offsets and counts in a font file without looking where they lead. Everything
// it will read is checked here first: the collection header, each face's table directory, the tables it
// uses, the character map it looks code points up in, and, one glyph at a time, the glyph's location and
// data exactly as its glyph decoder walks them. Composite glyphs are taken apart here, not by stb.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace plot::fonts::sfnt {

using Bytes = std::span<const std::uint8_t>;

// A message from pieces of text and numbers.
template <typename... Parts>
std::string concat(const Parts&... parts) {
    std::string text;
    const auto append = [&text](const auto& part) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(part)>>) {
            text += std::to_string(part);
        } else {
            text += part;
        }
    };
    (append(parts), ...);
    return text;
}

// Big-endian values at a byte offset; the caller has checked that they lie inside `data`.
std::uint16_t u16(Bytes data, std::size_t offset);
std::int16_t s16(Bytes data, std::size_t offset);
std::uint32_t u32(Bytes data, std::size_t offset);

// True when [offset, offset + count) lies inside `data` (no overflow for any arguments).
bool inside(Bytes data, std::uint64_t offset, std::uint64_t count);

struct Table {
    std::uint32_t offset = 0;  // from the start of the file, also in a collection; 0: absent
    std::uint32_t length = 0;
    bool present() const { return offset != 0; }
};

// The checked facts of one face that the glyph reader works from.
struct Face {
    std::uint32_t start = 0;  // offset of the face's table directory in the file
    Table cmap, head, hhea, hmtx, loca, glyf, maxp, os2, name;
    Table kern, gpos;                // only checked to lie inside the file
    std::uint32_t characterMap = 0;  // file offset of the Unicode cmap subtable stb_truetype is to use
    int glyphCount = 0;              // maxp
    int unitsPerEm = 0;              // head
    int longLocaOffsets = 0;         // head indexToLocFormat: 0 short, 1 long
    int longHorMetrics = 0;          // hhea numberOfHMetrics, >= 1
    int ascent = 0;                  // hhea
};

// Offsets of the faces in a font file: one for a plain font, one per face for a collection (ttcf).
// Empty, with `error` set, when the header is broken or the file is not a TrueType font.
std::vector<std::uint32_t> faceOffsets(Bytes file, std::string& error);

// Reads and checks the face whose table directory starts at `start`. A CFF-flavoured (OpenType 'OTTO')
// face is refused.
std::optional<Face> readFace(Bytes file, std::uint32_t start, std::string& error);

// Where a glyph's data lies in the file. An empty range is a glyph without outline (a space).
struct GlyphData {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool empty() const { return begin == end; }
};

// The glyph's range from loca, inside glyf; nullopt with `error` for a bad index or a broken loca.
std::optional<GlyphData> glyphData(Bytes file, const Face& face, int glyph, std::string& error);

// numberOfContours of non-empty glyph data (at least the 10-byte header, checked here): > 0 simple,
// < 0 composite.
std::optional<int> contourCount(Bytes file, GlyphData glyph, std::string& error);

// The top of the glyph's box (yMax of its header); nullopt for empty or short glyph data.
std::optional<int> glyphTop(Bytes file, GlyphData glyph);

// Checks a simple glyph as stb_truetype's decoder walks it: every flag, coordinate and contour end it
// reads lies inside the glyph's data, and no contour makes it look past the last point.
bool checkSimpleGlyph(Bytes file, GlyphData glyph, std::string& error);

// One component of a composite glyph: x' = xx*x + yx*y + dx, y' = xy*x + yy*y + dy.
struct Component {
    int glyph = 0;
    double xx = 1.0, xy = 0.0, yx = 0.0, yy = 1.0;
    double dx = 0.0, dy = 0.0;
};

// The components of a composite glyph. Components placed by matching points (rather than by an offset)
// are not supported and give an error, as do indices outside the font.
std::optional<std::vector<Component>> readComponents(Bytes file,
                                                     const Face& face,
                                                     GlyphData glyph,
                                                     std::string& error);

// The advance width of a glyph from hmtx, in font units.
int advanceWidth(Bytes file, const Face& face, int glyph);

// OS/2 sCapHeight when the table has it (version 2 and later), else 0.
int capHeight(Bytes file, const Face& face);

// Family names (name ids 1 and 16) and full names (4) of every platform and language that we can decode
// (Unicode and Windows Unicode as UTF-16BE, Mac Roman read as Latin-1), as UTF-8, without repeats.
std::vector<std::string> familyNames(Bytes file, const Face& face);
// The same from the bytes of a name table alone.
std::vector<std::string> namesInTable(Bytes table);

}  // namespace plot::fonts::sfnt
