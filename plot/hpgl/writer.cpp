#include "hpgl/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hpgl/pens.h"
#include "memory/bulk.h"
#include "parallel/worker.h"

namespace plot::hpgl {
namespace {

// Chords and dots may stray a little past the extents that placed the drawing.
constexpr double kRangeSlack = 1.01;

// The placement keeps every coordinate within the plotter's range: anything else (NaN, infinity, far
// outside) is a fault upstream and must not turn into a plot that looks fine.
[[noreturn]] [[gnu::cold]] void throwOutOfRange(double units) {
    throw std::logic_error("plot coordinate " + std::to_string(units) + " outside the plotter's range");
}

}  // namespace

std::int32_t roundToUnit(double units) {
    // Truncation gives the whole part; the fraction left is exact (for |units| < 1 it is units itself,
    // otherwise the whole part lies between units / 2 and units: Sterbenz), so comparing it with one
    // half rounds exactly as std::lround does.
    const auto whole = static_cast<std::int32_t>(units);
    const double fraction = units - static_cast<double>(whole);
    return whole + static_cast<std::int32_t>(fraction >= 0.5) - static_cast<std::int32_t>(fraction <= -0.5);
}

// Every point of every path passes here.
std::int32_t toPlotterUnit(double mm) {
    const double units = mm * kUnitsPerMm;
    if (!(std::abs(units) <= kMaxPlotterUnit * kRangeSlack)) {
        throwOutOfRange(units);
    }
    return roundToUnit(std::clamp(units, -kMaxPlotterUnit, kMaxPlotterUnit));
}

namespace {

UnitPoint toUnits(const Placement& placement, flatten::Vec2 world) {
    const flatten::Vec2 mm = placement.toMm(world);
    return {toPlotterUnit(mm.x), toPlotterUnit(mm.y)};
}

// A dot: a short stroke through `c`, kept within range at the sheet's edge.
using Dot = std::array<UnitPoint, 2>;
Dot dotAt(UnitPoint c) {
    constexpr auto kMax = static_cast<std::int64_t>(kMaxPlotterUnit);
    const std::int64_t from = std::max(c.x - kMarkHalfLength, -kMax);
    const std::int64_t to = std::min(from + 2 * kMarkHalfLength, kMax);
    return {{{static_cast<std::int32_t>(from), c.y}, {static_cast<std::int32_t>(to), c.y}}};
}

// A coordinate in decimal, as std::to_chars writes it; [first, last) holds any 32-bit integer. The digits
// of up to five are written two at a time from a table, without first counting them as std::to_chars
// does: the branches on their count are well predicted, the coordinates of a path mostly having as many
// digits as those before them.
char* decimal(char* first, char* last, std::int32_t value) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324"
        "25262728293031323334353637383940414243444546474849"
        "50515253545556575859606162636465666768697071727374"
        "75767778798081828384858687888990919293949596979899";
    const auto twoDigits = [&](char* at, std::uint32_t pair) { std::memcpy(at, kPairs + 2 * pair, 2); };
    auto magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *first++ = '-';
        magnitude = 0u - magnitude;
    }
    if (magnitude < 100) {
        if (magnitude < 10) {
            *first = static_cast<char>('0' + magnitude);
            return first + 1;
        }
        twoDigits(first, magnitude);
        return first + 2;
    }
    if (magnitude < 10000) {
        const std::uint32_t high = magnitude / 100;
        if (magnitude < 1000) {
            *first = static_cast<char>('0' + high);
            twoDigits(first + 1, magnitude % 100);
            return first + 3;
        }
        twoDigits(first, high);
        twoDigits(first + 2, magnitude % 100);
        return first + 4;
    }
    if (magnitude < 100000) {
        const std::uint32_t low = magnitude % 10000;
        *first = static_cast<char>('0' + magnitude / 10000);
        twoDigits(first + 1, low / 100);
        twoDigits(first + 3, low % 100);
        return first + 5;
    }
    return std::to_chars(first, last, magnitude).ptr;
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

using geometry::PathIndex;

geometry::GridPoint asGrid(UnitPoint p) {
    return {p.x, p.y};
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
        // The i-th point as drawn.
        const UnitPoint* const from = reversed ? p.data() + end - 1 : p.data() + begin;
        const std::ptrdiff_t direction = reversed ? -1 : 1;
        const auto at = [&](std::size_t i) { return from[direction * static_cast<std::ptrdiff_t>(i)]; };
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
            UnitPoint previous = at(i - 1);
            for (std::size_t j = i; j < stop; ++j) {
                if (j > i) {
                    *last++ = ',';
                }
                const UnitPoint point = at(j);
                last = pair(last, buffer.data() + buffer.size(), step(point));
                travel_.penDownLength += length(previous, point);
                previous = point;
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
            char move[48];  // "PU", a pair, ";\n": appended at once
            move[0] = 'P';
            move[1] = 'U';
            char* last = pair(move + 2, move + sizeof move - 2, step(p));
            *last++ = ';';
            *last++ = '\n';
            out_.append(move, last);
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
        first = decimal(first, last - 1, p.x);  // leaves room for the comma
        *first++ = ',';
        return decimal(first, last, p.y);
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
        const Dot dot = dotAt(toUnits(placement, source.points.front()));
        points.assign(dot.begin(), dot.end());
        return true;
    }
    if (source.closed && points.size() > 2) {
        points.back() = points.front();
    }
    return false;
}

// The pen of every path, a byte each, and how many paths each pen draws.
class PathPens {
  public:
    explicit PathPens(const UnitPaths& paths) : pens_(paths.size()) {
        if (paths.size() > geometry::kMostOrderablePaths) {  // a step of an order holds a path's index
            throw LimitError("a plot of more than 2^31 - 1 paths cannot be written");
        }
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const int pen = std::clamp(paths[i].pen, 1, kPenCount);
            pens_[i] = static_cast<std::uint8_t>(pen);
            ++counts_[static_cast<std::size_t>(pen)];
        }
    }

