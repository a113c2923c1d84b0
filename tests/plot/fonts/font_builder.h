// Small TrueType fonts built byte by byte, so tests can make exactly the font (or the damage) they need.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace plot::fonts::testfonts {

using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits, high byte first, which is the byte order of every number in a TrueType
// file. Negative values come out in two's complement, so -1 is written as FF FF; bits above the
// sixteenth are dropped without notice.
inline void put16(Bytes& out, int value) {
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

inline void put32(Bytes& out, std::uint32_t value) {
    put16(out, int(value >> 16));
    put16(out, int(value & 0xFFFF));
}

// Overwrites a field in place. The checked access throws std::out_of_range on an offset past the
// end, so a mistaken offset fails the test and never grows the buffer.
inline void set16(Bytes& bytes, std::size_t offset, int value) {
    bytes.at(offset) = std::uint8_t(value >> 8);
    bytes.at(offset + 1) = std::uint8_t(value);
}

inline void set32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    set16(bytes, offset, int(value >> 16));
    set16(bytes, offset + 2, int(value & 0xFFFF));
}

// Each byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted left
// by 24 does not fit a signed int.
inline std::uint32_t get32(const Bytes& bytes, std::size_t offset) {
    return std::uint32_t(bytes.at(offset)) << 24 | std::uint32_t(bytes.at(offset + 1)) << 16 |
           std::uint32_t(bytes.at(offset + 2)) << 8 | bytes.at(offset + 3);
}

// The result is unsigned, 0 to 65535: a field written as -1 reads back as 65535.
inline int get16(const Bytes& bytes, std::size_t offset) {
    return bytes.at(offset) << 8 | bytes.at(offset + 1);
}

struct Point {
    int x = 0;
    int y = 0;
    bool onCurve = true;
};
using Contour = std::vector<Point>;

// A simple glyph: every coordinate as a 16-bit delta, one flag byte per point.
inline Bytes simpleGlyph(const std::vector<Contour>& contours) {
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    // The first point seeds the box. Starting from the zeros would pull (0,0) into the box of a
    // glyph that lies away from the origin. Without points the box stays all zero. Off-curve
    // points count as well.
    bool first = true;
    for (const Contour& contour : contours) {
        for (const Point& p : contour) {
            xMin = first ? p.x : std::min(xMin, p.x);
            yMin = first ? p.y : std::min(yMin, p.y);
            xMax = first ? p.x : std::max(xMax, p.x);
            yMax = first ? p.y : std::max(yMax, p.y);
            first = false;
        }
    }
    Bytes out;
    put16(out, int(contours.size()));
    put16(out, xMin);
    put16(out, yMin);
    put16(out, xMax);
    put16(out, yMax);
    // The format stores the index of each contour's last point, counted across the whole glyph.
    // Starting at -1 gives that directly: contours of 4 and 3 points write 3 and 6.
    int end = -1;
    for (const Contour& contour : contours) {
        end += int(contour.size());
        put16(out, end);
    }
    put16(out, 0);  // no instructions
    for (const Contour& contour : contours) {
        for (const Point& p : contour) {
            // Only the on-curve bit is ever set. With the short, same and repeat bits clear, a
            // reader expects one flag per point and a 16-bit delta for each coordinate, which is
            // what the next loop writes.
            out.push_back(p.onCurve ? 1 : 0);
        }
    }
    // All x deltas come before all y deltas. The previous value carries over from one contour to
    // the next and restarts only with the axis: x values 10, 50 and then 20 in a second contour
    // give 10, 40, -30.
    for (const int axis : {0, 1}) {
        int last = 0;
        for (const Contour& contour : contours) {
            for (const Point& p : contour) {
                const int value = axis == 0 ? p.x : p.y;
                put16(out, value - last);
                last = value;
            }
        }
    }
    return out;
}

struct ComponentSpec {
    int glyph = 0;
    int dx = 0;
    int dy = 0;
    double scale = 1.0;  // uniform scale when not 1
};

// Builds a glyph out of other glyphs of the same font, named by their index. Each component is a
// record of flags, glyph index, offsets and, if needed, a scale; the flags tell the reader how
// long the record is.
inline Bytes compositeGlyph(const std::vector<ComponentSpec>& components) {
    Bytes out;
    // A negative contour count is what marks a glyph as composite.
    put16(out, -1);
    for (int i = 0; i < 4; ++i) {
        put16(out, 0);  // box: not read for composites
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        const ComponentSpec& c = components[i];
        int flags = 0x0001 | 0x0002;  // 16-bit offsets, offsets are x/y values
        if (i + 1 < components.size()) {
            // More components follow. The last record must leave this bit clear, since there is no
            // count and a reader stops at the first record without it.
            flags |= 0x0020;
        }
        if (c.scale != 1.0) {
            // Announces one scale value after the offsets. It must be set under the same condition
            // as the write below, or the reader takes the next record from the wrong place.
            flags |= 0x0008;
        }
        put16(out, flags);
        put16(out, c.glyph);
        put16(out, c.dx);
        put16(out, c.dy);
        if (c.scale != 1.0) {
            // The scale is a signed fixed-point number with 14 fraction bits: 0.5 becomes 8192.
            // The value must stay below 2, as 2.0 would give 32768, which reads back as -2.
            put16(out, int(c.scale * 16384));
        }
    }
    return out;
}

