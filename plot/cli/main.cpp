// plot MODE INPUT OUTPUT [autosize] [options]: converts a DXF drawing to an HP-GL plot file.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/convert.h"
#include "cli/files.h"
#include "cli/launcher_line.h"
#include "cli/options.h"

#ifndef PLOT_VERSION
#define PLOT_VERSION "0"
#endif

namespace plot::cli {
namespace {

// Drawings larger than this show their progress.
constexpr std::uintmax_t kProgressFromBytes = 4u << 20;
// The input behind the reader that is still kept at hand when the rest is given back.
constexpr std::size_t kReadSlackBytes = 1u << 20;

int convertFile(const Options& options, Console& console) {
    const auto input = pathFromUtf8(options.input);
    const auto output = resolveOutput(pathFromUtf8(options.output));
    refuseOutputOverInput(input, output);
    InputBytes content(input);
    const bool showProgress = content.bytes().size() > kProgressFromBytes;
    const dxf::ReadProgress progress = [&](std::size_t done, std::size_t total) {
        content.doneUpTo(done - std::min<std::size_t>(done, kReadSlackBytes));  // in the drawing now
        if (showProgress) {
            console.progress(total == 0 ? 0 : static_cast<int>(done * 90 / total));
        }
    };
    ConvertOptions convert = budgetsFor(options.convert, content.bytes().size());
    convert.fonts.drawingFolder =
        input.parent_path().empty() ? std::filesystem::path(".") : input.parent_path();
    convert.fonts.programFolder = programFolder();
    // The plot goes to a temporary file as it is written; it replaces the output once complete.
    std::optional<OutputFile> file;
    const hpgl::TextSink toFile = [&](std::string_view piece) {
        if (!file) {
            file.emplace(output);
        }
        file->write(piece);
    };
    // A drawing cut short while it is read fails for that, not for what its lost bytes (zeros) look like.
    const auto convertIntact = [&] {
        try {
            return cli::convert(content.bytes(), convert, progress, toFile);
        } catch (...) {
            content.checkIntact();
            throw;
        }
    };
    ConvertResult result;
    try {
        result = convertIntact();
    } catch (const dxf::ReadError& error) {
        if (error.kind() == dxf::ReadError::Kind::NotDxf) {
            console.error("input '" + options.input + "': " + error.what());
            return kExitNotDxf;
        }
        // The reader's message starts with the line (or byte) and the group code.
        console.error("malformed DXF '" + options.input + "', " + error.what());
        return kExitMalformed;
    }
    content.checkIntact();
    content.close();
    if (showProgress) {
        console.progress(95);
    }
    if (!file) {
        file.emplace(output);
    }
    file->commit();
    if (showProgress) {
        console.progress(100);
        console.finishProgress();
    }
    console.warnings(result.warnings);
    return kExitOk;
}

bool isExistingFile(const std::string& utf8) {
    std::error_code error;
    return std::filesystem::is_regular_file(pathFromUtf8(utf8), error);
}

// Vorlen's line with a blank inside a path, split again by the launcher's layout from the raw command
// line. Nothing when the words are not such a line; throws FileError when no split can be chosen.
std::optional<Options> launcherLineOptions(const std::vector<std::string>& words, const RawCommandLine& raw) {
    if (!mayBeSplitLauncherLine(words)) {
        return std::nullopt;
    }
    const LauncherLine line = splitLauncherLine(raw.utf8, isExistingFile);
    if (line.outcome == LauncherLine::Outcome::Ambiguous) {
        throw FileError(FileError::Side::Input, ambiguousLauncherLineMessage(line));
    }
    return line.outcome == LauncherLine::Outcome::Recovered ? std::optional(launcherOptions(line))
                                                            : std::nullopt;
}

// Throws FileError for a path whose characters the launcher's code page replaced with '?'.
void refuseReplacedCharacters(const Options& options, const RawCommandLine& raw) {
    const std::string input = replacedCharactersMessage("input", options.input, raw.ansiCodePage);
    if (!input.empty()) {
        throw FileError(FileError::Side::Input, input);
    }
    const std::string output = replacedCharactersMessage("output", options.output, raw.ansiCodePage);
    if (!output.empty()) {
        throw FileError(FileError::Side::Output, output);
    }
}

int run(int argc, char** argv, Console& console) {
    const std::vector<std::string> words = utf8Arguments(argc, argv);
    const std::optional<RawCommandLine> raw = rawCommandLine();
    std::optional<Options> options;
    try {
        options = raw ? launcherLineOptions(words, *raw) : std::nullopt;
    } catch (const FileError& error) {
        console.error(error.what());
        return kExitInput;
    }
    if (!options) {
        UsageError usage;
        options = parseOptions(words, usage);
        if (!options) {
            console.error(usage.message);
            return kExitUsage;
        }
    }
    if (options->help) {
        console.print(usageText());
        return kExitOk;
    }
    if (options->version) {
        console.print(std::string("plot ") + PLOT_VERSION + "\n");
        return kExitOk;
    }
    console = Console(options->quiet);
    try {
        if (raw) {
            refuseReplacedCharacters(*options, *raw);
        }
        return convertFile(*options, console);
    } catch (const FileError& error) {
        console.error(error.what());
        return error.side() == FileError::Side::Input ? kExitInput : kExitOutput;
    } catch (const LimitError& error) {
        console.error("cannot plot '" + options->input + "': " + error.what());
        return kExitCannotPlot;
    } catch (const std::bad_alloc&) {
        console.error("out of memory while converting '" + options->input + "'");
        return kExitCannotPlot;
    }
}

}  // namespace
}  // namespace plot::cli

int main(int argc, char** argv) {
    using namespace plot::cli;
    Console console(false);
    int code = kExitInternal;
    try {
        code = run(argc, argv, console);
    } catch (const std::exception& error) {
        console.error(std::string("internal error: ") + error.what());
    }
    if (code != kExitOk) {
        console.pauseAfterFailure(code);
    }
    return code;
}
