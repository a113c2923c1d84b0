#include "hpgl/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>
#include <regex>
#include <sstream>

namespace plot::hpgl {
namespace {

// 1 drawing unit = 1 mm, origin at the sheet corner: plotter units are 40 x the coordinates.
const Placement kIdentity{};

flatten::Path path(std::vector<flatten::Vec2> points, int color = 7, bool closed = false) {
    flatten::Path p;
    p.points = std::move(points);
    p.color = color;
    p.closed = closed;
    return p;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        out.push_back(line);
    }
    return out;
}

std::string plot(const std::vector<flatten::Path>& paths,
                 const std::vector<Label>& labels = {},
                 PlotStats* stats = nullptr) {
    return writeHpgl(toPlotterUnits(paths, kIdentity), labels, kIdentity, stats);
}

TEST(HpglWriter, FramesThePlotAndLiftsThePenBeforeEveryChange) {
    const std::string out =
        plot({path({{0, 0}, {1, 0}}, 1), path({{2, 0}, {3, 0}}, 5), path({{4, 0}, {5, 0}}, 1)});
    const auto l = lines(out);
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l.front(), "IN;");
    EXPECT_EQ(l[l.size() - 2], "PU;");
    EXPECT_EQ(l.back(), "SP0;");
    EXPECT_EQ(out.back(), '\n');
    int penChanges = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(l[i].back(), ';') << l[i];
        if (l[i].starts_with("SP")) {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(l[i - 1], "PU;");
            ++penChanges;
        }
    }
    EXPECT_EQ(penChanges, 3);  // pen 2 (red), pen 6 (blue), SP0: paths are grouped by pen
}

TEST(HpglWriter, BoundsCoordinatePairsPerPenDownInstruction) {
    std::vector<flatten::Vec2> points;
    for (int i = 0; i <= 100; ++i) {
        points.push_back({static_cast<double>(i), static_cast<double>(i % 2)});
    }
    const auto l = lines(plot({path(points)}));
    int drawn = 0;
    for (const std::string& line : l) {
        if (line.starts_with("PD")) {
            const auto pairs = (std::count(line.begin(), line.end(), ',') + 1) / 2;
            EXPECT_LE(pairs, static_cast<long>(kMaxPairsPerPd));
            drawn += static_cast<int>(pairs);
        }
    }
    EXPECT_EQ(drawn, 100);
}

TEST(HpglWriter, UsesIntegerPlotterUnitsAndDropsRepeatedPoints) {
    const std::string out = plot({path({{1.0, 2.0}, {1.001, 2.001}, {2.5, 2.0}, {2.5, 2.0}, {2.5, 3.0}})});
    EXPECT_NE(out.find("PU40,80;\nPD100,80,100,120;\n"), std::string::npos) << out;
}

// Coordinates of every length and sign, as std::to_string writes them (the writer has a quicker way for
// those of up to five digits).
TEST(HpglWriter, WritesCoordinatesOfEveryLengthAndSignInDecimal) {
    const std::vector<std::int32_t> values = {0,    7,     10,    99,     100,    999,     1000,
                                              9999, 10000, 54321, 99999,  100000, 1234567, 8388607,
                                              -1,   -10,   -9999, -10000, -99999, -100000, -8388607};
    UnitPath path;
    std::string expected = "PU";
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::int32_t x = values[i];
        const std::int32_t y = values[values.size() - 1 - i];
        path.points.push_back({x, y});
        expected += std::to_string(x) + "," + std::to_string(y) + (i == 0 ? ";\nPD" : ",");
    }
    expected.back() = ';';
    UnitPaths units;
    units.push_back(path);
    const std::string out = writeHpgl(units, {}, kIdentity);
    EXPECT_NE(out.find(expected + "\n"), std::string::npos) << out;
}

TEST(HpglWriter, ClosedShapesEndExactlyOnTheirStart) {
    const std::string out = plot({path({{0.011, 0.011}, {10, 0}, {10, 10}, {0.011, 0.011}}, 7, true)});
    EXPECT_NE(out.find("PU0,0;\nPD400,0,400,400,0,0;\n"), std::string::npos) << out;
}

