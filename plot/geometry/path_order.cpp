// Greedy nearest-neighbour ordering of paths over their endpoints, with a k-d tree built in linear time
// from the endpoints' Morton order that forgets visited paths.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/numeric.h"

namespace plot::geometry {

using namespace detail;

namespace {

using Index = std::uint32_t;
constexpr Index kNone = std::numeric_limits<Index>::max();
// Endpoint ids are path * 2 (+1 for the last point) in 32 bits; larger inputs keep their drawing order.
constexpr std::size_t kMostOrderablePaths = kNone / 2;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool isOrderable(const PathEnds& path) {
    return isFinite(path.first) && isFinite(path.last);
}

struct Nearest {
    double distance2 = kInfinity;
    Index id = kNone;
    Index slot = kNone;
};

// The point of an endpoint id: path * 2, plus 1 for the path's last point.
Vec2 endpointAt(std::span<const PathEnds> paths, Index id) {
    const PathEnds& path = paths[id / 2];
    return (id & 1u) != 0 ? path.last : path.first;
}

// Where a value lies between lo and hi, as 0 .. 65535. Halved first, so that even the widest finite range
// has a finite width; the grid only groups nearby points, no decision depends on it.
std::uint32_t gridStep(double value, double lo, double hi) {
    const double width = hi * 0.5 - lo * 0.5;
    if (!(width > 0.0)) {
        return 0;
    }
    const double t = std::clamp((value * 0.5 - lo * 0.5) / width, 0.0, 1.0);
    return static_cast<std::uint32_t>(t * 65535.0);
}

// Spreads the 16 bits of v over the even bits of the result.
std::uint32_t spreadBits(std::uint32_t v) {
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

// The places where the paths can be entered (both ends of an open path, the first point of a closed one;
// none of a path with a non-finite end) in Morton (Z) order of a 65536 x 65536 grid over their extent,
// as key << 32 | endpoint id: each square of the grid, at every scale, is one run of the result. Equal
// keys keep their order (by id). A radix sort, linear in the number of points.
std::vector<std::uint64_t> mortonOrder(std::span<const PathEnds> paths) {
    double x0 = kInfinity;
    double y0 = kInfinity;
    double x1 = -kInfinity;
    double y1 = -kInfinity;
    std::size_t count = 0;
    for (const PathEnds& path : paths) {
        if (!isOrderable(path)) {
            continue;
        }
        x0 = std::min({x0, path.first.x, path.closed ? path.first.x : path.last.x});
        y0 = std::min({y0, path.first.y, path.closed ? path.first.y : path.last.y});
        x1 = std::max({x1, path.first.x, path.closed ? path.first.x : path.last.x});
        y1 = std::max({y1, path.first.y, path.closed ? path.first.y : path.last.y});
        count += path.closed ? 1 : 2;
    }
    std::vector<std::uint64_t> keys;
    keys.reserve(count);
    std::array<std::array<std::size_t, 256>, 4> counts{};
    const auto add = [&](Vec2 at, Index id) {
        const std::uint32_t key = spreadBits(gridStep(at.x, x0, x1)) | spreadBits(gridStep(at.y, y0, y1))
                                                                           << 1;
        keys.push_back(static_cast<std::uint64_t>(key) << 32 | id);
        for (std::size_t digit = 0; digit < 4; ++digit) {
            ++counts[digit][(key >> (8 * digit)) & 0xFFu];
        }
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const PathEnds& path = paths[i];
        if (isOrderable(path)) {
            add(path.first, static_cast<Index>(2 * i));
            if (!path.closed) {
                add(path.last, static_cast<Index>(2 * i + 1));
            }
        }
    }
    std::vector<std::uint64_t> sorted(count);
    for (std::size_t digit = 0; digit < 4; ++digit) {
        std::array<std::size_t, 256>& bucket = counts[digit];
        if (std::find(bucket.begin(), bucket.end(), count) != bucket.end()) {
            continue;  // every key has the same digit here
        }
        std::size_t next = 0;
        for (std::size_t& c : bucket) {
            next += std::exchange(c, next);
        }
        const unsigned shift = 32 + 8 * static_cast<unsigned>(digit);
        for (const std::uint64_t key : keys) {
            sorted[bucket[(key >> shift) & 0xFFu]++] = key;
        }
        keys.swap(sorted);
    }
    return keys;
}

// A k-d tree over the endpoints, built from their Morton order: a node splits its endpoints where the
// highest key bit that tells them apart does (x or y, as the bit stands for), and keeps the gap between
// its sides along that axis: the largest coordinate on the low side and the smallest on the high one. A
// run of more than kLeafSize equal keys is split at its median instead, x and y in turn. Leaves hold at most
// kLeafSize endpoints. A leaf counts its endpoints still to visit, any other node its children that have
// some, so searches skip exhausted subtrees at once and a removal mostly touches its leaf alone. Every node
// also knows its cell: how far the endpoints outside it keep away along x and y.
class EndpointTree {
  public:
    explicit EndpointTree(std::span<const PathEnds> paths) {
        std::vector<std::uint64_t> keys = mortonOrder(paths);
        count_ = static_cast<Index>(keys.size());
        placeInOrder(paths, keys);
        leafOf_.resize(count_);
        const std::size_t capacity = 2 * (static_cast<std::size_t>(count_) / (kLeafSize / 2) + 2);
        links_.reserve(capacity);
        sides_.reserve(capacity);
        counts_.reserve(capacity);
        ranges_.reserve(capacity);
        cells_.reserve(capacity);
        addNode(kNone);  // unused: pairs of children start at an even index
        addNode(kNone);  // the root
        build(kRoot, keys, 0, count_, 31, 0, Cell{});
        keys = {};
        linkExits(paths);
    }

    // The closest endpoint still to visit; ties go to the smaller id so the result never depends on the
    // tree's layout. `near` (kNone: none) is a slot close to `from`: the search starts at its leaf and
    // goes up from there, looking into the other side of a split only where that can hold anything nearer,
    // until nothing outside the node reached can be as near as the best found.
    Nearest nearest(Vec2 from, Index near) const {
        Nearest best;
        if (counts_[kRoot].alive == 0) {
            return best;
        }
        if (near == kNone) {
            search(kRoot, from, best);
            return best;
        }
        Index node = leafOf_[near];
        if (counts_[node].alive > 0) {
            scanLeaf(ranges_[node], from, best);
        }
        for (Index parent = counts_[node].parent; parent != kNone && !holdsNearest(node, from, best);
             node = parent, parent = counts_[node].parent) {
            const Index sibling = node ^ 1u;
            if (counts_[sibling].alive == 0) {
                continue;
            }
            const Sides& sides = sides_[parent];
            const double along = coordinate(from, links_[parent] & 1u);
            const double towards = (sibling & 1u) != 0 ? sides.highMin - along : along - sides.lowMax;
            if (towards <= 0.0 || towards * towards <= best.distance2) {
                search(sibling, from, best);
            }
        }
        return best;
    }

    Vec2 at(Index slot) const { return {xs_[slot], ys_[slot]}; }
    Index id(Index slot) const { return ids_[slot]; }
    // The slot where the pen leaves a path entered here: the other end of an open path; the same slot for a
    // closed path that ends exactly where it starts; kNone for another closed path.
    Index exit(Index slot) const { return exits_[slot]; }
    bool isOpen(Index slot) const { return exits_[slot] != kNone && exits_[slot] != slot; }

    // Marks the path of this endpoint visited: both its ends leave the tree.
    void removePath(Index slot) {
        remove(slot);
        if (isOpen(slot)) {
            remove(exits_[slot]);
        }
    }

  private:
    static constexpr Index kLeafSize = 16;
    static constexpr Index kRoot = 1;
    static constexpr Index kLeaf = kNone;  // the link of a leaf

    // Along a node's axis: endpoints on its low side lie at or below lowMax, those on its high side at or
    // above highMin (never below lowMax).
    struct Sides {
        double lowMax = 0.0;
        double highMin = 0.0;
    };

    // Kept together: searches and removals walk up from a leaf.
    struct Count {
        Index alive = 0;  // a leaf's endpoints still to visit; another node's children that have some
        Index parent = kNone;
    };

    // Every endpoint outside a node lies at x <= left, x >= right, y <= bottom or y >= top.
    struct Cell {
        double left = -kInfinity;
        double right = kInfinity;
        double bottom = -kInfinity;
        double top = kInfinity;
    };

    struct Range {
        Index lo = 0;
        Index hi = 0;
    };

    static double coordinate(Vec2 p, Index axis) { return axis == 0 ? p.x : p.y; }

    void addNode(Index parent) {
        links_.push_back(kLeaf);
        sides_.push_back({});
        counts_.push_back({0, parent});
        ranges_.push_back({});
        cells_.push_back({});
    }

    // Makes `node` hold slots [lo, hi), whose keys (key << 32 | id) agree above `bit`. A node's link is
    // its low child (even; the high child follows) plus the axis of its split (0 x, 1 y).
    void build(Index node,
               std::vector<std::uint64_t>& keys,
               Index lo,
               Index hi,
               int bit,
               Index medianAxis,
               const Cell& cell) {
        cells_[node] = cell;
        counts_[node].alive = hi - lo;
        if (hi - lo <= kLeafSize) {
            ranges_[node] = {lo, hi};
            std::fill(leafOf_.begin() + lo, leafOf_.begin() + hi, node);
            return;
        }
        Index axis = medianAxis;
        Index mid = lo + (hi - lo) / 2;
        Sides sides;
        const std::uint64_t differing = (keys[lo] ^ keys[hi - 1]) >> 32;
        if (differing == 0) {
            sides = splitAtMedian(lo, mid, hi, axis);
            medianAxis ^= 1u;
        } else {
            while (((differing >> bit) & 1u) == 0) {
                --bit;
            }
            axis = static_cast<Index>(bit) & 1u;  // x is spread over the even bits, y over the odd ones
            const std::uint64_t mask = std::uint64_t{1} << (32 + bit);
            mid = static_cast<Index>(
                std::partition_point(keys.begin() + lo, keys.begin() + hi,
                                     [mask](std::uint64_t key) { return (key & mask) == 0; }) -
                keys.begin());
            const std::vector<double>& along = axis == 0 ? xs_ : ys_;
            sides = {*std::max_element(along.begin() + lo, along.begin() + mid),
                     *std::min_element(along.begin() + mid, along.begin() + hi)};
            --bit;
        }
        const auto low = static_cast<Index>(links_.size());
        addNode(node);
        addNode(node);
        links_[node] = low | axis;
        sides_[node] = sides;
        counts_[node].alive = 2;
        Cell lowCell = cell;
        Cell highCell = cell;
        (axis == 0 ? lowCell.right : lowCell.top) =
            std::min(axis == 0 ? cell.right : cell.top, sides.highMin);
        (axis == 0 ? highCell.left : highCell.bottom) =
            std::max(axis == 0 ? cell.left : cell.bottom, sides.lowMax);
        build(low, keys, lo, mid, bit, medianAxis, lowCell);
        build(low + 1, keys, mid, hi, bit, medianAxis, highCell);
    }

    // Puts the endpoints [lo, hi) (equal keys: no bit tells them apart) in order around their median along
    // `axis`, at `mid`.
    Sides splitAtMedian(Index lo, Index mid, Index hi, Index axis) {
        struct Point {
            double x;
            double y;
            Index id;
        };
        std::vector<Point> points;
        points.reserve(hi - lo);
        for (Index slot = lo; slot < hi; ++slot) {
            points.push_back({xs_[slot], ys_[slot], ids_[slot]});
        }
        std::nth_element(
            points.begin(), points.begin() + (mid - lo), points.end(),
            [axis](const Point& a, const Point& b) { return axis == 0 ? a.x < b.x : a.y < b.y; });
        for (Index slot = lo; slot < hi; ++slot) {
            const Point& point = points[slot - lo];
            xs_[slot] = point.x;
            ys_[slot] = point.y;
            ids_[slot] = point.id;
        }
        const std::vector<double>& along = axis == 0 ? xs_ : ys_;
        return {*std::max_element(along.begin() + lo, along.begin() + mid), along[mid]};
    }

    void placeInOrder(std::span<const PathEnds> paths, const std::vector<std::uint64_t>& keys) {
        xs_.resize(count_);
        ys_.resize(count_);
        ids_.resize(count_);
        removed_.assign(count_, 0);
        for (Index slot = 0; slot < count_; ++slot) {
            const auto id = static_cast<Index>(keys[slot] & 0xFFFFFFFFu);
            const Vec2 at = endpointAt(paths, id);
            xs_[slot] = at.x;
            ys_[slot] = at.y;
            ids_[slot] = id;
        }
    }

    // After the build: where the pen leaves each path (see exit()).
    void linkExits(std::span<const PathEnds> paths) {
        std::vector<Index> slotOf(2 * paths.size(), kNone);
        for (Index slot = 0; slot < count_; ++slot) {
            slotOf[ids_[slot]] = slot;
        }
        exits_.resize(count_);
        for (Index slot = 0; slot < count_; ++slot) {
            const Index other = slotOf[ids_[slot] ^ 1u];
            exits_[slot] = other != kNone ? other : endsWhereItStarts(paths[ids_[slot] / 2]) ? slot : kNone;
        }
    }

    static bool endsWhereItStarts(const PathEnds& path) {
        const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
        return bits(path.first.x) == bits(path.last.x) && bits(path.first.y) == bits(path.last.y);
    }

    void remove(Index slot) {
        if (removed_[slot] != 0) {
            return;
        }
        removed_[slot] = 1;
        for (Index node = leafOf_[slot]; node != kNone && --counts_[node].alive == 0;) {
            node = counts_[node].parent;
        }
    }

    // Whether every endpoint outside `node` is farther from `from` than `best`: then it holds the nearest.
    // Rounding is monotonic: an endpoint beyond a cell's edge is no nearer than the edge, as computed.
    bool holdsNearest(Index node, Vec2 from, const Nearest& best) const {
        const Cell& cell = cells_[node];
        const double margin =
            std::min({from.x - cell.left, cell.right - from.x, from.y - cell.bottom, cell.top - from.y});
        return margin > 0.0 && margin * margin > best.distance2;
    }

    void scanLeaf(Range range, Vec2 from, Nearest& best) const {
        for (Index slot = range.lo; slot < range.hi; ++slot) {
            const double dx = xs_[slot] - from.x;
            const double dy = ys_[slot] - from.y;
            const double d2 = dx * dx + dy * dy;
            if (removed_[slot] == 0 &&
                (d2 < best.distance2 || (d2 == best.distance2 && ids_[slot] < best.id))) {
                best = {d2, ids_[slot], slot};
            }
        }
    }

    // Looks below `node` for anything nearer than `best`: the nearer side first, the other one when it
    // is close enough. Rounding is monotonic: no endpoint's computed distance is below its side's bound.
    void search(Index node, Vec2 from, Nearest& best) const {
        if (counts_[node].alive == 0) {
            return;
        }
        const Index link = links_[node];
        if (link == kLeaf) {
            scanLeaf(ranges_[node], from, best);
            return;
        }
        const Index low = link & ~1u;
        const double along = coordinate(from, link & 1u);
        const double toLow = along - sides_[node].lowMax;
        const double toHigh = sides_[node].highMin - along;
        const double lowBound = toLow > 0.0 ? toLow * toLow : 0.0;
        const double highBound = toHigh > 0.0 ? toHigh * toHigh : 0.0;
        if (lowBound <= highBound) {
            search(low, from, best);
            if (highBound <= best.distance2) {
                search(low + 1, from, best);
            }
        } else {
            search(low + 1, from, best);
            if (lowBound <= best.distance2) {
                search(low, from, best);
            }
        }
    }

    Index count_ = 0;
    std::vector<double> xs_;
    std::vector<double> ys_;
    std::vector<Index> ids_;
    std::vector<std::uint8_t> removed_;
    std::vector<Index> exits_;
    std::vector<Index> leafOf_;  // the leaf of a slot
    std::vector<Index> links_;
    std::vector<Sides> sides_;
    std::vector<Count> counts_;
    std::vector<Range> ranges_;
    std::vector<Cell> cells_;  // a leaf's slots
};

Vec2 entryOf(const PathEnds& path, bool reversed) {
    return reversed ? path.last : path.first;
}
Vec2 exitOf(const PathEnds& path, bool reversed) {
    return reversed ? path.first : path.last;
}

// Where the pen leaves a path entered at this endpoint.
Vec2 exitPoint(const EndpointTree& tree, Index slot, std::span<const PathEnds> paths) {
    const Index exit = tree.exit(slot);
    return exit != kNone ? tree.at(exit) : paths[tree.id(slot) / 2].last;
}

// One pass over the walk that turns an open path around when that shortens the jumps into and out of it.
void improveDirections(const EndpointTree& tree,
                       const std::vector<Index>& walk,
                       std::span<const PathEnds> paths,
                       PathOrder& result,
                       Vec2 start) {
    Vec2 previousExit = start;
    Vec2 nextEntry = walk.empty() ? Vec2{} : tree.at(walk[0]);
    for (std::size_t i = 0; i < walk.size(); ++i) {
        Vec2 entry = nextEntry;
        Vec2 exit = exitPoint(tree, walk[i], paths);
        if (i + 1 < walk.size()) {
            nextEntry = tree.at(walk[i + 1]);
            const bool open = tree.isOpen(walk[i]);
            const double asIs = distance(previousExit, entry) + distance(exit, nextEntry);
            const double turned = distance(previousExit, exit) + distance(entry, nextEntry);
            if (open && turned < asIs) {
                std::swap(entry, exit);
                result.reversed[i] = !result.reversed[i];
            }
        }
        previousExit = exit;
    }
}

}  // namespace

PathOrder drawingOrder(std::size_t count) {
    PathOrder result;
    for (std::size_t i = 0; i < count; ++i) {
        result.order.push_back(i);
        result.reversed.push_back(false);
    }
    return result;
}

PathOrder orderPaths(std::span<const PathEnds> paths, Vec2 start) {
    if (paths.size() > kMostOrderablePaths) {
        return drawingOrder(paths.size());
    }
    PathOrder result;
    result.order.reserve(paths.size());
    result.reversed.reserve(paths.size());
    std::vector<Index> walk;
    walk.reserve(paths.size());
    EndpointTree tree(paths);
    const Vec2 origin = isFinite(start) ? start : Vec2{};
    Vec2 position = origin;
    Index near = kNone;  // the pen's endpoint: the next path most often starts close to it in the tree
    for (Nearest next = tree.nearest(position, near); next.slot != kNone;
         next = tree.nearest(position, near)) {
        result.order.push_back(next.id / 2);
        result.reversed.push_back((next.id & 1u) != 0);
        walk.push_back(next.slot);
        position = exitPoint(tree, next.slot, paths);
        near = tree.exit(next.slot);
        tree.removePath(next.slot);
    }
    improveDirections(tree, walk, paths, result, origin);
    // Paths with non-finite ends cannot be placed by distance; they keep their drawing order at the end.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!isOrderable(paths[i])) {
            result.order.push_back(i);
            result.reversed.push_back(false);
        }
    }
    return result;
}

double travelDistance(std::span<const PathEnds> paths, const PathOrder& order, Vec2 start) {
    double total = 0.0;
    Vec2 position = start;
    for (std::size_t i = 0; i < order.order.size(); ++i) {
        if (order.order[i] >= paths.size()) {
            continue;
        }
        const PathEnds& path = paths[order.order[i]];
        const bool reversed = i < order.reversed.size() && order.reversed[i];
        const double jump = distance(position, entryOf(path, reversed));
        if (std::isfinite(jump)) {
            total += jump;
        }
        if (isFinite(exitOf(path, reversed))) {
            position = exitOf(path, reversed);
        }
    }
    return total;
}

}  // namespace plot::geometry
