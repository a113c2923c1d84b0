#include "hpgl/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hpgl/pens.h"

namespace plot::hpgl {
namespace {

// Chords and dots may stray a little past the extents that placed the drawing.
constexpr double kRangeSlack = 1.01;

// The placement keeps every coordinate within the plotter's range: anything else (NaN, infinity, far
// outside) is a fault upstream and must not turn into a plot that looks fine.
std::int32_t toUnit(double mm) {
    const double units = mm * kUnitsPerMm;
    if (!(std::abs(units) <= kMaxPlotterUnit * kRangeSlack)) {
        throw std::logic_error("plot coordinate " + std::to_string(units) + " outside the plotter's range");
    }
    return static_cast<std::int32_t>(std::lround(std::clamp(units, -kMaxPlotterUnit, kMaxPlotterUnit)));
}

UnitPoint toUnits(const Placement& placement, flatten::Vec2 world) {
    const flatten::Vec2 mm = placement.toMm(world);
    return {toUnit(mm.x), toUnit(mm.y)};
}

// A dot: a short stroke through `c`, kept within range at the sheet's edge.
std::vector<UnitPoint> dotAt(UnitPoint c) {
    constexpr auto kMax = static_cast<std::int64_t>(kMaxPlotterUnit);
    const std::int64_t from = std::max(c.x - kMarkHalfLength, -kMax);
    const std::int64_t to = std::min(from + 2 * kMarkHalfLength, kMax);
    return {{static_cast<std::int32_t>(from), c.y}, {static_cast<std::int32_t>(to), c.y}};
}

bool canJoin(const UnitPaths::View& previous, const UnitPath& next) {
    return !previous.closed && !next.closed && previous.lifts.empty() && next.lifts.empty() &&
           previous.pen == next.pen && previous.points.back() == next.points.front();
}

void appendPath(UnitPaths& out, const UnitPath& path) {
    if (!out.empty() && canJoin(out[out.size() - 1], path)) {
        out.extendLast(std::span(path.points).subspan(1));
        const std::span<const UnitPoint> points = out[out.size() - 1].points;
        if (points.size() > 2 && points.front() == points.back()) {
            out.closeLast();
        }
        return;
    }
    out.push_back(path);
}

geometry::Vec2 asVec(UnitPoint p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

// Plotter units are below 2^24: the squares and their sum are exact, the root rounded once.
double length(UnitPoint a, UnitPoint b) {
    const double dx = static_cast<double>(b.x) - static_cast<double>(a.x);
    const double dy = static_cast<double>(b.y) - static_cast<double>(a.y);
    return std::sqrt(dx * dx + dy * dy);
}

class Writer {
  public:
    Writer(const Placement& placement, const TextSink& sink, Coordinates coordinates)
        : placement_(placement), sink_(sink), relative_(coordinates == Coordinates::Relative) {
        out_.reserve(kPieceBytes + kMaxPdBytes);
        out_ += "IN;\n";
    }

    void pen(int number) {
        out_ += "PU;\n";
        penDown_ = false;
        instruction("SP", number);
    }

    void path(const UnitPaths::View& path, bool reversed) {
        const std::size_t n = path.points.size();
        if (path.lifts.empty()) {
            stroke(path.points, 0, n, reversed);
            return;
        }
        // Stroke k runs from bounds[k] to bounds[k + 1]; reversed, the strokes come last first.
        const auto bound = [&](std::size_t k) {
            return k == 0 ? 0 : k > path.lifts.size() ? n : path.lifts[k - 1];
        };
        const std::size_t strokes = path.lifts.size() + 1;
        for (std::size_t i = 0; i < strokes; ++i) {
            const std::size_t k = reversed ? strokes - 1 - i : i;
            stroke(path.points, bound(k), bound(k + 1), reversed);
        }
    }

    void label(const Label& label) {
        moveTo(toUnits(placement_, label.origin));
        const double scale = placement_.scale / 10.0;  // world units -> centimetres
        setting(lastSize_, "SI", label.charWidth * scale, label.height * scale);
        setting(lastDirection_, "DI", label.direction.x, label.direction.y);
        setting(lastSlant_, "SL", label.slant);
        out_ += "LB";
        out_ += label.text;
        out_ += "\x03;\n";
        anchored_ = false;  // the label has moved the pen along its text
    }

    void finish() {
        out_ += "PU;\nSP0;\n";
        sink_(out_);
        out_.clear();
    }

    UnitPoint position() const { return position_; }
    const PenTravel& travel() const { return travel_; }

  private:
    // Points [begin, end) of a path: a pen-up move to the first, PD through the rest.
    void stroke(std::span<const UnitPoint> p, std::size_t begin, std::size_t end, bool reversed) {
        const std::size_t n = end - begin;
        const auto at = [&](std::size_t i) { return reversed ? p[end - 1 - i] : p[begin + i]; };
        if (penDown_ && at(0) == position_) {
            ++travel_.joins;  // the pen is already there and down: the next PD continues the run
        } else {
            moveTo(at(0));
        }
        for (std::size_t i = 1; i < n; i += kMaxPairsPerPd) {
            // One PD instruction is composed in place and appended at once.
            std::array<char, kMaxPdBytes> buffer;
            char* last = buffer.data();
            *last++ = 'P';
            *last++ = 'D';
            const std::size_t stop = std::min(n, i + kMaxPairsPerPd);
            for (std::size_t j = i; j < stop; ++j) {
                if (j > i) {
                    *last++ = ',';
                }
                last = pair(last, buffer.data() + buffer.size(), step(at(j)));
                travel_.penDownLength += length(at(j - 1), at(j));
            }
            *last++ = ';';
            *last++ = '\n';
            out_.append(buffer.data(), last);
            passOnWhenFull();
        }
        position_ = at(n - 1);
        penDown_ = penDown_ || n > 1;
    }

    void moveTo(UnitPoint p) {
        if (relative_ && !anchored_) {
            // Relative steps need a known start: one absolute move, then relative from there.
            out_ += penPosition_ ? "PA;\nPU" : "PU";
            penPosition_ = p;
            coordinate(p);
            out_ += ";\nPR;\n";
            anchored_ = true;
        } else {
            out_ += "PU";
            coordinate(step(p));
            out_ += ";\n";
        }
        position_ = p;
        penDown_ = false;
        ++travel_.lifts;
        passOnWhenFull();
    }

    // What is written for a move to `p`: the point itself, or the step to it from the pen's position.
    UnitPoint step(UnitPoint p) {
        if (!relative_) {
            return p;
        }
        const UnitPoint from = penPosition_.value_or(UnitPoint{});
        penPosition_ = p;
        return {p.x - from.x, p.y - from.y};
    }

    void passOnWhenFull() {
        if (out_.size() >= kPieceBytes) {
            sink_(out_);
            out_.clear();
        }
    }

    // Up to 20 characters per integer, a comma between and after pairs, "PD" and ";\n".
    static constexpr std::size_t kMaxPdBytes = kMaxPairsPerPd * 42 + 4;

    static char* pair(char* first, char* last, UnitPoint p) {
        first = std::to_chars(first, last - 1, p.x).ptr;  // leaves room for the comma
        *first++ = ',';
        return std::to_chars(first, last, p.y).ptr;
    }

    void coordinate(UnitPoint p) {
        char buffer[48];
        out_.append(buffer, pair(buffer, buffer + sizeof buffer, p));
    }

    void instruction(std::string_view name, int value) {
        out_ += name;
        out_ += std::to_string(value);
        out_ += ";\n";
    }

    static std::string number(double value) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.6f", std::abs(value) < 5e-7 ? 0.0 : value);
        std::string text = buffer;
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.pop_back();
        }
        return text;
    }

