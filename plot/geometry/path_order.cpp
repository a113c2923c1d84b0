// Greedy nearest-neighbour ordering of paths over their endpoints, with a k-d tree built in linear time
// from the endpoints' Morton order that forgets visited paths.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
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
static_assert(std::is_same_v<Index, PathIndex> && kMostOrderablePaths == kNone / 2);
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The coordinates of a kind of point as the tree keeps them, and the values that bound every coordinate
// (the cells of the tree's nodes start at them). All arithmetic is done on the coordinates as doubles.
template <typename Point>
struct PointTraits;

template <>
struct PointTraits<Vec2> {
    using Coordinate = double;
    static constexpr double kLowest = -kInfinity;
    static constexpr double kHighest = kInfinity;
};

template <>
struct PointTraits<GridPoint> {
    using Coordinate = std::int32_t;
    static constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::lowest();
    static constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();
};

Vec2 asVec(Vec2 p) {
    return p;
}
Vec2 asVec(GridPoint p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

bool isOrderable(const PathEnds& path) {
    return isFinite(path.first) && isFinite(path.last);
}
bool isOrderable(const GridPathEnds&) {
    return true;
}

// Whether a path ends exactly where it starts (bit for bit: 0 and -0 are apart).
bool endsWhereItStarts(const PathEnds& path) {
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    return bits(path.first.x) == bits(path.last.x) && bits(path.first.y) == bits(path.last.y);
}
bool endsWhereItStarts(const GridPathEnds& path) {
    return path.first == path.last;
}

// Gives a vector's memory back: assigning {} would empty it and keep its capacity.
template <typename T>
void release(std::vector<T>& values) {
    std::vector<T>().swap(values);
}

struct Nearest {
    double distance2 = kInfinity;
    Index id = kNone;
    Index slot = kNone;
};

// The point of an endpoint id: path * 2, plus 1 for the path's last point.
template <typename Point>
Point endpointAt(std::span<const BasicPathEnds<Point>> paths, Index id) {
    const BasicPathEnds<Point>& path = paths[id / 2];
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
template <typename Point>
std::vector<std::uint64_t> mortonOrder(std::span<const BasicPathEnds<Point>> paths) {
    double x0 = kInfinity;
    double y0 = kInfinity;
    double x1 = -kInfinity;
    double y1 = -kInfinity;
    std::size_t count = 0;
    for (const BasicPathEnds<Point>& path : paths) {
        if (!isOrderable(path)) {
            continue;
        }
        const Vec2 first = asVec(path.first);
        const Vec2 last = path.closed ? first : asVec(path.last);
        x0 = std::min({x0, first.x, last.x});
        y0 = std::min({y0, first.y, last.y});
        x1 = std::max({x1, first.x, last.x});
        y1 = std::max({y1, first.y, last.y});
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
        const BasicPathEnds<Point>& path = paths[i];
        if (isOrderable(path)) {
            add(asVec(path.first), static_cast<Index>(2 * i));
            if (!path.closed) {
                add(asVec(path.last), static_cast<Index>(2 * i + 1));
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
//
// The coordinates are kept as the points have them (32-bit integers for grid points) and turned into
// doubles where they are compared: the searches compute exactly what they would on the points in doubles.
//
// The tree takes what it needs of the paths: once it holds their endpoints, the paths can go.
template <typename Point>
class EndpointTree {
    using Coordinate = typename PointTraits<Point>::Coordinate;
    using Ends = BasicPathEnds<Point>;

  public:
    // The endpoints of `paths`; `letGo`, if given, holds the paths, and is emptied as soon as they are
    // no longer needed (before the tree is built).
    explicit EndpointTree(std::span<const Ends> paths, std::vector<Ends>* letGo = nullptr)
        : paths_(static_cast<Index>(paths.size())) {
        std::vector<std::uint32_t> keys = placeInMortonOrder(paths);
        keepClosedExits(paths);
        if (letGo != nullptr) {
            release(*letGo);
        }
        leafOf_.resize(count_);
        nodes_.reserve(2 * (static_cast<std::size_t>(count_) / (kLeafSize / 2) + 2));
        nodes_.emplace_back();  // unused: pairs of children start at an even index
        nodes_.emplace_back();  // the root
        build(kRoot, keys, 0, count_, 31, 0, Cell{});
        release(keys);
        linkExits();
    }

    // The closest endpoint still to visit; ties go to the smaller id so the result never depends on the
    // tree's layout. `near` (kNone: none) is a slot close to `from`: the search starts at its leaf and
    // goes up from there, looking into the other side of a split only where that can hold anything nearer,
    // until nothing outside the node reached can be as near as the best found.
    Nearest nearest(Vec2 from, Index near) const {
        Nearest best;
        if (nodes_[kRoot].alive == 0) {
            return best;
        }
        if (near == kNone) {
            search(kRoot, from, best);
            return best;
        }
        Index node = leafOf_[near];
        if (nodes_[node].alive > 0) {
            scanLeaf(nodes_[node].range, from, best);
        }
        for (Index parent = nodes_[node].parent; parent != kNone && !holdsNearest(node, from, best);
             node = parent, parent = nodes_[node].parent) {
            const Index sibling = node ^ 1u;
            if (nodes_[sibling].alive == 0) {
                continue;
            }
            const Node& split = nodes_[parent];
            const double along = coordinate(from, split.link & 1u);
            const double towards =
                (sibling & 1u) != 0 ? real(split.sides.highMin) - along : along - real(split.sides.lowMax);
            if (towards <= 0.0 || towards * towards <= best.distance2) {
                search(sibling, from, best);
            }
        }
        return best;
    }

    Vec2 at(Index slot) const { return {real(xs_[slot]), real(ys_[slot])}; }
    Index id(Index slot) const { return ids_[slot]; }
    // The slot where the pen leaves a path entered here: the other end of an open path; the same slot for a
    // closed path that ends exactly where it starts; kNone for another closed path.
    Index exit(Index slot) const { return exits_[slot]; }
    bool isOpen(Index slot) const { return exits_[slot] != kNone && exits_[slot] != slot; }
    // Where the pen leaves a path entered at this endpoint.
    Vec2 exitPoint(Index slot) const {
        return exits_[slot] != kNone ? at(exits_[slot]) : asVec(closedExit(ids_[slot] / 2)->last);
    }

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
        Coordinate lowMax = 0;
        Coordinate highMin = 0;
    };

    // Every endpoint outside a node lies at x <= left, x >= right, y <= bottom or y >= top. The bounds
    // start beyond every coordinate: no endpoint lies outside the root.
    struct Cell {
        Coordinate left = PointTraits<Point>::kLowest;
        Coordinate right = PointTraits<Point>::kHighest;
        Coordinate bottom = PointTraits<Point>::kLowest;
        Coordinate top = PointTraits<Point>::kHighest;
    };

    struct Range {
        Index lo = 0;
        Index hi = 0;
    };

    // A closed path that does not end where it starts.
    struct ClosedExit {
        Index path = 0;
        Point last;
    };

    // What a search reads of a node lies together: searches and removals walk up from a leaf.
    struct Node {
        Index link = kLeaf;  // the low child (even; the high child follows) plus the split's axis (0 x, 1 y)
        Index alive = 0;     // a leaf's endpoints still to visit; another node's children that have some
        Index parent = kNone;
        Range range;  // a leaf's slots
        Sides sides;  // a split's
        Cell cell;
    };

    static double real(Coordinate c) { return static_cast<double>(c); }
    static double coordinate(Vec2 p, Index axis) { return axis == 0 ? p.x : p.y; }

    // Fills the slots with the endpoints in Morton order; returns their keys.
    std::vector<std::uint32_t> placeInMortonOrder(std::span<const Ends> paths) {
        std::vector<std::uint64_t> order = mortonOrder(paths);
        count_ = static_cast<Index>(order.size());
        ids_.resize(count_);
        std::vector<std::uint32_t> keys(count_);
        for (Index slot = 0; slot < count_; ++slot) {
            ids_[slot] = static_cast<Index>(order[slot] & 0xFFFFFFFFu);
            keys[slot] = static_cast<std::uint32_t>(order[slot] >> 32);
        }
        release(order);
        xs_.resize(count_);
        ys_.resize(count_);
        for (Index slot = 0; slot < count_; ++slot) {
            const Point at = endpointAt(paths, ids_[slot]);
            xs_[slot] = at.x;
            ys_[slot] = at.y;
        }
        removed_.assign(count_, 0);
        return keys;
    }

    // Makes `node` hold slots [lo, hi), whose keys agree above `bit`.
    void build(Index node,
               const std::vector<std::uint32_t>& keys,
               Index lo,
               Index hi,
               int bit,
               Index medianAxis,
               const Cell& cell) {
        nodes_[node].cell = cell;
        nodes_[node].alive = hi - lo;
        if (hi - lo <= kLeafSize) {
            nodes_[node].range = {lo, hi};
            std::fill(leafOf_.begin() + lo, leafOf_.begin() + hi, node);
            return;
        }
        Index axis = medianAxis;
        Index mid = lo + (hi - lo) / 2;
        Sides sides;
        const std::uint32_t differing = keys[lo] ^ keys[hi - 1];
        if (differing == 0) {
            sides = splitAtMedian(lo, mid, hi, axis);
            medianAxis ^= 1u;
        } else {
            while (((differing >> bit) & 1u) == 0) {
                --bit;
            }
            axis = static_cast<Index>(bit) & 1u;  // x is spread over the even bits, y over the odd ones
            const std::uint32_t mask = std::uint32_t{1} << bit;
            mid = static_cast<Index>(
                std::partition_point(keys.begin() + lo, keys.begin() + hi,
                                     [mask](std::uint32_t key) { return (key & mask) == 0; }) -
                keys.begin());
            const std::vector<Coordinate>& along = axis == 0 ? xs_ : ys_;
            sides = {*std::max_element(along.begin() + lo, along.begin() + mid),
                     *std::min_element(along.begin() + mid, along.begin() + hi)};
            --bit;
        }
        const auto low = static_cast<Index>(nodes_.size());
        Node child;
        child.parent = node;
        nodes_.push_back(child);
        nodes_.push_back(child);
        nodes_[node].link = low | axis;
        nodes_[node].sides = sides;
        nodes_[node].alive = 2;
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
        struct Endpoint {
            Coordinate x;
            Coordinate y;
            Index id;
        };
        std::vector<Endpoint> points;
        points.reserve(hi - lo);
        for (Index slot = lo; slot < hi; ++slot) {
            points.push_back({xs_[slot], ys_[slot], ids_[slot]});
        }
        std::nth_element(
            points.begin(), points.begin() + (mid - lo), points.end(),
            [axis](const Endpoint& a, const Endpoint& b) { return axis == 0 ? a.x < b.x : a.y < b.y; });
        for (Index slot = lo; slot < hi; ++slot) {
            const Endpoint& point = points[slot - lo];
            xs_[slot] = point.x;
            ys_[slot] = point.y;
            ids_[slot] = point.id;
        }
        const std::vector<Coordinate>& along = axis == 0 ? xs_ : ys_;
        return {*std::max_element(along.begin() + lo, along.begin() + mid), along[mid]};
    }

    void keepClosedExits(std::span<const Ends> paths) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (paths[i].closed && isOrderable(paths[i]) && !endsWhereItStarts(paths[i])) {
                closedExits_.push_back({static_cast<Index>(i), paths[i].last});
            }
        }
    }

    // Of a closed path: where it ends, if elsewhere than where it starts (else nullptr).
    const ClosedExit* closedExit(Index path) const {
        const auto found = std::lower_bound(closedExits_.begin(), closedExits_.end(), path,
                                            [](const ClosedExit& e, Index p) { return e.path < p; });
        return found != closedExits_.end() && found->path == path ? &*found : nullptr;
    }

    // After the build: where the pen leaves each path (see exit()).
    void linkExits() {
        std::vector<Index> lastSlot(paths_, kNone);  // of an open path
        for (Index slot = 0; slot < count_; ++slot) {
            if ((ids_[slot] & 1u) != 0) {
                lastSlot[ids_[slot] / 2] = slot;
            }
        }
        exits_.resize(count_);
        for (Index slot = 0; slot < count_; ++slot) {
            const Index path = ids_[slot] / 2;
            if ((ids_[slot] & 1u) != 0) {
                continue;  // linked from its first point
            }
            const Index last = lastSlot[path];
            if (last != kNone) {
                exits_[slot] = last;
                exits_[last] = slot;
            } else {
                exits_[slot] = closedExit(path) == nullptr ? slot : kNone;
            }
        }
    }

    void remove(Index slot) {
        if (removed_[slot] != 0) {
            return;
        }
        removed_[slot] = 1;
        for (Index node = leafOf_[slot]; node != kNone && --nodes_[node].alive == 0;) {
            node = nodes_[node].parent;
        }
    }

    // Whether every endpoint outside `node` is farther from `from` than `best`: then it holds the nearest.
    // Rounding is monotonic: an endpoint beyond a cell's edge is no nearer than the edge, as computed.
    bool holdsNearest(Index node, Vec2 from, const Nearest& best) const {
        const Cell& cell = nodes_[node].cell;
        const double margin = std::min({from.x - real(cell.left), real(cell.right) - from.x,
                                        from.y - real(cell.bottom), real(cell.top) - from.y});
        return margin > 0.0 && margin * margin > best.distance2;
    }

    void scanLeaf(Range range, Vec2 from, Nearest& best) const {
        for (Index slot = range.lo; slot < range.hi; ++slot) {
            const double dx = real(xs_[slot]) - from.x;
            const double dy = real(ys_[slot]) - from.y;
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
        const Node& here = nodes_[node];
        if (here.alive == 0) {
            return;
        }
        if (here.link == kLeaf) {
            scanLeaf(here.range, from, best);
            return;
        }
        const Index low = here.link & ~1u;
        const double along = coordinate(from, here.link & 1u);
        const double toLow = along - real(here.sides.lowMax);
        const double toHigh = real(here.sides.highMin) - along;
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

    Index paths_ = 0;
    Index count_ = 0;
    std::vector<Coordinate> xs_;
    std::vector<Coordinate> ys_;
    std::vector<Index> ids_;
    std::vector<std::uint8_t> removed_;
    std::vector<Index> exits_;
    std::vector<Index> leafOf_;  // the leaf of a slot
    std::vector<Node> nodes_;
    std::vector<ClosedExit> closedExits_;  // by path
};

// Settles the walk's steps one after another: an open path is turned around when that shortens the jumps
// into and out of it, which is known once the next path is chosen.
template <typename Point, typename Settle>
class Settler {
  public:
    Settler(const EndpointTree<Point>& tree, Vec2 start, Settle& settle)
        : tree_(tree), previousExit_(start), settle_(settle) {}

    // The walk enters `slot` next.
    void enter(Index slot) {
        if (pending_ != kNone) {
            settlePending(tree_.at(slot));
        }
        pending_ = slot;
    }

    void finish() {
        if (pending_ != kNone) {
            settlePending(std::nullopt);
        }
    }

  private:
    void settlePending(std::optional<Vec2> nextEntry) {
        Vec2 entry = tree_.at(pending_);
        Vec2 exit = tree_.exitPoint(pending_);
        bool reversed = (tree_.id(pending_) & 1u) != 0;
        if (nextEntry) {
            const double asIs = distance(previousExit_, entry) + distance(exit, *nextEntry);
            const double turned = distance(previousExit_, exit) + distance(entry, *nextEntry);
            if (tree_.isOpen(pending_) && turned < asIs) {
                std::swap(entry, exit);
                reversed = !reversed;
            }
        }
        previousExit_ = exit;
        settle_(tree_.id(pending_) / 2, reversed);
    }

    const EndpointTree<Point>& tree_;
    Vec2 previousExit_;
    Settle& settle_;
    Index pending_ = kNone;
};

// The greedy walk over the paths and the turns that improve it, each step handed to settle(path,
// reversed) once it is final; paths that cannot be placed follow. `letGo` as for the tree. False when
// there are too many paths to order: nothing was settled.
template <typename Point, typename Settle>
bool orderAll(std::span<const BasicPathEnds<Point>> paths,
              Vec2 start,
              std::vector<BasicPathEnds<Point>>* letGo,
              Settle settle) {
    if (paths.size() > kMostOrderablePaths) {
        return false;
    }
    // Paths with non-finite ends cannot be placed by distance; they keep their drawing order at the end.
    std::vector<Index> unorderable;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!isOrderable(paths[i])) {
            unorderable.push_back(static_cast<Index>(i));
        }
    }
    {
        EndpointTree<Point> tree(paths, letGo);
        const Vec2 origin = isFinite(start) ? start : Vec2{};
        Settler<Point, Settle> settler(tree, origin, settle);
        Vec2 position = origin;
        Index near = kNone;  // the pen's endpoint: the next path most often starts close to it in the tree
        for (Nearest next = tree.nearest(position, near); next.slot != kNone;
             next = tree.nearest(position, near)) {
            settler.enter(next.slot);
            position = tree.exitPoint(next.slot);
            near = tree.exit(next.slot);
            tree.removePath(next.slot);
        }
        settler.finish();
    }
    for (Index path : unorderable) {
        settle(path, false);
    }
    return true;
}

template <typename Point>
PathOrder orderAll(std::span<const BasicPathEnds<Point>> paths,
                   Vec2 start,
                   std::vector<BasicPathEnds<Point>>* letGo = nullptr) {
    const std::size_t count = paths.size();
    PathOrder result;
    result.order.reserve(count);
    result.reversed.reserve(count);
    if (!orderAll(paths, start, letGo, [&](Index path, bool reversed) {
            result.order.push_back(path);
            result.reversed.push_back(reversed);
        })) {
        return drawingOrder(count);
    }
    return result;
}

Vec2 entryOf(const PathEnds& path, bool reversed) {
    return reversed ? path.last : path.first;
}
Vec2 exitOf(const PathEnds& path, bool reversed) {
    return reversed ? path.first : path.last;
}

}  // namespace

PathOrder drawingOrder(std::size_t count) {
    if (count > std::size_t{kNone} + 1) {
        throw std::length_error("a drawing order of " + std::to_string(count) + " paths: at most 2^32");
    }
    PathOrder result;
    result.order.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        result.order.push_back(static_cast<PathIndex>(i));
    }
    result.reversed.assign(count, false);
    return result;
}

PathOrder orderPaths(std::span<const PathEnds> paths, Vec2 start) {
    return orderAll(paths, start);
}

PathOrder orderPaths(std::vector<GridPathEnds>&& paths, GridPoint start) {
    return orderAll(std::span<const GridPathEnds>(paths), asVec(start), &paths);
}

void orderPaths(std::vector<GridPathEnds>&& paths,
                GridPoint start,
                std::span<PathStep> steps,
                const std::function<void(std::size_t)>& settled) {
    constexpr std::size_t kStepsBetweenCalls = 4096;
    const std::size_t count = paths.size();
    if (steps.size() != count || count > kMostOrderablePaths) {
        throw std::length_error("an order of " + std::to_string(count) + " paths into " +
                                std::to_string(steps.size()) + " steps");
    }
    std::size_t done = 0;
    orderAll(std::span<const GridPathEnds>(paths), asVec(start), &paths, [&](Index path, bool reversed) {
        steps[done++] = path | (reversed ? kReversedStep : PathStep{0});
        if (done % kStepsBetweenCalls == 0) {
            settled(done);
        }
    });
    settled(count);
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