inline Bytes utf16BigEndian(const std::u16string& text) {
    Bytes out;
    for (const char16_t unit : text) {
        put16(out, unit);
    }
    return out;
}

// The defaults describe a Windows, Unicode, US English family name. The text is stored as given,
// so for that platform it has to be encoded first, with utf16BigEndian.
struct NameRecord {
    int platform = 3;
    int encoding = 1;
    int language = 0x0409;
    int nameId = 1;
    Bytes text;
};

inline Bytes nameTable(const std::vector<NameRecord>& records) {
    Bytes out;
    put16(out, 0);
    put16(out, int(records.size()));
    // Where the strings start: 6 bytes of header and 12 per record, so 30 for two records.
    put16(out, int(6 + 12 * records.size()));
    Bytes strings;
    for (const NameRecord& r : records) {
        put16(out, r.platform);
        put16(out, r.encoding);
        put16(out, r.language);
        put16(out, r.nameId);
        put16(out, int(r.text.size()));
        // Taken before this record's text is appended, so it is where the text will begin, counted
        // from the start of the string area and not of the table.
        put16(out, int(strings.size()));
        strings.insert(strings.end(), r.text.begin(), r.text.end());
    }
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

// cmap with one format 4 subtable (Windows Unicode BMP), one segment per character.
inline Bytes characterMap(std::vector<std::pair<char32_t, int>> characters) {
    // Format 4 needs its segments in rising order of character code. The list is a copy, so the
    // caller's order is untouched. Codes should be distinct and below 0xFFFF, which the closing
    // segment takes.
    std::sort(characters.begin(), characters.end());
    // One more than the characters, for the closing segment at 0xFFFF that the format demands.
    const int segments = int(characters.size()) + 1;
    int searchRange = 2, entrySelector = 0;
    // Finds twice the largest power of two that is not above the segment count. For 5 segments
    // searchRange goes 2, 4, 8 and entrySelector ends at 2; the range shift written below is then
    // 10 - 8 = 2.
    while (searchRange * 2 <= segments * 2) {
        searchRange *= 2;
        ++entrySelector;
    }
    Bytes map;
    put16(map, 4);
    // Length of the subtable: seven header fields and a padding field make 16 bytes, and each
    // segment has four 16-bit values.
    put16(map, 16 + 8 * segments);
    put16(map, 0);
    put16(map, 2 * segments);
    put16(map, searchRange);
    put16(map, entrySelector);
    put16(map, 2 * segments - searchRange);
    for (const auto& [c, glyph] : characters) {
        put16(map, int(c));
    }
    put16(map, 0xFFFF);
    // The padding field the format puts between the end codes and the start codes.
    put16(map, 0);
    for (const auto& [c, glyph] : characters) {
        put16(map, int(c));
    }
    put16(map, 0xFFFF);
    for (const auto& [c, glyph] : characters) {
        // A reader adds this delta to the character code modulo 65536 to get the glyph. For 'A'
        // (65) and glyph 3 the delta is -62, stored as 0xFFC2.
        put16(map, (glyph - int(c)) & 0xFFFF);
    }
    // Delta of the closing segment: 0xFFFF + 1 wraps to 0, the missing glyph.
    put16(map, 1);
    for (int i = 0; i < segments; ++i) {
        // A zero range offset means that the delta alone gives the glyph, so no glyph array
        // follows.
        put16(map, 0);
    }
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, 3);
    put16(out, 1);
    put32(out, 12);
    out.insert(out.end(), map.begin(), map.end());
    return out;
}

using Tables = std::map<std::string, Bytes>;

struct FontSpec {
    std::vector<Bytes> glyphs;  // glyph 0 first (.notdef)
    std::vector<std::pair<char32_t, int>> characters;
    std::vector<NameRecord> names;
    int unitsPerEm = 1000;
    int advance = 600;  // every glyph
    int ascent = 800;
    int capHeight = 0;  // OS/2 version 2 table when > 0
};

