// Hatch pattern lines clipped to boundary loops (even-odd) and cut into dashes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/numeric.h"

namespace plot::geometry {

using namespace detail;

namespace {

// Counts beyond this are not exact in a double: line indices past it mark a family as absurd (skipped),
// and no loop counts further.
constexpr double kLargestLineIndex = 4503599627370496.0;  // 2^52

// A boundary edge in a family's frame: h across the lines, t along them.
struct FrameEdge {
    double hLow;
    double hHigh;
    double h0;
    double t0;
    double h1;
    double t1;
};

// The lines of one family: line k runs through origin + (k * spacing) * across, along `along`; its dash
// pattern starts at t = k * shift.
struct Family {
    Vec2 origin;
    Vec2 along;
    Vec2 across;
    double spacing = 0.0;
    double shift = 0.0;
    std::vector<double> dashes;  // empty: continuous
    double patternLength = 0.0;
};

bool dashesAreUsable(const std::vector<double>& dashes, double& patternLength) {
    patternLength = 0.0;
    bool draws = false;
    for (double d : dashes) {
        if (!std::isfinite(d)) {
            return false;
        }
        patternLength += std::fabs(d);
        draws = draws || d >= 0.0;
    }
    return draws && std::isfinite(patternLength);
}

// Builds the family's frame; false when it draws nothing (zero or parallel offset, only gaps,
// non-finite values).
bool makeFamily(const PatternLine& line, Family& family) {
    if (!isFinite(line.angleRadians) || !isFinite(line.base) || !isFinite(line.offset)) {
        return false;
    }
    family.origin = line.base;
    family.along = {std::cos(line.angleRadians), std::sin(line.angleRadians)};
    family.across = {-family.along.y, family.along.x};
    Vec2 offset = line.offset;
    if (dot(offset, family.across) < 0.0) {
        offset = -1.0 * offset;  // the same set of lines, counted the other way
    }
    family.spacing = dot(offset, family.across);
    family.shift = dot(offset, family.along);
    if (!(family.spacing > 0.0)) {
        return false;
    }
    family.dashes.clear();
    if (!line.dashes.empty()) {
        double length = 0.0;
        if (!dashesAreUsable(line.dashes, length)) {
            return false;
        }
        if (length > 0.0) {
            family.dashes = line.dashes;
            family.patternLength = length;
        }
    }
    return true;
}

bool loopIsUsable(const Polyline2& loop) {
    return loop.size() >= 2 && std::all_of(loop.begin(), loop.end(), [](Vec2 p) { return isFinite(p); });
}

// What a hatch is worked out in, kept from one hatch to the next on a thread: a drawing's hatches need
// no allocation each once the largest has been hatched.
struct Scratch {
    std::vector<FrameEdge> edges;
    std::vector<std::size_t> active;
    std::vector<double> crossings;
    Family family;
};

class HatchBuilder {
  public:
    HatchBuilder(std::span<const Polyline2> loops,
                 std::size_t maxSegments,
                 std::size_t& testsLeft,
                 Scratch& scratch,
                 std::vector<Segment2>& segments)
        : loops_(loops),
          limit_(maxSegments),
          testsLeft_(testsLeft),
          edges_(scratch.edges),
          active_(scratch.active),
          crossings_(scratch.crossings),
          segments_(segments) {
        linesLeft_ = maxSegments;
        segments_.clear();
    }

    // False once the segment or line budget ran out.
    bool addFamily(const Family& family) {
        family_ = &family;
        if (!spendTests(edgeCount())) {
            return false;
        }
        projectEdges();
        if (edges_.empty()) {
            return true;
        }
        const double firstLine = std::ceil(hLow_ / family.spacing);
        const double lastLine = std::floor(hHigh_ / family.spacing);
        if (!(std::fabs(firstLine) <= kLargestLineIndex && std::fabs(lastLine) <= kLargestLineIndex)) {
            return true;
        }
        return sweep(firstLine, lastLine);
    }

  private:
    bool spendTests(std::size_t count) {
        if (count > testsLeft_) {
            testsLeft_ = 0;
            return false;
        }
        testsLeft_ -= count;
        return true;
    }

    std::size_t edgeCount() const {
        std::size_t count = 0;
        for (const Polyline2& loop : loops_) {
            count += loop.size();
        }
        return count;
    }

    void projectEdges() {
        edges_.clear();
        hLow_ = INFINITY;
        hHigh_ = -INFINITY;
        for (const Polyline2& loop : loops_) {
            if (!loopIsUsable(loop)) {
                continue;
            }
            for (std::size_t i = 0; i < loop.size(); ++i) {
                addEdge(loop[i], loop[(i + 1) % loop.size()]);
            }
        }
        std::sort(edges_.begin(), edges_.end(),
                  [](const FrameEdge& a, const FrameEdge& b) { return a.hLow < b.hLow; });
    }

    void addEdge(Vec2 a, Vec2 b) {
        const Vec2 ra = a - family_->origin;
        const Vec2 rb = b - family_->origin;
        FrameEdge e{};
        e.h0 = dot(ra, family_->across);
        e.t0 = dot(ra, family_->along);
        e.h1 = dot(rb, family_->across);
        e.t1 = dot(rb, family_->along);
        e.hLow = std::min(e.h0, e.h1);
        e.hHigh = std::max(e.h0, e.h1);
        if (!std::isfinite(e.hLow) || !std::isfinite(e.hHigh) || !std::isfinite(e.t0) ||
            !std::isfinite(e.t1)) {
            return;
        }
        hLow_ = std::min(hLow_, e.hLow);
        hHigh_ = std::max(hHigh_, e.hHigh);
        edges_.push_back(e);
    }

