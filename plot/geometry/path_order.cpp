// Greedy nearest-neighbour ordering of paths over their endpoints, with a k-d tree that forgets
// visited paths.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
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

// A place where a path can be entered.
struct Endpoint {
    Vec2 at;
    Index id;               // path * 2, plus 1 for the path's last point
    Index partner = kNone;  // slot of the path's other end; kNone for a closed path (one endpoint only)
};

struct Nearest {
    double distance2 = std::numeric_limits<double>::infinity();
    Index id = kNone;
    Index slot = kNone;
};

// A k-d tree over one array of endpoints: a node covers a range [lo, hi) of it, splits at the range's
// median (x at even depths, y at odd ones) and stops at small buckets that are scanned in full. Every
// node counts the endpoints below it that are still to visit, so searches skip exhausted subtrees at
// once.
class EndpointTree {
  public:
    explicit EndpointTree(std::vector<Endpoint> endpoints)
        : count_(static_cast<Index>(endpoints.size())), endpoints_(std::move(endpoints)) {
        alive_.assign(nodeCapacity(count_), 0);
        splits_.assign(alive_.size(), 0.0);
        build(0, count_, 0, 1);
        removed_.assign(count_, 0);
        linkPartners();
    }

    // The closest endpoint still to visit; ties go to the smaller id so the result never depends on the
    // tree's layout.
    Nearest nearest(Vec2 from) const {
        Nearest best;
        search(0, count_, 0, 1, from, best);
        return best;
    }

    const Endpoint& at(Index slot) const { return endpoints_[slot]; }

    // Marks the path of this endpoint visited: both its ends leave the tree.
    void removePath(Index slot) {
        remove(slot);
        if (endpoints_[slot].partner != kNone) {
            remove(endpoints_[slot].partner);
        }
    }

  private:
    static constexpr Index kBucketSize = 16;

    // Heap-numbered nodes (root 1, children 2i and 2i + 1) of a median-split tree over `count` points.
    static std::size_t nodeCapacity(std::size_t count) {
        std::size_t leaves = 1;
        while (leaves * kBucketSize < count) {
            leaves *= 2;
        }
        return 4 * leaves + 2;
    }

    void build(Index lo, Index hi, int depth, std::size_t node) {
        alive_[node] = hi - lo;
        if (hi - lo <= kBucketSize) {
            return;
        }
        const Index mid = lo + (hi - lo) / 2;
        const bool byX = (depth & 1) == 0;
        const auto first = endpoints_.begin() + lo;
        const auto median = endpoints_.begin() + mid;
        const auto last = endpoints_.begin() + hi;
        if (byX) {
            std::nth_element(first, median, last,
                             [](const Endpoint& a, const Endpoint& b) { return a.at.x < b.at.x; });
        } else {
            std::nth_element(first, median, last,
                             [](const Endpoint& a, const Endpoint& b) { return a.at.y < b.at.y; });
        }
        splits_[node] = byX ? endpoints_[mid].at.x : endpoints_[mid].at.y;
        build(lo, mid, depth + 1, 2 * node);
        build(mid, hi, depth + 1, 2 * node + 1);
    }

    void linkPartners() {
        Index idCount = 0;
        for (const Endpoint& e : endpoints_) {
            idCount = std::max(idCount, e.id + 1);
        }
        std::vector<Index> slotOf(static_cast<std::size_t>(idCount) + 1, kNone);
        for (Index slot = 0; slot < count_; ++slot) {
            slotOf[endpoints_[slot].id] = slot;
        }
        for (Endpoint& e : endpoints_) {
            e.partner = slotOf[e.id ^ 1u];
        }
    }

    void remove(Index slot) {
        if (removed_[slot]) {
            return;
        }
        Index lo = 0;
        Index hi = count_;
        std::size_t node = 1;
        while (hi - lo > kBucketSize) {
            --alive_[node];
            const Index mid = lo + (hi - lo) / 2;
            const bool left = slot < mid;
            node = 2 * node + (left ? 0 : 1);
            (left ? hi : lo) = mid;
        }
        --alive_[node];
        removed_[slot] = 1;
    }