TEST(HpglWriter, JoinsConsecutiveSegmentsThatMeet) {
    const std::string out = plot({path({{0, 0}, {1, 0}}), path({{1, 0}, {1, 1}}), path({{1, 1}, {0, 0}})});
    EXPECT_NE(out.find("PU0,0;\nPD40,0,40,40,0,0;\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), 'D'), 1);
}

// Paths of one pen where one ends exactly where the next one starts (after ordering, and after the
// order turned one around) are drawn as one run: the next PD follows without a pen-up move.
TEST(HpglWriter, PathsThatMeetInTheOrderDrawAsOneRun) {
    struct Case {
        const char* name;
        std::vector<flatten::Path> paths;
        std::string expected;  // the strokes, after IN; PU; SPn;
        std::size_t lifts;
        std::size_t joins;
    };
    const std::vector<Case> cases = {
        {"closed square, then a line from its corner",
         {path({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 7, true), path({{0, 0}, {0, -5}})},
         "PU0,0;\nPD400,0,400,400,0,0;\nPD0,-200;\n",
         1,
         1},
        {"second path reversed to start where the first ends",
         {path({{0, 0}, {10, 0}}), path({{20, 0}, {10, 0}})},
         "PU0,0;\nPD400,0;\nPD800,0;\n",
         1,
         1},
        {"meeting only after ordering",
         {path({{0, 0}, {10, 0}}), path({{50, 50}, {60, 50}}),
          path({{10, 0}, {10, 10}, {0, 10}, {10, 0}}, 7, true)},
         "PU0,0;\nPD400,0;\nPD400,400,0,400,400,0;\nPU2000,2000;\nPD2400,2000;\n",
         2,
         1},
        {"a gap of one plotter unit lifts the pen",
         {path({{0, 0}, {10, 0}}), path({{10, 0.025}, {20, 0.025}})},
         "PU0,0;\nPD400,0;\nPU400,1;\nPD800,1;\n",
         2,
         0},
    };
    for (const Case& c : cases) {
        PlotStats stats;
        const std::string out = plot(c.paths, {}, &stats);
        const std::string head = "IN;\nPU;\nSP1;\n";
        EXPECT_EQ(out, head + c.expected + "PU;\nSP0;\n") << c.name;
        EXPECT_EQ(stats.pen.lifts, c.lifts) << c.name;
        EXPECT_EQ(stats.pen.joins, c.joins) << c.name;
    }
}

// A new pen always starts with the pen up, even where the last pen stopped.
TEST(HpglWriter, PathsOfDifferentPensAreNeverJoined) {
    PlotStats stats;
    const std::string out = plot({path({{0, 0}, {10, 0}}, 1), path({{10, 0}, {20, 0}}, 5)}, {}, &stats);
    EXPECT_EQ(out, "IN;\nPU;\nSP2;\nPU0,0;\nPD400,0;\nPU;\nSP6;\nPU400,0;\nPD800,0;\nPU;\nSP0;\n");
    EXPECT_EQ(stats.pen.lifts, 2u);
    EXPECT_EQ(stats.pen.joins, 0u);
    EXPECT_DOUBLE_EQ(stats.pen.penDownLength, 800.0);
}

TEST(HpglWriter, PointsAndPathsThatShrinkToOnePointBecomeDots) {
    flatten::Path mark = path({{5, 5}});
    mark.mark = true;
    const std::string out = plot({path({{0, 0}, {0.001, 0.001}}), mark});
    EXPECT_NE(out.find("PU-4,0;\nPD4,0;\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PU196,200;\nPD204,200;\n"), std::string::npos) << out;
}

TEST(HpglWriter, OrderingCutsPenUpTravel) {
    // Short strokes far apart, given in an order that zig-zags across the sheet.
    std::vector<flatten::Path> paths;
    for (int i = 0; i < 20; ++i) {
        const double x = (i % 2 == 0) ? i * 5.0 : 400.0 - i * 5.0;
        paths.push_back(path({{x, 0}, {x, 10}}));
    }
    PlotStats stats;
    const std::string out = plot(paths, {}, &stats);
    EXPECT_EQ(stats.paths, 20u);
    EXPECT_LT(stats.travelOrdered, stats.travelInDrawingOrder / 3);
    EXPECT_EQ(std::count(out.begin(), out.end(), 'D'), 20);
}

TEST(HpglWriter, WritesLabelsWithSizeDirectionSlantAndTerminator) {
    Label label;
    label.origin = {10, 20};
    label.direction = {0, 1};
    label.height = 5;     // mm at this placement: 0.5 cm
    label.charWidth = 3;  // 0.3 cm
    label.slant = 0.25;
    label.text = "A1";
    label.color = 3;
    const std::string out = plot({}, {label});
    EXPECT_NE(out.find("SP4;\nPU400,800;\nSI0.3,0.5;\nDI0,1;\nSL0.25;\nLBA1\x03;\n"), std::string::npos)
        << out;
}

TEST(HpglWriter, RepeatsTextSettingsOnlyWhenTheyChange) {
    Label a;
    a.direction = {1, 0};
    a.height = 2;
    a.charWidth = 1;
    a.text = "x";
    Label b = a;
    b.origin = {5, 5};
    const std::string out = plot({}, {a, b});
    EXPECT_EQ(out.find("SI"), out.rfind("SI"));
    EXPECT_EQ(out.find("DI"), std::string::npos);  // the default direction
}

// A NaN or a coordinate far outside the plotter's range is a fault upstream: it must stop the
// conversion, never become PU-9223372036854775808.
TEST(HpglWriter, RefusesCoordinatesThatAreNotFiniteOrFarOutOfRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const flatten::Vec2 point :
         {flatten::Vec2{nan, 0}, flatten::Vec2{0, INFINITY}, flatten::Vec2{1e7, 0}}) {
        flatten::Path mark = path({point});
        mark.mark = true;
        EXPECT_THROW(toPlotterUnits({mark}, kIdentity), std::logic_error);
        EXPECT_THROW(toPlotterUnits({path({{0, 0}, point})}, kIdentity), std::logic_error);
    }
    // A dot on the edge of the range stays within it.
    flatten::Path edge = path({{kMaxPlotterUnit / kUnitsPerMm, 0}});
    edge.mark = true;
    const auto units = toPlotterUnits({edge}, kIdentity);
    EXPECT_EQ(units[0].points.back().x, static_cast<std::int64_t>(kMaxPlotterUnit));
}

TEST(HpglWriter, EmptyPlotIsStillComplete) {
    EXPECT_EQ(plot({}), "IN;\nPU;\nSP0;\n");
}

// The strokes of one text travel as one path: drawn stroke after stroke (PU to each), a stroke that
// starts where the last ended continues without lifting, one that shrinks to a point becomes a dot, and
// when the order reverses the path, the strokes come last first, each reversed.
TEST(HpglWriter, AStrokeGroupIsOrderedAsOnePathAndLiftsBetweenItsStrokes) {
    UnitPath group;
    const auto stroke = [&](std::vector<flatten::Vec2> points) {
        appendStroke(group, points, false, kIdentity);
    };
    stroke({{1, 1}, {2, 1}});
    stroke({{2, 1}, {2, 2}});      // continues: no lift
    stroke({{3, 1}, {3, 1.001}});  // shrinks to a point: a dot
    stroke({{4, 1}, {4, 2}, {5, 2}});
    ASSERT_EQ(group.lifts.size(), 2u);

    const auto forward = lines(writeHpgl({group}, {}, kIdentity));
    const std::vector<std::string> strokes(forward.begin() + 3, forward.end() - 2);
    EXPECT_EQ(strokes, (std::vector<std::string>{"PU40,40;", "PD80,40,80,80;", "PU116,40;", "PD124,40;",
                                                 "PU160,40;", "PD160,80,200,80;"}));

    // Reached from the far end, the group is drawn backwards.
    UnitPath lead;
    lead.points = {{0, 0}, {210, 80}};
    const auto reversed = lines(writeHpgl({lead, group}, {}, kIdentity));
    const std::vector<std::string> tail(reversed.begin() + 5, reversed.end() - 2);
    EXPECT_EQ(tail, (std::vector<std::string>{"PU200,80;", "PD160,80,160,40;", "PU124,40;", "PD116,40;",
                                              "PU80,80;", "PD80,40,40,40;"}));
}

// Rounded straight into the group: repeats within a stroke dropped, an outline closed on its first point
// however its last one rounds, and a stroke that shrinks to a point drawn as a dot, joined or lifted to as
// any stroke.
TEST(HpglWriter, StrokesAreRoundedIntoTheirGroupAsStrokePathsAre) {
    struct Case {
        const char* what;
        std::vector<std::vector<flatten::Vec2>> strokes;
        bool closed;
        std::vector<UnitPoint> points;
        std::vector<std::uint32_t> lifts;
    };
    const std::vector<Case> cases = {
        {"repeats dropped, the first stroke without a lift",
         {{{1, 1}, {1.001, 1}, {2, 1}, {2, 1.002}, {2, 2}}},
         false,
         {{40, 40}, {80, 40}, {80, 80}},
         {}},
        {"an outline ends on its first point",
         {{{1, 1}, {2, 1}, {2, 2}, {1.02, 1}}},
         true,
         {{40, 40}, {80, 40}, {80, 80}, {40, 40}},
         {}},
        {"an open stroke keeps its last point",
         {{{1, 1}, {2, 1}, {2, 2}, {1.02, 1}}},
         false,
         {{40, 40}, {80, 40}, {80, 80}, {41, 40}},
         {}},
        {"an outline of two points stays as it is", {{{1, 1}, {2, 1}}}, true, {{40, 40}, {80, 40}}, {}},
        {"a stroke from where the last ended shrinks to a dot, lifted to",
         {{{1, 1}, {2, 1}}, {{2, 1}, {2.001, 1}}},
         false,
         {{40, 40}, {80, 40}, {76, 40}, {84, 40}},
         {2}},
        {"a dot that starts where the last stroke ended continues it",
         {{{1, 1}, {1.9, 1}}, {{2, 1}, {2.001, 1}}},
         false,
         {{40, 40}, {76, 40}, {84, 40}},
         {}},
        {"a stroke that continues the last one shares its point",
         {{{1, 1}, {2, 1}}, {{2.001, 1}, {2, 1}, {2, 2}}, {{3, 3}, {4, 4}}},
         false,
         {{40, 40}, {80, 40}, {80, 80}, {120, 120}, {160, 160}},
         {3}},
    };
    for (const Case& c : cases) {
        UnitPath group;
        for (const std::vector<flatten::Vec2>& stroke : c.strokes) {
            appendStroke(group, stroke, c.closed, kIdentity);
        }
        EXPECT_EQ(group.points, c.points) << c.what;
        EXPECT_EQ(group.lifts, c.lifts) << c.what;
    }
    UnitPath group;
    appendStroke(group, std::span<const flatten::Vec2>{}, false, kIdentity);
    EXPECT_TRUE(group.points.empty()) << "an empty stroke adds nothing";
}

// Plotter units round half away from zero, exactly as std::lround: at and next to every halfway point
// (one and two steps of the double below and above it), at the integers, near zero and at the ends of
// the range, and over doubles of every magnitude the range holds.
TEST(HpglWriter, RoundingToPlotterUnitsIsExactlyLround) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const auto expectLround = [](double units) {
        ASSERT_EQ(roundToUnit(units), std::lround(units)) << std::hexfloat << units;
    };
    const double table[] = {0.0,
                            -0.0,
                            0.5,
                            -0.5,
                            1.5,
                            -1.5,
                            2.5,
                            -2.5,
                            std::nextafter(0.5, 0.0),
                            std::nextafter(-0.5, 0.0),
                            std::nextafter(0.5, 1.0),
                            std::nextafter(-0.5, -1.0),
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            kMaxPlotterUnit,
                            -kMaxPlotterUnit,
                            kMaxPlotterUnit - 0.5,
                            -kMaxPlotterUnit + 0.5,
                            kMaxPlotterUnit + 0.5,
                            -kMaxPlotterUnit - 0.5,
                            kMaxPlotterUnit * 1.01,
                            -kMaxPlotterUnit * 1.01,
                            2147483646.0,  // the largest magnitudes it takes
                            -2147483646.0,
                            2147483645.5,
                            -2147483645.5};
    for (const double units : table) {
        expectLround(units);
    }
    const auto aroundHalfway = [&](double whole) {
        for (const double halfway : {whole + 0.5, whole - 0.5}) {
            double below = halfway;
            double above = halfway;
            expectLround(halfway);
            for (int step = 0; step < 2; ++step) {
                below = std::nextafter(below, -kInfinity);
                above = std::nextafter(above, kInfinity);
                expectLround(below);
                expectLround(above);
            }
        }
        expectLround(whole);
        expectLround(std::nextafter(whole, -kInfinity));
        expectLround(std::nextafter(whole, kInfinity));
    };
    for (std::int32_t whole = -100'000; whole <= 100'000; ++whole) {
        aroundHalfway(whole);
    }
    for (std::int32_t whole = 0; whole <= 9'000'000; whole += 997) {
        aroundHalfway(whole);
        aroundHalfway(-whole);
    }
    for (std::int32_t from = 0; from < 1000; ++from) {
        aroundHalfway(kMaxPlotterUnit - from);
        aroundHalfway(-kMaxPlotterUnit + from);
    }
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> exponent(-40.0, 23.2);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    for (int i = 0; i < 1'000'000; ++i) {
        const double magnitude = std::ldexp(mantissa(random), static_cast<int>(exponent(random)));
        expectLround(i % 2 == 0 ? magnitude : -magnitude);
    }
}

// Millimetres become plotter units rounded as above; a coordinate that is not finite or far out of range
// stops the conversion, one just past the range is held at its edge.
TEST(HpglWriter, PlotterUnitsOfMillimetresAreRoundedInRangeAndRefusedFarOut) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const double limit = kMaxPlotterUnit / kUnitsPerMm;
    const struct {
        double mm;
        std::int32_t units;
    } rounded[] = {
        {0.0125, 1},  // 0.5 units
        {-0.0125, -1},
        {0.0375, 2},  // 1.5
        {-0.0375, -2},
        {std::nextafter(0.0125, 0.0), 0},  // 0.49999999999999994 units
        {std::nextafter(-0.0125, 0.0), 0},
        {std::nextafter(0.0375, 0.0), 1},
        {1.0, 40},
        {-0.0, 0},
        {limit, 8388607},
        {-limit, -8388607},
        {limit * 1.005, 8388607},  // held at the edge
        {-limit * 1.009, -8388607},
    };
    for (const auto& [mm, units] : rounded) {
        EXPECT_EQ(toPlotterUnit(mm), units) << std::hexfloat << mm;
    }
    for (const double mm : {std::numeric_limits<double>::quiet_NaN(), kInfinity, -kInfinity, limit * 1.02,
                            -limit * 1.02, 1e300}) {
        EXPECT_THROW(toPlotterUnit(mm), std::logic_error) << mm;
    }
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> within(-limit * 1.01, limit * 1.01);
    for (int i = 0; i < 200'000; ++i) {
        const double mm = within(random);
        const double units = std::clamp(mm * kUnitsPerMm, -kMaxPlotterUnit, kMaxPlotterUnit);
        ASSERT_EQ(toPlotterUnit(mm), std::lround(units)) << std::hexfloat << mm;
    }
}

