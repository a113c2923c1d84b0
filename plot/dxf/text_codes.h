// Turning the text codes of TEXT and MTEXT contents into runs of plain text for plotting.
#pragma once

#include <optional>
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

// MTEXT stacked text, \Stop^bottom; \Stop/bottom; \Stop#bottom;: two parts drawn smaller, as one unit.
enum class StackKind {
    Tolerance,  // ^: top over bottom, left-aligned, no bar (an empty part: a subscript or superscript)
    Fraction,   // /: top centred over bottom, a horizontal bar between
    Diagonal,   // #: top raised, bottom lowered after it, a slanted bar between
};

struct TextStack {
    std::string top;  // UTF-8, codes expanded; either part may be empty
    std::string bottom;
    StackKind kind = StackKind::Tolerance;
    friend bool operator==(const TextStack&, const TextStack&) = default;
};

// A stretch of text drawn the same way.
struct TextRun {
    // UTF-8, codes expanded. A stack's run holds it inline: "top/bottom", or the one part that is not
    // empty; plain text and the plotter's own font (labels) show it so.
    std::string text;
    InlineFont font;
    bool underline = false;
    bool overline = false;
    std::optional<TextStack> stack{};  // set: the run is one stack, drawn from its parts
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

using TextLine = std::vector<TextRun>;

// TEXT control codes: %%c diameter (U+2300), %%d degree, %%p plus-minus, %%% percent, %%nnn the
// character with that decimal code; %%u and %%o toggle underline and overline, %%k (strike-through)
// is removed. Unknown codes are kept as written.
TextLine textRuns(std::string_view text);

// MTEXT content to lines of runs: paragraphs break at \P (also \X, \n and ^J); \f and \F switch the
// font and \L \l \O \o underline and overline, each up to the end of its {} group; other formatting
// codes (\H \W \Q \T \A \C \c \p ... up to ';', and \K \k) and grouping braces are removed; \\ \{ \}
// give the character, \~ a space; %% codes are expanded as for TEXT.
// A stack \Sa^b; (or a/b, a#b) becomes a run of its own with the parts split at the first ^ / or #
// (the blank after a '^' belongs to it: \S+0.1^ -0.2;); inside it, a backslash makes the next character
// plain (\^ \/ \# \; \\), %% codes are expanded (%%u %%o %%k dropped), control characters become
// blanks, and ';' ends it. A stack without a separator is plain text; one with both parts empty is dropped.
std::vector<TextLine> mtextParagraphs(std::string_view content);

// The same as plain strings, formatting dropped.
std::string expandControlCodes(std::string_view text);
std::vector<std::string> mtextLines(std::string_view content);
std::string plainText(const TextLine& line);

}  // namespace plot::dxf
