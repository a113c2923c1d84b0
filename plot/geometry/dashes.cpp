#include "geometry/dashes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plot::geometry {
namespace {

double distance(const Point3& a, const Point3& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

Point3 between(const Point3& a, const Point3& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Walks a polyline by arc length, handing out the parts between two distances.
class LengthWalker {
  public:
    explicit LengthWalker(std::span<const Point3> line) : line_(line) {
        reach_.reserve(line.size());
        double total = 0.0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            total += i == 0 ? 0.0 : distance(line[i - 1], line[i]);
            reach_.push_back(total);
        }
    }

    double length() const { return reach_.empty() ? 0.0 : reach_.back(); }

    // The points from distance `from` to `to` (from <= to, both within the line), in order. Calls must
    // come with growing distances.
    void part(double from, double to, Polyline3& out) {
        out.clear();
        out.push_back(at(from));
        while (segment_ + 2 < line_.size() && reach_[segment_ + 1] < to) {
            ++segment_;
            out.push_back(line_[segment_]);
        }
        if (to > from) {
            out.push_back(at(to));
        }
    }

    // The point at a distance and the unit direction of the segment it lies on. Distances must grow
    // from call to call, as for `part`.
    std::pair<Point3, Point3> pointing(double distanceAlong) {
        const Point3 point = at(distanceAlong);
        const Point3& a = line_[segment_];
        const Point3& b = line_[segment_ + 1];
        const double span = distance(a, b);
        const Point3 direction = span > 0.0
                                     ? Point3{(b.x - a.x) / span, (b.y - a.y) / span, (b.z - a.z) / span}
                                     : Point3{1.0, 0.0, 0.0};
        return {point, direction};
    }

  private:
    Point3 at(double distanceAlong) {
        while (segment_ + 2 < line_.size() && reach_[segment_ + 1] <= distanceAlong) {
            ++segment_;
        }
        const double span = reach_[segment_ + 1] - reach_[segment_];
        const double t = span > 0.0 ? std::clamp((distanceAlong - reach_[segment_]) / span, 0.0, 1.0) : 0.0;
        return between(line_[segment_], line_[segment_ + 1], t);
    }

    std::span<const Point3> line_;
    std::vector<double> reach_;  // distance from the first point to each point
    std::size_t segment_ = 0;
};

}  // namespace

double patternPeriod(std::span<const double> pattern) {
    double period = 0.0;
    for (double element : pattern) {
        period += std::abs(element);
    }
    return period;
}

bool isDrawablePattern(std::span<const double> pattern) {
    const bool finite =
        std::all_of(pattern.begin(), pattern.end(), [](double e) { return std::isfinite(e); });
    const bool draws = std::any_of(pattern.begin(), pattern.end(), [](double e) { return e >= 0.0; });
    const double period = patternPeriod(pattern);
    return finite && draws && period > 0.0 && std::isfinite(period);
}

double dashPieceCount(std::span<const Point3> line, std::span<const double> pattern) {
    double length = 0.0;
    for (std::size_t i = 1; i < line.size(); ++i) {
        length += distance(line[i - 1], line[i]);
    }
    const auto drawn = std::count_if(pattern.begin(), pattern.end(), [](double e) { return e >= 0.0; });
    return (std::floor(length / patternPeriod(pattern)) + 1.0) * static_cast<double>(drawn) + 1.0;
}

bool dashPolyline(std::span<const Point3> line,
                  std::span<const double> pattern,
                  const std::function<void(const Polyline3&)>& piece,
                  const ElementEnd& elementEnd) {
    if (line.size() < 2) {
        return false;
    }
    LengthWalker walker(line);
    const double length = walker.length();
    const double repeats = std::floor(length / patternPeriod(pattern));
    if (!(repeats >= 1.0) || !std::isfinite(length)) {
        return false;
    }
    Polyline3 out;
    double position = 0.0;
    bool reportEnds = static_cast<bool>(elementEnd);
    // One element from the current position: a dash or a dot is drawn, a gap skipped.
    const auto step = [&](double element, std::size_t index) {
        if (element >= 0.0 && position <= length) {
            walker.part(position, std::min(position + element, length), out);
            piece(out);
        }
        position += std::abs(element);
        if (reportEnds && position <= length) {
            const auto [at, direction] = walker.pointing(position);
            elementEnd(index, at, direction);
        }
    };
    const double first = pattern.front();
    if (first < 0.0) {
        // No dash to put at the ends: the pattern simply runs from the start.
        std::size_t i = 0;
        while (position < length) {  // `step` moves the position on
            step(pattern[i], i);
            i = (i + 1) % pattern.size();
        }
        return true;
    }
    // The first and the last dash share what the whole repeats leave over: each is at least half the
    // first element, and the line is symmetric.
    const double endDash = (length - repeats * patternPeriod(pattern) + first) / 2.0;
    step(endDash, 0);
    for (double repeat = 1.0; repeat <= repeats; repeat += 1.0) {
        for (std::size_t i = 1; i < pattern.size(); ++i) {
            step(pattern[i], i);
        }
        reportEnds = elementEnd && repeat < repeats;  // the last end dash ends the line, not an element
        step(repeat < repeats ? first : std::max(length - position, 0.0), 0);
    }
    return true;
}

}  // namespace plot::geometry
