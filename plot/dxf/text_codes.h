// Turning the text codes of TEXT and MTEXT contents into plain text for plotting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plot::dxf {

// TEXT control codes: %%c diameter (U+2300), %%d degree, %%p plus-minus, %%% percent, %%nnn the
// character with that decimal code; the %%u, %%o and %%k underline/overline/strike toggles are
// removed. Unknown codes are kept as written.
std::string expandControlCodes(std::string_view text);

// MTEXT content to plain lines: paragraphs break at \P (also \X, \n and ^J); formatting codes
// (\f \F \H \W \Q \T \A \C \c \p ... up to ';', and \L \l \O \o \K \k) and grouping braces are
// removed; a stack \Sa^b; becomes "a/b"; \\ \{ \} give the character, \~ a space; %% codes are
// expanded as for TEXT.
std::vector<std::string> mtextLines(std::string_view content);

}  // namespace plot::dxf
