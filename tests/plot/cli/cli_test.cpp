// Runs the built plot program the way a user (or the launcher) does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../e2e/plot_checks.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = PLOT_TEST_DATA;
const std::string kOriginal = "PREVIOUS PLOT, MUST SURVIVE\n";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct Outcome {
    int exitCode = -1;
    std::string errors;  // stderr
};

class PlotProgram : public testing::Test {
  protected:
    void SetUp() override {
        setenv("PLOT_NO_PAUSE", "1", 1);
        folder_ = fs::temp_directory_path() / ("plot-cli-" + std::to_string(getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    Outcome run(const std::vector<std::string>& args) {
        std::string command = quote(PLOT_EXECUTABLE);
        for (const std::string& arg : args) {
            command += " " + quote(arg);
        }
        const fs::path errors = folder_ / "stderr.txt";
        command += " 2>" + quote(errors.string()) + " >/dev/null";
        const int status = std::system(command.c_str());
        Outcome result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.errors = readFile(errors);
        fs::remove(errors);
        return result;
    }

    // Files in the work folder other than the ones named.
    std::vector<std::string> strayFiles(const std::vector<std::string>& expected) const {
        std::vector<std::string> stray;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
                stray.push_back(name);
            }
        }
        return stray;
    }

    fs::path folder_;
};

TEST_F(PlotProgram, ConvertsAndReplacesAnExistingPlot) {
    const fs::path out = folder_ / "part.plt";
    writeFile(out, kOriginal);
    const Outcome result = run({"PDMS", (kData / "part.dxf").string(), out.string(), "autosize"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    const std::string plot = readFile(out);
    EXPECT_TRUE(plot.starts_with("IN;\n"));
    EXPECT_TRUE(plot.ends_with("PU;\nSP0;\n"));
    EXPECT_EQ(plot.find("LB"), std::string::npos) << "text is drawn as strokes";
    EXPECT_TRUE(strayFiles({"part.plt"}).empty());
}

TEST_F(PlotProgram, TextAsPlotterLabelsOnRequest) {
    const fs::path out = folder_ / "part.plt";
    const Outcome result =
        run({"PDMS", (kData / "part.dxf").string(), out.string(), "autosize", "--text", "labels"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(readFile(out).find("LBPART-1\x03;"), std::string::npos);
    EXPECT_EQ(run({"PDMS", (kData / "part.dxf").string(), out.string(), "--text", "glyphs"}).exitCode, 2);
}

TEST_F(PlotProgram, KeywordsAreCaseInsensitiveAndPathsMayHoldAnyCharacter) {
    const fs::path out = folder_ / "图纸 1.plt";
    const Outcome result =
        run({"pdms", (kData / "part.dxf").string(), out.string(), "AUTOSIZE", "--sheet", "a4"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_TRUE(fs::exists(out));
}

TEST_F(PlotProgram, TrueScalePlacesMillimetreDrawingsAtTheMargin) {
    const fs::path out = folder_ / "part.plt";
    ASSERT_EQ(run({"PDMS", (kData / "part.dxf").string(), out.string()}).exitCode, 0);
    // The plate's lower-left corner (0,0) lands on the 10 mm margin: 400 plotter units.
    EXPECT_NE(readFile(out).find("PU400,400;\nPD4400,400,4400,2400,400,2400,400,400;"), std::string::npos);
}

TEST_F(PlotProgram, WarningsAreCountedOnceAndQuietSilencesThem) {
    const fs::path out = folder_ / "cycle.plt";
    const Outcome loud = run({"PDMS", (kData / "block-cycle.dxf").string(), out.string(), "autosize"});
    EXPECT_EQ(loud.exitCode, 0);
    EXPECT_EQ(loud.errors, "plot: warning: block reference cycle skipped\n");
    const Outcome quiet =
        run({"PDMS", (kData / "nan-coordinate.dxf").string(), out.string(), "autosize", "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.errors, "");
}

TEST_F(PlotProgram, HelpAndVersion) {
    EXPECT_EQ(run({"--help"}).exitCode, 0);
    EXPECT_EQ(run({"--version"}).exitCode, 0);
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;  // {in}: an input in the work folder or the test data; {out}: the output
    int exitCode;
    const char* message;
};

class Failures : public PlotProgram, public testing::WithParamInterface<FailureCase> {
  protected:
    void prepareInputs() {
        writeFile(folder_ / "empty.dxf", "");
        writeFile(folder_ / "picture.dxf", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        const std::string part = readFile(kData / "part.dxf");
        writeFile(folder_ / "truncated.dxf", part.substr(0, part.size() / 2));
        writeFile(folder_ / "huge.dxf",
                  "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n6\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                  "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n100000\n21\n0\n31\n0\n0\nENDSEC\n0\nEOF\n");
        writeFile(folder_ / "file", "x");
        fs::create_directories(folder_ / "sub");
    }

    std::string expand(const std::string& arg) const {
        const auto replace = [&](const std::string& key, const fs::path& base) -> std::optional<std::string> {
            if (!arg.starts_with(key)) {
                return std::nullopt;
            }
            return (base / arg.substr(key.size())).string();
        };
        if (auto path = replace("{work}", folder_)) {
            return *path;
        }
        if (auto path = replace("{data}", kData)) {
            return *path;
        }
        return arg;
    }
};

TEST_P(Failures, ExitWithOneClearLineAndLeaveTheOldPlotUntouched) {
    const FailureCase& c = GetParam();
    prepareInputs();
    writeFile(folder_ / "out.plt", kOriginal);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(expand(arg));
    }
    const Outcome result = run(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.errors;
    EXPECT_TRUE(result.errors.starts_with("plot: error: ")) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    EXPECT_EQ(readFile(folder_ / "out.plt"), kOriginal);
    EXPECT_TRUE(
        strayFiles({"out.plt", "empty.dxf", "picture.dxf", "truncated.dxf", "huge.dxf", "file", "sub"})
            .empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    Failures,
    testing::Values(
        FailureCase{"noArguments", {}, 2, "expected MODE INPUT OUTPUT"},
        FailureCase{"unknownMode", {"HPGL", "{data}part.dxf", "{work}out.plt"}, 2, "known modes: PDMS"},
        FailureCase{"inputMissing", {"PDMS", "{work}nothing.dxf", "{work}out.plt"}, 3, "no such file"},
        FailureCase{"inputIsAFolder", {"PDMS", "{work}sub", "{work}out.plt"}, 3, "it is a folder"},
        FailureCase{"emptyFile", {"PDMS", "{work}empty.dxf", "{work}out.plt"}, 4, "not a DXF"},
        FailureCase{"pictureGivenAsDxf", {"PDMS", "{work}picture.dxf", "{work}out.plt"}, 4, "not a DXF"},
        FailureCase{"truncatedDxf", {"PDMS", "{work}truncated.dxf", "{work}out.plt"}, 5, "malformed DXF"},
        FailureCase{"outputFolderMissing",
                    {"PDMS", "{data}part.dxf", "{work}missing/out.plt"},
                    6,
                    "does not exist"},
        FailureCase{"outputIsAFolder", {"PDMS", "{data}part.dxf", "{work}sub"}, 6, "it is a folder"},
        FailureCase{"outputUnderAFile",
                    {"PDMS", "{data}part.dxf", "{work}file/out.plt"},
                    6,
                    "cannot write output"},
        FailureCase{"hugeMinsert",
                    {"PDMS", "{data}minsert-huge.dxf", "{work}out.plt", "autosize"},
                    7,
                    "MINSERT array"},
        FailureCase{"tooLargeForTrueScale", {"PDMS", "{work}huge.dxf", "{work}out.plt"}, 7, "use autosize"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotProgram, TruncatedDxfNamesTheLine) {
    const std::string part = readFile(kData / "part.dxf");
    writeFile(folder_ / "cut.dxf", part.substr(0, 200));
    const Outcome result = run({"PDMS", (folder_ / "cut.dxf").string(), (folder_ / "out.plt").string()});
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_NE(result.errors.find("line "), std::string::npos) << result.errors;
}

// ---- hostile drawings ---------------------------------------------------------------------------
// Each is small, or made in a moment, and once made the converter run for minutes or hours, took
// gigabytes, destroyed a file or printed a forged line. Now each ends within seconds with the right
// exit code and exactly one line on failure.

std::string group(int code, const std::string& value) {
    return std::to_string(code) + "\n" + value + "\n";
}

std::string section(const std::string& name, const std::string& body) {
    return group(0, "SECTION") + group(2, name) + body + group(0, "ENDSEC");
}

std::string drawing(const std::string& entities,
                    const std::string& blocks = "",
                    const std::string& tables = "") {
    std::string text;
    if (!tables.empty()) {
        text += section("TABLES", tables);
    }
    if (!blocks.empty()) {
        text += section("BLOCKS", blocks);
    }
    return text + section("ENTITIES", entities) + group(0, "EOF");
}

std::string block(const std::string& name, const std::string& entities) {
    return group(0, "BLOCK") + group(8, "0") + group(2, name) + group(70, "0") + group(10, "0") +
           group(20, "0") + group(30, "0") + entities + group(0, "ENDBLK");
}

// An INSERT at (x, 0); a MINSERT when columns and rows are given.
std::string insert(const std::string& name, int x = 0, int columns = 0, int rows = 0) {
    std::string text = group(0, "INSERT") + group(8, "0") + group(2, name) + group(10, std::to_string(x)) +
                       group(20, "0") + group(30, "0");
    if (columns > 0) {
        text += group(70, std::to_string(columns)) + group(71, std::to_string(rows)) + group(44, "1") +
                group(45, "1");
    }
    return text;
}

// A LINE from the origin.
std::string line(const std::string& layer, const std::string& endX, const std::string& endY = "0") {
    return group(0, "LINE") + group(8, layer) + group(10, "0") + group(20, "0") + group(30, "0") +
           group(11, endX) + group(21, endY) + group(31, "0");
}

// Ten levels of blocks, each inserting the one below ten times: 10^10 copies of `innermost`.
std::string nestedTenfold(const std::string& innermost, const std::string& tables = "") {
    std::string blocks = block("B0", innermost);
    for (int level = 1; level <= 10; ++level) {
        std::string inserts;
        for (int i = 0; i < 10; ++i) {
            inserts += insert("B" + std::to_string(level - 1), i);
        }
        blocks += block("B" + std::to_string(level), inserts);
    }
    return drawing(insert("B10"), blocks, tables);
}

std::string layerTurnedOff(const std::string& name) {
    return group(0, "TABLE") + group(2, "LAYER") + group(0, "LAYER") + group(2, name) + group(70, "0") +
           group(62, "-7") + group(0, "ENDTAB");
}

// About 2 MB of words in 250-byte chunks, in a column wide enough to hold them all on one line.
std::string longMText() {
    std::string text = group(0, "MTEXT") + group(8, "0") + group(10, "0") + group(20, "0") + group(30, "0") +
                       group(40, "2.5") + group(41, "1e12") + group(71, "1");
    std::string chunk;
    while (chunk.size() < 250) {
        chunk += "word ";
    }
    for (int i = 0; i < 8000; ++i) {
        text += group(3, chunk);
    }
    return drawing(text + group(1, "end"));
}

// One loop of 1000 edges along the same diagonal, back and forth, under lines 1e-5 apart.
std::string coincidentEdgeHatch() {
    std::string text = group(0, "HATCH") + group(8, "0") + group(10, "0") + group(20, "0") + group(30, "0") +
                       group(2, "DENSE") + group(70, "0") + group(71, "0") + group(91, "1") + group(92, "1") +
                       group(93, "1000");
    for (int i = 0; i < 1000; ++i) {
        const std::string from = i % 2 == 0 ? "0" : "100";
        const std::string to = i % 2 == 0 ? "100" : "0";
        text += group(72, "1") + group(10, from) + group(20, from) + group(11, to) + group(21, to);
    }
    text += group(97, "0") + group(75, "0") + group(76, "1") + group(52, "0") + group(41, "1") +
            group(77, "0") + group(78, "1") + group(53, "0") + group(43, "0") + group(44, "0") +
            group(45, "0") + group(46, "1e-5") + group(79, "0") + group(98, "0");
    return drawing(text);
}

// A block of 1000 lines inserted 6000 times: 6 million entities.
std::string sixMillionLines() {
    std::string lines;
    for (int i = 0; i < 1000; ++i) {
        lines += line("0", std::to_string(i), "1");
    }
    std::string inserts;
    for (int i = 0; i < 6000; ++i) {
        inserts += insert("L", i * 1000);
    }
    return drawing(inserts, block("L", lines));
}

// A warning that names an entity kind full of terminal controls, forging an error line of its own.
std::string forgedErrorLine() {
    return drawing(group(0, "WEIRD\x1b[31m\x07\rplot: error: forged\x1b]0;title\x07") + group(8, "0"));
}

// A binary DXF cut inside its first group.
std::string binaryCutShort() {
    return std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + std::string("\0\0SECT", 6);
}

// More than 4 MB (so the progress is shown on a terminal), broken at the end.
std::string largeAndBroken() {
    std::string text = group(0, "SECTION") + group(2, "ENTITIES");
    const std::string comment = group(999, std::string(70, 'c'));
    while (text.size() < (5u << 20)) {
        text += comment;
    }
    return text + group(0, "LINE") + group(10, "abc");
}

#ifdef PLOT_TEST_SANITIZED
constexpr double kSlowdown =
    30.0;  // a debug build under AddressSanitizer: tight loops run 20 to 70 times slower
#else
constexpr double kSlowdown = 1.0;
#endif
constexpr double kFewSeconds = 5.0 * kSlowdown;
// AddressSanitizer keeps freed memory in quarantine (256 MB) and adds its shadow: it needs more room.
constexpr long kPeakKilobytes = kSlowdown > 1.0 ? 1'500'000 : 300'000;

struct Measured {
    int exitCode = -1;
    std::string errors;
    double seconds = 0.0;           // wall clock
    double processorSeconds = 0.0;  // user and system time of the run itself
    long peakKilobytes = 0;
};

// Starts plot with `args` itself (no shell between), its standard error to `errorsFile` and its output to
// nothing; `inChild` runs in the child just before plot starts.
pid_t startPlot(const std::vector<std::string>& args, const fs::path& errorsFile, void (*inChild)()) {
    std::vector<std::string> all = {PLOT_EXECUTABLE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int errors = ::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nothing = ::open("/dev/null", O_WRONLY);
        ::dup2(errors, 2);
        ::dup2(nothing, 1);
        inChild();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// Runs plot with `args` itself, for its own time and peak memory. A run that hangs is stopped by the
// system after a few times the allowed processor time.
Measured runMeasured(const std::vector<std::string>& args, const fs::path& errorsFile) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = startPlot(args, errorsFile, [] {
        const auto cpuSeconds = static_cast<rlim_t>(3 * kFewSeconds);
        const rlimit cpu{cpuSeconds, cpuSeconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
    });
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Measured measured;
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.processorSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    measured.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    measured.peakKilobytes = usage.ru_maxrss;
    measured.errors = readFile(errorsFile);
    return measured;
}

struct HostileCase {
    const char* name;
    std::function<std::string()> make;  // the drawing; empty: the input is /dev/zero
    int exitCode;
    const char* message;  // in the error line, or in a warning when the plot succeeds
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileDrawings : public PlotProgram, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileDrawings, EndWithinSecondsInBoundedMemoryWithTheRightAnswer) {
    const HostileCase& c = GetParam();
    fs::path input = "/dev/zero";
    if (c.make) {
        input = folder_ / "hostile.dxf";
        writeFile(input, c.make());
    }
    const fs::path out = folder_ / "out.plt";
    writeFile(out, kOriginal);
    const Measured result =
        runMeasured({"PDMS", input.string(), out.string(), "autosize"}, folder_ / "stderr.txt");
    EXPECT_EQ(result.exitCode, c.exitCode) << result.errors;
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    // The work is bounded in processor time; the wall clock only catches a run that waits for ever,
    // and is generous because a busy machine (tests run in parallel) stretches it.
    EXPECT_LT(result.processorSeconds, kFewSeconds);
    EXPECT_LT(result.seconds, 4 * kFewSeconds);
    EXPECT_LT(result.peakKilobytes, kPeakKilobytes);
    if (c.exitCode != 0) {
        EXPECT_TRUE(result.errors.starts_with("plot: error: ")) << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_EQ(readFile(out), kOriginal);
        return;
    }
    const plot::checks::PlotSummary plot = plot::checks::checkPlot(readFile(out));
    EXPECT_TRUE(plot.problems.empty()) << plot.problems.front();
    EXPECT_GE(plot.minX, 0);
    EXPECT_GE(plot.minY, 0);
    EXPECT_LE(plot.maxX, 420 * 40);
    EXPECT_LE(plot.maxY, 297 * 40);
}

INSTANTIATE_TEST_SUITE_P(
    Table,
    HostileDrawings,
    testing::Values(
        // Extents above zero but below 1e-306 made the autosize scale infinite: PU-9223372036854775808.
        HostileCase{"tinyExtents", [] { return drawing(line("0", "1e-310")); }, 0,
                    "too small to scale to the sheet"},
        HostileCase{"nestedEmptyBlocks", [] { return nestedTenfold(""); }, 7,
                    "visits more than 10000000 entities and array cells"},
        HostileCase{"nestedBlocksOnALayerThatIsOff",
                    [] { return nestedTenfold(line("HIDDEN", "1"), layerTurnedOff("HIDDEN")); }, 7,
                    "visits more than"},
        // Each visit warned: ten billion warnings overflowed the counter before the budget.
        HostileCase{"nestedWarnings", [] { return nestedTenfold(insert("MISSING")); }, 7, "visits more than"},
        HostileCase{"minsertOfMinsertsOfAnEmptyBlock",
                    [] {
                        return drawing(insert("M", 0, 1000, 100),
                                       block("E", "") + block("M", insert("E", 0, 1000, 100)));
                    },
                    7, "visits more than"},
        HostileCase{"longMText", longMText, 0, "MTEXT longer than 64 KiB cut"},
        HostileCase{"hatchOfCoincidentEdges", coincidentEdgeHatch, 7, "hatch patterns need more than"},
        // Refused before the items take their memory (2.1 GB before).
        HostileCase{"sixMillionEntities", sixMillionLines, 7, "more than 5000000 entities"},
        HostileCase{"endlessInput", nullptr, 7, "larger than 256 MiB"},
        HostileCase{"binaryCutInItsFirstGroup", binaryCutShort, 5, "malformed DXF"},
        HostileCase{"largeAndBroken", largeAndBroken, 5, "malformed DXF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotProgram, NamesFromTheDrawingAreEscapedInWarnings) {
    const fs::path input = folder_ / "forged.dxf";
    writeFile(input, forgedErrorLine());
    const Outcome result = run({"PDMS", input.string(), (folder_ / "out.plt").string(), "autosize"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors.find_first_of("\x1b\x07\r"), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("\nplot: error"), std::string::npos) << result.errors;
    EXPECT_NE(
        result.errors.find("WEIRD\\x1b[31m\\x07\\x0dplot: error: forged\\x1b]0;title\\x07 entities skipped"),
        std::string::npos)
        << result.errors;
}

// The output may not be the input under any name: the same path, another spelling, a symbolic or a
// hard link. The drawing survives and the answer is exit 6.
TEST_F(PlotProgram, RefusesToWriteThePlotOverTheDrawing) {
    const fs::path input = folder_ / "part.dxf";
    fs::copy_file(kData / "part.dxf", input);
    const std::string drawingText = readFile(input);
    fs::create_directories(folder_ / "sub");
    fs::create_symlink(input, folder_ / "link.plt");
    fs::create_hard_link(input, folder_ / "hard.plt");
    for (const fs::path& output :
         {input, folder_ / "sub" / ".." / "part.dxf", folder_ / "link.plt", folder_ / "hard.plt"}) {
        const Outcome result = run({"PDMS", input.string(), output.string(), "autosize"});
        EXPECT_EQ(result.exitCode, 6) << output;
        EXPECT_NE(result.errors.find("is the input drawing itself"), std::string::npos) << result.errors;
        EXPECT_EQ(readFile(input), drawingText) << output;
    }
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.plt"));
}

// Another program cuts the drawing short while plot reads it (a CAD program saving over it, say): plot
// ends with the input error that says so, not with a bus error, and the old plot stays. plot is stopped
// as soon as it has mapped the drawing, the drawing is cut, and plot goes on.
TEST_F(PlotProgram, DrawingCutShortWhileReadIsAnInputError) {
    std::string drawing = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; drawing.size() < (32u << 20); ++i) {
        drawing += "0\nLINE\n8\n0\n10\n" + std::to_string(i % 1000) + "\n20\n0\n11\n1\n21\n" +
                   std::to_string(i % 977) + "\n";
    }
    drawing += "0\nENDSEC\n0\nEOF\n";
    const fs::path input = folder_ / "cut.dxf";
    const fs::path out = folder_ / "out.plt";
    writeFile(input, drawing);
    writeFile(out, kOriginal);
    const fs::path errors = folder_ / "stderr.txt";
    // On a busy machine the test, not plot, gets the processor: it stops plot in time.
    const pid_t child =
        startPlot({"PDMS", input.string(), out.string(), "autosize"}, errors, [] { (void)::nice(19); });
    const auto mapped = [&] {
        return readFile("/proc/" + std::to_string(child) + "/maps").find(input.string()) != std::string::npos;
    };
    bool stopped = false;
    for (int i = 0; i < 20'000 && !stopped; ++i) {
        stopped = mapped() && ::kill(child, SIGSTOP) == 0;
        ::usleep(stopped ? 0 : 500);
    }
    fs::resize_file(input, 1000);
    ::kill(child, SIGCONT);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(stopped) << "plot was not seen with the drawing mapped";
    const std::string message = readFile(errors);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 3) << message;
    EXPECT_EQ(message, "plot: error: cannot read input '" + input.string() +
                           "': it was cut short, or its drive failed, while it was read\n");
    EXPECT_EQ(readFile(out), kOriginal);
    EXPECT_TRUE(strayFiles({"cut.dxf", "out.plt", "stderr.txt"}).empty());
}

// A symbolic link as the output is written through: the file it names gets the plot, the link stays.
TEST_F(PlotProgram, WritesThroughASymlinkedOutput) {
    fs::create_directories(folder_ / "plots");
    writeFile(folder_ / "plots" / "real.plt", kOriginal);
    fs::create_symlink(fs::path("plots") / "real.plt", folder_ / "out.plt");
    fs::create_symlink(folder_ / "plots" / "new.plt", folder_ / "dangling.plt");
    for (const char* link : {"out.plt", "dangling.plt"}) {
        const Outcome result =
            run({"PDMS", (kData / "part.dxf").string(), (folder_ / link).string(), "autosize"});
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_TRUE(fs::is_symlink(folder_ / link)) << link;
    }
    EXPECT_TRUE(readFile(folder_ / "plots" / "real.plt").starts_with("IN;\n"));
    EXPECT_TRUE(readFile(folder_ / "plots" / "new.plt").starts_with("IN;\n"));
    EXPECT_TRUE(strayFiles({"plots", "out.plt", "dangling.plt"}).empty());
}

}  // namespace