    std::size_t count(int pen) const { return counts_[static_cast<std::size_t>(pen)]; }

    // Calls visit(i) for each path i of the pen, in drawing order.
    template <typename Visit>
    void forEach(int pen, Visit visit) const {
        const auto byte = static_cast<std::uint8_t>(pen);
        for (std::size_t i = 0; i < pens_.size(); ++i) {
            if (pens_[i] == byte) {
                visit(static_cast<PathIndex>(i));
            }
        }
    }

  private:
    static_assert(kPenCount <= 255);
    memory::BulkVector<std::uint8_t> pens_;
    std::array<std::size_t, kPenCount + 1> counts_{};
};

// The ends of a pen's paths in drawing order, for ordering them; `travel` is set to the pen-up travel in
// that order from `start`.
geometry::GridPathEndsList endsOf(const UnitPaths& paths,
                                  const PathPens& pens,
                                  int pen,
                                  UnitPoint start,
                                  double& travel) {
    geometry::GridPathEndsList ends;
    ends.reserve(pens.count(pen));
    travel = 0.0;
    UnitPoint position = start;
    pens.forEach(pen, [&](PathIndex i) {
        const UnitPaths::View path = paths[i];
        travel += length(position, path.points.front());
        position = path.points.back();
        ends.push_back({asGrid(path.points.front()), asGrid(path.points.back()), path.closed});
    });
    return ends;
}

// The paths come in the order of their places on the sheet, which is no order in memory: each step leads
// through the pen's list of paths to a record and on to the points, and a chain of such loads, one waiting
// for the other, would cost a trip to memory each. So the steps found so far are first turned into
// paths' indices, loads that do not wait on one another; while writing, the records and points of the
// paths a few ahead are asked for, so that they are there when they are written. The steps are written
// as they are found (see geometry::orderPaths): those before `found` are final, and more are waited for
// through `progress`. Returns the pen-up travel from `start` into the paths, one after another; nullopt
// when the steps stopped coming (the ordering failed).
std::optional<double> writeSteps(Writer& writer,
                                 const UnitPaths& paths,
                                 const memory::BulkVector<PathIndex>& indices,
                                 std::span<const geometry::PathStep> steps,
                                 const parallel::Progress& progress) {
    constexpr std::size_t kRecordsAhead = 32;
    constexpr std::size_t kPointsAhead = 16;
    const std::size_t count = steps.size();
    memory::BulkVector<PathIndex> pathOf(count);
    std::size_t found = 0;
    double travel = 0.0;
    UnitPoint position = writer.position();
    for (std::size_t i = 0; i < count; ++i) {
        if (i == found) {
            const std::size_t before = found;
            if ((found = progress.waitFor(i + 1)) <= i) {
                return std::nullopt;
            }
            for (std::size_t k = before; k < found; ++k) {
                pathOf[k] = indices[steps[k] & ~geometry::kReversedStep];
            }
        }
        if (i + kRecordsAhead < found) {
            paths.prefetchRecord(pathOf[i + kRecordsAhead]);
        }
        if (i + kPointsAhead < found) {
            __builtin_prefetch(paths[pathOf[i + kPointsAhead]].points.data());
        }
        const UnitPaths::View path = paths[pathOf[i]];
        const bool reversed = (steps[i] & geometry::kReversedStep) != 0;
        travel += length(position, reversed ? path.points.back() : path.points.front());
        position = reversed ? path.points.front() : path.points.back();
        writer.path(path, reversed);
    }
    return travel;
}

