// TrueType fonts (.ttf, and collections .ttc) as glyph sources for the text engine.
//
// A FontFile holds the bytes of one file, checked once when it is read: a damaged or unsupported file
// gives an error instead of a font. A TrueTypeSource draws the glyphs of one face of such a file as
// closed outline contours in font units; each glyph is checked before it is decoded, so a damaged glyph
// is just a missing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/glyph.h"
#include "fonts/sfnt.h"

namespace plot::fonts {

// Files larger than this are not read (the largest CJK fonts are a fraction of it).
inline constexpr std::uintmax_t kMaxFontFileBytes = 128u << 20;

class FontFile {
  public:
    // `name` names the font in messages (usually the file name). Null, with `error` set, when the bytes
    // are not a TrueType font or collection, or when any face in them is damaged.
    static std::shared_ptr<const FontFile> fromBytes(std::vector<std::uint8_t> bytes,
                                                     std::string name,
                                                     std::string& error);
    static std::shared_ptr<const FontFile> read(const std::filesystem::path& path, std::string& error);

    int faceCount() const { return int(faces_.size()); }
    // Family names (name ids 1 and 16) and full names (4) of a face, in every platform and language we
    // can decode, as UTF-8 without repeats: family names first. Empty for a face index out of range.
    std::vector<std::string> familyNames(int face) const;

    const std::string& name() const { return name_; }
    sfnt::Bytes bytes() const { return bytes_; }
    const sfnt::Face& face(int index) const { return faces_.at(std::size_t(index)); }

  private:
    FontFile(std::vector<std::uint8_t> bytes, std::string name, std::vector<sfnt::Face> faces);

    std::vector<std::uint8_t> bytes_;
    std::string name_;
    std::vector<sfnt::Face> faces_;
};

class TrueTypeSource : public GlyphSource {
  public:
    // One face of a font file. Null, with `error` set, when there is no such face.
    static std::unique_ptr<TrueTypeSource> open(std::shared_ptr<const FontFile> file,
                                                int face,
                                                std::string& error);
    ~TrueTypeSource() override;

    // The outline of a character: closed contours (each ends on its first point), curves flattened to
    // within unitsPerEm / 1000, and the advance from hmtx. Null when the font does not map the character
    // or its glyph is damaged (counted in damagedGlyphs()).
    const Glyph* glyph(char32_t codePoint) override;
    // OS/2 capital height when the font gives one, else the top of 'H', else 0.7 x ascent.
    double heightUnits() const override { return heightUnits_; }
    bool outlines() const override { return true; }
    // The file name, with the face number for a face of a collection other than the first.
    const std::string& name() const override { return name_; }

    int unitsPerEm() const;
    // Glyphs that the font maps but that could not be read, and what was wrong with the first of them.
    std::size_t damagedGlyphs() const { return damagedGlyphs_; }
    const std::string& firstGlyphError() const { return firstGlyphError_; }

  private:
    struct Decoder;
    TrueTypeSource(std::shared_ptr<const FontFile> file, int face, std::unique_ptr<Decoder> decoder);

    std::unique_ptr<Glyph> readGlyph(char32_t codePoint);
    double findHeightUnits() const;

    std::shared_ptr<const FontFile> file_;
    const sfnt::Face& face_;
    std::unique_ptr<Decoder> decoder_;
    std::string name_;
    double heightUnits_ = 0.0;
    std::unordered_map<char32_t, std::unique_ptr<Glyph>> cache_;
    std::size_t damagedGlyphs_ = 0;
    std::string firstGlyphError_;
};

}  // namespace plot::fonts
