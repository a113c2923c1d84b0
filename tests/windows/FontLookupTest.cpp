// The converter asks Windows for installed font families and reads their data from the system: here
// the CJK font that setup installs, as Wine offers it.
#include <gtest/gtest.h>

#include "fonts/locator.h"

namespace {

using plot::fonts::FontFolders;
using plot::fonts::FontLocator;

FontLocator systemOnly() {
    FontFolders folders;
    folders.askSystem = true;
    const auto none = [](char32_t) { return std::optional<std::uint16_t>{}; };
    return FontLocator(folders, none, none);
}

TEST(SystemFonts, AnInstalledFamilyIsReadFromTheSystem) {
    FontLocator locator = systemOnly();
    plot::fonts::GlyphSource* font = locator.trueTypeFamily("WenQuanYi Micro Hei");
    ASSERT_NE(font, nullptr);
    const plot::fonts::Glyph* glyph = font->glyph(U'\u4E2D');  // 中
    ASSERT_NE(glyph, nullptr);
    EXPECT_FALSE(glyph->strokes.empty());
    EXPECT_GT(font->heightUnits(), 0.0);
}

TEST(SystemFonts, AFamilyTheSystemWouldSubstituteIsNotTakenForIt) {
    FontLocator locator = systemOnly();
    EXPECT_EQ(locator.trueTypeFamily("No Such Family 4711"), nullptr);
    EXPECT_EQ(locator.problems().count("No Such Family 4711"), 1u);
}

TEST(SystemFonts, AnInstalledCjkFontIsFound) {
    FontLocator locator = systemOnly();
    plot::fonts::GlyphSource* font = locator.installedCjk();
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->glyph(U'\u6587'), nullptr);  // 文
}

}  // namespace
