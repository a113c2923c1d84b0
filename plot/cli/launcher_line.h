// Finding the two paths in Vorlen's command line when a blank inside a path has split it into more
// words than MODE INPUT OUTPUT [autosize].
//
// Vorlen writes the line unquoted, in one fixed layout (· is one blank):
//
//     plot.exe····PDMS····<dxf path>·····<plt path>····autosize
//
// The runs of blanks between the words are fixed, so the raw line still says where each path ends:
// the drawing is everything between the mode and a run of five or more blanks, the plot everything
// from there to `autosize`. Blanks around a path are not part of it (Windows file names cannot end
// in a blank). When a path itself holds a run of five or more blanks there are several such splits;
// the one whose drawing exists is taken.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace plot::cli {

struct LauncherPaths {
    std::string input;   // UTF-8
    std::string output;  // UTF-8

    bool operator==(const LauncherPaths&) const = default;
};

struct LauncherLine {
    enum class Outcome {
        NotLauncherLayout,  // not Vorlen's layout: the words are read the usual way
        Recovered,          // `paths` holds the one split taken
        Ambiguous,          // none or several of the splits name an existing drawing, or too many splits
    };
    Outcome outcome = Outcome::NotLauncherLayout;
    std::string mode;                       // as written
    LauncherPaths paths;                    // when Recovered
    std::vector<LauncherPaths> candidates;  // the splits at runs of five or more blanks (65 at the most)
    std::size_t drawingsFound = 0;          // candidates whose drawing exists, when there are several
};

// Whether the words (after the program name) may be Vorlen's line with a path split at its blanks:
// more words than MODE INPUT OUTPUT autosize, the first a known mode, the last `autosize`.
bool mayBeSplitLauncherLine(const std::vector<std::string>& words);

// Splits the raw command line (UTF-8, program name included, as the system hands it over) by
// Vorlen's layout. `drawingExists` is asked only when there are several splits.
LauncherLine splitLauncherLine(std::string_view rawLine,
                               const std::function<bool(const std::string&)>& drawingExists);

// The options of a recovered line: its mode, its two paths and autosize, everything else as default.
Options launcherOptions(const LauncherLine& line);

// The message for an ambiguous line: names the splits tried (the first few of them).
std::string ambiguousLauncherLineMessage(const LauncherLine& line);

// A path holding '?', which no Windows file name holds (a leading \\?\ aside): the launcher narrows
// its line to the ANSI code page, and a character the code page lacks arrives as '?'. Returns the
// message that says so, or an empty text when the path has no such '?'.
std::string replacedCharactersMessage(std::string_view role, const std::string& path, unsigned codePage);

}  // namespace plot::cli
