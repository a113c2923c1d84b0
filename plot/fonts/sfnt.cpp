// Reading and checking the sfnt container; see sfnt.h for what is checked and why.
#include "fonts/sfnt.h"

#include <algorithm>
#include <utility>

namespace plot::fonts::sfnt {

namespace {

// A collection with more faces than this is taken as damaged (real ones hold a handful).
constexpr std::uint32_t kMostFaces = 1024;

// Packs the characters big-endian, the order in which u32 reads a tag from the file, so the two
// compare directly: "OTTO" becomes 0x4F54544F. The array size of 5 admits only four-character
// literals plus their terminator, and the casts to uint8_t prevent sign extension.
constexpr std::uint32_t tag(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

std::string tagText(std::uint32_t value) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((value >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

std::string where(std::uint32_t start) {
    return concat("face at offset ", start, ": ");
}

// The signature of a face tells the outline flavour; stb_truetype reads only TrueType outlines safely
// enough for us to check, so anything else is refused with the reason.
bool checkFaceSignature(std::uint32_t signature, std::string& error) {
    if (signature == 0x00010000 || signature == tag("true")) {
        return true;
    }
    if (signature == tag("OTTO")) {
        error = "OpenType font with PostScript (CFF) outlines; only TrueType outlines are supported";
    } else if (signature == tag("typ1")) {
        error = "Type 1 font in an sfnt wrapper; only TrueType outlines are supported";
    } else {
        error = concat("not a TrueType font (signature '", tagText(signature), "')");
    }
    return false;
}

// The tables we use, found the way stb_truetype finds them: the first directory entry with the tag.
constexpr std::pair<std::uint32_t, Table Face::*> kTables[] = {
    {tag("cmap"), &Face::cmap}, {tag("head"), &Face::head}, {tag("hhea"), &Face::hhea},
    {tag("hmtx"), &Face::hmtx}, {tag("loca"), &Face::loca}, {tag("glyf"), &Face::glyf},
    {tag("maxp"), &Face::maxp}, {tag("OS/2"), &Face::os2},  {tag("name"), &Face::name},
    {tag("kern"), &Face::kern}, {tag("GPOS"), &Face::gpos},
};

// Returns the member of `face` that a directory entry fills, through the member pointers in
// kTables. Null means a table this code has no use for, which readDirectory skips without checking
// its range.
Table* slotFor(Face& face, std::uint32_t tableTag) {
    for (const auto& [known, member] : kTables) {
        if (known == tableTag) {
            return &(face.*member);
        }
    }
    return nullptr;
}

// Fills the table slots of `face` from the directory at face.start: a 12-byte header with the
// table count at offset 4, then 16-byte entries. Of each entry the tag, the offset (at 8) and the
// length (at 12) are read; the checksum at 4 is ignored.
bool readDirectory(Bytes file, Face& face, std::string& error) {
    const std::uint32_t start = face.start;
    if (!inside(file, start, 12)) {
        error = "table directory lies outside the file";
        return false;
    }
    if (!checkFaceSignature(u32(file, start), error)) {
        return false;
    }
    const std::uint32_t tableCount = u16(file, start + 4);
    if (!inside(file, start + 12u, 16u * tableCount)) {
        error = concat("table directory of ", tableCount, " entries runs past the end of the file");
        return false;
    }
    std::vector<const Table*> found;
    for (std::uint32_t i = 0; i < tableCount; ++i) {
        const std::size_t entry = start + 12u + 16u * i;
        const std::uint32_t tableTag = u32(file, entry);
        Table* slot = slotFor(face, tableTag);
        // The slot is remembered before its range is checked, so a second entry with the same tag
        // is ignored whatever it holds. Letting the last one win would check a different table
        // from the one stb_truetype reads.
        if (slot == nullptr || std::find(found.begin(), found.end(), slot) != found.end()) {
            continue;
        }
        found.push_back(slot);
        const Table table{u32(file, entry + 8), u32(file, entry + 12)};
        if (table.offset != 0 && !inside(file, table.offset, table.length)) {
            error = concat("table '", tagText(tableTag), "' (offset ", table.offset, ", ", table.length,
                           " bytes) lies outside the file (", file.size(), " bytes)");
            return false;
        }
        *slot = table;
    }
    return true;
}

// The minimum length covers the fixed fields that later code reads without a further check:
// readFaceMetrics reads head up to byte 51 and hhea up to byte 35, and chooseCharacterMap reads
// the record count in the first four bytes of cmap.
bool requireTable(const Table& table, const char* name, std::uint32_t minimumLength, std::string& error) {
    if (!table.present()) {
        error = concat("no '", name, "' table");
        return false;
    }
    if (table.length < minimumLength) {
        error = concat("table '", name, "' is ", table.length, " bytes, shorter than its fixed part (",
                       minimumLength, ")");
        return false;
    }
    return true;
}

bool requireTables(const Face& face, std::string& error) {
    // Tested ahead of the others so that a font without TrueType outlines gets this explanation,
    // not a message about a missing loca table.
    if (!face.glyf.present()) {
        error = "no 'glyf' table: only TrueType outlines are supported, not PostScript (CFF) ones";
        return false;
    }
    return requireTable(face.cmap, "cmap", 4, error) && requireTable(face.head, "head", 54, error) &&
           requireTable(face.hhea, "hhea", 36, error) && requireTable(face.maxp, "maxp", 6, error) &&
           requireTable(face.hmtx, "hmtx", 4, error) && requireTable(face.loca, "loca", 4, error) &&
           requireTable(face.glyf, "glyf", 0, error);
}

// --- character maps -------------------------------------------------------------------------------------

// The cmap subtable formats stb_truetype can look code points up in, best first.
int formatRank(std::uint16_t format) {
    // A lower rank is preferred. Format 12 comes first because it can map code points above
    // 0xFFFF, while format 4 stops there. A rank of -1 keeps the subtable out of the candidates
    // altogether.
    switch (format) {
        case 12:
            return 0;
        case 4:
            return 1;
        case 6:
            return 2;
        case 0:
            return 3;
        default:
            return -1;
    }
}

// Platform 0 is Unicode whatever its encoding; on platform 3 (Windows), encoding 1 is the basic
// plane and 10 the full range. Symbol maps (3, 0) are left out here, although decodeName does
// accept that pair for names.
bool isUnicodeEncoding(std::uint16_t platform, std::uint16_t encoding) {
    return platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
}

// Format 4: stb_truetype's binary search starts from the header's searchRange, entrySelector and
// rangeShift, whatever they say; it must stay inside the segment arrays for any code point.
bool checkSegmentSearch(Bytes map, std::string& error) {
    // The header stores these sizes in bytes of two-byte entries, so halving them gives counts of
    // segments. entrySelector is already a number of steps.
    const std::int64_t segments = u16(map, 6) >> 1;
    const std::int64_t searchRange = u16(map, 8) >> 1;
    const std::int64_t entrySelector = u16(map, 10);
    const std::int64_t rangeShift = u16(map, 12) >> 1;
    // The cap bounds the loop below and keeps its shift counts small. searchRange is at most 32767
    // here, so by step 15 the shifted value is already 0 and further steps would add nothing.
    if (entrySelector > 16) {
        error = concat("format 4 entrySelector ", entrySelector, " is impossible");
        return false;
    }
    // Computes the furthest segment the search can reach, as if every step moved forward. With 5
    // segments the usual fields give searchRange 4, entrySelector 2 and rangeShift 1, so reach is
    // 1 + 2 + 1 = 4, exactly the last index.
    std::int64_t reach = rangeShift;
    for (std::int64_t step = 1; step <= entrySelector; ++step) {
        reach += searchRange >> step;
    }
    if (segments < 1 || reach > segments - 1) {
        error = concat("format 4 search fields lead outside its ", segments, " segments");
        return false;
    }
    return true;
}

bool checkSegmentMap(Bytes map, std::string& error) {
    if (!inside(map, 0, 14)) {
        error = "format 4 header is cut off";
        return false;
    }
    const std::size_t segments = u16(map, 6) >> 1;
    // Four arrays of two bytes per segment (ends, starts, deltas, range offsets) plus two padding
    // bytes after the ends. This must hold before the loop below reads them.
    if (!inside(map, 14, segments * 8 + 2)) {
        error = concat("format 4 segment arrays (", segments, " segments) are cut off");
        return false;
    }
    if (!checkSegmentSearch(map, error)) {
        return false;
    }
    // The starts follow the ends and the padding; the range offsets follow the starts and the
    // deltas. For 3 segments the arrays begin at 14, 22 and 34, and the last one ends at byte 40.
    const std::size_t ends = 14;
    const std::size_t starts = ends + 2 * segments + 2;
    const std::size_t rangeOffsets = starts + 4 * segments;
    for (std::size_t i = 0; i < segments; ++i) {
        const std::uint16_t end = u16(map, ends + 2 * i);
        const std::uint16_t first = u16(map, starts + 2 * i);
        const std::uint16_t rangeOffset = u16(map, rangeOffsets + 2 * i);
        // A range offset of 0 means the glyph comes from the delta alone, with no array lookup to
        // check. A segment whose first code is above its end covers no codes, and skipping it
        // keeps the subtraction below from going negative.
        if (rangeOffset == 0 || first > end) {
            continue;
        }
        // A range offset counts bytes from its own position. With 3 segments, segment 1, range
        // offset 4 and ten codes, the last glyph number lies at 34 + 2 + 4 + 18 = 58, so the map
        // needs 60 bytes. Earlier codes of the segment lie below that, so checking the last one is
        // enough.
        const std::uint64_t last = rangeOffsets + 2 * i + rangeOffset + 2u * (end - first);
        if (!inside(map, last, 2)) {
            error = concat("format 4 segment ", i, " indexes past the end of the table");
            return false;
        }
    }
    return true;
}

bool checkCharacterMap(Bytes map, std::string& error) {
    const std::uint16_t format = u16(map, 0);
    switch (format) {
        case 0:
            if (!inside(map, 0, std::max<std::uint16_t>(6, u16(map, 2)))) {
                error = "format 0 subtable is cut off";
                return false;
            }
            return true;
        case 6:
            // The 10-byte header is checked first because the entry count at offset 8 lies inside
            // it; each entry is a two-byte glyph number.
            if (!inside(map, 0, 10) || !inside(map, 10, 2u * u16(map, 8))) {
                error = "format 6 subtable is cut off";
                return false;
            }
            return true;
        case 4:
            return checkSegmentMap(map, error);
        case 12:
            // The header check guards the read of the group count at 12. The product must be
            // 64-bit: 0x40000000 groups of 12 bytes would wrap to 0 in 32 bits and pass.
            if (!inside(map, 0, 16) || !inside(map, 16, 12ull * u32(map, 12))) {
                error = "format 12 subtable is cut off";
                return false;
            }
            return true;
        default:
            error = concat("unsupported cmap format ", format);
            return false;
    }
}

struct MapCandidate {
    int rank = 0;
    std::uint32_t offset = 0;  // from the start of the cmap table
};

// Picks the Unicode subtable to read: the best format that passes its checks. Returns its offset from
// the start of the cmap table.
std::optional<std::uint32_t> chooseCharacterMap(Bytes cmap, std::string& error) {
    const std::uint32_t records = u16(cmap, 2);
    if (!inside(cmap, 4, 8ull * records)) {
        error = concat("cmap: ", records, " encoding records run past the end of the table");
        return std::nullopt;
    }
    std::vector<MapCandidate> candidates;
    for (std::uint32_t i = 0; i < records; ++i) {
        const std::size_t record = 4 + 8 * i;
        const std::uint32_t offset = u32(cmap, record + 4);
        // Records for other encodings, or pointing outside the table, are passed over without an
        // error, since another record may still serve. The two bytes required here are the format
        // number read next.
        if (!isUnicodeEncoding(u16(cmap, record), u16(cmap, record + 2)) || !inside(cmap, offset, 2)) {
            continue;
        }
        const int rank = formatRank(u16(cmap, offset));
        if (rank >= 0) {
            candidates.push_back({rank, offset});
        }
    }
    // The sort is stable, so among subtables of the same format the one listed first in the font
    // is tried first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const MapCandidate& a, const MapCandidate& b) { return a.rank < b.rank; });
    std::string firstError;
    for (const MapCandidate& candidate : candidates) {
        std::string candidateError;
        // The subtable is given everything up to the end of cmap, not just its declared length, so
        // glyph arrays may extend past that length as long as they stay in the table.
        if (checkCharacterMap(cmap.subspan(candidate.offset), candidateError)) {
            return candidate.offset;
        }
        // Keeps the failure of the best-ranked candidate, as later ones are only fallbacks. If
        // nothing was a candidate, the message says that there is no Unicode map instead.
        if (firstError.empty()) {
            firstError = concat("cmap subtable at ", candidate.offset, ": ", candidateError);
        }
    }
    error = firstError.empty() ? "no Unicode character map" : firstError;
    return std::nullopt;
}

// Relies on readDirectory having checked the table's range against this same file; the bytes are
// not checked again here.
Bytes tableBytes(Bytes file, const Table& table) {
    return file.subspan(table.offset, table.length);
}

// Must run after requireTables, which guarantees the fixed fields read here. The values are stored
// first and judged afterwards, so `face` is usable only when this returns true.
bool readFaceMetrics(Bytes file, Face& face, std::string& error) {
    const Bytes head = tableBytes(file, face.head);
    face.unitsPerEm = u16(head, 18);
    face.longLocaOffsets = s16(head, 50);
    face.glyphCount = u16(tableBytes(file, face.maxp), 4);
    const Bytes hhea = tableBytes(file, face.hhea);
    face.ascent = s16(hhea, 4);
    face.longHorMetrics = u16(hhea, 34);
    if (face.unitsPerEm < 16 || face.unitsPerEm > 16384) {
        error = concat("head: unitsPerEm ", face.unitsPerEm, " outside 16..16384");
        return false;
    }
    if (face.longLocaOffsets != 0 && face.longLocaOffsets != 1) {
        error = concat("head: unknown indexToLocFormat ", face.longLocaOffsets);
        return false;
    }
    if (face.glyphCount == 0) {
        error = "maxp: the font has no glyphs";
        return false;
    }
    if (face.longHorMetrics == 0) {
        error = "hhea: numberOfHMetrics is 0";
        return false;
    }
    // Each long metric takes 4 bytes, an advance width and a side bearing. A font may declare more
    // metrics than glyphs; only those a glyph can select are demanded, so 500 metrics for 300
    // glyphs need 1200 bytes.
    const std::uint64_t metricsBytes = 4ull * std::min(face.longHorMetrics, face.glyphCount);
    if (face.hmtx.length < metricsBytes) {
        error =
            concat("hmtx: ", face.hmtx.length, " bytes, too short for ", metricsBytes / 4, " advance widths");
        return false;
    }
    // loca holds one more entry than there are glyphs, because glyphData takes a glyph's end from
    // the following entry. For 300 glyphs that is 602 bytes with short offsets and 1204 with long
    // ones.
    const std::uint64_t locaBytes = (face.glyphCount + 1ull) * (face.longLocaOffsets ? 4 : 2);
    if (face.loca.length < locaBytes) {
        error = concat("loca: ", face.loca.length, " bytes, too short for ", face.glyphCount, " glyphs");
        return false;
    }
    return true;
}

// --- names ------------------------------------------------------------------------------------------------

void appendUtf8(char32_t c, std::string& out) {
    // Surrogate halves and values above 0x10FFFF have no valid UTF-8 form, so they become the
    // replacement character. Other values take one to four bytes: U+5B8B gives E5 AE 8B.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string utf16BigEndianToUtf8(Bytes text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        char32_t unit = u16(text, i);
        // A high surrogate is joined with the next unit only if that is a low one: D842 DFB7
        // becomes U+20BB7, and the extra step skips the second unit. An unpaired half goes on to
        // appendUtf8 and is replaced there. An odd last byte is dropped by the loop condition.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < text.size()) {
            const char32_t low = u16(text, i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(unit, out);
    }
    return out;
}

std::string latin1ToUtf8(Bytes text) {
    std::string out;
    for (const std::uint8_t byte : text) {
        appendUtf8(byte, out);
    }
    return out;
}

// A name record's text as UTF-8; empty for encodings we cannot decode.
std::string decodeName(Bytes text, std::uint16_t platform, std::uint16_t encoding) {
    std::string name;
    if (platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10))) {
        name = utf16BigEndianToUtf8(text);
    } else if (platform == 1 && encoding == 0) {
        name = latin1ToUtf8(text);
    }
    // Trailing NULs are removed so that the same name stored with and without them compares equal
    // in namesInTable. A name of nothing but NULs ends up empty and is dropped there.
    while (!name.empty() && name.back() == '\0') {
        name.pop_back();
    }
    return name;
}

}  // namespace

// Reads big-endian, the byte order of sfnt files, and does no bounds check, as do s16 and u32
// built on it. Callers establish the range first, usually with inside().
std::uint16_t u16(Bytes data, std::size_t offset) {
    return std::uint16_t(data[offset] << 8 | data[offset + 1]);
}

std::int16_t s16(Bytes data, std::size_t offset) {
    return std::int16_t(u16(data, offset));
}

std::uint32_t u32(Bytes data, std::size_t offset) {
    return std::uint32_t(u16(data, offset)) << 16 | u16(data, offset + 2);
}

// Compares by subtraction, after the first test has ruled out a negative result, so a huge count
// cannot overflow a sum. With 100 bytes, offset 90 and count 20 fails because 20 > 10; offset 100
// with count 0 passes.
bool inside(Bytes data, std::uint64_t offset, std::uint64_t count) {
    return offset <= data.size() && count <= data.size() - offset;
}

// Returns where each face's directory starts: just 0 for a single font, the listed offsets for a
// collection. An empty result means failure, with `error` set. The listed offsets are not checked
// here; readDirectory does that when readFace opens the face.
std::vector<std::uint32_t> faceOffsets(Bytes file, std::string& error) {
    if (file.size() < 12) {
        error = concat("too short for a font (", file.size(), " bytes)");
        return {};
    }
    if (u32(file, 0) != tag("ttcf")) {
        if (!checkFaceSignature(u32(file, 0), error)) {
            return {};
        }
        return {0};
    }
    const std::uint32_t version = u32(file, 4);
    const std::uint32_t count = u32(file, 8);
    if (version != 0x00010000 && version != 0x00020000) {
        error = concat("font collection of unknown version ", version >> 16);
        return {};
    }
    // The count is limited before the vector is sized by it, so a damaged header cannot ask for a
    // huge allocation.
    if (count == 0 || count > kMostFaces || !inside(file, 12, 4ull * count)) {
        error = concat("font collection header: ", count, " faces do not fit the file");
        return {};
    }
    std::vector<std::uint32_t> offsets(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        offsets[i] = u32(file, 12 + 4 * i);
    }
    return offsets;
}

std::optional<Face> readFace(Bytes file, std::uint32_t start, std::string& error) {
    Face face;
    face.start = start;
    // The order matters: each step reads what the one before has checked. The first failure stops
    // the chain, and its message is then prefixed with the face's offset, which tells the faces of
    // a collection apart.
    if (!readDirectory(file, face, error) || !requireTables(face, error) ||
        !readFaceMetrics(file, face, error)) {
        error = concat(where(start), error);
        return std::nullopt;
    }
    const std::optional<std::uint32_t> characterMap = chooseCharacterMap(tableBytes(file, face.cmap), error);
    if (!characterMap) {
        error = concat(where(start), error);
        return std::nullopt;
    }
    // chooseCharacterMap counts from the start of cmap; adding the table's offset makes the stored
    // value count from the start of the file.
    face.characterMap = face.cmap.offset + *characterMap;
    return face;
}

std::optional<GlyphData> glyphData(Bytes file, const Face& face, int glyph, std::string& error) {
    if (glyph < 0 || glyph >= face.glyphCount) {
        error = concat("glyph ", glyph, " outside the font's ", face.glyphCount);
        return std::nullopt;
    }
    const Bytes loca = tableBytes(file, face.loca);
    const std::size_t index = std::size_t(glyph);
    // Short loca entries store half the real offset, hence the doubling: entries 50 and 80 give
    // bytes 100 to 160 of glyf. Equal offsets are accepted and mean a glyph without an outline,
    // such as a space.
    const std::uint64_t begin = face.longLocaOffsets ? u32(loca, 4 * index) : 2ull * u16(loca, 2 * index);
    const std::uint64_t end =
        face.longLocaOffsets ? u32(loca, 4 * index + 4) : 2ull * u16(loca, 2 * index + 2);
    if (begin > end || end > face.glyf.length) {
        error = concat("glyph ", glyph, ": loca range ", begin, "..", end, " lies outside glyf (",
                       face.glyf.length, " bytes)");
        return std::nullopt;
    }
    return GlyphData{std::uint32_t(face.glyf.offset + begin), std::uint32_t(face.glyf.offset + end)};
}

std::optional<int> contourCount(Bytes file, GlyphData glyph, std::string& error) {
    // The header is 10 bytes: the contour count and four box values. An empty range from glyphData
    // also fails here, so a blank glyph has to be recognised before this call. A negative count
    // marks a composite glyph.
    if (glyph.end - glyph.begin < 10) {
        error = concat("glyph data of ", glyph.end - glyph.begin, " bytes is shorter than its header");
        return std::nullopt;
    }
    return s16(file, glyph.begin);
}

std::optional<int> glyphTop(Bytes file, GlyphData glyph) {
    if (glyph.end - glyph.begin < 10) {
        return std::nullopt;
    }
    return s16(file, glyph.begin + 8);
}

bool checkSimpleGlyph(Bytes file, GlyphData glyph, std::string& error) {
    // Expects a glyph whose header is complete and whose contour count is positive; a negative
    // count would turn into a huge size in the cast below. contourCount supplies both facts.
    const Bytes data = file.subspan(glyph.begin, glyph.end - glyph.begin);
    const std::size_t contours = std::size_t(s16(data, 0));
    const std::size_t endPoints = 10;
    if (!inside(data, endPoints, 2 * contours + 2)) {
        error = "contour ends are cut off";
        return false;
    }
    const std::size_t instructions = u16(data, endPoints + 2 * contours);
    std::size_t at = endPoints + 2 * contours + 2 + instructions;
    // The last contour's end index is the highest point number, so contour ends 3 and 7 mean 8
    // points.
    const std::size_t points = 1u + u16(data, endPoints + 2 * contours - 2);

    // Flags, with repeats, then the coordinates whose sizes they give.
    std::vector<std::uint8_t> flags(points);
    std::size_t repeats = 0;
    std::uint8_t flag = 0;
    for (std::size_t i = 0; i < points; ++i) {
        if (repeats == 0) {
            // A flag with bit 8 set needs a second byte for its repeat count. Long instructions
            // may have put `at` past the end, so the peek is clamped to the last byte; inside()
            // then refuses the real position.
            if (!inside(data, at, (data[std::min(at, data.size() - 1)] & 8) ? 2 : 1)) {
                error = "point flags are cut off";
                return false;
            }
            flag = data[at++];
            if (flag & 8) {
                // The count is of further points: flag 0x09 followed by 3 covers four points in
                // all.
                repeats = data[at++];
            }
        } else {
            --repeats;
        }
        flags[i] = flag;
    }
    std::size_t coordinateBytes = 0;
    for (const std::uint8_t f : flags) {
        // For x, bit 2 means one byte, otherwise bit 16 means unchanged and no bytes, otherwise
        // two bytes. The next line does the same for y with bits 4 and 32. Flag 0x01 thus costs 4
        // bytes and flag 0x33 costs 1.
        coordinateBytes += (f & 2) ? 1 : (f & 16) ? 0 : 2;
        coordinateBytes += (f & 4) ? 1 : (f & 32) ? 0 : 2;
    }
    if (!inside(data, at, coordinateBytes)) {
        error = "point coordinates are cut off";
        return false;
    }

    // stb_truetype looks one point ahead when a contour starts off the curve.
    std::size_t contour = 0;
    std::size_t nextStart = 0;
    for (std::size_t i = 0; i < points; ++i) {
        if (i != nextStart) {
            continue;
        }
        if (contour >= contours) {
            error = "contour ends out of order";
            return false;
        }
        if (!(flags[i] & 1)) {
            if (i + 1 >= points) {
                error = "the last contour starts off the curve on the glyph's last point";
                return false;
            }
            // When the second point is on the curve it serves as the contour's start, so it is
            // stepped over here as well, keeping this walk in line with the reader's.
            if (flags[i + 1] & 1) {
                ++i;
            }
        }
        // With contour ends 3 and 7 the starts are 0 and 4; after the second contour this becomes
        // 8, the point count, so no further start is met.
        nextStart = 1u + u16(data, endPoints + 2 * contour);
        ++contour;
    }
    return true;
}

std::optional<std::vector<Component>> readComponents(Bytes file,
                                                     const Face& face,
                                                     GlyphData glyph,
                                                     std::string& error) {
    constexpr std::uint16_t kWords = 0x0001, kOffsets = 0x0002, kScale = 0x0008, kMore = 0x0020,
                            kXyScale = 0x0040, kTwoByTwo = 0x0080, kScaledOffset = 0x0800,
                            kUnscaledOffset = 0x1000;
    const Bytes data = file.subspan(glyph.begin, glyph.end - glyph.begin);
    std::vector<Component> components;
    std::size_t at = 10;
    // Set so that the loop runs at least once; afterwards each component's own flag decides. Every
    // pass consumes at least 6 bytes, so a chain that never clears the flag runs into the end of
    // the data and fails.
    std::uint16_t flags = kMore;
    while (flags & kMore) {
        if (!inside(data, at, 4)) {
            error = concat("component ", components.size(), " is cut off");
            return std::nullopt;
        }
        flags = u16(data, at);
        Component component;
        component.glyph = u16(data, at + 2);
        at += 4;
        const std::size_t argumentBytes = (flags & kWords) ? 4 : 2;
        // If several scale flags are set, the first in this order wins. The reads below test them
        // in the same order, so they never take more bytes than were checked.
        const std::size_t scaleBytes = (flags & kScale)      ? 2
                                       : (flags & kXyScale)  ? 4
                                       : (flags & kTwoByTwo) ? 8
                                                             : 0;
        if (!inside(data, at, argumentBytes + scaleBytes)) {
            error = concat("component ", components.size(), " is cut off");
            return std::nullopt;
        }
        // Without this flag the two arguments are point numbers to be matched, not distances, and
        // reading them as dx and dy would misplace the part.
        if (!(flags & kOffsets)) {
            error = "component placed by matching points (not supported)";
            return std::nullopt;
        }
        if (component.glyph >= face.glyphCount) {
            error = concat("component glyph ", component.glyph, " outside the font");
            return std::nullopt;
        }
        if (flags & kWords) {
            component.dx = s16(data, at);
            component.dy = s16(data, at + 2);
        } else {
            component.dx = std::int8_t(data[at]);
            component.dy = std::int8_t(data[at + 1]);
        }
        at += argumentBytes;
        // Converts 2.14 fixed point: 0x4000 is 1.0, 0x6000 is 1.5 and 0xC000 is -1.0. It sees `at`
        // by reference, so it must be used after the arguments are skipped and before the scale
        // bytes are.
        const auto f2dot14 = [&](std::size_t index) { return s16(data, at + 2 * index) / 16384.0; };
        if (flags & kScale) {
            component.xx = component.yy = f2dot14(0);
        } else if (flags & kXyScale) {
            component.xx = f2dot14(0);
            component.yy = f2dot14(1);
        } else if (flags & kTwoByTwo) {
            component.xx = f2dot14(0);
            component.xy = f2dot14(1);
            component.yx = f2dot14(2);
            component.yy = f2dot14(3);
        }
        at += scaleBytes;
        // The offset itself goes through the component's matrix only when scaling is asked for and
        // not also denied. The old dx is saved because the second line still needs it. At a plain
        // scale of 0.5, an offset of (100, 40) becomes (50, 20).
        if ((flags & kScaledOffset) && !(flags & kUnscaledOffset)) {
            const double dx = component.dx;
            component.dx = component.xx * dx + component.yx * component.dy;
            component.dy = component.xy * dx + component.yy * component.dy;
        }
        components.push_back(component);
    }
    return components;
}

int advanceWidth(Bytes file, const Face& face, int glyph) {
    // Glyphs past the last long metric share its width: with 3 metrics, glyph 10 uses entry 2.
    // `glyph` must be a valid index of the font, since readFaceMetrics checked no more entries
    // than there are glyphs.
    const int entry = std::min(glyph, face.longHorMetrics - 1);
    return u16(file, face.hmtx.offset + 4u * std::size_t(entry));
}

int capHeight(Bytes file, const Face& face) {
    // The cap height sits at bytes 88 and 89 and exists from table version 2 on, so both length
    // and version are tested. 0 tells the caller that the font gives none.
    if (!face.os2.present() || face.os2.length < 90) {
        return 0;
    }
    const Bytes os2 = tableBytes(file, face.os2);
    return u16(os2, 0) >= 2 ? s16(os2, 88) : 0;
}

std::vector<std::string> familyNames(Bytes file, const Face& face) {
    if (!face.name.present() || face.name.length < 6) {
        return {};
    }
    return namesInTable(tableBytes(file, face.name));
}

std::vector<std::string> namesInTable(Bytes table) {
    std::vector<std::string> names;
    if (table.size() < 6) {
        return names;
    }
    // The declared count is cut to the 12-byte records that fit after the 6-byte header, so a
    // damaged count still yields the readable names.
    const std::size_t count = std::min<std::size_t>(u16(table, 2), (table.size() - 6) / 12);
    const std::size_t strings = u16(table, 4);
    // One pass per name id sets the order of the result: family names (1), then typographic family
    // names (16), then full names (4). Records in several languages are all kept, and a text
    // already listed is not repeated.
    for (const std::uint16_t wanted : {1, 16, 4}) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t record = 6 + 12 * i;
            const std::size_t length = u16(table, record + 8);
            const std::size_t offset = strings + u16(table, record + 10);
            if (u16(table, record + 6) != wanted || !inside(table, offset, length)) {
                continue;
            }
            std::string name =
                decodeName(table.subspan(offset, length), u16(table, record), u16(table, record + 2));
            if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(std::move(name));
            }
        }
    }
    return names;
}

}  // namespace plot::fonts::sfnt
