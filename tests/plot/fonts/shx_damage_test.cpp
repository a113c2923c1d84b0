// Hostile and damaged SHX files: a clear error for a broken layout, no glyph for broken shape bytes,
// never a crash or a hang.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "glyph_checks.h"
#include "shx_builder.h"

namespace shx_test {
namespace {

using plot::fonts::ShxFont;

std::optional<ShxFont> parse(std::vector<std::uint8_t> bytes, std::string& error) {
    return ShxFont::parse(std::move(bytes), error);
}

// Overwrites one field, low byte first as SHX stores it. The checked access throws if the offset
// is outside the file.
void setU16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

// A font of each kind with a bit of everything: arcs, lists, subshapes.
FontPlan everything(ShxKind kind) {
    FontPlan plan;
    plan.kind = kind;
    // Big font codes have two bytes; 0xB0 lies in the plan's default lead range of 0xA1 to 0xFE.
    const std::uint32_t base = kind == ShxKind::BigFont ? 0xB0A1 : 'A';
    const std::uint8_t subshape = kind == ShxKind::Shapes ? 'S' : 2;
    plan.shapes = {{subshape, {0x14, 10, 2, 0x12, 0}},
                   {base, {0x10, 9, 1, 2, 3, 0, 0, 0, 11, 56, 28, 0, 3, 0x12, 13, 2, 0, 127, 0, 0, 0}},
                   {base + 1, {5, 0x24, 6, 12, 4, 4, 64, 14, 8, 1, 1, 0}}};
    // Command 7 names its subshape with two bytes in a unifont, high byte first, and with one byte
    // in the other kinds. The wrong form would make the parser read the next command as part of
    // the number.
    if (kind == ShxKind::Unifont) {
        plan.shapes.push_back({base + 2, {7, 0, subshape, 0x10, 0}});
    } else {
        plan.shapes.push_back({base + 2, {7, subshape, 0x10, 0}});
    }
    return plan;
}

// Cuts a valid font of each kind at every length short of the whole. Some cuts may still parse, so
// both outcomes are accepted: a refusal has to name a byte offset, and an accepted font has to
// survive a request for each shape of the plan.
TEST(ShxDamage, TruncatedAtEveryOffset) {
    for (ShxKind kind : {ShxKind::Shapes, ShxKind::Unifont, ShxKind::BigFont}) {
        const FontPlan plan = everything(kind);
        const std::vector<std::uint8_t> whole = buildShx(plan);
        for (std::size_t size = 0; size < whole.size(); ++size) {
            std::string error;
            const auto font =
                parse({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)}, error);
            if (!font) {
                EXPECT_NE(error.find("byte offset"), std::string::npos) << error;
                continue;
            }
            for (const Shape& shape : plan.shapes) {
                font->shape(shape.code);  // drawn or not, but never out of bounds
            }
        }
    }
}

// Every case starts from a valid font and spoils a single 16-bit field, so the expected message
// can only come from that field.
TEST(ShxDamage, BrokenLayoutsFailWithTheirPlace) {
    struct Case {
        const char* what;
        ShxKind kind;
        std::size_t offset;  // where a 16-bit field is overwritten
        std::uint16_t value;
        const char* message;
    };
    // Offsets after the signature (24 bytes for shape fonts, 25 for the others).
    const Case cases[] = {
        {"shape count beyond the file", ShxKind::Shapes, 28, 0xFFFF, "shape index of 65535 entries"},
        {"record length beyond the file", ShxKind::Shapes, 32, 0xFFFF, "record of shape 0 (65535 bytes)"},
        {"unifont count beyond the file", ShxKind::Unifont, 27, 0x7FFF, "shape list"},
        {"font record beyond the file", ShxKind::Unifont, 29, 0xFFFF, "font record is cut short"},
        {"escape ranges beyond the file", ShxKind::BigFont, 29, 0xFFFF, "escape range table"},
        {"big font index beyond the file", ShxKind::BigFont, 27, 0xFFFF, "shape index"},
        {"record offset beyond the file", ShxKind::BigFont, 41, 0xFFFF, "index entry 0 (code 0) points at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = buildShx(everything(c.kind));
        // In a shape font, 24 to 27 hold the lowest and highest code, 28 the count, and the index
        // starts at 30, so 32 is the first record's size. In a unifont, 27 is the high half of the
        // 32-bit count and 29 the font record's size. In a big font, 27 is the slot count, 29 the
        // range count, and 41 the high half of the first entry's offset.
        setU16(bytes, c.offset, c.value);
        std::string error;
        EXPECT_FALSE(parse(bytes, error).has_value());
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find("byte offset"), std::string::npos) << error;
    }
}

// The texts are an empty file, a signature without its closing bytes, an unsupported version and
// the start of a ZIP file.
TEST(ShxDamage, NotAnShxFile) {
    for (const std::string text :
         {"", "AutoCAD-86 shapes 1.0", "AutoCAD-86 shapes 2.0\r\n\x1a", "PK\x03\x04"}) {
        std::string error;
        EXPECT_FALSE(parse({text.begin(), text.end()}, error).has_value()) << text;
        EXPECT_NE(error.find("not an SHX font"), std::string::npos) << error;
    }
    std::string error;
    // The bytes are all zero, so they have no signature either. Expecting the size message means
    // that the size has to be checked first.
    EXPECT_FALSE(parse(std::vector<std::uint8_t>(plot::fonts::kMaxShxFileBytes + 1), error).has_value());
    EXPECT_NE(error.find("more than an SHX font may have"), std::string::npos) << error;
}

// Puts each broken program into 'A' of an otherwise good font. The font must still parse, 'A' must
// give no glyph within a second, and 'Z' must still draw.
TEST(ShxDamage, BrokenShapeBytesGiveNoGlyph) {
    // In its case 'A' calls 'C' 250 times and each 'C' calls 'D' 250 times, 62,500 calls in all.
    // The nesting is only two deep, so the depth limit does not help and the commands themselves
    // must be counted.
    const auto fanOut = [](std::uint8_t code) {  // 250 calls of one subshape
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 250; ++i) {
            bytes.insert(bytes.end(), {7, code});
        }
        bytes.push_back(0);
        return bytes;
    };
    // 300 pairs or triples follow the list command with no (0,0) among them, so the reader runs
    // out of bytes inside the list.
    std::vector<std::uint8_t> endlessPairs{9};
    std::vector<std::uint8_t> endlessBulges{13};
    for (int i = 0; i < 300; ++i) {
        endlessPairs.insert(endlessPairs.end(), {1, 1});
        endlessBulges.insert(endlessBulges.end(), {1, 1, 10});
    }
    // Command 5 saves the pen position. One more of them than the stack holds, with no command 6
    // to take any off.
    std::vector<std::uint8_t> overflow(plot::fonts::kMaxShxPositionStack + 1, 5);
    overflow.push_back(0);
    std::vector<std::uint8_t> manyCircles{4, 255};  // circles of radius 65025 in a font 10 high
    for (int i = 0; i < 20; ++i) {
        manyCircles.insert(manyCircles.end(), {10, 255, 0x00});
    }

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"a subshape of itself", {0x10, 7, 'A', 0}},
        {"a subshape loop", {7, 'L', 0}},
        {"fan-out past the command limit", fanOut('C')},  // 'C' calls 'D' 250 times
        {"9 list without its (0,0)", endlessPairs},
        {"13 list without its (0,0)", endlessBulges},
        {"8 cut short", {0x10, 8, 1}},
        {"11 cut short", {11, 0, 0, 0}},
        {"12 cut short", {12, 1, 1}},
        {"7 cut short", {0x10, 7}},
        {"position stack overflow", overflow},
        {"position stack underflow", {0x10, 6, 0x10, 0}},
        {"coordinates out of range", {4, 255, 4, 255, 4, 255, 0xF0, 0}},
        {"points past the limit", manyCircles},
        {"subshapes nested too deep", {7, 'a', 0}},  // 'a' calls 'b' calls 'c' ...
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontPlan plan;
        plan.shapes = {{'A', c.bytes},     {'L', {7, 'M', 0}}, {'M', {7, 'L', 0}},
                       {'C', fanOut('D')}, {'D', {2, 0}},      {'Z', {0x10, 0}}};
        // One shape more than the depth limit, each calling the next. Started from 'A', the last
        // of them sits one level too deep.
        for (std::uint8_t code = 'a'; code < 'a' + plot::fonts::kMaxShxSubshapeDepth + 1; ++code) {
            plan.shapes.push_back({code, {7, static_cast<std::uint8_t>(code + 1), 0}});
        }
        const ShxFont font = parseBuilt(plan);
        // The clock starts after parsing, so only the drawing of the broken shape is timed.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(font.shape('A').has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_TRUE(font.shape('Z').has_value()) << "the other glyphs still draw";
    }
}

