#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <random>
#include <vector>

#include "geometry/geometry.h"
#include "support.h"

namespace {

using namespace plot::geometry;

// Every path index exactly once, with a direction for each.
void expectPermutation(const PathOrder& order, std::size_t count) {
    ASSERT_EQ(order.order.size(), count);
    ASSERT_EQ(order.reversed.size(), count);
    std::vector<PathIndex> sorted = order.order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(sorted[i], i);
    }
}

// A 40 x 40 grid of unit segments, shuffled and randomly turned around.
std::vector<PathEnds> shuffledGrid() {
    std::vector<PathEnds> paths;
    for (int row = 0; row < 40; ++row) {
        for (int column = 0; column < 40; ++column) {
            paths.push_back({{column * 2.0, row * 2.0}, {column * 2.0 + 1.0, row * 2.0}, false});
        }
    }
    std::mt19937 random(1234);
    std::shuffle(paths.begin(), paths.end(), random);
    for (PathEnds& path : paths) {
        if (random() % 2 == 0) {
            std::swap(path.first, path.last);
        }
    }
    return paths;
}

TEST(OrderPaths, ShuffledGridVisitsEveryPathOnceWithMuchLessTravel) {
    const std::vector<PathEnds> paths = shuffledGrid();
    const PathOrder order = orderPaths(paths, {0, 0});
    expectPermutation(order, paths.size());
    const double before = travelDistance(paths, drawingOrder(paths.size()), {0, 0});
    const double after = travelDistance(paths, order, {0, 0});
    // Walking the grid row by row costs about one unit per segment plus the row changes.
    EXPECT_LT(after, 2.0 * paths.size());
    EXPECT_LT(after, before / 10);
}

TEST(OrderPaths, EntersAPathAtItsNearerEnd) {
    const std::vector<PathEnds> paths{{{10, 0}, {1, 0}, false}, {{20, 0}, {30, 0}, false}};
    const PathOrder order = orderPaths(paths, {0, 0});
    EXPECT_EQ(order.order, (std::vector<PathIndex>{0, 1}));
    EXPECT_EQ(order.reversed, (std::vector<bool>{true, false}));
    EXPECT_DOUBLE_EQ(travelDistance(paths, order, {0, 0}), 1.0 + 10.0);
}

TEST(OrderPaths, ClosedPathsAreEnteredAtTheirFirstPoint) {
    // The closed square's last point (0,0) lies nearer to the start, but a closed path is entered at
    // `first` and is never reversed.
    const std::vector<PathEnds> paths{{{5, 5}, {0.5, 0}, true}, {{1, 0}, {2, 0}, false}};
    const PathOrder order = orderPaths(paths, {0, 0});
    expectPermutation(order, 2);
    EXPECT_EQ(order.order[0], 1u);
    EXPECT_EQ(order.reversed, (std::vector<bool>{false, false}));
}

TEST(OrderPaths, TiesGoToTheLowerIndexAndRepeatIdentically) {
    const std::vector<PathEnds> paths{
        {{3, 3}, {4, 4}, false}, {{1, 1}, {2, 2}, false}, {{1, 1}, {2, 2}, false}};
    const PathOrder first = orderPaths(paths, {0, 0});
    EXPECT_EQ(first.order, (std::vector<PathIndex>{1, 2, 0}));
    const PathOrder second = orderPaths(paths, {0, 0});
    EXPECT_EQ(first.order, second.order);
    EXPECT_EQ(first.reversed, second.reversed);
}

TEST(OrderPaths, ManyIdenticalPathsAreTakenInIndexOrder) {
    // Enough endpoints for the search structure to reorder them: every step is a tie at distance 0.
    const std::vector<PathEnds> paths(200, PathEnds{{1, 1}, {2, 2}, false});
    const PathOrder order = orderPaths(paths, {0, 0});
    expectPermutation(order, paths.size());
    EXPECT_TRUE(std::is_sorted(order.order.begin(), order.order.end()));
}

TEST(OrderPaths, TurningAPathAroundShortensTheNextJump) {
    // Greedy enters path 0 at (1,0) (nearest) and would leave at (1,1), far from path 1; entering at
    // (1,1) is barely longer and leaves at (1,0), next to path 1.
    const std::vector<PathEnds> paths{{{1, 0}, {1, 1}, false}, {{1, -0.2}, {5, -0.2}, false}};
    const PathOrder order = orderPaths(paths, {0, 0.45});
    expectPermutation(order, 2);
    const double greedyOnly = std::hypot(1.0, 0.45) + std::hypot(0.0, 1.2);
    EXPECT_LT(travelDistance(paths, order, {0, 0.45}), greedyOnly);
}