// Orders a pen's paths from the pen's position and writes them; with more than one thread, they are
// ordered on a second thread while those already ordered are written. Returns the pen-up travel into the
// paths as ordered, and sets `travelInDrawingOrder` (see endsOf).
double writePen(Writer& writer,
                const UnitPaths& paths,
                const PathPens& pens,
                int pen,
                unsigned threads,
                double& travelInDrawingOrder) {
    // Below this many paths a second thread saves less than it costs.
    constexpr std::size_t kPathsForSecondThread = 20'000;
    const UnitPoint start = writer.position();
    memory::BulkVector<PathIndex> indices;  // of the pen's paths
    indices.reserve(pens.count(pen));
    pens.forEach(pen, [&](PathIndex i) { indices.push_back(i); });
    geometry::GridPathEndsList ends = endsOf(paths, pens, pen, start, travelInDrawingOrder);
    memory::BulkVector<geometry::PathStep> steps(indices.size());
    parallel::Progress progress;
    const auto order = [&] {
        geometry::orderPaths(std::move(ends), asGrid(start), steps,
                             [&](std::size_t n) { progress.raise(n); });
    };
    std::optional<double> travel;
    if (threads > 1 && indices.size() >= kPathsForSecondThread) {
        parallel::Worker worker(order, &progress);
        travel = writeSteps(writer, paths, indices, steps, progress);
        worker.join();  // throws what ordering threw
    } else {
        order();
        travel = writeSteps(writer, paths, indices, steps, progress);
    }
    if (!travel) {
        throw std::logic_error("the paths of pen " + std::to_string(pen) + " were not all ordered");
    }
    // The large arrays the ordering gave back are kept for the next pen's (see memory/bulk.h).
    return *travel;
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
// be made from memory that flattening has given back to the heap (the items' own arrays). Where the items'
// chunks have left a slab, the block is that slab.
constexpr std::size_t kFirstBlockPoints = std::size_t{1} << 10;
constexpr std::size_t kLargestBlockPoints = memory::kHeapChunkBytes / sizeof(UnitPoint);
constexpr std::size_t kSlabPoints = memory::kSlabBytes / sizeof(UnitPoint);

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
        const std::size_t wanted = memory::slabKept() ? kSlabPoints : std::min(grown, kLargestBlockPoints);
        Block block;
        block.reserve(std::max(wanted, carried + points.size()));
        if (moveLast) {
            block.insert(block.end(), records_.back().points, records_.back().points + carried);
        }
        blocks_.push_back(std::move(block));  // moving a vector keeps its elements where they are
        if (moveLast) {
            records_.back().points = blocks_.back().data();
        }
    }
    Block& block = blocks_.back();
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
    for (Block& block : paths.blocks_) {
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

namespace {

// Adds a stroke's rounded points to a group: after a lift, or continuing the last stroke where it ends
// there.
void appendJoined(UnitPath& group, std::span<const UnitPoint> points) {
    if (!group.points.empty() && group.points.back() == points.front()) {
        points = points.subspan(1);
    } else if (!group.points.empty()) {
        group.lifts.push_back(static_cast<std::uint32_t>(group.points.size()));
    }
    group.points.insert(group.points.end(), points.begin(), points.end());
}

}  // namespace

void appendStroke(UnitPath& group,
                  std::span<const flatten::Vec2> stroke,
                  bool closed,
                  const Placement& placement) {
    if (stroke.empty()) {
        return;
    }
    // Rounded straight into the group, repeats dropped; the first point is shared with the stroke before
    // when that ends on it.
    std::vector<UnitPoint>& points = group.points;
    const std::size_t before = points.size();
    const UnitPoint first = toUnits(placement, stroke.front());
    const bool continues = before > 0 && points.back() == first;
    if (!continues) {
        points.push_back(first);
    }
    for (const flatten::Vec2& p : stroke.subspan(1)) {
        const UnitPoint u = toUnits(placement, p);
        if (!(points.back() == u)) {
            points.push_back(u);
        }
    }
    const std::size_t count = points.size() - (continues ? before - 1 : before);
    if (count < 2) {
        // Shrunk to a point: a dot, as a short stroke.
        points.resize(before);
        appendJoined(group, dotAt(first));
        return;
    }
    if (closed && count > 2) {
        points.back() = first;
    }
    if (!continues && before > 0) {
        group.lifts.push_back(static_cast<std::uint32_t>(before));
    }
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
               Coordinates coordinates,
               unsigned threads) {
    const PathPens pens(paths);
    std::array<std::vector<const Label*>, kPenCount + 1> labelsByPen;
    for (const Label& label : labels) {
        labelsByPen[static_cast<std::size_t>(penForColor(label.color))].push_back(&label);
    }
    Writer writer(placement, sink, coordinates);
    for (int pen = 1; pen <= kPenCount; ++pen) {
        const auto& penLabels = labelsByPen[static_cast<std::size_t>(pen)];
        if (pens.count(pen) == 0 && penLabels.empty()) {
            continue;
        }
        writer.pen(pen);
        // The pen-up travel, in drawing order and as ordered, each summed over the pen's paths first.
        double travelInDrawingOrder = 0.0;
        const double travelOrdered = writePen(writer, paths, pens, pen, threads, travelInDrawingOrder);
        if (stats != nullptr) {
            stats->travelInDrawingOrder += travelInDrawingOrder;
            stats->travelOrdered += travelOrdered;
            stats->paths += pens.count(pen);
        }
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
    memory::returnFreedMemory();
}

std::string writeHpgl(const UnitPaths& paths,
                      const std::vector<Label>& labels,
                      const Placement& placement,
                      PlotStats* stats,
                      Coordinates coordinates,
                      unsigned threads) {
    std::string text;
    const TextSink append = [&](std::string_view piece) { text += piece; };
    writeHpgl(paths, labels, placement, append, stats, coordinates, threads);
    return text;
}

}  // namespace plot::hpgl