// The pen's moves of a plot in absolute plotter units ("U x,y" up, "D x,y" down), every other instruction as
// it is; relative steps (PR) are added to the last position, which must be known (not after a label).
std::vector<std::string> absoluteMoves(const std::string& hpgl) {
    std::vector<std::string> moves;
    bool relative = false;
    bool known = false;
    std::int64_t x = 0;
    std::int64_t y = 0;
    for (const std::string& line : lines(hpgl)) {
        const std::string name = line.substr(0, 2);
        if (name == "PA" || name == "PR") {
            relative = name == "PR";
            continue;
        }
        if ((name != "PU" && name != "PD") || line == "PU;") {
            moves.push_back(line);
            known = known && name != "LB";  // a label moves the pen along its text
            continue;
        }
        std::istringstream values(line.substr(2));
        std::int64_t a = 0;
        std::int64_t b = 0;
        char comma = 0;
        while (values >> a >> comma >> b) {
            if (relative) {
                EXPECT_TRUE(known) << "relative step from an unknown position: " << line;
                x += a;
                y += b;
            } else {
                x = a;
                y = b;
            }
            known = true;
            moves.push_back(name.substr(1) + " " + std::to_string(x) + "," + std::to_string(y));
            values >> comma;  // the comma between pairs, or the closing ';'
        }
    }
    return moves;
}

