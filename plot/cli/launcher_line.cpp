/*
 * Works out the two paths from the raw command line when the word list alone can't give them.
 * mayBeSplitLauncherLine tests the words; splitLauncherLine then cuts the program name and mode
 * off the front of the raw line and `autosize` off its end, and looks for separators in what
 * remains. The resulting LauncherLine goes to launcherOptions when one split was chosen, or to
 * ambiguousLauncherLineMessage when none could be. replacedCharactersMessage stands apart and
 * checks a single path. Whether a drawing exists is asked through a function passed in.
 */
#include "cli/launcher_line.h"

#include <algorithm>
#include <cctype>

#include "dxf/tokenizer.h"

namespace plot::cli {
namespace {

using dxf::trimBlanks;

// The separator between the two paths is five blanks; the others are four.
constexpr std::size_t kPathSeparatorBlanks = 5;
// Splits named in the message for an ambiguous line; the rest are counted.
constexpr std::size_t kCandidatesShown = 6;
// More splits than this are not tried: each holds most of the line, and no one names folders so.
constexpr std::size_t kMostSplits = 64;

// The size test must come first: std::equal gets no end for `word` and would read past it if
// `text` were longer. The casts keep bytes above 127 from reaching toupper as negative values.
bool sameWord(std::string_view text, std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

bool isKnownMode(std::string_view word) {
    return std::any_of(std::begin(kKnownModes), std::end(kKnownModes),
                       [&](const char* mode) { return sameWord(word, mode); });
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The line after the program name, which is quoted or ends at the first blank. Empty when nothing
// separates the two.
std::string_view afterProgramName(std::string_view line) {
    std::size_t end = 0;
    if (!line.empty() && line.front() == '"') {
        end = line.find('"', 1);
        end = end == std::string_view::npos ? line.size() : end + 1;
    } else {
        end = std::min(line.find_first_of(" \t"), line.size());
    }
    line.remove_prefix(end);
    return !line.empty() && isBlank(line.front()) ? line : std::string_view();
}

// The splits of the text between the mode and `autosize` at runs of at least five blanks, one more
// than kMostSplits at the most.
std::vector<LauncherPaths> splitsAtBlankRuns(std::string_view paths) {
    // Trimmed first, so the blanks next to the mode and to `autosize` can't count as a separator
    // with an empty path on one side.
    paths = trimBlanks(paths);
    std::vector<LauncherPaths> splits;
    std::size_t i = 0;
    // Stopping at 65 splits rather than 64 lets the caller see that there were too many.
    while (splits.size() <= kMostSplits && (i = paths.find(' ', i)) != std::string_view::npos) {
        const std::size_t runEnd = std::min(paths.find_first_not_of(' ', i), paths.size());
        if (runEnd - i >= kPathSeparatorBlanks) {
            splits.push_back(
                {std::string(trimBlanks(paths.substr(0, i))), std::string(trimBlanks(paths.substr(runEnd)))});
        }
        // Continuing after the run makes it count once, however long: eight blanks give one split,
        // not four.
        i = runEnd;
    }
    return splits;
}

}  // namespace

bool mayBeSplitLauncherLine(const std::vector<std::string>& words) {
    // Five words are the least a split path can give; four are the ordinary MODE INPUT OUTPUT
    // autosize.
    return words.size() > 4 && isKnownMode(words.front()) && sameWord(words.back(), "autosize");
}

LauncherLine splitLauncherLine(std::string_view rawLine,
                               const std::function<bool(const std::string&)>& drawingExists) {
    LauncherLine line;
    std::string_view rest = trimBlanks(afterProgramName(rawLine));
    const std::size_t modeEnd = std::min(rest.find_first_of(" \t"), rest.size());
    const std::string_view mode = rest.substr(0, modeEnd);
    rest.remove_prefix(modeEnd);
    constexpr std::string_view kAutosize = "autosize";
    // The size test guards the index below: `rest` must be longer than the word for a blank to
    // stand before it.
    if (!isKnownMode(mode) || rest.size() <= kAutosize.size() ||
        !sameWord(rest.substr(rest.size() - kAutosize.size()), kAutosize) ||
        !isBlank(rest[rest.size() - kAutosize.size() - 1])) {
        return line;
    }
    const std::string_view paths = rest.substr(0, rest.size() - kAutosize.size());
    if (paths.find('"') != std::string_view::npos) {
        return line;  // quoted words are not the launcher's, and no Windows file name holds a quote
    }
    line.candidates = splitsAtBlankRuns(paths);
    if (line.candidates.empty()) {
        return line;
    }
    line.mode = std::string(mode);
    if (line.candidates.size() > kMostSplits) {
        line.outcome = LauncherLine::Outcome::Ambiguous;
        return line;
    }
    // A single split is taken without asking whether its drawing exists; a missing file shows
    // later, when it is opened.
    if (line.candidates.size() == 1) {
        line.outcome = LauncherLine::Outcome::Recovered;
        line.paths = line.candidates.front();
        return line;
    }
    // No early exit at the first hit, because a second one makes the line ambiguous. With A, B and
    // C parted by five blanks each, the tries are A with `B     C`, then `A     B` with C.
    for (const LauncherPaths& candidate : line.candidates) {
        if (drawingExists(candidate.input)) {
            ++line.drawingsFound;
            line.paths = candidate;
        }
    }
    if (line.drawingsFound == 1) {
        line.outcome = LauncherLine::Outcome::Recovered;
    } else {
        line.outcome = LauncherLine::Outcome::Ambiguous;
        line.paths = {};
    }
    return line;
}

Options launcherOptions(const LauncherLine& line) {
    Options options;
    for (const char c : line.mode) {
        options.mode += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    options.input = line.paths.input;
    options.output = line.paths.output;
    options.convert.autosize = true;
    return options;
}

std::string ambiguousLauncherLineMessage(const LauncherLine& line) {
    std::string message =
        "cannot tell the drawing from the plot file in the command line: a path holds five or more blanks in "
        "a row, and ";
    // Tested before drawingsFound is used: with too many splits no drawing was looked for, so its
    // zero would wrongly read as "none".
    if (line.candidates.size() > kMostSplits) {
        message += "the line splits in more than " + std::to_string(kMostSplits) + " ways";
        return message;
    }
    message += std::string(line.drawingsFound == 0 ? "none" : "more than one") + " of the " +
               std::to_string(line.candidates.size()) +
               " ways to split the line names an existing drawing; tried (drawing -> plot): ";
    for (std::size_t i = 0; i < line.candidates.size() && i < kCandidatesShown; ++i) {
        message +=
            (i == 0 ? "'" : ", '") + line.candidates[i].input + "' -> '" + line.candidates[i].output + "'";
    }
    if (line.candidates.size() > kCandidatesShown) {
        message += " and " + std::to_string(line.candidates.size() - kCandidatesShown) + " more";
    }
    return message;
}

std::string replacedCharactersMessage(std::string_view role, const std::string& path, unsigned codePage) {
    // The prefix's own '?' is its third character, so the search starts after all four; a later
    // '?' still counts.
    const bool longPathPrefix = path.starts_with("\\\\?\\") || path.starts_with("//?/");
    if (path.find('?', longPathPrefix ? 4 : 0) == std::string::npos) {
        return {};
    }
    return std::string(role) + " '" + path +
           "' holds '?', which no Windows file name can: characters that the ANSI code page " +
           std::to_string(codePage) +
           " cannot hold were replaced on their way to plot.exe; use names in that code page, or a system "
           "locale (language for non-Unicode programs) whose code page holds them";
}

}  // namespace plot::cli
