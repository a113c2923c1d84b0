// Whole conversions of small drawings of our own, checked against hand-computed plotter units.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include "cli/convert.h"
#include "plot_checks.h"
#include "shx_builder.h"

namespace plot::cli {
namespace {

const std::string kData = PLOT_TEST_DATA;

std::vector<std::pair<long, long>> penDownPoints(const std::string& hpgl, const std::string& pen) {
    std::vector<std::pair<long, long>> points;
    const auto start = hpgl.find("SP" + pen + ";");
    const auto end = hpgl.find("SP", start + 3);
    const std::string section = hpgl.substr(start, end - start);
    const std::regex pair(R"((-?\d+),(-?\d+))");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), pair); it != std::sregex_iterator();
         ++it) {
        points.emplace_back(std::stol((*it)[1]), std::stol((*it)[2]));
    }
    return points;
}

TEST(Conversion, TrueScaleKeepsMillimetresAndTheHoleRound) {
    ConvertOptions options;
    const ConvertResult result = convert(plot::checks::readFile(kData + "/part.dxf"), options);
    EXPECT_TRUE(plot::checks::checkPlot(result.hpgl).problems.empty());
    // Extents start at the plate's corner (0,0) -> margin 10 mm = 400 units. The hole: centre (25,25) mm,
    // radius 10 mm, red (pen 2); every point within the 0.05 mm tolerance plus rounding.
    const auto hole = penDownPoints(result.hpgl, "2");
    ASSERT_GT(hole.size(), 16u);
    for (const auto& [x, y] : hole) {
        EXPECT_NEAR(std::hypot(x - 1400.0, y - 1400.0), 400.0, 2.0 + 1.0);
    }
    // The entity on the layer that is off is not drawn: no diagonal across the plate.
    EXPECT_EQ(result.hpgl.find("4400,2400;\nPU;"), std::string::npos);
}

TEST(Conversion, MirroredArcLandsOnTheOtherSide) {
    ConvertOptions options;
    const ConvertResult result = convert(plot::checks::readFile(kData + "/part.dxf"), options);
    // The blue arc: centre (-75,25) in an OCS with extrusion (0,0,-1) is world (75,25); angles -90..90 in
    // the OCS run through world angle 180, so the arc bulges towards smaller x: x from 60 to 75 mm.
    const auto arc = penDownPoints(result.hpgl, "6");
    ASSERT_FALSE(arc.empty());
    for (const auto& [x, y] : arc) {
        EXPECT_GE(x, (10 + 60) * 40 - 1);
        EXPECT_LE(x, (10 + 75) * 40 + 1);
        EXPECT_NEAR(std::hypot(x - (10 + 75) * 40.0, y - (10 + 25) * 40.0), 600.0, 3.0);
    }
}

struct UnitsCase {
    int insUnits;
    double mmPerUnit;
};

class TrueScaleUnits : public testing::TestWithParam<UnitsCase> {};

TEST_P(TrueScaleUnits, FollowInsUnits) {
    const UnitsCase& c = GetParam();
    const std::string dxf =
        "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n" + std::to_string(c.insUnits) +
        "\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n2\n21\n1\n31\n0\n"
        "0\nENDSEC\n0\nEOF\n";
    const ConvertResult result = convert(dxf, ConvertOptions{});
    const long x = std::lround((10 + 2 * c.mmPerUnit) * 40);
    const long y = std::lround((10 + 1 * c.mmPerUnit) * 40);
    EXPECT_NE(result.hpgl.find("PU400,400;\nPD" + std::to_string(x) + "," + std::to_string(y) + ";"),
              std::string::npos)
        << result.hpgl;
}

INSTANTIATE_TEST_SUITE_P(Table,
                         TrueScaleUnits,
                         testing::Values(UnitsCase{0, 1.0},
                                         UnitsCase{1, 25.4},
                                         UnitsCase{2, 304.8},
                                         UnitsCase{4, 1.0},
                                         UnitsCase{5, 10.0},
                                         UnitsCase{6, 1000.0},
                                         UnitsCase{14, 100.0}));