// Relative coordinates draw exactly the absolute plot: the same moves in the same order, pens, labels and
// reversed strokes included, in a smaller file.
TEST(HpglWriter, RelativeCoordinatesDrawTheSamePointsAsAbsoluteOnes) {
    std::vector<flatten::Path> paths;
    for (int i = 0; i < 30; ++i) {
        const double x = 10.0 + 7.3 * (i % 6);
        const double y = 200.0 - 11.1 * (i / 6);
        paths.push_back(path({{x, y}, {x + 3.3, y + 0.7}, {x + 2.1, y + 4.9}}, 1 + i % 3, i % 4 == 0));
    }
    paths.push_back(path({{50, 50}}));  // a dot
    UnitPath group;
    const auto stroke = [&](std::vector<flatten::Vec2> points) {
        appendStroke(group, points, false, kIdentity);
    };
    stroke({{100, 10}, {120, 10}});
    stroke({{130, 10}, {130, 30}, {125, 35}});
    UnitPath lead;
    lead.points = {{0, 0}, {5300, 1450}};  // ends near the group's far end: the group is drawn reversed
    Label first;
    first.origin = {60, 120};
    first.height = 3;
    first.charWidth = 2;
    first.text = "A-1";
    Label second = first;
    second.origin = {90, 30};
    second.text = "B";
    second.color = 2;

    UnitPaths units = toPlotterUnits(paths, kIdentity);
    units.push_back(lead);
    units.push_back(group);
    const std::vector<Label> labels{first, second};
    const std::string absolute = writeHpgl(units, labels, kIdentity);
    const std::string relative = writeHpgl(units, labels, kIdentity, nullptr, Coordinates::Relative);
    EXPECT_EQ(absoluteMoves(relative), absoluteMoves(absolute));
    EXPECT_EQ(absolute.find("PR;"), std::string::npos);
    EXPECT_NE(relative.find("PA;\nPU"), std::string::npos)
        << "a move after a label starts from a known point";
    EXPECT_LT(relative.size(), absolute.size());
}

