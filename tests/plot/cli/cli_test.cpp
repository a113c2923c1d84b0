// Runs the built plot program the way a user (or the launcher) does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