// Builds the tables without joining them, so a test can change, drop or add one before
// assembleFont. Fields not set here stay zero.
inline Tables fontTables(const FontSpec& spec) {
    Tables tables;
    Bytes head(54, 0);
    set32(head, 0, 0x00010000);
    set32(head, 12, 0x5F0F3CF5);
    set16(head, 18, spec.unitsPerEm);
    set16(head, 36, -spec.unitsPerEm);
    set16(head, 38, -spec.unitsPerEm);
    set16(head, 40, 2 * spec.unitsPerEm);
    set16(head, 42, 2 * spec.unitsPerEm);
    set16(head, 50, 1);  // long loca offsets
    tables["head"] = head;

    Bytes hhea(36, 0);
    set32(hhea, 0, 0x00010000);
    set16(hhea, 4, spec.ascent);
    set16(hhea, 6, -spec.unitsPerEm / 5);
    // As many advance entries as glyphs, matching the hmtx loop below, which writes an advance for
    // each one.
    set16(hhea, 34, int(spec.glyphs.size()));
    tables["hhea"] = hhea;

    Bytes maxp(6, 0);
    // Version 0.5 of this table ends after the glyph count, hence the six bytes.
    set32(maxp, 0, 0x00005000);
    set16(maxp, 4, int(spec.glyphs.size()));
    tables["maxp"] = maxp;

    Bytes hmtx, loca, glyf;
    for (const Bytes& glyph : spec.glyphs) {
        put16(hmtx, spec.advance);
        put16(hmtx, 0);
        // The start of this glyph, recorded before its data. A glyph with no bytes gets the same
        // offset as the next one, which is how the format says it has no outline.
        put32(loca, std::uint32_t(glyf.size()));
        glyf.insert(glyf.end(), glyph.begin(), glyph.end());
        while (glyf.size() % 4) {
            glyf.push_back(0);
        }
    }
    // One entry more than there are glyphs: the length of a glyph is the difference between its
    // offset and the next, so the last glyph needs an end.
    put32(loca, std::uint32_t(glyf.size()));
    tables["hmtx"] = hmtx;
    tables["loca"] = loca;
    tables["glyf"] = glyf;
    tables["cmap"] = characterMap(spec.characters);
    if (!spec.names.empty()) {
        tables["name"] = nameTable(spec.names);
    }
    if (spec.capHeight > 0) {
        Bytes os2(96, 0);
        set16(os2, 0, 2);
        set16(os2, 88, spec.capHeight);
        tables["OS/2"] = os2;
    }
    return tables;
}

// A font file from its tables: the directory in tag order, each table 4-byte aligned.
inline Bytes assembleFont(const Tables& tables, std::uint32_t signature = 0x00010000) {
    Bytes out;
    put32(out, signature);
    put16(out, int(tables.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    // Table data starts right after the 12-byte header and the 16-byte directory entries: 124 for
    // seven tables.
    std::uint32_t offset = std::uint32_t(12 + 16 * tables.size());
    for (const auto& [tag, data] : tables) {
        // Tags must be exactly four characters, or everything after them in the directory shifts.
        out.insert(out.end(), tag.begin(), tag.end());
        put32(out, 0);
        put32(out, offset);
        put32(out, std::uint32_t(data.size()));
        // The directory holds the true length, but the offset moves on by the padded one: a
        // 54-byte table advances it by 56. This has to agree with the padding loop below.
        offset += std::uint32_t((data.size() + 3) / 4 * 4);
    }
    for (const auto& [tag, data] : tables) {
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4) {
            out.push_back(0);
        }
    }
    return out;
}

inline Bytes buildFont(const FontSpec& spec) {
    return assembleFont(fontTables(spec));
}

// A collection of fonts: the faces' table offsets move, since in a collection they count from the
// start of the file.
inline Bytes assembleCollection(const std::vector<Bytes>& fonts) {
    Bytes out;
    put32(out, 0x74746366);  // 'ttcf'
    put32(out, 0x00010000);
    put32(out, std::uint32_t(fonts.size()));
    const std::size_t offsetsAt = out.size();
    out.resize(out.size() + 4 * fonts.size());
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        while (out.size() % 4) {
            out.push_back(0);
        }
        const std::uint32_t start = std::uint32_t(out.size());
        set32(out, offsetsAt + 4 * i, start);
        Bytes font = fonts[i];
        const int tableCount = get16(font, 4);
        for (int t = 0; t < tableCount; ++t) {
            // Byte 8 of a directory entry is the table's offset. In a collection of two fonts the
            // first face starts at 20, so its offset 124 becomes 144. The change is made in a copy
            // of the font.
            set32(font, 12 + 16 * t + 8, get32(font, 12 + 16 * t + 8) + start);
        }
        out.insert(out.end(), font.begin(), font.end());
    }
    return out;
}

struct TableEntry {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::size_t entry = 0;  // where the directory entry is
};

// A table of a font file, by tag (the face at `faceStart`).
inline TableEntry findTable(const Bytes& font, const std::string& tag, std::size_t faceStart = 0) {
    const int tableCount = get16(font, faceStart + 4);
    for (int t = 0; t < tableCount; ++t) {
        const std::size_t entry = faceStart + 12 + 16 * std::size_t(t);
        if (std::equal(tag.begin(), tag.end(), font.begin() + std::ptrdiff_t(entry))) {
            return {get32(font, entry + 8), get32(font, entry + 12), entry};
        }
    }
    // An absent table gives all zeros. That cannot be mistaken for a found one, whose directory
    // entry lies at 12 or later.
    return {};
}

}  // namespace plot::fonts::testfonts
