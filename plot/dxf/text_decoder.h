// Turns the raw bytes of a DXF string into UTF-8: the drawing's code page, then \U+XXXX and
// \M+NXXXX escapes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "dxf/codepage.h"

namespace plot::dxf {

// True for $ACADVER values of 2007 (AC1021) and later, whose strings are always UTF-8.
bool isUtf8Version(std::string_view acadVersion);

class TextDecoder {
  public:
    // Without configure(): ANSI_1252.
    TextDecoder();
    ~TextDecoder();

    // Chooses the code page from the header. Returns false when the code page is not known or not
    // available here (the default is used instead).
    bool configure(std::string_view acadVersion, std::string_view codePageName);
    int codePage() const { return converter_->codePage(); }

    std::string decode(std::string_view raw) const;

  private:
    void appendEscaped(std::string_view utf8, std::string& out) const;
    bool appendMultiByteEscape(std::string_view escape, std::string& out) const;

    std::unique_ptr<CodePageConverter> converter_;
    // \M+N escapes name one of five double-byte code pages; their converters are made on first use.
    mutable std::array<std::unique_ptr<CodePageConverter>, 5> multiByteConverters_;
};

}  // namespace plot::dxf
