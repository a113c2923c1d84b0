/*
 * Turns the bytes of an SHX font into glyph strokes. Parsing matches a signature, lets the index
 * reader for that kind collect (code, offset, length) records, and sorts them so that shapes can
 * be found by binary search. To draw a shape, a pen made for that one glyph runs its bytes as
 * commands, recursing into subshapes, and yields polylines and an advance. On top, a glyph source
 * turns a character into candidate font codes, tries them in order and caches the outcome. Damage
 * ends in an empty optional or a null glyph, and limits on depth, commands, points and total work
 * bound the effort.
 */
#include "fonts/shx.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

namespace plot::fonts {

namespace {

using Bytes = std::span<const std::uint8_t>;
using Record = ShxFont::Record;

struct Signature {
    std::string_view text;
    ShxKind kind;
};

// The text includes the closing CR, LF and 0x1A, so its length is also the offset at which parse()
// starts reading the index.
constexpr std::array kSignatures{
    Signature{"AutoCAD-86 shapes 1.0\r\n\x1a", ShxKind::Shapes},
    Signature{"AutoCAD-86 shapes 1.1\r\n\x1a", ShxKind::Shapes},
    Signature{"AutoCAD-86 unifont 1.0\r\n\x1a", ShxKind::Unifont},
    Signature{"AutoCAD-86 bigfont 1.0\r\n\x1a", ShxKind::BigFont},
};

const Signature* findSignature(Bytes file) {
    for (const Signature& signature : kSignatures) {
        // The size test has to come first: std::equal reads as many bytes from the file as the
        // signature has.
        if (file.size() >= signature.text.size() &&
            std::equal(signature.text.begin(), signature.text.end(), file.begin())) {
            return &signature;
        }
    }
    return nullptr;
}

// Little-endian integers read from a position in the file, each checked against its end.
class FileReader {
  public:
    // `offset` must not exceed the file size, or remaining() would wrap around. parse() passes the
    // length of a signature it has just matched.
    FileReader(Bytes file, std::size_t offset) : file_(file), offset_(offset) {}

    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return file_.size() - offset_; }

    bool u16(std::uint16_t& out) {
        if (remaining() < 2) {
            return false;
        }
        // The low byte comes first: 0x34 0x12 gives 0x1234.
        out = static_cast<std::uint16_t>(file_[offset_] | file_[offset_ + 1] << 8);
        offset_ += 2;
        return true;
    }
    bool u32(std::uint32_t& out) {
        std::uint16_t low = 0;
        std::uint16_t high = 0;
        // Checking for four bytes up front means that the two u16 calls below cannot fail, and
        // that a failed read leaves the position unmoved.
        if (remaining() < 4) {
            return false;
        }
        u16(low);
        u16(high);
        out = static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(high) << 16;
        return true;
    }
    bool skip(std::size_t count) {
        if (remaining() < count) {
            return false;
        }
        offset_ += count;
        return true;
    }

  private:
    Bytes file_;
    std::size_t offset_;
};

// Returns false in every case, so that a reader can set the message and give up in one statement.
bool fail(std::string& error, const std::string& what, std::size_t offset, std::size_t fileSize) {
    error = what + " at byte offset " + std::to_string(offset) + " (the file has " +
            std::to_string(fileSize) + " bytes)";
    return false;
}

bool cutShort(std::string& error, const std::string& what, const FileReader& in, std::size_t fileSize) {
    return fail(error, what + " is cut short", in.offset(), fileSize);
}

// A table of `count` entries of `entrySize` bytes must fit in what is left of the file.
bool tableFits(std::string& error,
               const std::string& what,
               const FileReader& in,
               std::size_t count,
               std::size_t entrySize,
               std::size_t fileSize) {
    // Dividing the remaining bytes avoids the overflow that count * entrySize could have. With 10
    // bytes left and entries of 4, a count of 2 fits and 3 does not. Once this holds, the callers
    // read fixed-size entries without testing each result.
    if (count <= in.remaining() / entrySize) {
        return true;
    }
    return fail(error, what + " of " + std::to_string(count) + " entries runs past the end of the file",
                in.offset(), fileSize);
}

// Shape fonts: the index, then the records one after another.
bool readShapesIndex(Bytes file, std::size_t start, std::vector<Record>& records, std::string& error) {
    FileReader in(file, start);
    std::uint16_t count = 0;
    if (!in.skip(4) || !in.u16(count)) {  // after the lowest and the highest code
        return cutShort(error, "the shape font header", in, file.size());
    }
    if (!tableFits(error, "the shape index", in, count, 4, file.size())) {
        return false;
    }
    // The index stores lengths but no offsets, so a record's place is the end of the index plus
    // the lengths before it. With the index ending at 100 and lengths 12 and 7, the records start
    // at 100 and 112.
    std::size_t recordOffset = in.offset() + std::size_t{count} * 4;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t code = 0;
        std::uint16_t length = 0;
        in.u16(code);
        in.u16(length);
        // recordOffset never passes the end of the file, first because the index fits and then
        // because of this very test, so the subtraction cannot wrap.
        if (length > file.size() - recordOffset) {
            return fail(error,
                        "the record of shape " + std::to_string(code) + " (" + std::to_string(length) +
                            " bytes) runs past the end of the file",
                        recordOffset, file.size());
        }
        records.push_back({code, recordOffset, length});
        recordOffset += length;
    }
    return true;
}

