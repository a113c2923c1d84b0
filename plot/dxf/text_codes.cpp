#include "dxf/text_codes.h"

#include <cctype>

#include "dxf/codepage.h"

namespace plot::dxf {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Expands the %% code at the start of text (which begins with "%%"); returns the bytes used.
std::size_t expandOne(std::string_view text, std::string& out) {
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
        case 'o':
        case 'k':
            return 3;
        default:
            break;
    }
    std::size_t end = 2;
    int code = 0;
    while (end < text.size() && end < 5 && isDigit(text[end])) {
        code = code * 10 + (text[end] - '0');
        ++end;
    }
    if (end == 2) {
        out += "%%";
        return 2;
    }
    appendCodePoint(static_cast<char32_t>(code), out);
    return end;
}

// The argument of a code that runs up to ';' (or to the end of the text).
std::string_view argumentAt(std::string_view text, std::size_t start, std::size_t& next) {
    const std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) {
        next = text.size();
        return text.substr(start);
    }
    next = end + 1;
    return text.substr(start, end - start);
}

void appendStack(std::string_view stack, std::string& line) {
    const std::size_t split = stack.find_first_of("^/#");
    if (split == std::string_view::npos) {
        line += stack;
        return;
    }
    line += stack.substr(0, split);
    line += '/';
    line += stack.substr(split + 1);
}

class MTextSplitter {
  public:
    explicit MTextSplitter(std::string_view content) : text_(content) {}

    std::vector<std::string> run() {
        while (i_ < text_.size()) {
            const char c = text_[i_];
            if (c == '\\') {
                backslash();
            } else if (c == '^' && i_ + 1 < text_.size()) {
                caret();
            } else if (c == '{' || c == '}') {
                ++i_;
            } else if (c == '\n') {
                breakLine();
                ++i_;
            } else if (c != '\r') {
                line_ += c;
                ++i_;
            } else {
                ++i_;
            }
        }
        breakLine();
        return std::move(lines_);
    }

  private:
    void breakLine() {
        lines_.push_back(expandControlCodes(line_));
        line_.clear();
    }

    void backslash() {
        if (i_ + 1 >= text_.size()) {
            ++i_;
            return;
        }
        const char code = text_[i_ + 1];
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
                line_ += code;
                return;
            case '~':
                line_ += ' ';
                return;
            case 'L':
            case 'l':
            case 'O':
            case 'o':
            case 'K':
            case 'k':
                return;
            case 'S':
                appendStack(argumentAt(text_, i_, i_), line_);
                return;
            case 'f':
            case 'F':
            case 'H':
            case 'W':
            case 'Q':
            case 'T':
            case 'A':
            case 'C':
            case 'c':
            case 'p':
                argumentAt(text_, i_, i_);
                return;
            default:
                line_ += code;  // an unknown code: keep its character
        }
    }

    void caret() {
        const char next = text_[i_ + 1];
        i_ += 2;
        if (next == 'J') {
            breakLine();
        } else if (next == 'I') {
            line_ += ' ';
        } else if (next == ' ') {
            line_ += '^';
        } else {
            line_ += '^';
            line_ += next;
        }
    }

    std::string_view text_;
    std::size_t i_ = 0;
    std::string line_;
    std::vector<std::string> lines_;
};

}  // namespace

std::string expandControlCodes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            i += expandOne(text.substr(i), out);
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::vector<std::string> mtextLines(std::string_view content) {
    return MTextSplitter(content).run();
}

}  // namespace plot::dxf
