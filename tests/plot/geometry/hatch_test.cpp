#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry/geometry.h"
#include "parallel/worker.h"
#include "support.h"

namespace {

using namespace plot::geometry;
using geometry_test::kPi;

double totalLength(const std::vector<Segment2>& segments) {
    double total = 0.0;
    for (const Segment2& s : segments) {
        total += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
    }
    return total;
}

Polyline2 square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

PatternLine horizontal(Vec2 base, double spacing, std::vector<double> dashes = {}) {
    return {0.0, base, {0.0, spacing}, std::move(dashes)};
}

struct HatchCase {
    const char* name;
    std::vector<Polyline2> loops;
    std::vector<PatternLine> pattern;
    double expectedLength;
    std::size_t expectedSegments;
};

class Hatch : public testing::TestWithParam<HatchCase> {};

TEST_P(Hatch, DrawsTheExpectedPieces) {
    bool truncated = true;
    const auto segments = hatchSegments(GetParam().loops, GetParam().pattern, 100000, truncated);
    EXPECT_FALSE(truncated);
    EXPECT_NEAR(totalLength(segments), GetParam().expectedLength, 1e-9);
    EXPECT_EQ(segments.size(), GetParam().expectedSegments);
}

const double kRoot2 = std::sqrt(2.0);

INSTANTIATE_TEST_SUITE_P(
    Table,
    Hatch,
    testing::Values(
        // Lines y - x = k through a 10 x 10 square: chords (10 - |k|) * sqrt(2); k = +-10 only touch
        // a corner.
        HatchCase{"square45", {square(0, 0, 10, 10)}, {{kPi / 4, {0, 0}, {0, 1}, {}}}, 100 * kRoot2, 19},
        // The same family with its offset given the other way round and the base moved along the lines.
        HatchCase{"square45OffsetReversed",
                  {square(0, 0, 10, 10)},
                  {{kPi / 4, {3, 3}, {0, -1}, {}}},
                  100 * kRoot2,
                  19},
        // Lines y = k + 0.5: ten through the outer square, four of them broken by the hole.
        HatchCase{"squareWithHole",
                  {square(0, 0, 10, 10), square(3, 3, 7, 7)},
                  {horizontal({0, 0.5}, 1)},
                  84,
                  14},
        // The hole given clockwise counts the same under even-odd.
        HatchCase{"holeClockwise",
                  {square(0, 0, 10, 10), {{3, 3}, {3, 7}, {7, 7}, {7, 3}}},
                  {horizontal({0, 0.5}, 1)},
                  84,
                  14},
        // Dashes 2 on, 1 off from x = 0.5: [0.5,2.5] [3.5,5.5] [6.5,8.5] [9.5,10].
        HatchCase{"dashPhaseFromBase", {square(0, 0, 10, 1)}, {horizontal({0.5, 0.5}, 10, {2, -1})}, 6.5, 4},
        // Each line restarts its dashes at base + k * offset: line 0 draws [0,1] [3,4], line 1 (shifted
        // by 1) only [1,2].
        HatchCase{"dashShiftPerLine", {square(0, 0, 4, 2)}, {{0.0, {0, 0.5}, {1, 1}, {1, -2}}}, 3, 3},
        // Dots every unit from x = 0.5 inside [0, 4]: four zero-length pieces.
        HatchCase{"dots", {square(0, 0, 4, 1)}, {horizontal({0.5, 0.5}, 10, {0, -1})}, 0, 4},
        // A diamond: y = 0 runs through two vertices and crosses once at each; y = +-5 only touch.
        HatchCase{"throughVertices", {{{0, -5}, {5, 0}, {0, 5}, {-5, 0}}}, {horizontal({0, 0}, 5)}, 10, 1},
        // A W-shaped bottom whose middle peak touches y = 0 from inside: one unbroken span.
        HatchCase{"touchingVertexFromInside",
                  {{{0, -2}, {2, 0}, {4, -2}, {4, 2}, {0, 2}}},
                  {horizontal({0, 0}, 10)},
                  4,
                  1},
        // Lines along horizontal edges: half-open, the bottom edge's line draws and the top's does not.
        HatchCase{"alongEdges", {square(0, 0, 3, 2)}, {horizontal({0, 0}, 1)}, 6, 2},
        HatchCase{"twoFamilies",
                  {square(0, 0, 10, 10)},
                  {horizontal({0, 0.5}, 1), {kPi / 2, {0.5, 0}, {-1, 0}, {}}},
                  200,
                  20},
        HatchCase{"zeroOffsetSkipped", {square(0, 0, 10, 10)}, {horizontal({0, 0.5}, 0)}, 0, 0},
        HatchCase{"offsetAlongLinesSkipped", {square(0, 0, 10, 10)}, {{0.0, {0, 0.5}, {2, 0}, {}}}, 0, 0},
        HatchCase{"onlyGapsSkipped", {square(0, 0, 10, 10)}, {horizontal({0, 0.5}, 1, {-1, -2})}, 0, 0},
        HatchCase{"noLoops", {}, {horizontal({0, 0.5}, 1)}, 0, 0},
        HatchCase{"degenerateLoopsIgnored", {{}, {{1, 1}}}, {horizontal({0, 0.5}, 1)}, 0, 0},
        HatchCase{"nonFiniteLoopIgnored",
                  {square(0, 0, 10, 10), {{std::nan(""), 0}, {5, 5}, {6, 6}}},
                  {horizontal({0, 0.5}, 1)},
                  100,
                  10}),
    [](const testing::TestParamInfo<HatchCase>& info) { return info.param.name; });

TEST(Hatch, HoleInteriorStaysEmpty) {
    bool truncated = false;
    const std::vector<Polyline2> loops{square(0, 0, 10, 10), square(3, 3, 7, 7)};
    const std::vector<PatternLine> pattern{{0.3, {0.1, 0.2}, {-0.05, 0.25}, {}}};
    for (const Segment2& s : hatchSegments(loops, pattern, 100000, truncated)) {
        const Vec2 mid{(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2};
        EXPECT_FALSE(mid.x > 3 && mid.x < 7 && mid.y > 3 && mid.y < 7) << mid;
        EXPECT_TRUE(mid.x >= 0 && mid.x <= 10 && mid.y >= 0 && mid.y <= 10) << mid;
    }
}

TEST(Hatch, DashesLieOnTheirLines) {
    bool truncated = false;
    const std::vector<Polyline2> loops{square(0, 0, 10, 10)};
    const std::vector<PatternLine> pattern{{kPi / 6, {0, 0}, {-0.5, 0.866}, {0.5, -0.25, 0, -0.25}}};
    const auto segments = hatchSegments(loops, pattern, 100000, truncated);
    ASSERT_FALSE(segments.empty());
    for (const Segment2& s : segments) {
        const double length = std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
        EXPECT_LE(length, 0.5 + 1e-12);
        if (length > 0) {
            EXPECT_NEAR(std::atan2(s.b.y - s.a.y, s.b.x - s.a.x), kPi / 6, 1e-9);
        }
    }
}

TEST(Hatch, HostileSpacingStopsAtTheLimit) {
    bool truncated = false;
    const std::vector<Polyline2> loops{square(0, 0, 10, 10)};
    const std::vector<PatternLine> pattern{horizontal({0, 0}, 1e-12)};
    const auto segments = hatchSegments(loops, pattern, 1000, truncated);
    EXPECT_TRUE(truncated);
    EXPECT_LE(segments.size(), 1000u);
}

TEST(Hatch, HostileDashesStopAtTheLimit) {
    bool truncated = false;
    const std::vector<Polyline2> loops{square(0, 0, 10, 10)};
    const std::vector<PatternLine> pattern{horizontal({0, 0.5}, 1, {1e-9, -1e-9})};
    const auto segments = hatchSegments(loops, pattern, 5000, truncated);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(segments.size(), 5000u);
}

// Many coincident edges under a fine spacing: every line tests every edge, so the work, not the
// output, is what grows; the shared budget stops it and says so by running out.
TEST(Hatch, CoincidentEdgesStopAtTheWorkBudget) {
    Polyline2 backAndForth;
    for (int i = 0; i < 1000; ++i) {
        backAndForth.push_back(i % 2 == 0 ? Vec2{0, 0} : Vec2{100, 100});
    }
    const std::vector<Polyline2> loops{backAndForth};
    const std::vector<PatternLine> pattern{horizontal({0, 0}, 1e-3)};
    bool truncated = false;
    std::size_t testsLeft = 1'000'000;
    hatchSegments(loops, pattern, 10'000'000, truncated, testsLeft);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(testsLeft, 0u);
    // A plain square within the budget: the budget goes down by what it used, and nothing is cut.
    testsLeft = 1'000'000;
    const auto segments =
        hatchSegments(std::vector<Polyline2>{square(0, 0, 10, 10)},
                      std::vector<PatternLine>{horizontal({0, 0.5}, 1)}, 100, truncated, testsLeft);
    EXPECT_FALSE(truncated);
    EXPECT_EQ(segments.size(), 10u);
    EXPECT_LT(testsLeft, 1'000'000u);
    EXPECT_GT(testsLeft, 1'000'000u - 100);
}

TEST(Hatch, ExactLimitIsNotTruncation) {
    bool truncated = true;
    const std::vector<Polyline2> loops{square(0, 0, 10, 10)};
    const auto segments =
        hatchSegments(loops, std::vector<PatternLine>{horizontal({0, 0.5}, 1)}, 10, truncated);
    EXPECT_EQ(segments.size(), 10u);
    EXPECT_FALSE(truncated);
}

// One vector, and the work buffers behind it, serve hatch after hatch: each gets what it gets on a thread
// of its own with nothing hatched before, after larger, dashed and cut-off ones alike.
TEST(Hatch, OneVectorForManyHatchesGivesWhatEachGivesAlone) {
    struct Step {
        std::vector<Polyline2> loops;
        std::vector<PatternLine> pattern;
        std::size_t maxSegments;
    };
    const std::vector<Step> steps = {
        {{square(0, 0, 100, 100), square(40, 40, 60, 60)}, {horizontal({0, 0.5}, 1, {2, -1, 0, -1})}, 100000},
        {{square(0, 0, 10, 10)}, {horizontal({0, 0.5}, 1)}, 100000},
        {{square(0, 0, 100, 100)}, {horizontal({0, 0.5}, 1)}, 7},  // cut off
        {{square(0, 0, 3, 3)},
         {horizontal({0, 0.5}, 1), PatternLine{kPi / 2, {0.5, 0}, {-1, 0}, {}}},
         100000},
        {{}, {horizontal({0, 0.5}, 1)}, 100000},
    };
    struct Result {
        std::vector<Segment2> segments;
        bool truncated = false;
        std::size_t testsLeft = 1'000'000;
    };
    std::vector<Segment2> shared;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        Result alone;
        plot::parallel::Worker fresh([&] {
            alone.segments =
                hatchSegments(step.loops, step.pattern, step.maxSegments, alone.truncated, alone.testsLeft);
        });
        fresh.join();
        Result reused;
        hatchSegments(step.loops, step.pattern, step.maxSegments, reused.truncated, reused.testsLeft, shared);
        EXPECT_EQ(reused.truncated, alone.truncated) << "step " << i;
        EXPECT_EQ(reused.testsLeft, alone.testsLeft) << "step " << i;
        ASSERT_EQ(shared.size(), alone.segments.size()) << "step " << i;
        for (std::size_t k = 0; k < shared.size(); ++k) {
            EXPECT_EQ(shared[k].a, alone.segments[k].a) << "step " << i << " segment " << k;
            EXPECT_EQ(shared[k].b, alone.segments[k].b) << "step " << i << " segment " << k;
        }
    }
}

}  // namespace
