// Which fonts draw a text: the fonts its style (or an inline switch) names, each replaced by a
// substitute when it cannot be found, then the fonts every chain ends with.
//
//   SHX font           its file; when missing, the built-in single-stroke font (txt, simplex, romans,
//                      gbenor and every other SHX text font are drawn that way)
//   SHX big font       its file; when missing, the CJK fonts at the end (gbcbig, hztxt, ... are Chinese)
//   TrueType font      the file, the family the style names, the family the file is known by; when a
//                      Chinese font (宋体, 仿宋, 黑体, simsun.ttc, ...) is missing, an installed CJK font
//   always, last       the single-stroke font, an installed CJK font, the CJK font shipped beside the
//                      converter
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fonts/locator.h"
#include "text/layout.h"

namespace plot::text {

// The family a Chinese font is known by elsewhere ("宋体" <-> "SimSun", "simsun.ttc" -> "SimSun"), and
// whether it is a Chinese font at all.
struct KnownFont {
    std::string family;   // the English family name, as Windows installs it
    std::string chinese;  // its Chinese family name, empty for Latin fonts
};
std::optional<KnownFont> knownChineseFont(std::string_view fileOrFamily);

class FontChains : public FontProvider {
  public:
    explicit FontChains(fonts::FontLocator& locator) : locator_(locator) {}

    std::vector<fonts::GlyphSource*> chain(const resolve::FontRequest& request) override;
    std::size_t fallbackCount() const override { return 3; }
    fonts::GlyphSource* fallback(std::size_t index) override;
    fonts::GlyphSource& replacement() override { return locator_.strokeFont(); }

  private:
    fonts::GlyphSource* trueType(const resolve::FontRequest& request);

    fonts::FontLocator& locator_;
};

}  // namespace plot::text