    template <typename... Values>
    void setting(std::string& last, std::string_view name, Values... values) {
        std::string text(name);
        bool first = true;
        for (double value : {values...}) {
            text += first ? "" : ",";
            text += number(value);
            first = false;
        }
        if (text != last) {
            out_ += text + ";\n";
            last = std::move(text);
        }
    }

    const Placement& placement_;
    const TextSink& sink_;
    const bool relative_;
    bool anchored_ = false;                 // relative: the plotter's pen position is penPosition_
    std::optional<UnitPoint> penPosition_;  // relative: where the last coordinate put the pen
    std::string out_;
    UnitPoint position_;
    bool penDown_ = false;  // the last instruction drew: a stroke from position_ needs no PU
    PenTravel travel_;
    std::string lastSize_;
    std::string lastDirection_ = "DI1,0";
    std::string lastSlant_ = "SL0";
};

}  // namespace

namespace {

// Rounds a path's points to plotter units without repeats; a path that shrinks to one point, or a
// mark, becomes a dot (and true is returned).
bool roundPath(const flatten::Path& source, const Placement& placement, std::vector<UnitPoint>& points) {
    points.clear();
    if (!source.mark) {
        points.reserve(source.points.size());
        for (const flatten::Vec2& p : source.points) {
            const UnitPoint u = toUnits(placement, p);
            if (points.empty() || !(points.back() == u)) {
                points.push_back(u);
            }
        }
    }
    if (points.size() < 2) {
        // A point, or a shape seen end-on or smaller than a plotter unit: a dot, as a short stroke.
        points = dotAt(toUnits(placement, source.points.front()));
        return true;
    }
    if (source.closed && points.size() > 2) {
        points.back() = points.front();
    }
    return false;
}

// The ends of these paths, for ordering them. Their points lie anywhere in memory: those of the paths a
// few ahead are asked for early. (The compilers are GCC and Clang, MinGW included.)
std::vector<geometry::PathEnds> endsOf(const UnitPaths& paths, const std::vector<std::size_t>& indices) {
    constexpr std::size_t kRecordsAhead = 32;
    constexpr std::size_t kPointsAhead = 16;
    std::vector<geometry::PathEnds> ends;
    ends.reserve(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i + kRecordsAhead < indices.size()) {
            paths.prefetchRecord(indices[i + kRecordsAhead]);
        }
        if (i + kPointsAhead < indices.size()) {
            const std::span<const UnitPoint> ahead = paths[indices[i + kPointsAhead]].points;
            __builtin_prefetch(&ahead.front());
            __builtin_prefetch(&ahead.back());
        }
        const UnitPaths::View path = paths[indices[i]];
        ends.push_back({asVec(path.points.front()), asVec(path.points.back()), path.closed});
    }
    return ends;
}