// A GBK drawing whose style names SHX fonts this machine does not have: Latin and the drafting signs
// come from the built-in stroke font, Chinese from the CJK font, nothing becomes '?', and every stroke
// stays within the text's box.
TEST(Conversion, ChineseTextIsDrawnInsideItsBox) {
    const std::string gbkText = "\xD6\xD0\xCE\xC4 %%c50%%p0.1 45%%d m\xA1\xE3";  // 中文 ... m°
    const std::string dxf =
        "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$DWGCODEPAGE\n3\nANSI_936\n9\n$INSUNITS\n70\n4\n"
        "0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n0\nSTYLE\n2\nHZ\n70\n0\n41\n1\n3\n"
        "gbenor.shx\n4\ngbcbig.shx\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
        "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n100\n21\n0\n31\n0\n"
        "0\nTEXT\n8\n0\n62\n1\n10\n10\n20\n10\n30\n0\n40\n5\n1\n" +
        gbkText + "\n7\nHZ\n0\nENDSEC\n0\nEOF\n";
    ConvertOptions options;
    options.fonts.systemFonts = false;
    options.fonts.fontFolders = {"/usr/share/fonts/truetype/droid"};
    const ConvertResult result = convert(dxf, options);
    for (const auto& [warning, count] : result.warnings) {
        EXPECT_EQ(warning.find("'?'"), std::string::npos) << warning;
    }
    EXPECT_TRUE(plot::checks::checkPlot(result.hpgl).problems.empty());
    EXPECT_EQ(result.hpgl.find("LB"), std::string::npos);
    const auto strokes = penDownPoints(result.hpgl, "2");
    // 2 ideographs of several contours each, 17 more characters: hundreds of points.
    ASSERT_GT(strokes.size(), 200u);
    long minX = LONG_MAX, maxX = LONG_MIN, minY = LONG_MAX, maxY = LONG_MIN;
    for (const auto& [x, y] : strokes) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // The text starts at (10,10) mm, 10 mm margin: (20,20) mm on paper = 800 units. Capitals are 5 mm
    // tall; ideographs stand a little taller, descenders go a little lower.
    EXPECT_GE(minX, 800 - 10);
    EXPECT_LE(minX, 800 + 40);
    EXPECT_GE(minY, 800 - 2 * 40);
    EXPECT_LE(maxY, 800 + 8 * 40);
    EXPECT_GE(maxY, 800 + 5 * 40 - 10);
    // 21 characters of about 4 to 7 mm advance.
    EXPECT_GT(maxX - minX, 60 * 40);
    EXPECT_LT(maxX - minX, 130 * 40);
}

// A feature control frame's compartment is as wide as its text is drawn: the stroke font's W is far
// wider than its i, which a count of characters would not see. The frame is twice the text height.
TEST(Conversion, ToleranceFrameFitsTheTextAsDrawn) {
    auto frameSize = [](const std::string& text, TextMode mode) {
        const std::string dxf =
            "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
            "0\nTOLERANCE\n3\nStandard\n10\n0\n20\n0\n30\n0\n1\n" +
            text + "\n1001\nACAD\n1000\nDSTYLE\n1002\n{\n1070\n140\n1040\n10\n1070\n147\n1040\n2\n1002\n}\n" +
            "0\nENDSEC\n0\nEOF\n";
        ConvertOptions options;
        options.fonts.systemFonts = false;
        options.text = mode;
        const ConvertResult result = convert(dxf, options);
        const plot::checks::PlotSummary summary = plot::checks::checkPlot(result.hpgl);
        EXPECT_TRUE(summary.problems.empty());
        return std::pair{summary.maxX - summary.minX, summary.maxY - summary.minY};
    };
    const auto [wide, wideHeight] = frameSize("WWWW", TextMode::Strokes);
    const auto [narrow, narrowHeight] = frameSize("iiii", TextMode::Strokes);
    EXPECT_EQ(wideHeight, 20 * 40);  // 20 mm at 40 units per mm
    EXPECT_EQ(narrowHeight, 20 * 40);
    EXPECT_GT(wide - 4 * 40, 2 * (narrow - 4 * 40));  // the gaps (2 mm each side) apart
    // Plotter labels are fixed pitch: both frames alike.
    EXPECT_EQ(frameSize("WWWW", TextMode::Labels).first, frameSize("iiii", TextMode::Labels).first);
}

