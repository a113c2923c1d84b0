/*
 * Turns the command-line words into Options, or into one message saying why they are refused.
 * Parser walks the words once: options starting with `--` are applied on the way, the others are
 * gathered as positionals. What depends on several options together, the upright sheet and the
 * room the margin leaves, waits until the walk is over, so their order doesn't matter. The first
 * problem ends the parse: its text goes into the caller's UsageError and an empty result travels
 * back up. A repeated option overrides its earlier value, except font folders, which add up.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "cli/files.h"
#include "parallel/worker.h"

namespace plot::cli {
namespace {

// The stages overlap two at a time: more threads would wait.
constexpr unsigned kMostThreads = 2;

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The whole text must be a number: `10mm` stops short of the end and is refused. from_chars
// ignores the locale, so the decimal sign is a point everywhere, and it accepts `inf` and `nan`,
// which the finite test removes.
std::optional<double> parseNumber(const std::string& text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string knownModes() {
    std::string list;
    for (const char* mode : kKnownModes) {
        list += list.empty() ? mode : std::string(", ") + mode;
    }
    return list;
}

// Holds references to the words and the error, so it must not outlive either; parseOptions makes
// one for a single run. index_ is shared by run() and value(), which is how an option takes up the
// word after it.
class Parser {
  public:
    Parser(const std::vector<std::string>& args, UsageError& error) : args_(args), error_(error) {}

    std::optional<Options> run() {
        Options options;
        // The conversion overlaps two of its stages where it has a second processor.
        options.convert.threads = std::min(parallel::processorCount(), kMostThreads);
        // Noted here and applied after the loop, because a --sheet further on would otherwise
        // replace the turned sheet.
        bool portrait = false;
        std::vector<std::string> words;
        for (index_ = 0; index_ < args_.size(); ++index_) {
            const std::string& arg = args_[index_];
            // A bare `--` and words with a single dash count as positionals. Option names are
            // matched in lower case, while values are passed on as typed, which paths need.
            if (arg.size() > 2 && arg.starts_with("--")) {
                if (!option(lower(arg), options, portrait)) {
                    return std::nullopt;
                }
            } else {
                words.push_back(arg);
            }
        }
        // Comes before the positionals are checked, so `--help` works without MODE INPUT OUTPUT; a
        // bad option anywhere on the line has already failed by then.
        if (options.help || options.version) {
            return options;
        }
        if (portrait) {
            options.convert.sheet = hpgl::portrait(options.convert.sheet);
        }
        return positional(words, options);
    }

  private:
    bool fail(std::string message) {
        error_.message = std::move(message);
        return false;
    }

    std::optional<std::string> value(const std::string& name) {
        if (index_ + 1 >= args_.size()) {
            fail("option " + name + " needs a value");
            return std::nullopt;
        }
        // Moving index_ on keeps run() from reading the value again as a word. The next word is
        // taken whatever it looks like: in `--margin --quiet`, `--quiet` is the value and then
        // fails as a number.
        return args_[++index_];
    }

    bool option(const std::string& name, Options& options, bool& portrait) {
        if (name == "--help") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--quiet") {
            options.quiet = true;
        } else if (name == "--portrait") {
            portrait = true;
        } else if (name == "--relative") {
            options.convert.coordinates = hpgl::Coordinates::Relative;
        } else if (name == "--sheet") {
            const auto text = value(name);
            if (!text) {
                return false;
            }
            const auto sheet = hpgl::parseSheet(*text);
            if (!sheet) {
                return fail("--sheet takes A0, A1, A2, A3, A4 or WIDTHxHEIGHT in millimetres, not '" + *text +
                            "'");
            }
            options.convert.sheet = *sheet;
        } else if (name == "--font-dir") {
            const auto folder = value(name);
            if (!folder) {
                return false;
            }
            options.convert.fonts.fontFolders.push_back(pathFromUtf8(*folder));
        } else if (name == "--text") {
            const auto mode = value(name);
            if (!mode) {
                return false;
            }
            if (lower(*mode) != "strokes" && lower(*mode) != "labels") {
                return fail("--text takes strokes or labels, not '" + *mode + "'");
            }
            options.convert.text = lower(*mode) == "labels" ? TextMode::Labels : TextMode::Strokes;
        } else if (name == "--threads") {
            const auto text = value(name);
            if (!text) {
                return false;
            }
            unsigned threads = 0;
            const auto [end, problem] = std::from_chars(text->data(), text->data() + text->size(), threads);
            // The end test refuses trailing text such as `2x`; a minus sign or a number too large
            // for unsigned already shows in `problem`.
            if (problem != std::errc() || end != text->data() + text->size() || threads < 1 ||
                threads > kMostThreads) {
                return fail("--threads takes 1 or 2, not '" + *text + "'");
            }
            options.convert.threads = threads;
        } else if (name == "--margin" || name == "--tolerance") {
            return numberOption(name,
                                name == "--margin" ? options.convert.marginMm : options.convert.toleranceMm);
        } else {
            return fail("unknown option " + name + " (see --help)");
        }
        return true;
    }

    bool numberOption(const std::string& name, double& target) {
        const auto text = value(name);
        if (!text) {
            return false;
        }
        const auto number = parseNumber(*text);
        const bool margin = name == "--margin";
        // Both ends of each range are allowed. A margin of 0 passes, but a tolerance must be at
        // least 0.001. The missing number is tested first because the rest reads its value.
        if (!number || (margin ? *number < 0.0 || *number > 1000.0 : *number < 0.001 || *number > 100.0)) {
            return fail(
                name +
                (margin ? " takes millimetres from 0 to 1000" : " takes millimetres from 0.001 to 100") +
                ", not '" + *text + "'");
        }
        target = *number;
        return true;
    }

    std::optional<Options> positional(const std::vector<std::string>& words, Options& options) {
        if (words.size() < 3) {
            fail("expected MODE INPUT OUTPUT [autosize] (see --help)");
            return std::nullopt;
        }
        options.mode = upper(words[0]);
        if (std::find(std::begin(kKnownModes), std::end(kKnownModes), options.mode) ==
            std::end(kKnownModes)) {
            fail("unknown mode '" + words[0] + "'; known modes: " + knownModes());
            return std::nullopt;
        }
        options.input = words[1];
        options.output = words[2];
        // `autosize` may be repeated without harm. Another word here is refused, which is what an
        // unquoted path with a blank runs into: in `PDMS my file.dxf out.plt` it is `out.plt`.
        for (std::size_t i = 3; i < words.size(); ++i) {
            if (upper(words[i]) != "AUTOSIZE") {
                fail("unexpected argument '" + words[i] + "' (only 'autosize' may follow the output)");
                return std::nullopt;
            }
            options.convert.autosize = true;
        }
        // The margin is taken off both sides, and the shorter side runs out first. On a 300x200
        // sheet a margin of 99 leaves 2 mm, while 100 leaves nothing and is refused. Checked here
        // because only now are both sheet and margin final.
        const double shortSide = std::min(options.convert.sheet.widthMm, options.convert.sheet.heightMm);
        if (2.0 * options.convert.marginMm >= shortSide) {
            fail("--margin leaves no drawable area on the sheet");
            return std::nullopt;
        }
        return options;
    }

    const std::vector<std::string>& args_;
    UsageError& error_;
    std::size_t index_ = 0;
};

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, UsageError& error) {
    return Parser(args, error).run();
}

// The defaults, the thread counts and the exit codes are written out by hand, so a change to any
// of them in the code has to be repeated here.
std::string usageText() {
    return "usage: plot MODE INPUT.dxf OUTPUT.plt [autosize] [options]\n"
           "\n"
           "Converts the model space of a DXF drawing to an HP-GL plot file.\n"
           "\n"
           "  MODE            PDMS: plain HP-GL (IN, SP, PU/PD, LB), pens by colour\n"
           "  autosize        fit the drawing to the sheet, centred; without it: true scale\n"
           "                  from $INSUNITS (unitless = millimetres) at the lower-left margin\n"
           "  --sheet S       A0, A1, A2, A3, A4 (landscape) or WIDTHxHEIGHT in mm; default A3\n"
           "  --portrait      turn the sheet upright\n"
           "  --margin MM     blank border of the sheet; default 10\n"
           "  --tolerance MM  largest chord error of curves on paper; default 0.05\n"
           "  --text T        strokes: draw every character from fonts (default);\n"
           "                  labels: the plotter's own font (printable ASCII only)\n"
           "  --font-dir DIR  look for SHX and TrueType fonts here too (repeatable)\n"
           "  --relative      relative coordinates (PR) after the first move: smaller files,\n"
           "                  for plotters that accept PR; absolute coordinates by default\n"
           "  --threads N     1: one thread; 2: two stages overlap on a second processor (the\n"
           "                  same plot, sooner); default 2 where there is one\n"
           "  --quiet         no warnings, no progress\n"
           "  --help          this text\n"
           "  --version       the program's version\n"
           "\n"
           "Exit codes: 0 done, 1 internal error, 2 bad command line, 3 input unreadable,\n"
           "4 not a DXF file, 5 malformed DXF, 6 output not writable, 7 drawing too large to plot.\n";
}

}  // namespace plot::cli
