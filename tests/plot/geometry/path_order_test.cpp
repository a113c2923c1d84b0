#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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
    std::vector<std::size_t> sorted = order.order;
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
    EXPECT_EQ(order.order, (std::vector<std::size_t>{0, 1}));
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
    EXPECT_EQ(first.order, (std::vector<std::size_t>{1, 2, 0}));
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
    EXPECT_EQ(order.order, (std::vector<std::size_t>{3, 1, 0, 2}));
    EXPECT_TRUE(std::isfinite(travelDistance(paths, order, {0, 0})));
}

TEST(OrderPaths, NoPathsGiveAnEmptyOrder) {
    const PathOrder order = orderPaths({}, {0, 0});
    EXPECT_TRUE(order.order.empty());
    EXPECT_TRUE(order.reversed.empty());
}

TEST(TravelDistance, SumsTheJumpsBetweenPaths) {
    const std::vector<PathEnds> paths{{{0, 0}, {3, 0}, false}, {{3, 4}, {10, 10}, false}};
    PathOrder order{{1, 0}, {true, false}};
    // Start (0,0) -> (10,10) reversed, leave at (3,4) -> (0,0).
    EXPECT_DOUBLE_EQ(travelDistance(paths, order, {0, 0}), std::hypot(10.0, 10.0) + 5.0);
}

}  // namespace
