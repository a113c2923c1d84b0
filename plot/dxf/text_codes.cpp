/*
 * Turns the inline codes of drawing text into lines of runs that share one font, underline and
 * overline state. Single-line text knows just the %% codes, while multi-line text also goes
 * through a splitter for backslash codes, carets, braces and line breaks. Both paths change the
 * format held by a run builder and then append characters, so a code must be applied before the
 * text it governs. The plain-text functions take the same paths and then join the runs, dropping
 * the formatting.
 */
#include "dxf/text_codes.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "dxf/codepage.h"

namespace plot::dxf {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Format {
    InlineFont font;
    bool underline = false;
    bool overline = false;
};

// Collects characters into runs; a change of format starts a new run.
class RunBuilder {
  public:
    // Parsers write here directly. A change has no effect until text is appended, so "%%u%%u" with
    // nothing between leaves no run behind.
    Format format;

    void append(std::string_view text) {
        if (text.empty()) {
            // Going on to current() would open a run with no characters whenever the format had
            // changed.
            return;
        }
        current().text += text;
    }
    void append(char c) { current().text += c; }

    // A stack is a run of its own, in the current format.
    void appendStack(TextStack stack) {
        if (!line_.empty() && line_.back().text.empty() && !line_.back().stack) {
            line_.pop_back();
        }
        // The slash appears only when both parts have text, whatever the kind: "+0.1^-0.2" shows
        // as "+0.1/-0.2", while "2^" shows as "2". This must be built before the stack is moved
        // into the run below.
        std::string shown = stack.top.empty() || stack.bottom.empty() ? stack.top + stack.bottom
                                                                      : stack.top + '/' + stack.bottom;
        line_.push_back(
            TextRun{std::move(shown), format.font, format.underline, format.overline, std::move(stack)});
    }

    // Hands over the finished line and starts an empty one. The format is left alone, so underline
    // or a font carries on into the next line.
    TextLine take() {
        TextLine line = std::move(line_);
        line_.clear();
        // A blank line still yields one empty run, which keeps the font in force there; a taken
        // line therefore has at least one run.
        if (line.empty()) {
            line.push_back(TextRun{{}, format.font, format.underline, format.overline});
        }
        return line;
    }

  private:
    TextRun& current() {
        // A stack run is never extended, even in an unchanged format, since its text must keep
        // matching its two parts.
        if (line_.empty() || line_.back().stack || line_.back().font != format.font ||
            line_.back().underline != format.underline || line_.back().overline != format.overline) {
            if (!line_.empty() && line_.back().text.empty() && !line_.back().stack) {
                line_.pop_back();
            }
            line_.push_back(TextRun{{}, format.font, format.underline, format.overline});
        }
        return line_.back();
    }

