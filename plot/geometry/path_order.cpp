// Greedy nearest-neighbour ordering of paths over their endpoints, with a k-d tree built in linear time
// from the endpoints' Morton order that forgets visited paths.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/numeric.h"
#include "memory/bulk.h"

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
void release(memory::BulkVector<T>& values) {
    memory::BulkVector<T>().swap(values);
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

// The large arrays of the ordering are filled once and then read at random: they are bulk memory (see
// memory/bulk.h), which spares the kernel a fault for every 4 KiB first touched (most of the time it took
// to build the tree) and the walk most of its misses of the address cache. Mapped on their own, a freed
// one is kept only for a later one it can hold, and given back before a larger one is mapped: from
// malloc's heap, a freed array could stay there while the next, larger one was placed beyond it, and the
// process would hold both.
struct FreeBulk {
    std::size_t bytes = 0;
    void operator()(void* memory) const { memory::freeBulk(memory, bytes); }
};

// An array of values that are all written before they are read: it is not filled first.
template <typename T>
using Uninitialised = std::unique_ptr<T[], FreeBulk>;

template <typename T>
Uninitialised<T> uninitialised(std::size_t count) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    if (count > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T)) {
        throw std::bad_alloc();
    }
    const std::size_t bytes = std::max<std::size_t>(count * sizeof(T), 1);
    return Uninitialised<T>(static_cast<T*>(memory::allocateBulk(bytes, memory::Fresh::Slabs)),
                            FreeBulk{bytes});
}

// The steps of a 65536 x 65536 grid over the extent of the points, along one axis. The grid only groups
// nearby points: no decision depends on it.
template <typename Point>
class GridSteps;

template <>
class GridSteps<Vec2> {
  public:
    GridSteps() = default;
    GridSteps(double lo, double hi) : lo_(lo), hi_(hi) {}

    // Where a value lies between lo and hi, as 0 .. 65535. Halved first, so that even the widest finite
    // range has a finite width.
    std::uint32_t operator()(double value) const {
        const double width = hi_ * 0.5 - lo_ * 0.5;
        if (!(width > 0.0)) {
            return 0;
        }
        const double t = std::clamp((value * 0.5 - lo_ * 0.5) / width, 0.0, 1.0);
        return static_cast<std::uint32_t>(t * 65535.0);
    }

  private:
    double lo_ = 0.0;
    double hi_ = 0.0;
};

template <>
class GridSteps<GridPoint> {
  public:
    GridSteps() = default;
    // Whole units need no division: the offset from lo, shifted right until the extent fits 16 bits.
    GridSteps(std::int32_t lo, std::int32_t hi)
        : lo_(static_cast<std::uint32_t>(lo)),
          shift_(std::max(static_cast<int>(std::bit_width(static_cast<std::uint32_t>(hi) - lo_)), 16) - 16) {}

    std::uint32_t operator()(std::int32_t value) const {
        return (static_cast<std::uint32_t>(value) - lo_) >> shift_;
    }

  private:
    std::uint32_t lo_ = 0;
    int shift_ = 0;
};

