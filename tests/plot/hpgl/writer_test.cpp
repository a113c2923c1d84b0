#include "hpgl/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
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
    EXPECT_EQ(units.front().points.back().x, static_cast<std::int64_t>(kMaxPlotterUnit));
}

TEST(HpglWriter, EmptyPlotIsStillComplete) {
    EXPECT_EQ(plot({}), "IN;\nPU;\nSP0;\n");
}

// The strokes of one text travel as one path: drawn stroke after stroke (PU to each), a stroke that
// starts where the last ended continues without lifting, one that shrinks to a point becomes a dot, and
// when the order reverses the path, the strokes come last first, each reversed.
TEST(HpglWriter, AStrokeGroupIsOrderedAsOnePathAndLiftsBetweenItsStrokes) {
    UnitPath group;
    appendStroke(group, path({{1, 1}, {2, 1}}), kIdentity);
    appendStroke(group, path({{2, 1}, {2, 2}}), kIdentity);      // continues: no lift
    appendStroke(group, path({{3, 1}, {3, 1.001}}), kIdentity);  // shrinks to a point: a dot
    appendStroke(group, path({{4, 1}, {4, 2}, {5, 2}}), kIdentity);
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

}  // namespace
}  // namespace plot::hpgl