// A linetype whose gaps end in shape 130 of zig.shx, a spike 1 mm up and back. Shape number 130 is no
// ASCII character: it is found by number whatever the code page. Without the file the line would be
// dashes and empty gaps, so it is drawn solid, with a warning.
TEST(Conversion, LinetypeShapesComeFromTheirShapeFileOrTheLineIsSolid) {
    const std::string dxf =
        "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n9\n$DWGCODEPAGE\n3\nANSI_936\n0\nENDSEC\n"
        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n0\nSTYLE\n5\n3A\n2\n\n70\n1\n3\nzig.shx\n0\nENDTAB\n"
        "0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nZIG\n72\n65\n73\n2\n40\n4\n49\n2\n74\n0\n49\n-2\n74\n4\n75\n130\n"
        "340\n3A\n46\n1\n50\n0\n44\n-1\n45\n0\n0\nENDTAB\n0\nENDSEC\n"
        "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n6\nZIG\n10\n0\n20\n0\n30\n0\n11\n42\n21\n0\n31\n0\n"
        "0\nENDSEC\n0\nEOF\n";
    shx_test::FontPlan plan;
    plan.fontRecord = false;
    plan.shapes = {{130, {0x14, 0x1C, 0}, "SPIKE"}};  // 1 unit up, 1 unit down
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "linetype-shapes";
    std::filesystem::create_directories(folder);
    const std::vector<std::uint8_t> bytes = shx_test::buildShx(plan);
    std::ofstream(folder / "zig.shx", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "shape file present" : "shape file missing");
        ConvertOptions options;
        options.fonts.systemFonts = false;
        options.fonts.fontFolders = {present ? folder : folder / "elsewhere"};
        const ConvertResult result = convert(dxf, options);
        const plot::checks::PlotSummary summary = plot::checks::checkPlot(result.hpgl);
        EXPECT_TRUE(summary.problems.empty());
        // 42 mm hold ten repeats between the end dashes: ten spikes 1 mm (40 units) tall.
        EXPECT_EQ(summary.maxY - summary.minY, present ? 40 : 0);
        EXPECT_EQ(result.patterns.withoutShapes, present ? 0u : 1u);
        EXPECT_EQ(result.warnings.count(
                      "shape file zig.shx not found; the linetypes drawn with its shapes are solid"),
                  present ? 0u : 1u);
    }
}

// A gas line whose text is scaled by `scale` (0.1 as CAD programs write it): a hostile scale puts its
// texts far beyond the drawing and the plotter's range; they are left out, and the line still plots.
TEST(Conversion, LinetypeTextsFarOutsideTheDrawingAreLeftOut) {
    const auto gasLine = [](const char* scale) {
        return std::string(
                   "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n"
                   "0\nTABLE\n2\nLTYPE\n0\nLTYPE\n2\nGAS\n72\n65\n73\n3\n49\n5\n74\n0\n49\n-2\n74\n2\n75\n0\n"
                   "46\n") +
               scale +
               "\n50\n0\n44\n-1\n45\n-0.5\n9\nGAS\n49\n-2.5\n74\n0\n0\nENDTAB\n0\nENDSEC\n"
               "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n6\nGAS\n10\n0\n20\n0\n30\n0\n11\n100\n21\n0\n31\n0\n"
               "0\nENDSEC\n0\nEOF\n";
    };
    for (const bool autosize : {true, false}) {
        for (const char* scale : {"1", "1e5"}) {
            SCOPED_TRACE(std::string(scale) + (autosize ? " autosize" : " true scale"));
            ConvertOptions options;
            options.fonts.systemFonts = false;
            options.autosize = autosize;
            const ConvertResult result = convert(gasLine(scale), options);
            EXPECT_TRUE(plot::checks::checkPlot(result.hpgl).problems.empty());
            const bool huge = std::string(scale) == "1e5";
            EXPECT_EQ(result.warnings.count("linetype texts far outside the drawing left out"),
                      huge ? 1u : 0u);
            EXPECT_EQ(result.patterns.dashedShapes, 1u);
        }
    }
}