    void scanBucket(Index lo, Index hi, Vec2 from, Nearest& best) const {
        for (Index slot = lo; slot < hi; ++slot) {
            if (removed_[slot]) {
                continue;
            }
            const Endpoint& e = endpoints_[slot];
            const double dx = e.at.x - from.x;
            const double dy = e.at.y - from.y;
            const double d2 = dx * dx + dy * dy;
            if (d2 < best.distance2 || (d2 == best.distance2 && e.id < best.id)) {
                best = {d2, e.id, slot};
            }
        }
    }

    void search(Index lo, Index hi, int depth, std::size_t node, Vec2 from, Nearest& best) const {
        if (alive_[node] == 0) {
            return;
        }
        if (hi - lo <= kBucketSize) {
            scanBucket(lo, hi, from, best);
            return;
        }
        const Index mid = lo + (hi - lo) / 2;
        const double gap = ((depth & 1) == 0 ? from.x : from.y) - splits_[node];
        const bool leftFirst = gap < 0.0;
        search(leftFirst ? lo : mid, leftFirst ? mid : hi, depth + 1, 2 * node + (leftFirst ? 0 : 1), from,
               best);
        if (gap * gap <= best.distance2) {
            search(leftFirst ? mid : lo, leftFirst ? hi : mid, depth + 1, 2 * node + (leftFirst ? 1 : 0),
                   from, best);
        }
    }

    Index count_;
    std::vector<Endpoint> endpoints_;
    std::vector<double> splits_;
    std::vector<Index> alive_;
    std::vector<std::uint8_t> removed_;
};

bool isOrderable(const PathEnds& path) {
    return isFinite(path.first) && isFinite(path.last);
}

Vec2 entryOf(const PathEnds& path, bool reversed) {
    return reversed ? path.last : path.first;
}
Vec2 exitOf(const PathEnds& path, bool reversed) {
    return reversed ? path.first : path.last;
}

std::vector<Endpoint> endpointsOf(std::span<const PathEnds> paths) {
    std::vector<Endpoint> endpoints;
    endpoints.reserve(paths.size() * 2);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const PathEnds& path = paths[i];
        if (!isOrderable(path)) {
            continue;
        }
        const auto id = static_cast<Index>(2 * i);
        endpoints.push_back({path.first, id});
        if (!path.closed) {
            endpoints.push_back({path.last, id + 1});
        }
    }
    return endpoints;
}

// Where the pen leaves a path entered at this endpoint.
Vec2 exitPoint(const EndpointTree& tree, Index slot, std::span<const PathEnds> paths) {
    const Endpoint& entry = tree.at(slot);
    return entry.partner != kNone ? tree.at(entry.partner).at : paths[entry.id / 2].last;
}

// One pass over the walk that turns an open path around when that shortens the jumps into and out of it.
void improveDirections(const EndpointTree& tree,
                       const std::vector<Index>& walk,
                       std::span<const PathEnds> paths,
                       PathOrder& result,
                       Vec2 start) {
    Vec2 previousExit = start;
    Vec2 nextEntry = walk.empty() ? Vec2{} : tree.at(walk[0]).at;
    for (std::size_t i = 0; i < walk.size(); ++i) {
        Vec2 entry = nextEntry;
        Vec2 exit = exitPoint(tree, walk[i], paths);
        if (i + 1 < walk.size()) {
            nextEntry = tree.at(walk[i + 1]).at;
            const bool open = tree.at(walk[i]).partner != kNone;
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
    EndpointTree tree(endpointsOf(paths));
    const Vec2 origin = isFinite(start) ? start : Vec2{};
    Vec2 position = origin;
    for (Nearest next = tree.nearest(position); next.slot != kNone; next = tree.nearest(position)) {
        result.order.push_back(next.id / 2);
        result.reversed.push_back((next.id & 1u) != 0);
        walk.push_back(next.slot);
        position = exitPoint(tree, next.slot, paths);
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