// The counterpart of the nesting case above: exactly as many nested calls as allowed. Shapes 1 to
// depth each call the next one, and the last shape draws a single unit vector, which must come
// through unchanged.
TEST(ShxDamage, NestingWithinTheLimitDraws) {
    FontPlan plan;
    const int depth = plot::fonts::kMaxShxSubshapeDepth;
    for (int i = 0; i < depth; ++i) {
        plan.shapes.push_back({static_cast<std::uint32_t>(i + 1), {7, static_cast<std::uint8_t>(i + 2), 0}});
    }
    plan.shapes.push_back({static_cast<std::uint32_t>(depth + 1), {0x10, 0}});
    const std::optional<Glyph> glyph = parseBuilt(plan).shape(1);
    ASSERT_TRUE(glyph.has_value());
    EXPECT_TRUE(sameStrokes(glyph->strokes, {{{0, 0}, {1, 0}}}));
}

TEST(ShxDamage, GlyphCacheHasABudget) {
    // Every byte code draws ten wide circles, some 18 000 points: together more than a source keeps.
    // The glyphs past the budget are missing; the ones kept stay where they are.
    std::vector<std::uint8_t> circles{4, 255};
    // Command 4 has scaled by 255, so each circle of radius 255 is 65025 units wide from centre to
    // edge, and flattening it takes many points.
    for (int i = 0; i < 10; ++i) {
        circles.insert(circles.end(), {10, 255, 0x00});
    }
    circles.push_back(0);
    FontPlan plan;
    // Code 0 belongs to the font record, so the shapes start at 1.
    for (std::uint32_t code = 1; code < 256; ++code) {
        plan.shapes.push_back({code, circles});
    }
    plot::fonts::ShxGlyphSource font(
        parseBuilt(plan), [](char32_t c) { return c < 256 ? std::optional<std::uint16_t>(c) : std::nullopt; },
        "heavy.shx");
    // Held across all later requests: the source must neither move nor drop a glyph it has handed
    // out. The checks at the end compare this pointer and its point count.
    const plot::fonts::Glyph* first = font.glyph(1);
    ASSERT_NE(first, nullptr);
    const std::size_t firstPoints = first->strokes.at(0).size();
    std::size_t points = 0;
    char32_t c = 1;
    // Leaves c at the first missing glyph. More than 50 therefore means at least 50 glyphs were
    // kept, and c would reach 256 if none were refused.
    for (; c < 256; ++c) {
        const plot::fonts::Glyph* glyph = font.glyph(c);
        if (glyph == nullptr) {
            break;
        }
        for (const auto& stroke : glyph->strokes) {
            points += stroke.size();
        }
    }
    EXPECT_LE(points, plot::fonts::ShxGlyphSource::kMaxCachedPoints);
    EXPECT_GT(c, 50u) << "glyphs up to the budget are kept";
    EXPECT_LT(c, 255u) << "glyphs past it are not";
    EXPECT_EQ(font.glyph(1), first);
    EXPECT_EQ(first->strokes.at(0).size(), firstPoints) << "kept glyphs stay as they were";
}