// "0 LINE\n10 1" -> "0\nLINE\n10\n1\n": a group per line, its code before the first blank.
std::string groups(const std::string& pairs) {
    std::string text;
    std::istringstream lines(pairs);
    for (std::string line; std::getline(lines, line);) {
        const auto blank = line.find(' ');
        text +=
            line.substr(0, blank) + "\n" + (blank == std::string::npos ? "" : line.substr(blank + 1)) + "\n";
    }
    return text;
}

// Model space resolved while it is read plots exactly what the drawing read whole plots: inserts, a
// tolerance frame measured with the fonts, texts, a multiline that waits for its style (and everything
// after it), and a file that repeats its tables after its entities, which is read again.
TEST(Conversion, StreamingPlotsWhatTheWholeDrawingPlots) {
    const std::string head =
        "0 SECTION\n2 HEADER\n9 $INSUNITS\n70 4\n0 ENDSEC\n"
        "0 SECTION\n2 TABLES\n0 TABLE\n2 LAYER\n0 LAYER\n2 RED\n70 0\n62 1\n0 ENDTAB\n0 ENDSEC\n"
        "0 SECTION\n2 BLOCKS\n0 BLOCK\n2 BOLT\n10 0\n20 0\n0 CIRCLE\n8 0\n10 0\n20 0\n40 3\n"
        "0 LINE\n8 0\n10 -4\n20 0\n11 4\n21 0\n0 ENDBLK\n0 ENDSEC\n";
    const std::string entities =
        "0 SECTION\n2 ENTITIES\n"
        "0 LINE\n8 RED\n10 0\n20 0\n11 100\n21 40\n"
        "0 INSERT\n8 RED\n2 BOLT\n10 20\n20 20\n50 30\n"
        "0 TOLERANCE\n8 0\n10 30\n20 10\n40 2.5\n1 {\\Fgdt;j}%%v0.05%%vA\n"
        "0 TEXT\n8 0\n10 5\n20 30\n40 3.5\n1 PART 7\n"
        "0 MLINE\n8 0\n2 TWIN\n40 1\n70 0\n71 0\n72 2\n73 2\n10 0\n20 50\n"
        "11 0\n21 50\n12 1\n22 0\n13 0\n23 1\n11 90\n21 50\n12 1\n22 0\n13 0\n23 1\n"
        "0 ARC\n8 RED\n10 60\n20 20\n40 15\n50 0\n51 200\n"
        "0 ENDSEC\n";
    const std::string objects =
        "0 SECTION\n2 OBJECTS\n0 MLINESTYLE\n2 TWIN\n70 0\n71 2\n49 2\n62 1\n6 BYLAYER\n49 -2\n62 5\n"
        "6 BYLAYER\n0 ENDSEC\n";
    const std::string tablesAgain = "0 SECTION\n2 TABLES\n0 ENDSEC\n";
    for (const std::string& file : {head + entities + objects, head + entities + tablesAgain + objects}) {
        const std::string text = groups(file + "0 EOF\n");
        for (const TextMode mode : {TextMode::Strokes, TextMode::Labels}) {
            ConvertOptions options;
            options.fonts.systemFonts = false;
            options.autosize = true;
            options.text = mode;
            const ConvertResult whole = convertDrawing(dxf::readDrawing(text), options);
            for (const unsigned threads : {1u, 2u}) {  // two: read on one thread, resolved on the other
                options.threads = threads;
                options.readOnSecondThreadFrom = 0;
                const ConvertResult streamed = convert(text, options);
                EXPECT_GT(streamed.hpgl.size(), 1000u);
                EXPECT_EQ(streamed.hpgl, whole.hpgl) << threads;
                EXPECT_EQ(streamed.warnings, whole.warnings) << threads;
                EXPECT_EQ(streamed.charactersDrawn, whole.charactersDrawn) << threads;
            }
        }
    }
}

