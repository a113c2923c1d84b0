/*
 * Turns a font request into the ordered list of glyph sources the text engine searches; the first
 * one that has a character draws it. Files and families are looked up through the locator, and a
 * TrueType name it cannot find goes through a table of Chinese fonts that yields other names to
 * try. The fallbacks are handed out by index instead, so the engine can ask for them after the
 * list has failed.
 */
#include "text/font_chain.h"

#include <algorithm>
#include <array>

namespace plot::text {
namespace {

// The file column must be lower case, as it is compared unchanged with a lowered name.
struct ChineseFont {
    std::string_view file;  // without extension
    std::string_view family;
    std::string_view chinese;
};

constexpr std::array<ChineseFont, 16> kChineseFonts = {{
    {"simsun", "SimSun", "宋体"},
    {"nsimsun", "NSimSun", "新宋体"},
    {"simfang", "FangSong", "仿宋"},
    {"fangsong_gb2312", "FangSong_GB2312", "仿宋_GB2312"},
    {"simhei", "SimHei", "黑体"},
    {"simkai", "KaiTi", "楷体"},
    {"kaiti_gb2312", "KaiTi_GB2312", "楷体_GB2312"},
    {"msyh", "Microsoft YaHei", "微软雅黑"},
    {"simli", "LiSu", "隶书"},
    {"simyou", "YouYuan", "幼圆"},
    {"stsong", "STSong", "华文宋体"},
    {"stfangso", "STFangsong", "华文仿宋"},
    {"stkaiti", "STKaiti", "华文楷体"},
    {"stxihei", "STXihei", "华文细黑"},
    {"deng", "DengXian", "等线"},
    {"msjh", "Microsoft JhengHei", "微軟正黑體"},
}};

std::string withoutExtension(std::string name) {
    // The directory goes first, so that a dot in its name is not taken for the extension:
    // "fonts.d/simsun" gives "simsun".
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

// Accepts null, so a failed lookup can be passed straight in; a repeated source keeps its earlier
// place.
void addOnce(std::vector<fonts::GlyphSource*>& chain, fonts::GlyphSource* source) {
    if (source != nullptr && std::find(chain.begin(), chain.end(), source) == chain.end()) {
        chain.push_back(source);
    }
}

}  // namespace

std::optional<KnownFont> knownChineseFont(std::string_view fileOrFamily) {
    const std::string wanted = fonts::asciiLower(withoutExtension(std::string(fileOrFamily)));
    const std::string whole = fonts::asciiLower(fileOrFamily);
    for (const ChineseFont& font : kChineseFonts) {
        // Only the file column ignores path and extension: "C:\Fonts\SIMSUN.TTC" is reduced to
        // "simsun" and hits the first row.
        if (wanted == font.file || whole == fonts::asciiLower(font.family) || whole == font.chinese) {
            return KnownFont{std::string(font.family), std::string(font.chinese)};
        }
    }
    return std::nullopt;
}

fonts::GlyphSource* FontChains::trueType(const resolve::FontRequest& request) {
    if (!request.trueTypeFile.empty()) {
        if (fonts::GlyphSource* source = locator_.trueTypeFile(request.trueTypeFile)) {
            return source;
        }
    }
    if (!request.trueTypeFamily.empty()) {
        if (fonts::GlyphSource* source = locator_.trueTypeFamily(request.trueTypeFamily)) {
            return source;
        }
    }
    for (const std::string* name : {&request.trueTypeFamily, &request.trueTypeFile}) {
        const std::optional<KnownFont> known = name->empty() ? std::nullopt : knownChineseFont(*name);
        if (!known) {
            continue;
        }
        // A missing "simsun.ttc" is asked for as "SimSun", then as "宋体".
        for (const std::string& alias : {known->family, known->chinese}) {
            if (fonts::GlyphSource* source = locator_.trueTypeFamily(alias, false)) {
                return source;
            }
        }
        // The first name found in the table settles the result, even if this is null.
        return locator_.installedCjk();
    }
    return nullptr;
}

std::vector<fonts::GlyphSource*> FontChains::chain(const resolve::FontRequest& request) {
    std::vector<fonts::GlyphSource*> chain;
    if (request.shapeNumbers) {
        // For shapes the engine reads just the front source, so a missing file must leave the
        // chain empty.
        addOnce(chain, locator_.shx(request.shx));
        return chain;
    }
    if (!request.shx.empty()) {
        fonts::GlyphSource* source = locator_.shx(request.shx);
        // The substitute takes the missing font's place, ahead of the big font and the TrueType
        // font.
        addOnce(chain, source != nullptr ? source : &locator_.strokeFont());
    }
    if (!request.bigFont.empty()) {
        addOnce(chain, locator_.shx(request.bigFont));
    }
    if (!request.trueTypeFile.empty() || !request.trueTypeFamily.empty()) {
        addOnce(chain, trueType(request));
    }
    return chain;
}

// The cases must agree with fallbackCount(), which bounds the engine's loop; it skips a null
// source.
fonts::GlyphSource* FontChains::fallback(std::size_t index) {
    switch (index) {
        case 0:
            return &locator_.strokeFont();
        case 1:
            return locator_.installedCjk();
        case 2:
            return locator_.shippedCjk();
        default:
            return nullptr;
    }
}

}  // namespace plot::text