    TextLine line_;
};

// Expands the %% code at the start of text (which begins with "%%") onto `out`, toggling underline
// and overline in `format`; returns the bytes used.
std::size_t expandPercentCode(std::string_view text, std::string& out, Format& format) {
    // A bare "%%" at the end of the text stands for itself.
    if (text.size() < 3) {
        out += text;
        return text.size();
    }
    switch (std::tolower(static_cast<unsigned char>(text[2]))) {
        case 'c':
            appendCodePoint(0x2300, out);
            return 3;
        case 'd':
            appendCodePoint(0x00B0, out);
            return 3;
        case 'p':
            appendCodePoint(0x00B1, out);
            return 3;
        case '%':
            out += '%';
            return 3;
        case 'u':
            format.underline = !format.underline;
            return 3;
        case 'o':
            format.overline = !format.overline;
            return 3;
        case 'k':
            return 3;
        default:
            break;
    }
    // At most three digits are read, so the code stays within 999: "%%065" gives code 65, "A", and
    // uses 5 bytes, while "%%1234" gives code 123 and leaves the "4" as ordinary text.
    std::size_t end = 2;
    int code = 0;
    while (end < text.size() && end < 5 && isDigit(text[end])) {
        code = code * 10 + (text[end] - '0');
        ++end;
    }
    // Only the two percent signs are consumed; the caller reads the character after them as usual,
    // so "%%x" comes out unchanged.
    if (end == 2) {
        out += "%%";
        return 2;
    }
    appendCodePoint(static_cast<char32_t>(code), out);
    return end;
}

std::size_t expandPercentCode(std::string_view text, RunBuilder& out) {
    std::string expanded;
    const std::size_t used = expandPercentCode(text, expanded, out.format);
    out.append(expanded);
    return used;
}

// The argument of \S, from `start` up to the first ';' that no backslash escapes (or to the end).
std::string_view stackArgumentAt(std::string_view text, std::size_t start, std::size_t& next) {
    std::size_t i = start;
    while (i < text.size() && text[i] != ';') {
        // An escaped character is stepped over with its backslash, so "1\;2;" ends at the second
        // semicolon. The backslashes stay in the result for parseStack to resolve.
        i += text[i] == '\\' ? 2 : 1;
    }
    i = std::min(i, text.size());
    next = std::min(i + 1, text.size());
    return text.substr(start, i - start);
}

// The parts of a stack's argument (see mtextParagraphs); no separator: nullopt, and `plain` holds it.
std::optional<TextStack> parseStack(std::string_view argument, std::string& plain) {
    TextStack stack;
    // Points at the half being filled: the top until a separator is met, then the bottom.
    std::string* part = &stack.top;
    bool split = false;
    Format ignored;  // %%u %%o inside a stack change nothing
    std::size_t i = 0;
    while (i < argument.size()) {
        char c = argument[i];
        if (c == '%' && i + 1 < argument.size() && argument[i + 1] == '%') {
            i += expandPercentCode(argument.substr(i), *part, ignored);
            continue;
        }
        ++i;
        if (c == '\\' && i < argument.size()) {
            // The escaped character is taken as it is and cannot split: "1\/2" is the plain text
            // "1/2".
            c = argument[i++];
        } else if (!split && (c == '^' || c == '/' || c == '#')) {
            // Only the first separator splits and it goes into neither half; "1/2/3" has top "1"
            // and bottom "2/3".
            split = true;
            stack.kind = c == '^'   ? StackKind::Tolerance
                         : c == '/' ? StackKind::Fraction
                                    : StackKind::Diagonal;
            if (c == '^' && i < argument.size() && argument[i] == ' ') {
                ++i;  // "^ " keeps the caret from reading as a caret code
            }
            part = &stack.bottom;
            continue;
        }
        *part += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    if (!split) {
        plain = std::move(stack.top);
        return std::nullopt;
    }
    return stack;
}

// The argument of a code that runs up to ';' (or to the end of the text).
std::string_view argumentAt(std::string_view text, std::size_t start, std::size_t& next) {
    // Unlike in a stack argument, a backslash does not protect the semicolon here. Without a
    // semicolon the argument swallows the rest of the text.
    const std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) {
        next = text.size();
        return text.substr(start);
    }
    next = end + 1;
    return text.substr(start, end - start);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// \fArial|b1|i0|c134|p34; names a TrueType family; \Fromans,gbcbig|c134; an SHX font and its big font.
InlineFont inlineFont(std::string_view argument, bool trueType) {
    InlineFont font;
    font.trueType = trueType;
    // Whatever follows the first '|' is dropped, the bold and italic flags included.
    const std::string_view names = argument.substr(0, argument.find('|'));
    // A comma separates two names only for SHX fonts; in a TrueType family it stays part of the
    // name. "romans,gbcbig|c134" gives name "romans" and big font "gbcbig".
    const std::size_t comma = trueType ? std::string_view::npos : names.find(',');
    font.name = std::string(trimmed(names.substr(0, comma)));
    if (comma != std::string_view::npos) {
        font.bigFont = std::string(trimmed(names.substr(comma + 1)));
    }
    return font;
}

// Makes one pass over the text with i_ as the shared position: each handler must move it past what
// it consumed, or run() would not end. An object serves for one run, which moves its lines out.
class MTextSplitter {
  public:
    explicit MTextSplitter(std::string_view content) : text_(content) {}

    std::vector<TextLine> run() {
        while (i_ < text_.size()) {
            const char c = text_[i_];
            if (c == '\\') {
                backslash();
            } else if (c == '^' && i_ + 1 < text_.size()) {
                caret();
            } else if (c == '{') {
                // A brace group scopes formatting: the format is saved here and restored at the
                // matching brace, so changes made inside end with it.
                groups_.push_back(out_.format);
                ++i_;
            } else if (c == '}') {
                // A closing brace without an opening one is dropped and changes nothing.
                if (!groups_.empty()) {
                    out_.format = std::move(groups_.back());
                    groups_.pop_back();
                }
                ++i_;
            } else if (c == '%' && i_ + 1 < text_.size() && text_[i_ + 1] == '%') {
                i_ += expandPercentCode(text_.substr(i_), out_);
            } else if (c == '\n') {
                breakLine();
                ++i_;
            } else if (c != '\r') {
                out_.append(c);
                ++i_;
            } else {
                // Carriage returns are dropped, so CR LF makes one break, not two.
                ++i_;
            }
        }
        // Closes the last line, which no break ends. Empty content thus gives one blank line, and
        // "a\P" gives two lines.
        breakLine();
        return std::move(lines_);
    }

  private:
    void breakLine() { lines_.push_back(out_.take()); }

    void appendStack(std::string_view argument) {
        std::string plain;
        std::optional<TextStack> stack = parseStack(argument, plain);
        if (!stack) {
            // Without a separator the argument is ordinary text and joins the current run.
            out_.append(plain);
        } else if (!stack->top.empty() || !stack->bottom.empty()) {
            out_.appendStack(std::move(*stack));
        }
    }

    void backslash() {
        // A lone backslash at the end of the text is dropped.
        if (i_ + 1 >= text_.size()) {
            ++i_;
            return;
        }
        const char code = text_[i_ + 1];
        // Steps past the code letter first, because the argument readers below start at i_.
        i_ += 2;
        switch (code) {
            case 'P':
            case 'X':
            case 'n':
                breakLine();
                return;
            case '\\':
            case '{':
            case '}':
                out_.append(code);
                return;
            case '~':
                out_.append(' ');
                return;
            case 'L':
            case 'l':
                // Capital switches on and small switches off, so repeating a code is harmless,
                // unlike the %% codes, which toggle.
                out_.format.underline = code == 'L';
                return;
            case 'O':
            case 'o':
                out_.format.overline = code == 'O';
                return;
            case 'K':
            case 'k':
                return;
            case 'S':
                // The start is passed by value and the end by reference, so i_ can serve as both.
                appendStack(stackArgumentAt(text_, i_, i_));
                return;
            case 'f':
            case 'F':
                out_.format.font = inlineFont(argumentAt(text_, i_, i_), code == 'f');
                return;
            case 'H':
            case 'W':
            case 'Q':
            case 'T':
            case 'A':
            case 'C':
            case 'c':
            case 'p':
                // These codes have no effect on the runs, but their argument must be skipped or it
                // would show as text: "\H2.5;A" gives just "A".
                argumentAt(text_, i_, i_);
                return;
            default:
                out_.append(code);  // an unknown code: keep its character
        }
    }

    // Relies on run() having checked that a character follows the caret.
    void caret() {
        const char next = text_[i_ + 1];
        i_ += 2;
        if (next == 'J') {
            breakLine();
        } else if (next == 'I') {
            out_.append(' ');
        } else if (next == ' ') {
            // A caret followed by a space is an escaped caret; the space is not kept.
            out_.append('^');
        } else {
            out_.append('^');
            out_.append(next);
        }
    }

    std::string_view text_;
    std::size_t i_ = 0;
    RunBuilder out_;
    std::vector<Format> groups_;
    std::vector<TextLine> lines_;
};

}  // namespace

TextLine textRuns(std::string_view text) {
    RunBuilder out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t next = text.find("%%", i);
        if (next == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        // Text before the code goes out first, so that it keeps the format from before a toggle:
        // "A%%uB" gives a plain "A" and an underlined "B".
        out.append(text.substr(i, next - i));
        i = next + expandPercentCode(text.substr(next), out);
    }
    return out.take();
}

std::vector<TextLine> mtextParagraphs(std::string_view content) {
    return MTextSplitter(content).run();
}

std::string plainText(const TextLine& line) {
    std::string text;
    for (const TextRun& run : line) {
        // A stack contributes its flattened form, such as "1/2".
        text += run.text;
    }
    return text;
}

std::string expandControlCodes(std::string_view text) {
    return plainText(textRuns(text));
}

std::vector<std::string> mtextLines(std::string_view content) {
    std::vector<std::string> lines;
    for (const TextLine& line : mtextParagraphs(content)) {
        lines.push_back(plainText(line));
    }
    return lines;
}

}  // namespace plot::dxf