// Entities for the tests of two threads: lines, arcs, block references and texts spread over the sheet in
// no order, on two layers, `count` of them.
std::string scatteredEntities(int count) {
    std::string pairs;
    unsigned state = 12345;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 8) % 100000);
    };
    for (int i = 0; i < count; ++i) {
        const std::string x = std::to_string(next() / 10.0);
        const std::string y = std::to_string(next() / 10.0);
        const std::string layer = i % 3 == 0 ? "RED" : "0";
        switch (i % 10) {
            case 0:
                pairs += "0 ARC\n8 " + layer + "\n10 " + x + "\n20 " + y + "\n40 7\n50 10\n51 250\n";
                break;
            case 1:
                pairs += "0 INSERT\n8 " + layer + "\n2 BOLT\n10 " + x + "\n20 " + y + "\n50 " +
                         std::to_string(i % 360) + "\n";
                break;
            case 2:
                pairs += "0 TEXT\n8 " + layer + "\n10 " + x + "\n20 " + y + "\n40 2\n1 P" +
                         std::to_string(i) + "\n";
                break;
            default:
                pairs += "0 LINE\n8 " + layer + "\n10 " + x + "\n20 " + y + "\n11 " +
                         std::to_string(next() / 10.0) + "\n21 " + y + "\n";
        }
    }
    return pairs;
}

const std::string kTwoThreadsHead =
    "0 SECTION\n2 HEADER\n9 $INSUNITS\n70 4\n0 ENDSEC\n"
    "0 SECTION\n2 TABLES\n0 TABLE\n2 LAYER\n0 LAYER\n2 RED\n70 0\n62 1\n0 ENDTAB\n0 ENDSEC\n"
    "0 SECTION\n2 BLOCKS\n0 BLOCK\n2 BOLT\n10 0\n20 0\n0 CIRCLE\n8 0\n10 0\n20 0\n40 3\n"
    "0 LINE\n8 0\n10 -4\n20 0\n11 4\n21 0\n0 ENDBLK\n0 ENDSEC\n";