// The paths come in the order of their places on the sheet, which is no order in memory. Their records
// are looked up first in one pass, whose loads do not wait on one another; while writing, the records and
// points of the paths a few ahead are asked for, so that they are there when they are written.
void writeInOrder(Writer& writer,
                  const UnitPaths& paths,
                  const std::vector<std::size_t>& indices,
                  const geometry::PathOrder& order) {
    constexpr std::size_t kRecordsAhead = 32;
    constexpr std::size_t kPointsAhead = 16;
    const std::size_t count = order.order.size();
    std::vector<std::size_t> visit(count);
    for (std::size_t i = 0; i < count; ++i) {
        visit[i] = indices[order.order[i]];
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kRecordsAhead < count) {
            paths.prefetchRecord(visit[i + kRecordsAhead]);
        }
        if (i + kPointsAhead < count) {
            __builtin_prefetch(paths[visit[i + kPointsAhead]].points.data());
        }
        writer.path(paths[visit[i]], order.reversed[i]);
    }
}

}  // namespace

UnitPaths::UnitPaths(std::initializer_list<UnitPath> paths) {
    for (const UnitPath& path : paths) {
        push_back(path);
    }
}

UnitPaths::View UnitPaths::operator[](std::size_t i) const {
    const Record& record = records_[i];
    return {{record.points, record.count},
            {lifts_.data() + record.firstLift, record.liftCount},
            record.pen,
            record.closed};
}

namespace {

// Blocks of points start small, for small plots, and grow to this many points (64 KiB): small enough to
// be made from memory that flattening has given back (the items), rather than from fresh pages.
constexpr std::size_t kFirstBlockPoints = std::size_t{1} << 10;
constexpr std::size_t kLargestBlockPoints = std::size_t{1} << 13;

std::uint32_t pointCount(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        throw LimitError("a path of more than 2^32 points cannot be plotted");
    }
    return static_cast<std::uint32_t>(count);
}

}  // namespace

void UnitPaths::prefetchRecord(std::size_t i) const {
    __builtin_prefetch(&records_[i]);  // the compilers are GCC and Clang, MinGW included
}

const UnitPoint* UnitPaths::appendAfterLast(std::span<const UnitPoint> points, bool moveLast) {
    // The last path's points end its block: a path is always added at the end of the newest block.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < points.size()) {
        const std::size_t carried = moveLast ? records_.back().count : 0;
        const std::size_t grown = blocks_.empty() ? kFirstBlockPoints : 2 * blocks_.back().capacity();
        std::vector<UnitPoint> block;
        block.reserve(std::max(std::min(grown, kLargestBlockPoints), carried + points.size()));
        if (moveLast) {
            block.insert(block.end(), records_.back().points, records_.back().points + carried);
        }
        blocks_.push_back(std::move(block));  // moving a vector keeps its elements where they are
        if (moveLast) {
            records_.back().points = blocks_.back().data();
        }
    }
    std::vector<UnitPoint>& block = blocks_.back();
    const std::size_t start = block.size();
    block.insert(block.end(), points.begin(), points.end());
    return block.data() + start;
}

void UnitPaths::push_back(const UnitPath& path) {
    push_back(View{path.points, path.lifts, path.pen, path.closed});
}