TEST(OrderPaths, NonFinitePathsFollowTheOthersInDrawingOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<PathEnds> paths{{{nan, 0}, {1, 1}, false},
                                      {{5, 5}, {6, 6}, false},
                                      {{0, 0}, {inf, 1}, false},
                                      {{1, 1}, {2, 2}, false}};
    const PathOrder order = orderPaths(paths, {0, 0});
    EXPECT_EQ(order.order, (std::vector<PathIndex>{3, 1, 0, 2}));
    EXPECT_TRUE(std::isfinite(travelDistance(paths, order, {0, 0})));
}

TEST(OrderPaths, NoPathsGiveAnEmptyOrder) {
    const PathOrder order = orderPaths(std::span<const PathEnds>{}, {0, 0});
    EXPECT_TRUE(order.order.empty());
    EXPECT_TRUE(order.reversed.empty());
    const PathOrder onGrid = orderPaths(GridPathEndsList{}, GridPoint{0, 0});
    EXPECT_TRUE(onGrid.order.empty());
    EXPECT_TRUE(onGrid.reversed.empty());
}

// The ordering by exhaustive search, as orderPaths promises it: greedy nearest endpoint (ties to the lower
// endpoint id, path * 2 + 1 for a last point; a closed path only at its first point), then one pass that
// turns an open path around where that shortens the jumps on both sides, then the non-finite paths.
PathOrder bruteForceOrder(const std::vector<PathEnds>& paths, Vec2 start) {
    const auto finite = [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    const auto distance = [](Vec2 a, Vec2 b) {
        const double dx = a.x - b.x;
        const double dy = a.y - b.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        return std::isinf(d) ? std::hypot(dx, dy) : d;
    };
    PathOrder result;
    std::vector<bool> visited(paths.size(), false);
    std::vector<Vec2> entries;
    std::vector<Vec2> exits;
    const Vec2 origin = finite(start) ? start : Vec2{};
    Vec2 position = origin;
    for (;;) {
        double best = std::numeric_limits<double>::infinity();
        std::size_t bestId = std::numeric_limits<std::size_t>::max();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (visited[i] || !finite(paths[i].first) || !finite(paths[i].last)) {
                continue;
            }
            for (std::size_t end = 0; end < (paths[i].closed ? 1u : 2u); ++end) {
                const Vec2 at = end == 0 ? paths[i].first : paths[i].last;
                const double dx = at.x - position.x;
                const double dy = at.y - position.y;
                const double d2 = dx * dx + dy * dy;
                if (d2 < best || (d2 == best && 2 * i + end < bestId)) {
                    best = d2;
                    bestId = 2 * i + end;
                }
            }
        }
        if (bestId == std::numeric_limits<std::size_t>::max()) {
            break;
        }
        const PathEnds& path = paths[bestId / 2];
        const bool reversed = bestId % 2 == 1;
        visited[bestId / 2] = true;
        result.order.push_back(bestId / 2);
        result.reversed.push_back(reversed);
        entries.push_back(reversed ? path.last : path.first);
        exits.push_back(reversed ? path.first : path.last);
        position = exits.back();
    }
    Vec2 previousExit = origin;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Vec2 entry = entries[i];
        Vec2 exit = exits[i];
        if (i + 1 < entries.size()) {
            const bool open = !paths[result.order[i]].closed;
            const double asIs = distance(previousExit, entry) + distance(exit, entries[i + 1]);
            const double turned = distance(previousExit, exit) + distance(entry, entries[i + 1]);
            if (open && turned < asIs) {
                std::swap(entry, exit);
                result.reversed[i] = !result.reversed[i];
            }
        }
        previousExit = exit;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!finite(paths[i].first) || !finite(paths[i].last)) {
            result.order.push_back(i);
            result.reversed.push_back(false);
        }
    }
    return result;
}

struct Layout {
    const char* name;
    std::vector<PathEnds> paths;
    Vec2 start;
    bool whole = false;  // every coordinate, and the start, a whole number within 32 bits: also on a grid
};

GridPoint onGrid(Vec2 p) {
    const auto whole = [](double v) {
        EXPECT_EQ(v, std::trunc(v));
        EXPECT_GE(v, std::numeric_limits<std::int32_t>::lowest());
        EXPECT_LE(v, std::numeric_limits<std::int32_t>::max());
        return static_cast<std::int32_t>(v);
    };
    return {whole(p.x), whole(p.y)};
}