// Spreads the 16 bits of v over the even bits of the result.
std::uint32_t spreadBits(std::uint32_t v) {
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

// Sorts `count` values key << 32 | id by their keys, in up to three passes of 11 bits (a digit that all
// keys share needs none), and returns the ids in that order; equal keys keep their order. The last pass
// writes the ids alone, once the values are no longer needed twice.
Uninitialised<Index> sortedIds(Uninitialised<std::uint64_t> values, Index count) {
    constexpr unsigned kDigitBits = 11;
    constexpr std::size_t kDigits = 3;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    const auto digitOf = [](std::uint64_t value, std::size_t digit) {
        return static_cast<std::size_t>(value >> (32 + kDigitBits * digit)) & (kBuckets - 1);
    };
    const auto idOf = [](std::uint64_t value) { return static_cast<Index>(value & 0xFFFFFFFFu); };
    std::vector<Index> counts(kDigits * kBuckets, 0);
    for (Index i = 0; i < count; ++i) {
        for (std::size_t digit = 0; digit < kDigits; ++digit) {
            ++counts[digit * kBuckets + digitOf(values[i], digit)];
        }
    }
    std::vector<std::size_t> passes;  // the digits that tell keys apart
    for (std::size_t digit = 0; digit < kDigits; ++digit) {
        const auto bucket = counts.begin() + static_cast<std::ptrdiff_t>(digit * kBuckets);
        if (std::find(bucket, bucket + kBuckets, count) == bucket + kBuckets) {
            passes.push_back(digit);
            Index next = 0;
            for (auto c = bucket; c != bucket + kBuckets; ++c) {
                next += std::exchange(*c, next);
            }
        }
    }
    Uninitialised<std::uint64_t> spare;
    if (passes.size() > 1) {
        spare = uninitialised<std::uint64_t>(count);
    }
    for (std::size_t pass = 0; pass + 1 < passes.size(); ++pass) {
        Index* const next = counts.data() + passes[pass] * kBuckets;
        for (Index i = 0; i < count; ++i) {
            spare[next[digitOf(values[i], passes[pass])]++] = values[i];
        }
        values.swap(spare);
    }
    spare.reset();
    Uninitialised<Index> ids = uninitialised<Index>(count);
    if (passes.empty()) {
        for (Index i = 0; i < count; ++i) {
            ids[i] = idOf(values[i]);
        }
        return ids;
    }
    Index* const next = counts.data() + passes.back() * kBuckets;
    for (Index i = 0; i < count; ++i) {
        ids[next[digitOf(values[i], passes.back())]++] = idOf(values[i]);
    }
    return ids;
}

// The places where the paths can be entered, in Morton (Z) order (see mortonOrder), and the grid that
// tells the order.
template <typename Point>
struct MortonOrder {
    Uninitialised<Index> ids;
    Index count = 0;
    GridSteps<Point> column;
    GridSteps<Point> row;

    // An endpoint's key: the bits of its column and row in turn, the column's at the even ones.
    std::uint32_t key(const Point& at) const { return spreadBits(column(at.x)) | spreadBits(row(at.y)) << 1; }
};

// The places where the paths can be entered (both ends of an open path, the first point of a closed one;
// none of a path with a non-finite end) as endpoint ids in Morton (Z) order of a 65536 x 65536 grid over
// their extent: each square of the grid, at every scale, is one run of the result. Equal keys keep their
// order (by id). A radix sort, linear in the number of points.
template <typename Point>
MortonOrder<Point> mortonOrder(std::span<const BasicPathEnds<Point>> paths) {
    using Coordinate = typename PointTraits<Point>::Coordinate;
    Coordinate x0 = PointTraits<Point>::kHighest;
    Coordinate y0 = PointTraits<Point>::kHighest;
    Coordinate x1 = PointTraits<Point>::kLowest;
    Coordinate y1 = PointTraits<Point>::kLowest;
    std::size_t count = 0;
    for (const BasicPathEnds<Point>& path : paths) {
        if (!isOrderable(path)) {
            continue;
        }
        const Point& last = path.closed ? path.first : path.last;
        x0 = std::min({x0, path.first.x, last.x});
        y0 = std::min({y0, path.first.y, last.y});
        x1 = std::max({x1, path.first.x, last.x});
        y1 = std::max({y1, path.first.y, last.y});
        count += path.closed ? 1 : 2;
    }
    MortonOrder<Point> order{{}, static_cast<Index>(count), {x0, x1}, {y0, y1}};
    Uninitialised<std::uint64_t> values = uninitialised<std::uint64_t>(count);
    Index filled = 0;
    const auto add = [&](const Point& at, Index id) {
        values[filled++] = static_cast<std::uint64_t>(order.key(at)) << 32 | id;
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const BasicPathEnds<Point>& path = paths[i];
        if (isOrderable(path)) {
            add(path.first, static_cast<Index>(2 * i));
            if (!path.closed) {
                add(path.last, static_cast<Index>(2 * i + 1));
            }
        }
    }
    order.ids = sortedIds(std::move(values), order.count);
    return order;
}

// A k-d tree over the endpoints, built from their Morton order: a node splits its endpoints where the
// highest key bit that tells them apart does (x or y, as the bit stands for), and keeps the gap between
// its sides along that axis: the largest coordinate on the low side and the smallest on the high one. A
// run of more than kLeafSize equal keys is split at its median instead, x and y in turn. Leaves hold at most
// kLeafSize endpoints and know which of them are still to visit, any other node counts its children that
// have some, so searches skip exhausted subtrees at once and a removal mostly touches its leaf alone. Every
// node also knows its cell: how far the endpoints outside it keep away along x and y.
//
// The coordinates are kept as the points have them (32-bit integers for grid points) and turned into
// doubles where they are compared: the searches compute exactly what they would on the points in doubles.
// What a step reads of an endpoint lies together (16 bytes for grid points), and so does what a search
// reads of a node on its way down (16 bytes), apart from what it reads on its way up.
//
// The tree takes what it needs of the paths: once it holds their endpoints, the paths can go.
template <typename Point>
class EndpointTree {
    using Coordinate = typename PointTraits<Point>::Coordinate;
    using Ends = BasicPathEnds<Point>;

  public:
    // The endpoints of `paths`; `letGo`, if given, holds the paths, and is emptied as soon as they are
    // no longer needed (before the tree is built).
    explicit EndpointTree(std::span<const Ends> paths, memory::BulkVector<Ends>* letGo = nullptr)
        : paths_(static_cast<Index>(paths.size())) {
        placeInMortonOrder(paths);
        keepClosedExits(paths);
        if (letGo != nullptr) {
            release(*letGo);
        }
        leafOf_ = uninitialised<Index>(count_);
        const std::size_t nodes = 2 * (static_cast<std::size_t>(count_) / (kLeafSize / 2) + 2);
        nodes_.reserve(nodes);
        climbs_.reserve(nodes);
        addPair(kNone);  // node 0 is unused: pairs of children start at an even index; node 1 is the root
        build(kRoot, 0, count_, 0);
        findCells();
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
        if (nodes_[node].alive != 0) {
            scanLeaf(nodes_[node], from, best);
        }
        for (Index parent = climbs_[node].parent; parent != kNone && !holdsNearest(node, from, best);
             node = parent, parent = climbs_[node].parent) {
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

    Vec2 at(Index slot) const { return {real(slots_[slot].x), real(slots_[slot].y)}; }
    Index id(Index slot) const { return slots_[slot].id; }
    // The slot where the pen leaves a path entered here: the other end of an open path; the same slot for a
    // closed path that ends exactly where it starts; kNone for another closed path.
    Index exit(Index slot) const { return slots_[slot].exit; }
    bool isOpen(Index slot) const { return slots_[slot].exit != kNone && slots_[slot].exit != slot; }
    // Where the pen leaves a path entered at this endpoint.
    Vec2 exitPoint(Index slot) const {
        const Index exit = slots_[slot].exit;
        return exit != kNone ? at(exit) : asVec(closedExit(slots_[slot].id / 2)->last);
    }

    // Marks the path of this endpoint visited: both its ends leave the tree.
    void removePath(Index slot) {
        remove(slot);
        if (isOpen(slot)) {
            remove(slots_[slot].exit);
        }
    }

  private:
    static constexpr Index kLeafSize = 16;
    static_assert(kLeafSize < 32, "a leaf's endpoints are bits of its `alive`");
    static constexpr Index kRoot = 1;
    static constexpr Index kLeaf = kNone;  // the link of a leaf

    // Along a node's axis: endpoints on its low side lie at or below lowMax, those on its high side at or
    // above highMin (never below lowMax).
    struct Sides {
        Coordinate lowMax;
        Coordinate highMin;
    };

    // Every endpoint outside a node lies at x <= left, x >= right, y <= bottom or y >= top. The bounds
    // start beyond every coordinate: no endpoint lies outside the root.
    struct Cell {
        Coordinate left = PointTraits<Point>::kLowest;
        Coordinate right = PointTraits<Point>::kHighest;
        Coordinate bottom = PointTraits<Point>::kLowest;
        Coordinate top = PointTraits<Point>::kHighest;
    };

    // The smallest and largest coordinates of some endpoints.
    struct Box {
        Coordinate left = PointTraits<Point>::kHighest;
        Coordinate right = PointTraits<Point>::kLowest;
        Coordinate bottom = PointTraits<Point>::kHighest;
        Coordinate top = PointTraits<Point>::kLowest;
    };

    // An endpoint where the tree keeps it.
    struct Slot {
        Coordinate x;
        Coordinate y;
        Index id;
        Index exit;  // see exit()
    };

    // A closed path that does not end where it starts.
    struct ClosedExit {
        Index path = 0;
        Point last;
    };

    // What a search reads of a node on its way down; the children of a node lie together.
    struct Node {
        Index link = kLeaf;  // the low child (even; the high child follows) plus the split's axis (0 x, 1 y)
        Index alive = 0;     // a leaf's: bit i for slot first + i while it is still to visit; another node's:
                             // its children that have some
        union {
            Sides sides;  // a split's
            Index first;  // a leaf's first slot
        };
    };

    // What a search reads of a node on its way up from a leaf.
    struct Climb {
        Index parent = kNone;
        Cell cell;
    };

    static double real(Coordinate c) { return static_cast<double>(c); }
    static double coordinate(Vec2 p, Index axis) { return axis == 0 ? p.x : p.y; }

    // Fills the slots with the endpoints in Morton order.
    void placeInMortonOrder(std::span<const Ends> paths) {
        MortonOrder<Point> order = mortonOrder(paths);
        count_ = order.count;
        column_ = order.column;
        row_ = order.row;
        slots_ = uninitialised<Slot>(count_);
        for (Index slot = 0; slot < count_; ++slot) {
            const Index id = order.ids[slot];
            const Point at = endpointAt(paths, id);
            slots_[slot] = {at.x, at.y, id, kNone};
        }
    }

    // Appends a pair of nodes with this parent; returns the first.
    Index addPair(Index parent) {
        const auto low = static_cast<Index>(nodes_.size());
        nodes_.emplace_back();
        nodes_.emplace_back();
        climbs_.push_back({parent, Cell{}});
        climbs_.push_back({parent, Cell{}});
        return low;
    }

    // Makes `node` hold slots [lo, hi); returns their box. The keys are found again from the coordinates
    // where they are needed: on a range in Morton order, the highest key bit that tells its ends apart
    // splits it.
    Box build(Index node, Index lo, Index hi, Index medianAxis) {
        if (hi - lo <= kLeafSize) {
            return makeLeaf(node, lo, hi);
        }
        Index axis = medianAxis;
        Index mid = lo + (hi - lo) / 2;
        const std::uint32_t columns = column_(slots_[lo].x) ^ column_(slots_[hi - 1].x);
        const std::uint32_t rows = row_(slots_[lo].y) ^ row_(slots_[hi - 1].y);
        if (columns == 0 && rows == 0) {
            placeAroundMedian(lo, mid, hi, axis);
            medianAxis ^= 1u;
        } else {
            // A row's bit stands above the column's bit of the same weight.
            axis = rows != 0 && std::bit_width(rows) >= std::bit_width(columns) ? 1u : 0u;
            const int bit = static_cast<int>(std::bit_width(axis == 0 ? columns : rows)) - 1;
            const auto low = [&](const Slot& endpoint) {
                const std::uint32_t step = axis == 0 ? column_(endpoint.x) : row_(endpoint.y);
                return ((step >> bit) & 1u) == 0;
            };
            mid = static_cast<Index>(std::partition_point(slots_.get() + lo, slots_.get() + hi, low) -
                                     slots_.get());
        }
        const Index low = addPair(node);
        const Box lowBox = build(low, lo, mid, medianAxis);
        const Box highBox = build(low + 1, mid, hi, medianAxis);
        nodes_[node].link = low | axis;
        nodes_[node].alive = 2;
        nodes_[node].sides =
            axis == 0 ? Sides{lowBox.right, highBox.left} : Sides{lowBox.top, highBox.bottom};
        return {std::min(lowBox.left, highBox.left), std::max(lowBox.right, highBox.right),
                std::min(lowBox.bottom, highBox.bottom), std::max(lowBox.top, highBox.top)};
    }

    Box makeLeaf(Index node, Index lo, Index hi) {
        nodes_[node].first = lo;
        nodes_[node].alive = (Index{1} << (hi - lo)) - 1;
        Box box;
        for (Index slot = lo; slot < hi; ++slot) {
            leafOf_[slot] = node;
            box.left = std::min(box.left, slots_[slot].x);
            box.right = std::max(box.right, slots_[slot].x);
            box.bottom = std::min(box.bottom, slots_[slot].y);
            box.top = std::max(box.top, slots_[slot].y);
        }
        return box;
    }

    // Puts the endpoints [lo, hi) (equal keys: no bit tells them apart) in order around their median along
    // `axis`, at `mid`.
    void placeAroundMedian(Index lo, Index mid, Index hi, Index axis) {
        std::nth_element(slots_.get() + lo, slots_.get() + mid, slots_.get() + hi,
                         [axis](const Slot& a, const Slot& b) { return axis == 0 ? a.x < b.x : a.y < b.y; });
    }

    // After the build: the cells, from the root down (children follow their parents).
    void findCells() {
        for (Index node = kRoot; node < nodes_.size(); ++node) {
            const Node& split = nodes_[node];
            if (split.link == kLeaf) {
                continue;
            }
            const Index low = split.link & ~1u;
            const Cell& cell = climbs_[node].cell;
            Cell lowCell = cell;
            Cell highCell = cell;
            if ((split.link & 1u) == 0) {
                lowCell.right = std::min(cell.right, split.sides.highMin);
                highCell.left = std::max(cell.left, split.sides.lowMax);
            } else {
                lowCell.top = std::min(cell.top, split.sides.highMin);
                highCell.bottom = std::max(cell.bottom, split.sides.lowMax);
            }
            climbs_[low].cell = lowCell;
            climbs_[low + 1].cell = highCell;
        }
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
        Uninitialised<Index> lastSlot = uninitialised<Index>(paths_);  // of an open path
        std::fill(lastSlot.get(), lastSlot.get() + paths_, kNone);
        for (Index slot = 0; slot < count_; ++slot) {
            if ((slots_[slot].id & 1u) != 0) {
                lastSlot[slots_[slot].id / 2] = slot;
            }
        }
        for (Index slot = 0; slot < count_; ++slot) {
            const Index path = slots_[slot].id / 2;
            if ((slots_[slot].id & 1u) != 0) {
                continue;  // linked from its first point
            }
            const Index last = lastSlot[path];
            if (last != kNone) {
                slots_[slot].exit = last;
                slots_[last].exit = slot;
            } else {
                slots_[slot].exit = closedExit(path) == nullptr ? slot : kNone;
            }
        }
    }

    void remove(Index slot) {
        Index node = leafOf_[slot];
        const Index bit = Index{1} << (slot - nodes_[node].first);
        if ((nodes_[node].alive & bit) == 0) {
            return;
        }
        nodes_[node].alive &= ~bit;
        if (nodes_[node].alive != 0) {
            return;
        }
        for (node = climbs_[node].parent; node != kNone && --nodes_[node].alive == 0;) {
            node = climbs_[node].parent;
        }
    }

    // Whether every endpoint outside `node` is farther from `from` than `best`: then it holds the nearest.
    // Rounding is monotonic: an endpoint beyond a cell's edge is no nearer than the edge, as computed.
    bool holdsNearest(Index node, Vec2 from, const Nearest& best) const {
        const Cell& cell = climbs_[node].cell;
        const double margin = std::min({from.x - real(cell.left), real(cell.right) - from.x,
                                        from.y - real(cell.bottom), real(cell.top) - from.y});
        return margin > 0.0 && margin * margin > best.distance2;
    }

    // The leaf's endpoints still to visit, in slot order.
    void scanLeaf(const Node& leaf, Vec2 from, Nearest& best) const {
        for (Index alive = leaf.alive; alive != 0; alive &= alive - 1) {
            const Index slot = leaf.first + static_cast<Index>(std::countr_zero(alive));
            const Slot& endpoint = slots_[slot];
            const double dx = real(endpoint.x) - from.x;
            const double dy = real(endpoint.y) - from.y;
            const double d2 = dx * dx + dy * dy;
            if (d2 < best.distance2 || (d2 == best.distance2 && endpoint.id < best.id)) {
                best = {d2, endpoint.id, slot};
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
            scanLeaf(here, from, best);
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
    GridSteps<Point> column_;  // of the Morton order
    GridSteps<Point> row_;
    Uninitialised<Slot> slots_;
    Uninitialised<Index> leafOf_;  // the leaf of a slot
    memory::BulkVector<Node> nodes_;
    memory::BulkVector<Climb> climbs_;     // by node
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
        if (nextEntry && tree_.isOpen(pending_)) {
            const double asIs = distance(previousExit_, entry) + distance(exit, *nextEntry);
            const double turned = distance(previousExit_, exit) + distance(entry, *nextEntry);
            if (turned < asIs) {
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
              memory::BulkVector<BasicPathEnds<Point>>* letGo,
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
                   memory::BulkVector<BasicPathEnds<Point>>* letGo = nullptr) {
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

PathOrder orderPaths(GridPathEndsList&& paths, GridPoint start) {
    return orderAll(std::span<const GridPathEnds>(paths), asVec(start), &paths);
}

void orderPaths(GridPathEndsList&& paths,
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
