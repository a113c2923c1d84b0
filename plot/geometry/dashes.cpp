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

double polylineLength(std::span<const Point3> line) {
    double length = 0.0;
    for (std::size_t i = 1; i < line.size(); ++i) {
        length += distance(line[i - 1], line[i]);
    }
    return length;
}

bool dashPolyline(std::span<const Point3> line,
                  std::span<const double> pattern,
                  const std::function<void(const Polyline3&)>& piece) {
    if (line.size() < 2) {
        return false;
    }
    LengthWalker walker(line);
    const double length = walker.length();
    const double period = patternPeriod(pattern);
    const double lead = std::max(pattern.front(), 0.0);
    const double repeats = std::round((length - lead) / period);
    if (!(repeats >= 1.0) || !std::isfinite(length)) {
        return false;
    }
    Polyline3 out;
    const double stretch = length / (repeats * period + lead);
    // Ends within this distance of the line's end count as reaching it (rounding of the stretch).
    const double slack = length * 1e-12;
    double position = 0.0;
    for (std::size_t i = 0; position < length - slack; i = (i + 1) % pattern.size()) {
        const double element = pattern[i] * stretch;
        if (element >= 0.0) {
            const double end = std::min(position + element, length);
            walker.part(position, end >= length - slack ? length : end, out);
            piece(out);
        }
        position += std::abs(element);
    }
    if (lead == 0.0 && pattern.front() == 0.0) {
        walker.part(length, length, out);  // the closing dot of a pattern that starts with one
        piece(out);
    }
    return true;
}

}  // namespace plot::geometry