// Unifonts: the font record, then (code, length, record) one after another.
bool readUnifontIndex(Bytes file, std::size_t start, std::vector<Record>& records, std::string& error) {
    FileReader in(file, start);
    std::uint32_t count = 0;
    std::uint16_t fontRecordLength = 0;
    if (!in.u32(count) || !in.u16(fontRecordLength)) {
        return cutShort(error, "the unifont header", in, file.size());
    }
    // The font record has a length but no code of its own in the file. It is stored under code 0,
    // where indexRecords() looks for it, and being first in the list it wins over a later record
    // that also claims code 0.
    records.push_back({0, in.offset(), fontRecordLength});
    if (!in.skip(fontRecordLength)) {
        return cutShort(error, "the font record", in, file.size());
    }
    // The count includes the font record, so a count of 5 means 4 shapes. A count of 0 must not
    // wrap to a huge number.
    const std::size_t shapes = count == 0 ? 0 : count - 1;
    // Four bytes is the least a shape can take, its code and length alone. This turns down an
    // absurd count before the loop; the records themselves are checked one by one below.
    if (!tableFits(error, "the shape list", in, shapes, 4, file.size())) {
        return false;
    }
    for (std::size_t i = 0; i < shapes; ++i) {
        std::uint16_t code = 0;
        std::uint16_t length = 0;
        if (!in.u16(code) || !in.u16(length)) {
            return cutShort(error, "the header of shape record " + std::to_string(i + 1), in, file.size());
        }
        records.push_back({code, in.offset(), length});
        if (!in.skip(length)) {
            return cutShort(error, "the record of shape " + std::to_string(code), in, file.size());
        }
    }
    return true;
}

// Big fonts: the escape ranges, then an index of (code, length, offset) entries.
bool readBigFontIndex(Bytes file,
                      std::size_t start,
                      std::vector<Record>& records,
                      std::vector<std::pair<std::uint16_t, std::uint16_t>>& leadRanges,
                      std::string& error) {
    FileReader in(file, start);
    // Read to step over it; nothing below depends on its value.
    std::uint16_t headerSize = 0;
    std::uint16_t count = 0;
    std::uint16_t rangeCount = 0;
    if (!in.u16(headerSize) || !in.u16(count) || !in.u16(rangeCount)) {
        return cutShort(error, "the big font header", in, file.size());
    }
    if (!tableFits(error, "the escape range table", in, rangeCount, 4, file.size())) {
        return false;
    }
    for (std::size_t i = 0; i < rangeCount; ++i) {
        std::uint16_t first = 0;
        std::uint16_t last = 0;
        in.u16(first);
        in.u16(last);
        // Both ends belong to the range, as isLeadByte() compares them.
        leadRanges.emplace_back(first, last);
    }
    if (!tableFits(error, "the shape index", in, count, 8, file.size())) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entryOffset = in.offset();
        std::uint16_t code = 0;
        std::uint16_t length = 0;
        std::uint32_t offset = 0;
        in.u16(code);
        in.u16(length);
        in.u32(offset);
        if (code == 0 && length == 0 && offset == 0) {
            continue;  // an unused slot
        }
        // The offset counts from the start of the file. It is compared first so that the
        // subtraction after it cannot wrap.
        if (offset > file.size() || length > file.size() - offset) {
            return fail(error,
                        "index entry " + std::to_string(i) + " (code " + std::to_string(code) +
                            ") points at bytes " + std::to_string(offset) + ".." +
                            std::to_string(std::size_t{offset} + length) + ", past the end of the file",
                        entryOffset, file.size());
        }
        records.push_back({code, offset, length});
    }
    return true;
}

