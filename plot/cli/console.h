// Messages to the user: errors, counted warnings, progress, and on Windows the pause that keeps a
// console window of our own open after a failure so the message can be read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/resolve.h"

namespace plot::cli {

// Text from a drawing or a command line made safe for a terminal: control characters (escape
// sequences, BEL, CR, LF), C1 controls and bytes that are not UTF-8 become visible escapes (\x1b,
// \u009b); everything printable, Chinese included, stays as it is.
std::string printable(std::string_view utf8);

class Console {
  public:
    explicit Console(bool quiet) : quiet_(quiet) {}

    // One line; a progress line on the screen is wiped first, so a failure shows exactly one line.
    void error(const std::string& utf8);
    void warnings(const Warnings& warnings) const;
    // Percent on one line, rewritten in place, shown only on a terminal; finishProgress ends the line.
    void progress(int percent);
    void finishProgress();
    void print(const std::string& utf8) const;  // stdout

    // After a failure, in a console window that exists only for this process: shows the failure in
    // Chinese and English (by exit code) and waits for a key. Never waits when the console is shared, when
    // input is not a console, or when PLOT_NO_PAUSE is set.
    void pauseAfterFailure(int exitCode) const;

  private:
    bool quiet_;
    int shownPercent_ = -1;
};

// One line naming the kind of failure, in Chinese and English.
std::string failureSummary(int exitCode);

// The program's arguments (after its name) in UTF-8; on Windows taken from the wide command line.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// On Windows the process's whole command line as the system hands it over (program name, blanks and
// quotes included), in UTF-8, with the ANSI code page the launcher narrowed it to. Elsewhere: none.
struct RawCommandLine {
    std::string utf8;
    unsigned ansiCodePage = 0;
};
std::optional<RawCommandLine> rawCommandLine();

}  // namespace plot::cli