GridPathEndsList onGrid(const std::vector<PathEnds>& paths) {
    GridPathEndsList grid;
    for (const PathEnds& path : paths) {
        grid.push_back({onGrid(path.first), onGrid(path.last), path.closed});
    }
    return grid;
}

// Layouts where a search structure that groups nearby points could lose a tie or miss the nearest point.
std::vector<Layout> trickyLayouts() {
    std::vector<Layout> layouts;
    std::mt19937 random(99);
    const auto coin = [&](int in) { return random() % static_cast<unsigned>(in) == 0; };

    // Unit segments on an integer lattice: from almost every exit, several endpoints at the same distance.
    std::vector<PathEnds> lattice;
    for (int i = 0; i < 900; ++i) {
        const double x = static_cast<double>(random() % 30);
        const double y = static_cast<double>(random() % 30);
        lattice.push_back({{x, y}, {x + static_cast<double>(random() % 3), y + 1.0}, coin(5)});
    }
    layouts.push_back({"lattice with equal distances", lattice, {0, 0}, true});

    // Many paths with the very same ends, more of them than a small bucket holds, among a few others.
    std::vector<PathEnds> repeated(150, PathEnds{{7, 7}, {9, 7}, false});
    for (int i = 0; i < 100; ++i) {
        repeated.insert(repeated.begin() + static_cast<long>(random() % repeated.size()),
                        PathEnds{{7, 7}, {static_cast<double>(random() % 20), 3}, coin(3)});
    }
    layouts.push_back({"repeated endpoints", repeated, {8, 7}, true});

    // Points on and a hair beside the lines that halve the drawing's extent again and again.
    std::vector<PathEnds> halves;
    for (int i = 0; i < 600; ++i) {
        const double x = static_cast<double>(random() % 17) * 4096.0;
        const double y = static_cast<double>(random() % 17) * 4096.0;
        const double nudge = coin(2) ? std::nextafter(x, 0.0) : std::nextafter(x, 1e9);
        halves.push_back({{coin(2) ? x : nudge, y}, {x, coin(2) ? y : std::nextafter(y, 1e9)}, coin(4)});
    }
    layouts.push_back({"points on halving lines", halves, {32768, 32768}});

    // Tiny details beside coordinates so far apart that their squared distances overflow to infinity.
    std::vector<PathEnds> spread;
    for (int i = 0; i < 400; ++i) {
        const double scale = coin(4) ? 1e300 : coin(2) ? 1e-9 : 1.0;
        const double x = (static_cast<double>(random() % 2001) - 1000.0) * scale;
        const double y = (static_cast<double>(random() % 2001) - 1000.0) * scale;
        spread.push_back({{x, y}, {x + scale, y - scale}, coin(6)});
    }
    layouts.push_back({"widely spread coordinates", spread, {0, 0}});

    // Closed paths, some ending where they start, some not, mixed with open ones and dots.
    std::vector<PathEnds> closed;
    for (int i = 0; i < 700; ++i) {
        const double x = static_cast<double>(random() % 200);
        const double y = static_cast<double>(random() % 200);
        const Vec2 last = coin(2) ? Vec2{x, y} : Vec2{x + static_cast<double>(random() % 9), y};
        closed.push_back({{x, y}, last, !coin(3)});
    }
    layouts.push_back({"closed paths", closed, {100, 100}, true});

    // Every endpoint on one spot; and every endpoint on one line.
    layouts.push_back(
        {"all points equal", std::vector<PathEnds>(300, PathEnds{{5, 5}, {5, 5}, false}), {0, 0}, true});
    std::vector<PathEnds> line;
    for (int i = 0; i < 500; ++i) {
        line.push_back(
            {{static_cast<double>(random() % 100), 2}, {static_cast<double>(random() % 100), 2}, coin(5)});
    }
    layouts.push_back({"all points on one line", line, {50, 2}, true});

    // Dense clusters far apart, with paths jumping between them; and a start that is not finite.
    std::vector<PathEnds> clusters;
    std::normal_distribution<double> around(0.0, 3.0);
    for (int i = 0; i < 1500; ++i) {
        const double cx = static_cast<double>(random() % 4) * 1e6;
        const double cy = static_cast<double>(random() % 3) * 1e6;
        const double ex = coin(10) ? static_cast<double>(random() % 4) * 1e6 : cx;
        clusters.push_back({{cx + std::round(around(random)), cy + around(random)},
                            {ex + std::round(around(random)), cy + around(random)},
                            coin(4)});
    }
    layouts.push_back({"clusters far apart", clusters, {std::numeric_limits<double>::infinity(), 0}});

    // Whole coordinates as large as a plotter's, in clusters; and at the very ends of 32 bits, where the
    // squared distances are no longer exact.
    std::vector<PathEnds> plotter;
    for (int i = 0; i < 1200; ++i) {
        const double cx = static_cast<double>(random() % 3) * 8388607.0 - 8388607.0;
        const double cy = static_cast<double>(random() % 2) * 16777214.0 - 8388607.0;
        const Vec2 first{cx + std::round(around(random)), cy + std::round(around(random))};
        plotter.push_back({first, coin(3) ? first : Vec2{first.x + 40.0, cy}, coin(4)});
    }
    layouts.push_back({"plotter-sized clusters", plotter, {0, -8388607}, true});
    std::vector<PathEnds> extremes;
    const double lowest = std::numeric_limits<std::int32_t>::lowest();
    const double highest = std::numeric_limits<std::int32_t>::max();
    const double edges[] = {lowest, lowest + 1, -3, 0, 5, highest - 2, highest};
    for (int i = 0; i < 400; ++i) {
        const auto edge = [&] { return edges[random() % std::size(edges)]; };
        extremes.push_back({{edge(), edge()}, {edge(), edge()}, coin(5)});
    }
    layouts.push_back({"32-bit extremes", extremes, {highest, lowest}, true});

    layouts.push_back({"one open path", {{{3, 4}, {0, 0}, false}}, {1, 1}, true});
    layouts.push_back({"one closed path", {{{3, 4}, {0, 0}, true}}, {1, 1}, true});
    return layouts;
}