    // Walks the lines in order, keeping the edges whose h range holds the current line.
    bool sweep(double firstLine, double lastLine) {
        active_.clear();
        std::size_t nextEdge = 0;
        for (double k = firstLine; k <= lastLine; k += 1.0) {
            if (linesLeft_ == 0) {
                return false;
            }
            --linesLeft_;
            const double h = k * family_->spacing;
            while (nextEdge < edges_.size() && edges_[nextEdge].hLow <= h) {
                active_.push_back(nextEdge++);
            }
            if (!spendTests(1 + active_.size())) {
                return false;
            }
            collectCrossings(h);
            if (!emitSpans(k, h)) {
                return false;
            }
        }
        return true;
    }

    // Half-open rule: an edge counts when exactly one end lies above the line, so a line through a
    // vertex crosses once where the boundary passes and twice or never where it only touches, and
    // edges along the line never count.
    void collectCrossings(double h) {
        crossings_.clear();
        for (std::size_t i = 0; i < active_.size();) {
            const FrameEdge& e = edges_[active_[i]];
            if (e.hHigh < h) {
                active_[i] = active_.back();
                active_.pop_back();
                continue;
            }
            if ((e.h0 > h) != (e.h1 > h)) {
                crossings_.push_back(e.t0 + (e.t1 - e.t0) * ((h - e.h0) / (e.h1 - e.h0)));
            }
            ++i;
        }
        std::sort(crossings_.begin(), crossings_.end());
    }

    bool emitSpans(double k, double h) {
        for (std::size_t i = 0; i + 1 < crossings_.size(); i += 2) {
            const double from = crossings_[i];
            const double to = crossings_[i + 1];
            if (!(to > from)) {
                continue;
            }
            const bool ok = family_->dashes.empty() ? emit(h, from, to) : emitDashes(k, h, from, to);
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    // The dash pattern repeats from the line's own start t = k * shift.
    bool emitDashes(double k, double h, double from, double to) {
        const double length = family_->patternLength;
        const double lineStart = k * family_->shift;
        const double firstRepeat = std::floor((from - lineStart) / length);
        // Every whole repeat inside the span draws something, so more repeats than the remaining budget
        // cannot all be drawn.
        const double repeats =
            std::min({std::floor((to - lineStart) / length) - firstRepeat + 1.0,
                      static_cast<double>(limit_ - segments_.size()) + 2.0, kLargestLineIndex});
        for (double r = 0.0; r < repeats; r += 1.0) {
            double cursor = lineStart + (firstRepeat + r) * length;
            for (double dash : family_->dashes) {
                const double end = cursor + std::fabs(dash);
                if (!emitDash(h, dash, cursor, end, from, to)) {
                    return false;
                }
                cursor = end;
            }
        }
        return true;
    }

    bool emitDash(double h, double dash, double start, double end, double from, double to) {
        if (dash > 0.0) {
            const double a = std::max(start, from);
            const double b = std::min(end, to);
            return !(a < b) || emit(h, a, b);
        }
        if (dash == 0.0 && start >= from && start <= to) {
            return emit(h, start, start);
        }
        return true;
    }

    bool emit(double h, double from, double to) {
        if (segments_.size() >= limit_) {
            return false;
        }
        const Vec2 onLine = family_->origin + h * family_->across;
        segments_.push_back({onLine + from * family_->along, onLine + to * family_->along});
        return true;
    }

    std::span<const Polyline2> loops_;
    std::size_t limit_;
    std::size_t& testsLeft_;
    std::size_t linesLeft_;
    const Family* family_ = nullptr;
    std::vector<FrameEdge>& edges_;
    std::vector<std::size_t>& active_;
    std::vector<double>& crossings_;
    double hLow_ = 0.0;
    double hHigh_ = 0.0;
    std::vector<Segment2>& segments_;
};

}  // namespace

std::vector<Segment2> hatchSegments(std::span<const Polyline2> loops,
                                    std::span<const PatternLine> pattern,
                                    std::size_t maxSegments,
                                    bool& truncated) {
    std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    return hatchSegments(loops, pattern, maxSegments, truncated, unlimited);
}

std::vector<Segment2> hatchSegments(std::span<const Polyline2> loops,
                                    std::span<const PatternLine> pattern,
                                    std::size_t maxSegments,
                                    bool& truncated,
                                    std::size_t& testsLeft) {
    std::vector<Segment2> segments;
    hatchSegments(loops, pattern, maxSegments, truncated, testsLeft, segments);
    return segments;
}

void hatchSegments(std::span<const Polyline2> loops,
                   std::span<const PatternLine> pattern,
                   std::size_t maxSegments,
                   bool& truncated,
                   std::size_t& testsLeft,
                   std::vector<Segment2>& segments) {
    thread_local Scratch scratch;
    truncated = false;
    HatchBuilder builder(loops, maxSegments, testsLeft, scratch, segments);
    for (const PatternLine& line : pattern) {
        if (makeFamily(line, scratch.family) && !builder.addFamily(scratch.family)) {
            truncated = true;
            break;
        }
    }
}

}  // namespace plot::geometry