void UnitPaths::push_back(const View& path) {
    if (path.points.empty()) {
        return;
    }
    const UnitPoint* at = appendAfterLast(path.points, false);
    records_.push_back({at, pointCount(path.points.size()), pointCount(path.lifts.size()), lifts_.size(),
                        path.pen, path.closed});
    lifts_.insert(lifts_.end(), path.lifts.begin(), path.lifts.end());
}

void UnitPaths::append(UnitPaths&& paths) {
    for (Record record : paths.records_) {
        record.firstLift += lifts_.size();
        records_.push_back(record);
    }
    lifts_.insert(lifts_.end(), paths.lifts_.begin(), paths.lifts_.end());
    // The points stay where they are: the last path is still at the end of the newest block.
    for (std::vector<UnitPoint>& block : paths.blocks_) {
        blocks_.push_back(std::move(block));
    }
    paths = UnitPaths{};
}

void UnitPaths::extendLast(std::span<const UnitPoint> points) {
    appendAfterLast(points, true);
    records_.back().count = pointCount(records_.back().count + points.size());
}

void appendInPlotterUnits(UnitPaths& out, const flatten::Path& source, const Placement& placement) {
    if (source.points.empty()) {
        return;
    }
    thread_local UnitPath path;  // its points are copied into `out`: one buffer serves every path
    path.pen = penForColor(source.color);
    path.closed = false;
    if (roundPath(source, placement, path.points)) {
        out.push_back(path);  // dots are never joined to their neighbours
        return;
    }
    path.closed = source.closed && path.points.size() > 2;
    appendPath(out, path);
}

void appendStroke(UnitPath& group, const flatten::Path& stroke, const Placement& placement) {
    if (stroke.points.empty()) {
        return;
    }
    thread_local std::vector<UnitPoint> points;
    roundPath(stroke, placement, points);
    auto first = points.begin();
    if (!group.points.empty() && group.points.back() == points.front()) {
        ++first;  // continues the previous stroke
    } else if (!group.points.empty()) {
        group.lifts.push_back(static_cast<std::uint32_t>(group.points.size()));
    }
    group.points.insert(group.points.end(), first, points.end());
}

UnitPaths toPlotterUnits(const std::vector<flatten::Path>& paths, const Placement& placement) {
    UnitPaths out;
    for (const flatten::Path& source : paths) {
        appendInPlotterUnits(out, source, placement);
    }
    return out;
}

void writeHpgl(const UnitPaths& paths,
               const std::vector<Label>& labels,
               const Placement& placement,
               const TextSink& sink,
               PlotStats* stats,
               Coordinates coordinates) {
    std::array<std::vector<std::size_t>, kPenCount + 1> pathsByPen;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        pathsByPen[static_cast<std::size_t>(std::clamp(paths[i].pen, 1, kPenCount))].push_back(i);
    }
    std::array<std::vector<const Label*>, kPenCount + 1> labelsByPen;
    for (const Label& label : labels) {
        labelsByPen[static_cast<std::size_t>(penForColor(label.color))].push_back(&label);
    }
    Writer writer(placement, sink, coordinates);
    for (int pen = 1; pen <= kPenCount; ++pen) {
        const auto& indices = pathsByPen[static_cast<std::size_t>(pen)];
        const auto& penLabels = labelsByPen[static_cast<std::size_t>(pen)];
        if (indices.empty() && penLabels.empty()) {
            continue;
        }
        writer.pen(pen);
        const std::vector<geometry::PathEnds> ends = endsOf(paths, indices);
        const geometry::Vec2 start = asVec(writer.position());
        const geometry::PathOrder order = geometry::orderPaths(ends, start);
        if (stats != nullptr) {
            stats->travelInDrawingOrder +=
                geometry::travelDistance(ends, geometry::drawingOrder(ends.size()), start);
            stats->travelOrdered += geometry::travelDistance(ends, order, start);
            stats->paths += indices.size();
        }
        writeInOrder(writer, paths, indices, order);
        for (const Label* label : penLabels) {
            writer.label(*label);
        }
        if (stats != nullptr) {
            stats->labels += penLabels.size();
        }
    }
    if (stats != nullptr) {
        stats->pen = writer.travel();
    }
    writer.finish();
}

std::string writeHpgl(const UnitPaths& paths,
                      const std::vector<Label>& labels,
                      const Placement& placement,
                      PlotStats* stats,
                      Coordinates coordinates) {
    std::string text;
    const TextSink append = [&](std::string_view piece) { text += piece; };
    writeHpgl(paths, labels, placement, append, stats, coordinates);
    return text;
}

}  // namespace plot::hpgl
