// Times the heavy geometry kernels on large generated inputs:
//   plot_geometry_bench [paths] [arcs] [hatches]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "geometry/geometry.h"

namespace {

using namespace plot::geometry;
using Clock = std::chrono::steady_clock;

// Wall and processor time: on a shared machine the processor time is the steadier figure.
struct Timer {
    // Both clocks start when the Timer is constructed, so inputs must be built before it.
    Clock::time_point wall = Clock::now();
    std::clock_t cpu = std::clock();

    double wallSeconds() const { return std::chrono::duration<double>(Clock::now() - wall).count(); }
    // The cast comes before the division, so fractions of a second survive where clock_t is an
    // integer.
    double cpuSeconds() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

// The fallback serves only a missing argument; one that is present is used as strtoull reads it,
// even when that is 0.
std::size_t argumentOr(int argc, char** argv, int index, std::size_t fallback) {
    return argc > index ? static_cast<std::size_t>(std::strtoull(argv[index], nullptr, 10)) : fallback;
}

// Short random segments scattered over a 1000 x 1000 mm sheet.
std::vector<PathEnds> randomSegments(std::size_t count, std::mt19937_64& random) {
    std::uniform_real_distribution<double> position(0.0, 1000.0);
    std::uniform_real_distribution<double> step(-5.0, 5.0);
    std::vector<PathEnds> paths(count);
    for (PathEnds& path : paths) {
        path.first = {position(random), position(random)};
        // Built from the start point just drawn, so a segment is at most about 7.1 mm long and may
        // run slightly over the sheet's edge.
        path.last = {path.first.x + step(random), path.first.y + step(random)};
    }
    return paths;
}

void benchOrdering(std::size_t count) {
    // The fixed seed repeats the same segments on each run, so timings of different builds can be
    // compared.
    std::mt19937_64 random(42);
    const std::vector<PathEnds> paths = randomSegments(count, random);
    const Timer timer;
    const PathOrder ordered = orderPaths(paths, {0.0, 0.0});
    // Both times are read before the travel distances are computed, which keeps that work out of
    // the figures.
    const double wall = timer.wallSeconds();
    const double cpu = timer.cpuSeconds();
    const double before = travelDistance(paths, drawingOrder(count), {0.0, 0.0});
    const double after = travelDistance(paths, ordered, {0.0, 0.0});
    std::printf("orderPaths: %zu random segments in %.3f s (%.3f s processor)\n", count, wall, cpu);
    std::printf("  pen-up travel %.0f mm in drawing order, %.0f mm ordered: %.1f%% saved\n", before, after,
                100.0 * (before - after) / before);

    // The same segments in whole 1/40 mm, as the plot orders them.
    GridPathEndsList grid;
    grid.reserve(count);
    const auto units = [](Vec2 p) {
        // Rounds to the nearest unit: 1.26 mm is 50.4 units and becomes 50. Coordinates stay
        // within about 1005 mm, or 40200 units, far inside 32 bits.
        return GridPoint{static_cast<std::int32_t>(std::lround(p.x * 40.0)),
                         static_cast<std::int32_t>(std::lround(p.y * 40.0))};
    };
    for (const PathEnds& path : paths) {
        grid.push_back({units(path.first), units(path.last), path.closed});
    }
    // A fresh timer, started after the conversion, so that only the ordering on the grid is
    // measured.
    const Timer gridTimer;
    // The list is given away and not used again; the returned order is dropped, as only the time
    // matters here.
    orderPaths(std::move(grid), {0, 0});
    std::printf("orderPaths on a grid: the same segments in %.3f s (%.3f s processor)\n",
                gridTimer.wallSeconds(), gridTimer.cpuSeconds());
}

void benchArcs(std::size_t count) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> radius(0.5, 200.0);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    Polyline3 points;
    std::size_t total = 0;
    const Timer timer;
    for (std::size_t i = 0; i < count; ++i) {
        // flattenArc appends, so without this `total` would count earlier arcs again. Clearing
        // keeps the capacity, so later arcs seldom allocate.
        points.clear();
        // The end angle may be below the start: from 6 to 1 the arc sweeps about 1.28 radians
        // through zero. At radius 200 the tolerance allows steps of 0.0447 radians, or 141 chords
        // for a full turn; at radius 0.5 the floor of 8 chords applies. The random draws are part
        // of the measured time.
        flattenArc({0.0, 0.0, 0.0}, radius(random), angle(random), angle(random), 0.05, points);
        total += points.size();
    }
    const double wall = timer.wallSeconds();
    const double cpu = timer.cpuSeconds();
    std::printf("flattenArc: %zu arcs (radius 0.5-200 mm, tolerance 0.05 mm) in %.3f s (%.3f s processor)\n",
                count, wall, cpu);
    std::printf("  %.1f points per arc, %.1f M points per processor second\n",
                static_cast<double>(total) / count, static_cast<double>(total) / cpu / 1e6);
}

// Hatches of 100 x 100 mm with a 20-gon hole, each filled by a dense cross-hatch with dashes.
void benchHatches(std::size_t count) {
    std::vector<Polyline2> loops(2);
    loops[0] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    for (int i = 0; i < 20; ++i) {
        const double a = 6.283185307179586 * i / 20;
        // Neither loop repeats its first point at the end. This one is a ring of radius 20 around
        // the square's centre.
        loops[1].push_back({50 + 20 * std::cos(a), 50 + 20 * std::sin(a)});
    }
    // Two line families at 45 and 135 degrees, in radians. Each offset is perpendicular to its
    // lines and about 0.354 long, so some 400 lines of each family cross the square's 141 mm
    // diagonal.
    const std::vector<PatternLine> pattern{{0.785398, {0, 0}, {-0.25, 0.25}, {3, -1}},
                                           {2.356194, {0, 0}, {-0.25, -0.25}, {3, -1, 0, -1}}};
    std::size_t segments = 0;
    const Timer timer;
    for (std::size_t i = 0; i < count; ++i) {
        bool truncated = false;
        // Each pass fills the same loops, so the total divided by `count` is the number of pieces
        // in one hatch.
        segments += hatchSegments(loops, pattern, 1'000'000, truncated).size();
    }
    const double wall = timer.wallSeconds();
    const double cpu = timer.cpuSeconds();
    std::printf("hatchSegments: %zu dense cross-hatches in %.3f s (%.3f s processor), %.0f pieces each\n",
                count, wall, cpu, static_cast<double>(segments) / count);
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments are positional: to set the number of hatches, the path and arc counts must be
    // given too.
    benchOrdering(argumentOr(argc, argv, 1, 1'000'000));
    benchArcs(argumentOr(argc, argv, 2, 1'000'000));
    benchHatches(argumentOr(argc, argv, 3, 300));
    return 0;
}