// The record must lie inside `file`, which subspan does not check. The index readers have tested
// this for each record they add.
Bytes recordBytes(Bytes file, const Record& record) {
    return file.subspan(record.offset, record.length);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The file

std::optional<ShxFont> ShxFont::parse(std::vector<std::uint8_t> bytes, std::string& error) {
    // The size limit is applied before anything is read, so the index and its records are bounded
    // by it too.
    if (bytes.size() > kMaxShxFileBytes) {
        error = "the file has " + std::to_string(bytes.size()) + " bytes, more than an SHX font may have (" +
                std::to_string(kMaxShxFileBytes) + ")";
        return std::nullopt;
    }
    const Bytes file(bytes);
    const Signature* signature = findSignature(file);
    if (signature == nullptr) {
        error = "not an SHX font: no shapes, unifont or bigfont signature at byte offset 0";
        return std::nullopt;
    }
    ShxFont font;
    font.kind_ = signature->kind;
    const std::size_t start = signature->text.size();
    std::vector<Record> records;
    bool indexed = false;
    switch (font.kind_) {
        case ShxKind::Shapes:
            indexed = readShapesIndex(file, start, records, error);
            break;
        case ShxKind::Unifont:
            indexed = readUnifontIndex(file, start, records, error);
            break;
        case ShxKind::BigFont:
            indexed = readBigFontIndex(file, start, records, font.leadRanges_, error);
            break;
    }
    if (!indexed) {
        return std::nullopt;
    }
    // The bytes must be in place before indexRecords(), which reads the font record through
    // bytes_. Moving them does not disturb the records, since these hold offsets and not pointers.
    font.bytes_ = std::move(bytes);
    font.indexRecords(std::move(records));
    return font;
}

void ShxFont::indexRecords(std::vector<Record> records) {
    // shapeBytes() searches by halving and needs this order. The sort must be stable: std::unique
    // keeps the first of equal neighbours, which is then the one listed first in the file.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.code < b.code; });
    // A code listed twice keeps its first record.
    records.erase(std::unique(records.begin(), records.end(),
                              [](const Record& a, const Record& b) { return a.code == b.code; }),
                  records.end());
    records_ = std::move(records);
    // Code 0 is the lowest possible, so after sorting the font record can only be at the front.
    if (!records_.empty() && records_.front().code == 0) {
        readFontRecord(recordBytes(bytes_, records_.front()));
    }
}

// The font record: the name, NUL, then above, below and modes; an extended big font has character
// height, 0, modes and character width instead.
void ShxFont::readFontRecord(Bytes record) {
    const auto nameEnd = std::find(record.begin(), record.end(), std::uint8_t{0});
    // Without a NUL the whole record becomes the name, and the metrics keep their defaults.
    name_.assign(record.begin(), nameEnd);
    if (nameEnd == record.end()) {
        return;
    }
    const Bytes metrics(nameEnd + 1, record.end());
    if (metrics.size() >= 1) {
        above_ = metrics[0];
    }
    if (metrics.size() >= 2) {
        below_ = metrics[1];
    }
    // The length tells the two layouts apart: a big font with fewer than five bytes after the name
    // has the plain one. For 8, 0, 2, 6, 0 the cell becomes 8 high and 6 wide, while above_ and
    // below_ have already been set to 8 and 0 and still serve heightUnits().
    if (kind_ == ShxKind::BigFont && metrics.size() >= 5) {
        extended_ = true;
        cellHeight_ = metrics[0];
        cellWidth_ = metrics[3];
    }
}

// Without ranges the answer is false, which is the case for shape fonts and unifonts, as parse()
// fills the ranges for big fonts alone.
bool ShxFont::isLeadByte(std::uint8_t byte) const {
    return std::any_of(leadRanges_.begin(), leadRanges_.end(),
                       [byte](const auto& range) { return range.first <= byte && byte <= range.second; });
}

// The result is greater than 0 whatever the font record says, so it can be divided by. It also
// sets the arc tolerance and stands in for a missing cell size.
double ShxFont::heightUnits() const {
    if (above_ > 0.0) {
        return above_;
    }
    return below_ > 0.0 ? below_ : 1.0;
}

double ShxFont::cellWidth() const {
    return cellWidth_ > 0.0 ? cellWidth_ : heightUnits();
}

double ShxFont::cellHeight() const {
    return cellHeight_ > 0.0 ? cellHeight_ : heightUnits();
}

// Finds a shape's record and skips its name, so 'A', 0, 0x10, 0 gives 0x10, 0. A record without a
// NUL, an empty one included, counts as no shape. The result points into bytes_ and must not
// outlive the font.
std::optional<Bytes> ShxFont::shapeBytes(std::uint32_t code) const {
    if (code == 0) {
        return std::nullopt;  // the font record
    }
    const auto found =
        std::lower_bound(records_.begin(), records_.end(), code,
                         [](const Record& record, std::uint32_t c) { return record.code < c; });
    if (found == records_.end() || found->code != code) {
        return std::nullopt;
    }
    const Bytes record = recordBytes(bytes_, *found);
    const auto nameEnd = std::find(record.begin(), record.end(), std::uint8_t{0});
    if (nameEnd == record.end()) {
        return std::nullopt;
    }
    return Bytes(nameEnd + 1, record.end());
}

// ---------------------------------------------------------------------------------------------------
// The shape bytes

namespace {

// The 16 vector directions, counter-clockwise from east; the ones between the axes and the diagonals
// go one unit along the nearer axis and half a unit along the other.
constexpr std::array<Vec2, 16> kDirections{{{1.0, 0.0},
                                            {1.0, 0.5},
                                            {1.0, 1.0},
                                            {0.5, 1.0},
                                            {0.0, 1.0},
                                            {-0.5, 1.0},
                                            {-1.0, 1.0},
                                            {-1.0, 0.5},
                                            {-1.0, 0.0},
                                            {-1.0, -0.5},
                                            {-1.0, -1.0},
                                            {-0.5, -1.0},
                                            {0.0, -1.0},
                                            {0.5, -1.0},
                                            {1.0, -1.0},
                                            {1.0, -0.5}}};

constexpr double kOctant = std::numbers::pi / 4.0;
// The upper end of the clamp in arcSegments().
constexpr int kMaxArcSegments = 4096;

// Bytes from 0x10 up are not listed because they are vectors: the high four bits are the length,
// the low four an index into kDirections.
enum Code : std::uint8_t {
    kEnd = 0,
    kPenDown = 1,
    kPenUp = 2,
    kDivide = 3,
    kMultiply = 4,
    kPush = 5,
    kPop = 6,
    kSubshape = 7,
    kDisplacement = 8,
    kDisplacements = 9,
    kOctantArc = 10,
    kFractionalArc = 11,
    kBulgeArc = 12,
    kBulgeArcs = 13,
    kVerticalOnly = 14,
};

// `args` is a view into the font's bytes, not a copy. For codes 9 and 13 it includes the closing
// (0, 0).
struct Command {
    std::uint8_t code = kEnd;
    Bytes args;
};

// Goes through a signed type so that 0xFF reads as -1 and 0x80 as -128.
double signedByte(std::uint8_t byte) {
    return static_cast<std::int8_t>(byte);
}

// Bytes of a list of (dx, dy) or (dx, dy, bulge) items that ends in (0, 0); nullopt when the list runs
// past the end.
std::optional<std::size_t> listLength(Bytes rest, std::size_t itemSize) {
    std::size_t pos = 0;
    while (rest.size() - pos >= 2) {
        // The end mark is two bytes even where items have three. With items of three, 10 0 127 0 0
        // has one item and the mark, so the length is 5. An item whose dx and dy are both 0 ends
        // the list whatever bulge follows.
        if (rest[pos] == 0 && rest[pos + 1] == 0) {
            return pos + 2;
        }
        pos += itemSize;
        // An item of three can step one byte past the end, and the subtraction in the loop
        // condition would then wrap.
        if (pos > rest.size()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// How code 7 names its shape.
enum class SubshapeForm {
    OneByte,          // shape fonts
    TwoBytes,         // unifonts, high byte first
    BigFont,          // one byte, or 0 and two bytes
    ExtendedBigFont,  // one byte, or 0, two bytes, base point x and y, width and height
};

SubshapeForm subshapeForm(ShxKind kind, bool extended) {
    switch (kind) {
        case ShxKind::Shapes:
            return SubshapeForm::OneByte;
        case ShxKind::Unifont:
            return SubshapeForm::TwoBytes;
        case ShxKind::BigFont:
            break;
    }
    // The extended flag matters here alone; the other two kinds have returned already.
    return extended ? SubshapeForm::ExtendedBigFont : SubshapeForm::BigFont;
}

std::size_t subshapeArgumentLength(Bytes rest, SubshapeForm form) {
    // With no bytes left this is false and the length comes out as 1, which readCommand() then
    // finds too long. No byte is read past the end.
    const bool escaped = !rest.empty() && rest[0] == 0;
    switch (form) {
        case SubshapeForm::OneByte:
            return 1;
        case SubshapeForm::TwoBytes:
            return 2;
        case SubshapeForm::BigFont:
            return escaped ? 3 : 1;
        case SubshapeForm::ExtendedBigFont:
            return escaped ? 7 : 1;
    }
    return 1;
}

// The length is what the code calls for, not what is there. The fixed lengths may exceed `rest`,
// and readCommand() compares them; nullopt comes from an unfinished list.
std::optional<std::size_t> argumentLength(std::uint8_t code, Bytes rest, SubshapeForm form) {
    switch (code) {
        case kDivide:
        case kMultiply:
            return 1;
        case kSubshape:
            return subshapeArgumentLength(rest, form);
        case kDisplacement:
        case kOctantArc:
            return 2;
        case kDisplacements:
            return listLength(rest, 2);
        case kFractionalArc:
            return 5;
        case kBulgeArc:
            return 3;
        case kBulgeArcs:
            return listLength(rest, 3);
        default:
            return 0;  // vectors, and the codes without arguments
    }
}

// The command at `pos`, which then moves past it; nullopt when its arguments are cut short.
std::optional<Command> readCommand(Bytes bytes, std::size_t& pos, SubshapeForm form) {
    // `pos` must be below bytes.size(); the loop in run() sees to that. For 8, 3, 254 the
    // arguments are 3 and 254 and `pos` moves on by 3.
    const std::uint8_t code = bytes[pos];
    const Bytes rest = bytes.subspan(pos + 1);
    const std::optional<std::size_t> length = argumentLength(code, rest, form);
    if (!length || *length > rest.size()) {
        return std::nullopt;
    }
    // Moved after the check, so a command cut short leaves `pos` where it was.
    pos += 1 + *length;
    return Command{code, rest.first(*length)};
}

// The octant byte of codes 10 and 11: sign bit set for clockwise, start octant, octant count (0: 8).
struct Octants {
    double direction = 1.0;
    int start = 0;
    int count = 8;
};

// 0x92 has the sign bit set, start 1 and count 2: clockwise through two octants from the 45 degree
// boundary. A count of 0 stands for the full circle.
Octants readOctants(std::uint8_t byte) {
    const int count = byte & 7;
    return {(byte & 0x80) != 0 ? -1.0 : 1.0, (byte >> 4) & 7, count == 0 ? 8 : count};
}

Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}

Vec2 operator*(double s, Vec2 v) {
    return {s * v.x, s * v.y};
}

// Repeated multiply commands can drive the pen's scale to infinity, and infinity times a zero step
// is NaN. Both are refused here, before such a point reaches a stroke.
bool inRange(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) <= kMaxShxCoordinate &&
           std::abs(p.y) <= kMaxShxCoordinate;
}

}  // namespace

// Runs shape bytes with one pen: position, draw mode, vector scale and the position stack are shared
// by a glyph and its subshapes. Every method that can meet damage returns false then.
class ShxPen {
  public:
    explicit ShxPen(const ShxFont& font)
        : font_(font),
          form_(subshapeForm(font.kind(), font.extended_)),
          tolerance_(font.heightUnits() / 100.0) {}

    // Remains valid after a failed draw, so the effort spent on a damaged shape can be charged as
    // well.
    std::size_t work() const { return commands_ + points_; }

    // Call it once per pen: the position, counters and stack are not reset, and the strokes are
    // moved out.
    std::optional<Glyph> draw(std::uint32_t code) {
        // run() treats a code the font lacks as an empty success, which suits subshapes. The test
        // here keeps a missing character from becoming an empty glyph.
        if (!font_.shapeBytes(code) || !run(code, 0)) {
            return std::nullopt;
        }
        // The last stroke may still be open, because a shape can end with the pen down.
        endStroke();
        Glyph glyph;
        glyph.strokes = std::move(strokes_);
        // A character built only from extended big font primitives leaves the pen where it started:
        // it takes the font's cell.
        glyph.advance = usedCell_ && pos_.x == 0.0 ? font_.cellWidth() : pos_.x;
        return glyph;
    }

  private:
    bool run(std::uint32_t code, int depth) {
        // Stops a shape that calls itself, directly or through others.
        if (depth > kMaxShxSubshapeDepth) {
            return false;
        }
        const std::optional<Bytes> bytes = font_.shapeBytes(code);
        if (!bytes) {
            return true;  // a subshape the font lacks draws nothing
        }
        bool verticalOnly = false;
        std::size_t pos = 0;
        while (pos < bytes->size()) {
            const std::optional<Command> command = readCommand(*bytes, pos, form_);
            if (!command || !countCommand()) {
                return false;
            }
            // Tested before the vertical-only flag, so an end code right after code 14 still ends
            // the shape. It ends this shape alone; a caller that used it as a subshape carries on.
            if (command->code == kEnd) {
                return true;
            }
            // The skipped command was read in full, so its arguments are not mistaken for
            // commands. If it is itself a code 14, it is used up and the command after it runs.
            if (verticalOnly) {
                verticalOnly = false;  // horizontal text skips it
            } else if (command->code == kVerticalOnly) {
                verticalOnly = true;
            } else if (!execute(*command, depth)) {
                return false;
            }
        }
        // Running out of bytes without an end code also counts as a finished shape.
        return true;
    }

    bool execute(const Command& command, int depth) {
        const Bytes args = command.args;
        switch (command.code) {
            case kPenDown:
                // No point is stored yet; lineTo() adds the starting point once a line is really
                // drawn.
                down_ = true;
                return true;
            case kPenUp:
                down_ = false;
                endStroke();
                return true;
            case kDivide:
            case kMultiply:
                // A factor of 0 is ignored, as it would make the scale infinite or collapse the
                // rest of the glyph.
                if (args[0] != 0) {
                    scale_ = command.code == kDivide ? scale_ / args[0] : scale_ * args[0];
                }
                return true;
            case kPush:
                return push();
            case kPop:
                return pop();
            case kSubshape:
                return subshape(args, depth);
            case kDisplacement:
                return displacements(args);
            case kDisplacements:
                // There are at least two bytes to take off, since listLength() counted the closing
                // pair.
                return displacements(args.first(args.size() - 2));  // without the (0, 0) at its end
            case kOctantArc:
                return octantArc(args);
            case kFractionalArc:
                return fractionalArc(args);
            case kBulgeArc:
            case kBulgeArcs:
                return bulgeArcs(args);
            default:
                break;
        }
        if (command.code < 0x10) {
            return true;  // 15: no meaning
        }
        // 0x23 is length 2 in direction 3, which moves by (1, 2) before scaling.
        return moveBy(static_cast<double>(command.code >> 4) * kDirections[command.code & 15]);
    }

    // Called for each command and again for each item of the displacement and bulge lists, so one
    // long list cannot slip under the limit.
    bool countCommand() { return ++commands_ <= kMaxShxCommandsPerGlyph; }

    bool push() {
        if (stack_.size() >= kMaxShxPositionStack) {
            return false;
        }
        // Saves the position alone; the draw mode and the scale are not restored by a pop.
        stack_.push_back(pos_);
        return true;
    }

    bool pop() {
        if (stack_.empty()) {
            return false;
        }
        // The jump back must not be drawn, so the stroke ends before the position changes.
        endStroke();
        pos_ = stack_.back();
        stack_.pop_back();
        return true;
    }

    // Codes 8 and 9: (dx, dy) pairs.
    bool displacements(Bytes pairs) {
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            if (!countCommand() || !moveBy({signedByte(pairs[i]), signedByte(pairs[i + 1])})) {
                return false;
            }
        }
        return true;
    }

    // Codes 12 and 13: (dx, dy, bulge) triples (code 13's list ends in a (0, 0) pair). The bulge is the
    // arc's height over half its chord, times 127 (+-127: a half circle), positive counter-clockwise.
    bool bulgeArcs(Bytes args) {
        for (std::size_t i = 0; i + 2 < args.size(); i += 3) {
            const Vec2 chord{signedByte(args[i]), signedByte(args[i + 1])};
            // A byte of -128 is raised to -127, which keeps the bulge within -1 to 1, at most a
            // half circle.
            if (!countCommand() || !bulgeArc(chord, std::max(signedByte(args[i + 2]), -127.0) / 127.0)) {
                return false;
            }
        }
        return true;
    }

    bool bulgeArc(Vec2 chord, double bulge) {
        // A bulge of 0 would divide by zero below and means a straight line anyway.
        if (bulge == 0.0 || (chord.x == 0.0 && chord.y == 0.0)) {
            return moveBy(chord);
        }
        // The centre lies off the chord's middle along its left normal.
        const double offset = (1.0 - bulge * bulge) / (4.0 * bulge);
        // Relative to the pen. For the chord (8, 0) and bulge 0.5 the offset is 0.375 and the
        // centre (4, 3), so the radius is 5 and the arc dips 2 units below the chord, half of its
        // half length. A negative bulge puts the centre on the other side.
        const Vec2 centre{chord.x / 2.0 - chord.y * offset, chord.y / 2.0 + chord.x * offset};
        return arc(std::hypot(centre.x, centre.y), std::atan2(-centre.y, -centre.x), 4.0 * std::atan(bulge),
                   chord);
    }

    // Code 10: radius, octant byte. The arc starts and ends on octant boundaries.
    bool octantArc(Bytes args) {
        const Octants octants = readOctants(args[1]);
        // A full circle must come back to the very point it left, which sines and cosines would
        // miss by a rounding error.
        const std::optional<Vec2> end = octants.count == 8 ? std::optional<Vec2>(Vec2{}) : std::nullopt;
        // Radius 10, start 0 and two octants counter-clockwise put the centre at (-10, 0) from the
        // pen and the end at (-10, 10).
        return arc(args[0], octants.start * kOctant, octants.direction * octants.count * kOctant, end);
    }

    // Code 11: start offset, end offset (1/256 of an octant past a boundary), radius high and low byte,
    // octant byte. The arc starts `start offset` into its first octant and ends `end offset` into its
    // last one; an end offset of 0 ends it on the last octant's far boundary.
    bool fractionalArc(Bytes args) {
        const Octants octants = readOctants(args[4]);
        const double startOffset = args[0] / 256.0;
        const double endOffset = args[1] / 256.0;
        const double radius = args[2] * 256.0 + args[3];
        // Counts the octants before the last one, which endOffset then adds to. For 128, 64, 1,
        // 44, 0x02 the radius is 300, the start 0.5 octants and the sweep 1 + 0.25 - 0.5 = 0.75,
        // ending 1.25 octants round.
        const double whole = args[1] == 0 ? octants.count : octants.count - 1;
        const double start = (octants.start + octants.direction * startOffset) * kOctant;
        const double sweep = octants.direction * (whole + endOffset - startOffset) * kOctant;
        return arc(radius, start, sweep, std::nullopt);
    }

    // An arc of `radius` vector units from the pen, which stands at `startAngle` on its circle, turning
    // `sweep` radians (positive counter-clockwise). `end`, in vector units from the pen, is exact.
    bool arc(double radius, double startAngle, double sweep, std::optional<Vec2> end) {
        if (radius <= 0.0 || sweep == 0.0) {
            return true;  // nothing to draw, and the pen stays where it is
        }
        // The offsets are measured from the start of the arc, while lineTo() moves pos_ with each
        // chord, so the start has to be kept.
        const Vec2 from = pos_;
        const Vec2 centre{-radius * std::cos(startAngle), -radius * std::sin(startAngle)};
        // With the pen up the path does not matter, and a single step to the end is enough.
        const int segments = down_ ? arcSegments(radius, sweep) : 1;
        for (int i = 1; i <= segments; ++i) {
            // Worked out from the start angle for each point rather than added up, so errors do
            // not build up along the arc.
            const double angle = startAngle + sweep * i / segments;
            Vec2 offset{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
            if (i == segments && end) {
                offset = *end;
            }
            if (!lineTo(from + toFontUnits(offset))) {
                return false;
            }
        }
        return true;
    }

    // Chords within the tolerance on the font's scale, at least 8 a turn.
    int arcSegments(double radius, double sweep) const {
        const double stretch = std::max(std::abs(axes_.x), std::abs(axes_.y));
        const double size = radius * scale_ * stretch;
        double step = kOctant;
        // A chord spanning the angle a strays from its arc by size * (1 - cos(a / 2)), which is
        // solved here for the tolerance. With tolerance 0.2 and size 10 the step is about 0.40
        // radians, or 16 chords for a circle. At sizes up to the tolerance the octant step stays,
        // which also avoids a division by zero and an argument outside the range of acos.
        if (size > tolerance_) {
            step = std::min(step, 2.0 * std::acos(1.0 - tolerance_ / size));
        }
        const double segments = std::ceil(std::abs(sweep) / step);
        // A huge size brings the step to 0 and the quotient to infinity, so it is clamped before
        // the conversion to int.
        return static_cast<int>(std::clamp(segments, 1.0, static_cast<double>(kMaxArcSegments)));
    }

    // Code 7 and its arguments.
    bool subshape(Bytes args, int depth) {
        // Unifonts are handled first; for the other forms the number of arguments, 1, 3 or 7,
        // tells which one was used.
        if (form_ == SubshapeForm::TwoBytes) {
            return run(twoByteCode(args), depth + 1);
        }
        if (args.size() == 1) {
            return run(args[0], depth + 1);
        }
        if (args.size() == 3) {
            return run(twoByteCode(args.subspan(1)), depth + 1);
        }
        return cellSubshape(args.subspan(1), depth);
    }

    static std::uint32_t twoByteCode(Bytes highFirst) {
        // High byte first, unlike the numbers in the file's index: 0x12, 0x34 gives 0x1234.
        return static_cast<std::uint32_t>(highFirst[0] << 8 | highFirst[1]);
    }

    // The extended big font form: a primitive drawn with its cell scaled to width x height, its origin
    // at the base point from the pen. The pen returns to where it was.
    bool cellSubshape(Bytes args, int depth) {
        const std::uint32_t code = twoByteCode(args);
        const Vec2 savedPos = pos_;
        const Vec2 savedAxes = axes_;
        const bool savedDown = down_;
        endStroke();
        // Converted with the caller's stretch, so this must come before axes_ changes.
        pos_ = pos_ + toFontUnits({static_cast<double>(args[2]), static_cast<double>(args[3])});
        // Multiplies the stretch already in force, so nested cells combine. A 16 by 16 cell drawn
        // 8 wide and 12 high gets (0.5, 0.75).
        axes_ = {axes_.x * args[4] / font_.cellWidth(), axes_.y * args[5] / font_.cellHeight()};
        usedCell_ = true;
        // pos_ was set without lineTo(), so its range has to be checked here.
        const bool drawn = inRange(pos_) && run(code, depth + 1);
        // Closes the primitive's last stroke before the pen is put back, or the caller's next line
        // would be joined to it.
        endStroke();
        pos_ = savedPos;
        axes_ = savedAxes;
        down_ = savedDown;
        return drawn;
    }

    Vec2 toFontUnits(Vec2 units) const { return {units.x * scale_ * axes_.x, units.y * scale_ * axes_.y}; }

    bool moveBy(Vec2 units) { return lineTo(pos_ + toFontUnits(units)); }

    // Moves the pen, drawing when it is down.
    bool lineTo(Vec2 target) {
        // Refused before anything changes, so pos_ stays within range.
        if (!inRange(target)) {
            return false;
        }
        if (!down_) {
            endStroke();
        } else {
            // A stroke takes its first point when its first line is drawn, so pen changes without
            // movement leave no points behind.
            if (stroke_.empty() && !addPoint(pos_)) {
                return false;
            }
            if (!addPoint(target)) {
                return false;
            }
        }
        pos_ = target;
        return true;
    }

    bool addPoint(Vec2 p) {
        if (++points_ > kMaxShxPointsPerGlyph) {
            return false;
        }
        stroke_.push_back(p);
        return true;
    }

    void endStroke() {
        if (stroke_.size() >= 2) {
            strokes_.push_back(std::move(stroke_));
        }
        // A moved-from vector has no specified content, and lineTo() relies on stroke_ being empty
        // to start the next stroke.
        stroke_.clear();
    }

    // A reference, so the font must outlive the pen.
    const ShxFont& font_;
    SubshapeForm form_;
    double tolerance_;
    Vec2 pos_{};
    bool down_ = true;  // every shape starts drawing
    double scale_ = 1.0;
    Vec2 axes_{1.0, 1.0};  // extended big font primitives: their cell's stretch
    bool usedCell_ = false;
    // Shared with subshapes: a position pushed in one can be popped in another.
    std::vector<Vec2> stack_;
    std::vector<Vec2> stroke_;
    std::vector<std::vector<Vec2>> strokes_;
    std::size_t commands_ = 0;
    std::size_t points_ = 0;
};

std::optional<Glyph> ShxFont::shape(std::uint32_t code, std::size_t* work) const {
    ShxPen pen(*this);
    std::optional<Glyph> glyph = pen.draw(code);
    // Added to the caller's total, also when drawing failed.
    if (work != nullptr) {
        *work += pen.work();
    }
    return glyph;
}

// ---------------------------------------------------------------------------------------------------
// Characters

namespace {

constexpr char32_t kDegreeSign = 0x00B0;
constexpr char32_t kPlusMinusSign = 0x00B1;
constexpr char32_t kDiameterSign = 0x2300;
constexpr char32_t kEmptySet = 0x2205;  // often typed for the diameter

// The codes shape fonts keep the three drafting signs at.
std::optional<std::uint32_t> draftingSignCode(char32_t codePoint) {
    switch (codePoint) {
        case kDegreeSign:
            return 127;
        case kPlusMinusSign:
            return 128;
        case kDiameterSign:
        case kEmptySet:
            return 129;
        default:
            return std::nullopt;
    }
}

// Measures a glyph's size for the cache limit in keep().
std::size_t pointCount(const Glyph& glyph) {
    std::size_t count = 0;
    for (const auto& stroke : glyph.strokes) {
        count += stroke.size();
    }
    return count;
}

}  // namespace

ShxGlyphSource::ShxGlyphSource(ShxFont font, Encoder encoder, std::string name)
    : font_(std::move(font)), encoder_(std::move(encoder)), name_(std::move(name)) {}

const Glyph* ShxGlyphSource::glyph(char32_t codePoint) {
    if (const auto found = cache_.find(codePoint); found != cache_.end()) {
        // May be null: a character without a shape is remembered too, so it is not tried again.
        return found->second.get();
    }
    return keep(cache_, codePoint, firstShape(codePoint));
}

const Glyph* ShxGlyphSource::shapeByNumber(std::uint32_t number) {
    if (font_.kind() != ShxKind::Shapes) {
        return nullptr;
    }
    // Has a map of its own, because a shape number and a code point of equal value can mean
    // different shapes.
    if (const auto found = shapes_.find(number); found != shapes_.end()) {
        return found->second.get();
    }
    return keep(shapes_, number, shapeWithin(number));
}

// Keeps a drawn glyph (or its absence) while the cache has room for its points.
const Glyph* ShxGlyphSource::keep(std::unordered_map<char32_t, std::unique_ptr<Glyph>>& cache,
                                  char32_t key,
                                  std::optional<Glyph> drawn) {
    std::unique_ptr<Glyph> kept;
    if (drawn) {
        const std::size_t points = pointCount(*drawn);
        // cachedPoints_ grows only after passing this test, so the difference does not wrap. A
        // glyph that does not fit is entered as null, and later lookups report it as absent too.
        if (points <= kMaxCachedPoints - cachedPoints_) {
            cachedPoints_ += points;
            kept = std::make_unique<Glyph>(std::move(*drawn));
        }
    }
    // The glyph sits behind a unique_ptr, so the pointer handed out stays valid when the map grows
    // and rehashes.
    return cache.emplace(key, std::move(kept)).first->second.get();
}

std::optional<Glyph> ShxGlyphSource::shapeWithin(std::uint32_t code) {
    // The budget is shared by characters and shape numbers over the life of the source. It is
    // tested before a glyph starts, so the last one may overshoot it by what the limits per glyph
    // allow.
    return work_ < kMaxWork ? font_.shape(code, &work_) : std::nullopt;
}

std::optional<Glyph> ShxGlyphSource::firstShape(char32_t codePoint) {
    for (const std::uint32_t code : fontCodes(codePoint)) {
        // A shape that is missing or damaged makes room for the next code.
        if (std::optional<Glyph> drawn = shapeWithin(code)) {
            return drawn;
        }
    }
    return std::nullopt;
}

// Lists the codes to try, best first. An empty list means the font cannot hold the character.
std::vector<std::uint32_t> ShxGlyphSource::fontCodes(char32_t codePoint) const {
    std::vector<std::uint32_t> codes;
    const auto encode = [&]() -> std::optional<std::uint16_t> {
        // The encoder may be empty, and calling an empty std::function would throw.
        return encoder_ ? encoder_(codePoint) : std::nullopt;
    };
    switch (font_.kind()) {
        case ShxKind::Shapes:
            // The drafting code goes before the encoded one, so a degree sign tries 127 first.
            if (const std::optional<std::uint32_t> sign = draftingSignCode(codePoint)) {
                codes.push_back(*sign);
            }
            // Codes of two bytes belong to big fonts and are left out here.
            if (const std::optional<std::uint16_t> encoded = encode(); encoded && *encoded < 0x100) {
                codes.push_back(*encoded);
            }
            break;
        case ShxKind::Unifont:
            // Unifonts are looked up by the code point itself, without the encoder, and their
            // codes have 16 bits.
            if (codePoint <= 0xFFFF) {
                codes.push_back(codePoint);
            }
            if (codePoint == kDiameterSign || codePoint == kEmptySet) {
                // Offers the other of the two signs as a second choice: 0x2300 gives 0x2300, then
                // 0x2205.
                codes.push_back(codePoint == kDiameterSign ? kEmptySet : kDiameterSign);
            }
            break;
        case ShxKind::BigFont:
            if (const std::optional<std::uint16_t> encoded = encode();
                encoded && *encoded >= 0x100 && font_.isLeadByte(static_cast<std::uint8_t>(*encoded >> 8))) {
                codes.push_back(*encoded);
            }
            break;
    }
    return codes;
}

}  // namespace plot::fonts