TEST(ShxDamage, AHostileFontCostsBoundedWork) {
    // Codes 1..253 each run subshapes until the command limit stops them; 255 is a fine glyph.
    std::vector<std::uint8_t> fanOut;
    // Each of these shapes asks for 250 runs of 254, which has 100 vectors: 25,000 vectors for one
    // glyph.
    for (int i = 0; i < 250; ++i) {
        fanOut.insert(fanOut.end(), {7, 254});
    }
    fanOut.push_back(0);
    std::vector<std::uint8_t> moves(100, 0x10);
    // Command 2 lifts the pen, so the vectors leave no points. The limit on commands has to stop
    // these shapes, not the one on points.
    moves.insert(moves.begin(), 2);
    moves.push_back(0);
    FontPlan plan;
    for (std::uint32_t code = 1; code < 254; ++code) {
        plan.shapes.push_back({code, fanOut});
    }
    plan.shapes.push_back({254, moves});
    plan.shapes.push_back({255, {0x10, 0}});
    const auto byteCodes = [](char32_t c) {
        return c < 256 ? std::optional<std::uint16_t>(c) : std::nullopt;
    };

    // The control: in a new source glyph 255 draws, so its absence further down can only come from
    // the requests made before it.
    plot::fonts::ShxGlyphSource fresh(parseBuilt(plan), byteCodes, "hostile.shx");
    EXPECT_NE(fresh.glyph(255), nullptr);

    plot::fonts::ShxGlyphSource font(parseBuilt(plan), byteCodes, "hostile.shx");
    // None of these yields a glyph, yet the work spent on them has to count against the source.
    // Otherwise a text using all the codes would pay the full limit for each.
    for (char32_t c = 1; c < 254; ++c) {
        EXPECT_EQ(font.glyph(c), nullptr);
    }
    EXPECT_EQ(font.glyph(255), nullptr) << "the work allowed for this font is spent";
}

TEST(ShxDamage, RecordWithoutNameTerminator) {
    FontPlan plan;
    plan.shapes = {{'A', {0x10, 0}}, {'B', {0x14, 0}}};
    std::vector<std::uint8_t> bytes = buildShx(plan);
    // The last record ('B'): its name's NUL, then 0x14, 0. Turn the NUL and the end into vectors.
    bytes[bytes.size() - 3] = 0x20;
    bytes[bytes.size() - 1] = 0x20;
    std::string error;
    const auto font = parse(bytes, error);
    ASSERT_TRUE(font.has_value()) << error;
    EXPECT_FALSE(font->shape('B').has_value());
    EXPECT_TRUE(font->shape('A').has_value());
}

}  // namespace
}  // namespace shx_test