// Paths with whole coordinates are ordered the same on a grid, which lets them go once it holds them.
TEST(OrderPaths, MatchesAnExhaustiveSearchOnTrickyLayouts) {
    for (const Layout& layout : trickyLayouts()) {
        SCOPED_TRACE(layout.name);
        const PathOrder expected = bruteForceOrder(layout.paths, layout.start);
        const PathOrder order = orderPaths(layout.paths, layout.start);
        expectPermutation(order, layout.paths.size());
        EXPECT_EQ(order.order, expected.order);
        EXPECT_EQ(order.reversed, expected.reversed);
        if (layout.whole) {
            SCOPED_TRACE("on a grid");
            GridPathEndsList grid = onGrid(layout.paths);
            const PathOrder onGridOrder = orderPaths(std::move(grid), onGrid(layout.start));
            EXPECT_TRUE(grid.empty());  // NOLINT(bugprone-use-after-move): the paths are let go
            EXPECT_EQ(onGridOrder.order, expected.order);
            EXPECT_EQ(onGridOrder.reversed, expected.reversed);
        }
    }
}

// Handed on step by step, the order is the same, and a step once said to be settled never changes: the
// writer writes it while the rest is still being ordered.
TEST(OrderPaths, SettlesTheSameStepsAsItGoes) {
    GridPathEndsList paths;
    unsigned state = 7;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<std::int32_t>((state >> 8) % 20000);
    };
    for (int i = 0; i < 30'000; ++i) {
        const GridPoint first{next(), next()};
        paths.push_back({first, i % 7 == 0 ? first : GridPoint{next(), next()}, i % 5 == 0});
    }
    const GridPoint start{100, 100};
    GridPathEndsList copy = paths;
    const PathOrder expected = orderPaths(std::move(copy), start);
    std::vector<PathStep> steps(paths.size());
    std::vector<std::size_t> calls;
    std::vector<std::vector<PathStep>> settledPrefixes;
    orderPaths(std::move(paths), start, steps, [&](std::size_t n) {
        calls.push_back(n);
        settledPrefixes.emplace_back(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(n));
    });
    ASSERT_GT(calls.size(), 2u);
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
    EXPECT_EQ(calls.back(), steps.size());
    for (const std::vector<PathStep>& prefix : settledPrefixes) {
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), steps.begin()));
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ASSERT_EQ(steps[i] & ~kReversedStep, expected.order[i]) << i;
        ASSERT_EQ((steps[i] & kReversedStep) != 0, expected.reversed[i]) << i;
    }
}

TEST(TravelDistance, SumsTheJumpsBetweenPaths) {
    const std::vector<PathEnds> paths{{{0, 0}, {3, 0}, false}, {{3, 4}, {10, 10}, false}};
    PathOrder order{{1, 0}, {true, false}};
    // Start (0,0) -> (10,10) reversed, leave at (3,4) -> (0,0).
    EXPECT_DOUBLE_EQ(travelDistance(paths, order, {0, 0}), std::hypot(10.0, 10.0) + 5.0);
}

}  // namespace
