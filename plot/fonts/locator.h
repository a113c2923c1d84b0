// Finding the fonts a drawing names: SHX files and TrueType files by file name, TrueType fonts by
// family name (Chinese names included), an installed CJK font, and the fonts that ship with the
// converter. Every font is read once and kept; a font that is missing or damaged is reported once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/glyph.h"

namespace plot::fonts {

class FontFile;
class StrokeFont;

// The file name of the CJK font that ships beside the converter.
inline constexpr std::string_view kFallbackCjkFile = "DroidSansFallbackFull.ttf";

struct FontFolders {
    std::vector<std::filesystem::path> shx;             // searched in order for SHX files
    std::vector<std::filesystem::path> trueType;        // searched in order for TrueType files
    std::vector<std::filesystem::path> systemTrueType;  // then these, with their subfolders
    bool askSystem = true;  // Windows: ask the system for installed families first
};

// Encodes a character into the drawing's code page: one byte, or lead << 8 | trail.
using CharacterEncoder = std::function<std::optional<std::uint16_t>(char32_t)>;

class FontLocator {
  public:
    // `singleByte` encodes for primary SHX fonts, `doubleByte` for big fonts.
    FontLocator(FontFolders folders, CharacterEncoder singleByte, CharacterEncoder doubleByte);
    ~FontLocator();
    FontLocator(const FontLocator&) = delete;
    FontLocator& operator=(const FontLocator&) = delete;

    // An SHX font by the name a style gives ("txt", "gbcbig.shx", a path): nullptr when not found or
    // unreadable.
    GlyphSource* shx(const std::string& name);
    // A TrueType font by file name ("simsun.ttc").
    GlyphSource* trueTypeFile(const std::string& name);
    // A TrueType font by family name ("宋体", "SimSun", "Arial"); a family not found is reported as a
    // problem unless `reportMissing` is false.
    GlyphSource* trueTypeFamily(const std::string& family, bool reportMissing = true);
    // The first installed font of a list of CJK families (a Chinese Windows' SimSun, a Linux Noto or
    // WenQuanYi font), or nullptr.
    GlyphSource* installedCjk();
    // The CJK font that ships with the converter, or nullptr when it is not where it should be.
    GlyphSource* shippedCjk();
    // The built-in single-stroke font.
    GlyphSource& strokeFont();

    // Fonts that were named but not found or not readable, with the reason: "gbcbig.shx: not found".
    const std::map<std::string, std::string>& problems() const { return problems_; }

  private:
    struct Face {
        std::filesystem::path file;
        int index = 0;
    };

    const std::map<std::string, std::filesystem::path>& listing(const std::filesystem::path& folder,
                                                                bool recursive);
    std::optional<std::filesystem::path> findFile(const std::vector<std::filesystem::path>& folders,
                                                  const std::string& name,
                                                  bool recursive);
    std::optional<std::filesystem::path> findTrueType(const std::string& name);
    std::shared_ptr<const FontFile> loadTrueType(const std::filesystem::path& file, const std::string& label);
    GlyphSource* trueTypeFace(std::shared_ptr<const FontFile> file, int face, const std::string& key);
    GlyphSource* trueTypeAt(const std::filesystem::path& path, int face, const std::string& label);
    GlyphSource* familyFromFolders(const std::string& family);
    GlyphSource* familyFromSystem(const std::string& family);
    void indexFamilies();
    void problem(const std::string& font, const std::string& why);

    FontFolders folders_;
    CharacterEncoder singleByte_;
    CharacterEncoder doubleByte_;
    std::unique_ptr<StrokeFont> strokeFont_;
    std::map<std::string, std::unique_ptr<GlyphSource>> sources_;  // each font once; null: unreadable
    std::map<std::filesystem::path, std::shared_ptr<const FontFile>> files_;
    std::map<std::filesystem::path, std::map<std::string, std::filesystem::path>> listings_;
    std::map<std::string, GlyphSource*> lookups_;          // "file:..." and "family:..." -> source or null
    std::optional<std::map<std::string, Face>> families_;  // lower-cased family -> face, once scanned
    bool installedCjkChecked_ = false;
    GlyphSource* installedCjk_ = nullptr;  // lower-cased family -> face, once scanned
    std::map<std::string, std::string> problems_;
};

// Lower-cases ASCII letters; other bytes stay.
std::string asciiLower(std::string_view text);

}  // namespace plot::fonts