// A plot of several megabytes is passed on in pieces of about kPieceBytes that together are the plot.
TEST(HpglWriter, ALargePlotIsPassedOnInPiecesThatMakeTheWhole) {
    std::vector<flatten::Path> paths;
    for (int i = 0; i < 40000; ++i) {
        std::vector<flatten::Vec2> points;
        for (int j = 0; j < 40; ++j) {
            points.push_back({0.1 * i, 0.5 * j + (i % 7)});
        }
        paths.push_back(path(std::move(points), 1 + i % 9));
    }
    const UnitPaths units = toPlotterUnits(paths, kIdentity);
    const std::string whole = writeHpgl(units, {}, kIdentity);
    ASSERT_GT(whole.size(), 3 * kPieceBytes);
    std::string joined;
    std::size_t pieces = 0;
    writeHpgl(units, {}, kIdentity, [&](std::string_view piece) {
        EXPECT_LE(piece.size(), kPieceBytes + 2048);
        joined += piece;
        ++pieces;
    });
    EXPECT_GE(pieces, whole.size() / (kPieceBytes + 2048));
    EXPECT_EQ(joined, whole);
}

}  // namespace
}  // namespace plot::hpgl

namespace plot::hpgl {
namespace {

std::vector<UnitPoint> run(std::size_t count, std::int32_t seed) {
    std::vector<UnitPoint> points;
    for (std::size_t i = 0; i < count; ++i) {
        points.push_back({seed, static_cast<std::int32_t>(i)});
    }
    return points;
}

// Paths keep their points whole and in order wherever the blocks they are stored in end: paths larger
// than a block, a path extended past the end of its block (it moves, with what it had), paths appended
// from another set, and strokes with their lifts.
TEST(UnitPaths, PathsStayWholeAcrossTheirBlocks) {
    std::vector<UnitPath> expected;
    UnitPaths paths;
    const auto add = [&](UnitPaths& into, std::size_t count, std::int32_t seed, int pen) {
        UnitPath path;
        path.points = run(count, seed);
        path.pen = pen;
        path.lifts = count > 3 ? std::vector<std::uint32_t>{1, 3} : std::vector<std::uint32_t>{};
        into.push_back(path);
        expected.push_back(path);
    };
    for (std::int32_t i = 0; i < 40; ++i) {
        add(paths, 1 + static_cast<std::size_t>(i) * 397 % 3000, i, 1 + i % 8);
    }
    add(paths, 20000, 99, 2);  // more than a block holds
    for (std::size_t i = 0; i < 12; ++i) {
        const std::vector<UnitPoint> more = run(700, 1000 + static_cast<std::int32_t>(i));
        paths.extendLast(more);
        expected.back().points.insert(expected.back().points.end(), more.begin(), more.end());
    }
    UnitPaths later;
    for (std::int32_t i = 0; i < 30; ++i) {
        add(later, 5 + static_cast<std::size_t>(i) * 211 % 900, 2000 + i, 3);
    }
    paths.append(std::move(later));
    add(paths, 4, 3000, 4);  // after the appended ones, in their last block

    ASSERT_EQ(paths.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const UnitPaths::View view = paths[i];
        ASSERT_TRUE(std::equal(view.points.begin(), view.points.end(), expected[i].points.begin(),
                               expected[i].points.end()))
            << "path " << i;
        EXPECT_TRUE(std::equal(view.lifts.begin(), view.lifts.end(), expected[i].lifts.begin(),
                               expected[i].lifts.end()))
            << "path " << i;
        EXPECT_EQ(view.pen, expected[i].pen);
    }
}

}  // namespace
}  // namespace plot::hpgl
