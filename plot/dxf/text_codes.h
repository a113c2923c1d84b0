// Turning the text codes of TEXT and MTEXT contents into runs of plain text for plotting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plot::dxf {

// A font named inline by MTEXT: \F (an SHX file, with an optional big font after a comma) or \f (a
// TrueType family). Empty: the text style's fonts.
struct InlineFont {
    std::string name;
    std::string bigFont;  // \F only
    bool trueType = false;
    friend bool operator==(const InlineFont&, const InlineFont&) = default;
};

// A stretch of text drawn the same way.
struct TextRun {
    std::string text;  // UTF-8, codes expanded
    InlineFont font;
    bool underline = false;
    bool overline = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

using TextLine = std::vector<TextRun>;

// TEXT control codes: %%c diameter (U+2300), %%d degree, %%p plus-minus, %%% percent, %%nnn the
// character with that decimal code; %%u and %%o toggle underline and overline, %%k (strike-through)
// is removed. Unknown codes are kept as written.
TextLine textRuns(std::string_view text);

// MTEXT content to lines of runs: paragraphs break at \P (also \X, \n and ^J); \f and \F switch the
// font and \L \l \O \o underline and overline, each up to the end of its {} group; other formatting
// codes (\H \W \Q \T \A \C \c \p ... up to ';', and \K \k) and grouping braces are removed; a stack
// \Sa^b; becomes "a/b"; \\ \{ \} give the character, \~ a space; %% codes are expanded as for TEXT.
std::vector<TextLine> mtextParagraphs(std::string_view content);

// The same as plain strings, formatting dropped.
std::string expandControlCodes(std::string_view text);
std::vector<std::string> mtextLines(std::string_view content);
std::string plainText(const TextLine& line);

}  // namespace plot::dxf
