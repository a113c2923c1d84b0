/*
 * Turns a FontPlan into the bytes of an SHX file and can hand them to the real parser. buildShx
 * picks one of three writers by kind; each starts with the text signature and then lays out the
 * same name-and-bytes records in its own way. Shape fonts and big fonts put an index before the
 * data, while a unifont puts each header directly in front of its record. The writers check
 * nothing, so plans with bad shape bytes are written as they are.
 */
#include "shx_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include <gtest/gtest.h>

namespace shx_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Low byte first, unlike the TrueType builder. Higher bits are dropped, so codes, counts and
// record sizes must stay within 65535.
void appendU16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

void appendU32(Bytes& out, std::uint32_t value) {
    appendU16(out, value & 0xFFFF);
    appendU16(out, value >> 16);
}

// The NUL is written even when the name is empty, because the shape bytes start after it.
Bytes record(const std::string& name, const Bytes& bytes) {
    Bytes out;
    append(out, name);
    out.push_back(0);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// With the closing CR, LF and 0x1A the signature is 24 bytes long for "shapes 1.0" and 25 for the
// other two kinds. The damage tests count their offsets from there.
void appendSignature(Bytes& out, std::string_view kindAndVersion) {
    append(out, "AutoCAD-86 ");
    append(out, kindAndVersion);
    append(out, "\r\n\x1a");
}

// Code and record of every entry, the font record first when there is one.
std::vector<std::pair<std::uint32_t, Bytes>> records(const FontPlan& plan) {
    std::vector<std::pair<std::uint32_t, Bytes>> out;
    // The font record goes under code 0, so no shape of the plan should use that code.
    if (plan.fontRecord) {
        out.emplace_back(0, record(plan.name, plan.metrics));
    }
    for (const Shape& shape : plan.shapes) {
        out.emplace_back(shape.code, record(shape.name, shape.bytes));
    }
    return out;
}

Bytes shapesFont(const FontPlan& plan) {
    Bytes out;
    appendSignature(out, "shapes " + plan.version);
    const auto entries = records(plan);
    // Starts at the opposite ends so that the first entry sets both. With a font record the lowest
    // code is 0; with no entries at all the file says 0xFFFF, 0 and a count of 0.
    std::uint32_t first = 0xFFFF;
    std::uint32_t last = 0;
    for (const auto& [code, bytes] : entries) {
        first = std::min(first, code);
        last = std::max(last, code);
    }
    appendU16(out, first);
    appendU16(out, last);
    appendU16(out, static_cast<std::uint32_t>(entries.size()));
    // This index has codes and sizes but no offsets. A reader finds a record by adding up the
    // sizes before it, so the data must follow in the same order.
    for (const auto& [code, bytes] : entries) {
        appendU16(out, code);
        appendU16(out, static_cast<std::uint32_t>(bytes.size()));
    }
    for (const auto& [code, bytes] : entries) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

Bytes unifont(const FontPlan& plan) {
    Bytes out;
    appendSignature(out, "unifont 1.0");
    const Bytes fontRecord = record(plan.name, plan.metrics);
    // The count includes the font record, which comes first and has a length but no code. It is
    // written whatever plan.fontRecord says.
    appendU32(out, static_cast<std::uint32_t>(plan.shapes.size() + 1));
    appendU16(out, static_cast<std::uint32_t>(fontRecord.size()));
    out.insert(out.end(), fontRecord.begin(), fontRecord.end());
    for (const Shape& shape : plan.shapes) {
        const Bytes bytes = record(shape.name, shape.bytes);
        appendU16(out, shape.code);
        appendU16(out, static_cast<std::uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

Bytes bigFont(const FontPlan& plan) {
    Bytes out;
    appendSignature(out, "bigfont 1.0");
    const auto entries = records(plan);
    const std::size_t slots = entries.size() + static_cast<std::size_t>(plan.unusedIndexSlots);
    appendU16(out, static_cast<std::uint32_t>(4 + 4 * plan.leadRanges.size()));
    appendU16(out, static_cast<std::uint32_t>(slots));
    appendU16(out, static_cast<std::uint32_t>(plan.leadRanges.size()));
    for (const auto& [first, last] : plan.leadRanges) {
        appendU16(out, first);
        appendU16(out, last);
    }
    // The empty slots are counted in the index size above and stand before the real entries.
    for (int i = 0; i < plan.unusedIndexSlots; ++i) {
        appendU16(out, 0);
        appendU16(out, 0);
        appendU32(out, 0);
    }
    // Offsets count from the start of the file, and the first record follows the whole index. With
    // one lead range, no empty slots and five entries that is 25 + 6 + 4 + 5 * 8 = 75.
    std::size_t offset = out.size() + entries.size() * 8;
    for (const auto& [code, bytes] : entries) {
        appendU16(out, code);
        appendU16(out, static_cast<std::uint32_t>(bytes.size()));
        appendU32(out, static_cast<std::uint32_t>(offset));
        offset += bytes.size();
    }
    for (const auto& [code, bytes] : entries) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> buildShx(const FontPlan& plan) {
    switch (plan.kind) {
        case ShxKind::Shapes:
            return shapesFont(plan);
        case ShxKind::Unifont:
            return unifont(plan);
        case ShxKind::BigFont:
            return bigFont(plan);
    }
    return {};
}

plot::fonts::ShxFont parseBuilt(const FontPlan& plan) {
    std::string error;
    std::optional<plot::fonts::ShxFont> font = plot::fonts::ShxFont::parse(buildShx(plan), error);
    EXPECT_TRUE(font.has_value()) << error;
    // The expectation above records the failure but goes on. There is no font to return, so the
    // exception ends the test here.
    if (!font) {
        throw std::runtime_error("test font does not parse: " + error);
    }
    return std::move(*font);
}

}  // namespace shx_test
