// The command line: plot MODE INPUT OUTPUT [autosize] [options].
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/convert.h"

namespace plot::cli {

// Exit codes of the program.
enum ExitCode : int {
    kExitOk = 0,
    kExitInternal = 1,    // a bug or out of memory
    kExitUsage = 2,       // bad command line
    kExitInput = 3,       // input missing, a folder, or unreadable
    kExitNotDxf = 4,      // the input is not a DXF file
    kExitMalformed = 5,   // the DXF is broken (line and group code named)
    kExitOutput = 6,      // the output cannot be written
    kExitCannotPlot = 7,  // the drawing is too large or too hostile to plot
};

inline constexpr const char* kKnownModes[] = {"PDMS"};

struct Options {
    std::string mode;    // upper-cased
    std::string input;   // UTF-8
    std::string output;  // UTF-8
    ConvertOptions convert;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

struct UsageError {
    std::string message;
};

// Arguments after the program name, UTF-8. Returns the options or the problem.
std::optional<Options> parseOptions(const std::vector<std::string>& args, UsageError& error);

std::string usageText();

}  // namespace plot::cli