// With two threads, the file is read on one while the other resolves it, and a pen's paths are ordered
// on one while the other writes those already ordered: the plot is the one thread's, byte for byte, in
// both coordinate modes and with texts as labels (a pen's labels leave the pen where the next pen starts).
// Enough entities for many batches and for each pen's paths to be ordered apart.
TEST(Conversion, TwoThreadsPlotWhatOneThreadPlots) {
    const std::string text =
        groups(kTwoThreadsHead + "0 SECTION\n2 ENTITIES\n" + scatteredEntities(60'000) + "0 ENDSEC\n0 EOF\n");
    struct Case {
        hpgl::Coordinates coordinates;
        TextMode text;
    };
    for (const Case c : {Case{hpgl::Coordinates::Absolute, TextMode::Strokes},
                         Case{hpgl::Coordinates::Relative, TextMode::Strokes},
                         Case{hpgl::Coordinates::Absolute, TextMode::Labels}}) {
        ConvertOptions options;
        options.fonts.systemFonts = false;
        options.autosize = true;
        options.coordinates = c.coordinates;
        options.text = c.text;
        const ConvertResult one = convert(text, options);
        options.threads = 2;
        options.readOnSecondThreadFrom = 0;
        const ConvertResult two = convert(text, options);
        EXPECT_GT(one.stats.paths, 40'000u);
        EXPECT_EQ(two.hpgl, one.hpgl);
        EXPECT_EQ(two.warnings, one.warnings);
        EXPECT_EQ(two.charactersDrawn, one.charactersDrawn);
        EXPECT_EQ(two.stats.travelOrdered, one.stats.travelOrdered);
        EXPECT_EQ(two.stats.travelInDrawingOrder, one.stats.travelInDrawingOrder);
    }
}

// What goes wrong goes wrong the same way on two threads: the first fault in the file's order wins, as
// when one thread reads and resolves entity after entity. A budget met early beats a broken file later;
// a broken file is reported once all before it is resolved; a budget met late is still met.
TEST(Conversion, TwoThreadsFailAsOneThreadFails) {
    const std::string many = scatteredEntities(20'000);
    const std::string broken = "0 LINE\n10 oops\n";  // a coordinate that is no number
    struct Case {
        const char* name;
        std::string entities;
        std::size_t maxItems;
    };
    // A reference to a block of 3000 lines, just before the broken group: the budget is met in the
    // entities the reader hands over last, after it found the fault.
    const std::string big = "0 INSERT\n2 BIG\n10 0\n20 0\n";
    const std::vector<Case> cases = {
        {"budget met before a broken group", many + broken + many, 1000},
        {"budget met just before a broken group", many + big + broken, 24'000},
        {"broken group after many batches", many + broken + many, 10'000'000},
        {"budget met near the end", many + many, 30'000},
        {"broken end of file", many, 10'000'000},
    };
    for (const Case& c : cases) {
        const bool cutShort = std::string(c.name) == "broken end of file";
        std::string bigBlock = "0 SECTION\n2 BLOCKS\n0 BLOCK\n2 BIG\n10 0\n20 0\n";
        for (int i = 0; i < 3000; ++i) {
            bigBlock += "0 LINE\n10 " + std::to_string(i) + "\n20 0\n11 " + std::to_string(i) + "\n21 5\n";
        }
        const std::string text =
            groups(kTwoThreadsHead + bigBlock + "0 ENDBLK\n0 ENDSEC\n0 SECTION\n2 ENTITIES\n" + c.entities +
                   (cutShort ? "" : "0 ENDSEC\n0 EOF\n"));
        std::string errors[2];
        for (const unsigned threads : {1u, 2u}) {
            ConvertOptions options;
            options.fonts.systemFonts = false;
            options.expansion.maxItems = c.maxItems;
            options.threads = threads;
            options.readOnSecondThreadFrom = 0;
            try {
                convert(text, options);
                errors[threads - 1] = "none";
            } catch (const LimitError& error) {
                errors[threads - 1] = std::string("limit: ") + error.what();
            } catch (const dxf::ReadError& error) {
                errors[threads - 1] = std::string("read: ") + error.what();
            }
        }
        EXPECT_NE(errors[0], "none") << c.name;
        EXPECT_EQ(errors[1], errors[0]) << c.name;
    }
}

// The extents are measured while the drawing is read and resolved, but what they find wrong is reported
// as when they were measured after: a broken file and the resolver's budget come first, and a budget of
// their own is still met. The same on one thread, on two, and with the drawing read whole first.
TEST(Conversion, ExtentsMeasuredWhileReadingFailAsWhenMeasuredAfter) {
    std::string circles;  // each takes dozens of points in the extents' coarse pass
    for (int i = 0; i < 300; ++i) {
        circles += "0 CIRCLE\n10 " + std::to_string(i * 10) + "\n20 0\n40 1000\n";
    }
    struct Case {
        const char* name;
        std::string entities;
        std::size_t maxItems;
        std::string expected;  // how the error starts
    };
    const std::vector<Case> cases = {
        {"extents over budget, then a broken group", circles + "0 LINE\n10 oops\n", 10'000'000, "read: "},
        {"extents over budget, then too many items", circles + circles, 500,
         "limit: the drawing expands to more than 500 entities"},
        {"extents over budget alone", circles, 10'000'000, "limit: the drawing needs more than 5000 points"},
    };
    for (const Case& c : cases) {
        // Header, tables and blocks first: the entities are resolved as they are read.
        const std::string text = groups(
            "0 SECTION\n2 HEADER\n0 ENDSEC\n0 SECTION\n2 TABLES\n0 ENDSEC\n0 SECTION\n2 BLOCKS\n0 ENDSEC\n"
            "0 SECTION\n2 ENTITIES\n" +
            c.entities + "0 ENDSEC\n0 EOF\n");
        ConvertOptions options;
        options.fonts.systemFonts = false;
        options.maxPoints = 1000;
        options.expansion.maxItems = c.maxItems;
        options.readOnSecondThreadFrom = 0;
        const auto errorOf = [&](const auto& run) -> std::string {
            try {
                run();
                return "none";
            } catch (const LimitError& error) {
                return std::string("limit: ") + error.what();
            } catch (const dxf::ReadError& error) {
                return std::string("read: ") + error.what();
            }
        };
        const std::string whole = errorOf([&] { convertDrawing(dxf::readDrawing(text), options); });
        EXPECT_EQ(whole.rfind(c.expected, 0), 0u) << c.name << ": " << whole;
        for (const unsigned threads : {1u, 2u}) {
            options.threads = threads;
            EXPECT_EQ(errorOf([&] { convert(text, options); }), whole) << c.name << ", threads " << threads;
        }
    }
}

// Something of every kind that a budget over the whole drawing counts: a block's lines drawn through an
// insert, a polyline's vertices, a text's strokes, a hatch's pattern, a dashed line and a line with texts.
const std::string kEveryBudget = groups(
    "0 SECTION\n2 HEADER\n9 $INSUNITS\n70 4\n0 ENDSEC\n0 SECTION\n2 TABLES\n0 TABLE\n2 LTYPE\n"
    "0 LTYPE\n2 DASHED\n72 65\n73 2\n40 3\n49 2\n74 0\n49 -1\n74 0\n"
    "0 LTYPE\n2 GAS\n72 65\n73 3\n49 5\n74 0\n49 -2\n74 2\n75 0\n46 1\n50 0\n44 -1\n45 -0.5\n9 GAS\n"
    "49 -2.5\n74 0\n0 ENDTAB\n0 ENDSEC\n"
    "0 SECTION\n2 BLOCKS\n0 BLOCK\n2 B\n70 0\n10 0\n20 0\n" +
    [] {
        std::string lines;
        for (int i = 0; i < 20; ++i) {
            lines += "0 LINE\n8 0\n10 " + std::to_string(i) + "\n20 0\n11 " + std::to_string(i) + "\n21 5\n";
        }
        return lines;
    }() +
    "0 ENDBLK\n0 ENDSEC\n0 SECTION\n2 ENTITIES\n0 INSERT\n8 0\n2 B\n10 0\n20 0\n"
    "0 LWPOLYLINE\n8 0\n90 30\n70 0\n" +
    [] {
        std::string vertices;
        for (int i = 0; i < 30; ++i) {
            vertices += "10 " + std::to_string(i) + "\n20 " + std::to_string(10 + i % 2) + "\n";
        }
        return vertices;
    }() +
    "0 TEXT\n8 0\n10 0\n20 20\n40 3\n1 PLOT\n"
    "0 HATCH\n8 0\n2 ANSI31\n70 0\n71 0\n91 1\n92 1\n93 4\n72 1\n10 0\n20 30\n11 20\n21 30\n72 1\n10 20\n20 "
    "30\n"
    "11 20\n21 50\n72 1\n10 20\n20 50\n11 0\n21 50\n72 1\n10 0\n20 50\n11 0\n21 30\n97 0\n75 0\n76 1\n52 0\n"
    "41 1\n77 0\n78 1\n53 45\n43 0\n44 0\n45 -2.245\n46 2.245\n79 0\n98 0\n"
    "0 LINE\n8 0\n6 DASHED\n10 0\n20 60\n11 100\n21 60\n0 LINE\n8 0\n6 GAS\n10 0\n20 70\n11 100\n21 70\n"
    "0 ENDSEC\n0 EOF\n");

// Whether a drawing converts within the budgets: none refuses it, and no linetype budget draws a line
// solid or leaves a text out.
bool withinBudgets(const std::string& dxf, const ConvertOptions& options) {
    try {
        const ConvertResult result = convert(dxf, options);
        return std::none_of(result.warnings.begin(), result.warnings.end(),
                            [](const auto& warning) { return warning.first.starts_with("linetypes "); });
    } catch (const LimitError&) {
        return false;
    }
}

// A drawing larger than kBudgetsGrowFromBytes gets every budget over the whole drawing in proportion to
// its size. For each, the drawing above needs about twice a budget: that is too little at the size where
// budgets start to grow, and enough at twice that size.
TEST(Conversion, BudgetsGrowWithTheDrawingsSize) {
    struct Budget {
        const char* name;
        std::size_t& (*of)(ConvertOptions&);
    };
    const Budget budgets[] = {
        {"items", [](ConvertOptions& o) -> std::size_t& { return o.expansion.maxItems; }},
        {"visits", [](ConvertOptions& o) -> std::size_t& { return o.expansion.maxVisits; }},
        {"vertices", [](ConvertOptions& o) -> std::size_t& { return o.expansion.maxVertices; }},
        {"points", [](ConvertOptions& o) -> std::size_t& { return o.maxPoints; }},
        {"text points", [](ConvertOptions& o) -> std::size_t& { return o.maxTextPoints; }},
        {"hatch tests", [](ConvertOptions& o) -> std::size_t& { return o.maxHatchTests; }},
        {"dashes and dots", [](ConvertOptions& o) -> std::size_t& { return o.maxPatternPieces; }},
        {"linetype text", [](ConvertOptions& o) -> std::size_t& { return o.maxPatternTextBytes; }},
    };
    for (const Budget& budget : budgets) {
        SCOPED_TRACE(budget.name);
        ConvertOptions options;
        options.fonts.systemFonts = false;
        options.autosize = true;
        const auto within = [&](std::size_t value) {
            ConvertOptions set = options;
            budget.of(set) = value;
            return withinBudgets(kEveryBudget, set);
        };
        // The least budget the drawing needs.
        std::size_t low = 1;
        std::size_t high = 1'000'000;
        ASSERT_FALSE(within(low));
        ASSERT_TRUE(within(high));
        while (high - low > 1) {
            const std::size_t middle = low + (high - low) / 2;
            (within(middle) ? high : low) = middle;
        }
        ASSERT_GE(high, 2u);
        budget.of(options) = (high + 1) / 2;
        EXPECT_FALSE(withinBudgets(kEveryBudget, budgetsFor(options, 0)));
        EXPECT_FALSE(withinBudgets(kEveryBudget, budgetsFor(options, kBudgetsGrowFromBytes)));
        EXPECT_TRUE(withinBudgets(kEveryBudget, budgetsFor(options, 2 * kBudgetsGrowFromBytes)));
    }
    // What bounds one entity stays; a budget grows up to the largest count there is, not past it.
    const ConvertOptions large = budgetsFor(ConvertOptions{}, std::numeric_limits<std::uintmax_t>::max());
    EXPECT_EQ(large.expansion.maxArrayCells, resolve::Limits{}.maxArrayCells);
    EXPECT_EQ(large.expansion.maxNesting, resolve::Limits{}.maxNesting);
    EXPECT_EQ(budgetsFor(ConvertOptions{}, std::uintmax_t{1} << 30).maxTextPoints,
              16 * ConvertOptions{}.maxTextPoints);
    ConvertOptions unbounded;
    unbounded.maxPoints = std::numeric_limits<std::size_t>::max() / 2 + 1;
    EXPECT_EQ(budgetsFor(unbounded, 4 * kBudgetsGrowFromBytes).maxPoints,
              std::numeric_limits<std::size_t>::max());
}

// A drawing over a budget is refused while it is streamed, as it is when read whole.
TEST(Conversion, StreamingRefusesWhatIsOverBudget) {
    std::string pairs =
        "0 SECTION\n2 HEADER\n0 ENDSEC\n0 SECTION\n2 TABLES\n0 ENDSEC\n0 SECTION\n2 BLOCKS\n0 ENDSEC\n"
        "0 SECTION\n2 ENTITIES\n";
    for (int i = 0; i < 50; ++i) {
        pairs += "0 LINE\n10 " + std::to_string(i) + "\n20 0\n11 " + std::to_string(i) + "\n21 9\n";
    }
    const std::string text = groups(pairs + "0 ENDSEC\n0 EOF\n");
    ConvertOptions options;
    options.expansion.maxItems = 20;
    EXPECT_THROW(convert(text, options), LimitError);
    EXPECT_THROW(convertDrawing(dxf::readDrawing(text), options), LimitError);
}

}  // namespace
}  // namespace plot::cli
