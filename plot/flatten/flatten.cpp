#include "flatten/flatten.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "geometry/dashes.h"

namespace plot::flatten {
namespace {

using geometry::Point3;
using geometry::Polyline3;
using resolve::Affine3;

// Coarse flattening: chord error as a share of the curve's own size.
constexpr double kCoarseShare = 2e-3;
// Chord error of the extents pass as a share of the drawing's size (0.04 mm on an A3 sheet).
constexpr double kExtentsShare = 1e-4;

double length(const Point3& v) {
    return std::hypot(v.x, v.y, v.z);
}

double distance(const Point3& a, const Point3& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// How much a transform stretches lengths in the local XY plane, where lines and curves lie: an insert
// scaled in X and Y but not in Z shrinks its lines all the same.
double planeStretch(const Affine3& transform) {
    return std::max(length(transform.applyLinear({1.0, 0.0, 0.0})),
                    length(transform.applyLinear({0.0, 1.0, 0.0})));
}

std::size_t textBytes(const resolve::TextShape& text) {
    std::size_t bytes = 0;
    for (const resolve::TextLine& line : text.lines) {
        for (const resolve::TextRun& run : line) {
            bytes += run.text.size();
        }
    }
    return bytes;
}

class Flattener {
  public:
    Flattener(const Options& options,
              Warnings& warnings,
              const std::function<void(Path&&)>& sink,
              std::vector<TextRef>* patternTexts)
        : options_(options),
          warnings_(warnings),
          sink_(sink),
          patternTexts_(patternTexts),
          hatchTestsLeft_(options.maxHatchTests),
          patternPiecesLeft_(options.maxPatternPieces),
          patternTextBytesLeft_(options.maxPatternTextBytes) {}

    void item(const resolve::Item& item, std::vector<TextRef>* texts) {
        const double stretch = stretchOf(item.frame);
        if (!(stretch > 0.0) || !std::isfinite(stretch)) {
            return;  // collapsed to nothing (zero scale) or broken
        }
        transform_ = &item.transform();
        color_ = item.color;
        localTolerance_ = options_.tolerance > 0.0 ? options_.tolerance / stretch : 0.0;
        pattern_ = activePattern(item);
        std::visit(
            [&](const auto& boxedOrNot) {
                const auto& shape = dxf::unboxed(boxedOrNot);
                using T = std::decay_t<decltype(shape)>;
                if constexpr (std::is_same_v<T, resolve::TextShape>) {
                    if (texts != nullptr) {
                        texts->push_back({&shape, resolve::textFrame(item.transform(), shape), item.color});
                    }
                } else {
                    draw(shape);
                }
            },
            item.shape);
    }

    // Flattens an item and hands the texts it holds to `text`.
    void item(const resolve::Item& item, const std::function<void(const TextRef&)>& text) {
        this->item(item, &met_);
        for (const TextRef& ref : met_) {
            text(ref);
        }
        met_.clear();
    }

    const PatternCounts& patternCounts() const { return patternCounts_; }

  private:
    // Items in a row share their transform: its stretch is worked out once.
    double stretchOf(const resolve::ItemFrame& frame) {
        if (!(frame == stretched_)) {
            stretched_ = frame;
            stretch_ = frame.transform().maxScale();
        }
        return stretch_;
    }

    // The item's line pattern when it is to be drawn: not for a pattern finer than a pen can draw.
    const resolve::LinePattern* activePattern(const resolve::Item& item) {
        const resolve::LinePattern* pattern = item.pattern().get();
        if (pattern == nullptr || !(options_.finestPattern > 0.0)) {
            return nullptr;
        }
        if (geometry::patternPeriod(pattern->dashes) * planeStretch(item.transform()) <
            options_.finestPattern) {
            ++patternCounts_.tooFine;
            return nullptr;
        }
        const std::string& shapeFile = pattern->shapeFile;
        if (!shapeFile.empty() && !(options_.shapeFileFound && options_.shapeFileFound(shapeFile))) {
            ++patternCounts_.withoutShapes;
            ++warnings_["shape file " + shapeFile +
                        " not found; the linetypes drawn with its shapes are solid"];
            return nullptr;
        }
        return pattern;
    }

    double tolerance(double size) const {
        const double coarse = std::max(size, 1e-12) * kCoarseShare;
        return localTolerance_ > 0.0 ? std::max(localTolerance_, size * 1e-9) : coarse;
    }

    static std::size_t segmentCount(const resolve::PathShape& path) {
        const std::size_t count = path.vertices.size();
        return count == 0 ? 0 : path.closed ? count : count - 1;
    }

    // Appends the points of segment i after its first vertex, up to and including the next one.
    void segment(const resolve::PathShape& path, std::size_t i, Polyline3& out) {
        const auto& v = path.vertices;
        const resolve::Vertex& from = v[i];
        const resolve::Vertex& to = v[(i + 1) % v.size()];
        if (from.bulge != 0.0) {
            const double chord = distance(from.position, to.position);
            geometry::flattenBulge(from.position, to.position, from.bulge,
                                   tolerance(chord * (1.0 + std::abs(from.bulge))), out);
        } else {
            out.push_back(to.position);
        }
    }

    void curve(const resolve::PathShape& path, Polyline3& out) {
        if (path.vertices.empty()) {
            return;
        }
        out.push_back(path.vertices.front().position);
        for (std::size_t i = 0; i < segmentCount(path); ++i) {
            segment(path, i, out);
        }
    }

    // A clockwise curve gives the points of its counter-clockwise twin (start and end negated and
    // swapped), in reverse order.
    template <typename Flatten>
    static void inDirection(bool clockwise, double start, double end, Polyline3& out, Flatten flatten) {
        const std::size_t first = out.size();
        if (clockwise) {
            std::tie(start, end) = std::pair{-end, -start};
        }
        flatten(start, end);
        if (clockwise) {
            std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
        }
    }

    void curve(const resolve::ArcShape& arc, Polyline3& out) {
        inDirection(arc.clockwise, arc.startRadians, arc.endRadians, out, [&](double start, double end) {
            geometry::flattenArc(arc.center, arc.radius, start, end, tolerance(arc.radius), out,
                                 arc.fullCircle);
        });
    }

    void curve(const resolve::EllipseShape& ellipse, Polyline3& out) {
        inDirection(
            ellipse.clockwise, ellipse.startParam, ellipse.endParam, out, [&](double start, double end) {
                geometry::flattenEllipse(ellipse.center, ellipse.majorAxis, ellipse.normal, ellipse.ratio,
                                         start, end, tolerance(length(ellipse.majorAxis)), out);
            });
    }

    void curve(const resolve::SplineShape& spline, Polyline3& out) {
        double size = 0.0;
        const auto& points = spline.curve.controlPoints;
        for (std::size_t i = 1; i < points.size(); ++i) {
            size = std::max(size, distance(points[0], points[i]));
        }
        geometry::flattenNurbs(spline.curve, tolerance(size), out);
    }

    void curve(const resolve::CurveShape& shape, Polyline3& out) {
        std::visit([&](const auto& c) { curve(c, out); }, shape);
    }

    // A path whose pattern restarts at every vertex: each segment dashed on its own.
    void drawSegmentsDashed(const resolve::PathShape& path) {
        bool dashed = false;
        Polyline3 local;
        for (std::size_t i = 0; i < segmentCount(path); ++i) {
            local.assign(1, path.vertices[i].position);
            segment(path, i, local);
            if (dash(local)) {
                dashed = true;
            } else {
                emit(local, false);
            }
        }
        patternCounts_.dashedShapes += dashed ? 1 : 0;
    }

    // Draws the pattern's dashes and dots along `local`; false when it is too short for the pattern.
    bool dash(const Polyline3& local) {
        const double pieces = geometry::dashPieceCount(local, pattern_->dashes);
        if (!(pieces <= static_cast<double>(patternPiecesLeft_))) {
            ++patternCounts_.overBudget;
            ++warnings_["linetypes need more than " + std::to_string(options_.maxPatternPieces) +
                        " dashes and dots; the lines beyond them are drawn solid"];
            return false;
        }
        patternPiecesLeft_ -= static_cast<std::size_t>(pieces);
        geometry::ElementEnd placeTexts;
        if (patternTexts_ != nullptr && !pattern_->texts.empty()) {
            placeTexts = [this](std::size_t element, const Point3& at, const Point3& direction) {
                for (const resolve::PatternText& text : pattern_->texts) {
                    if (text.element == element) {
                        placePatternText(text, at, direction);
                    }
                }
            };
        }
        return geometry::dashPolyline(
            local, pattern_->dashes,
            [&](const Polyline3& piece) {
                if (piece.size() == 1) {
                    ++patternCounts_.dots;
                    emitDot(piece.front());
                } else {
                    ++patternCounts_.dashes;
                    emit(piece, false);
                }
            },
            placeTexts);
    }

    // A linetype's text where its element ends: turned with the line unless its rotation is absolute,
    // moved along and across the line by its offsets.
    void placePatternText(const resolve::PatternText& text, const Point3& at, const Point3& direction) {
        const std::size_t bytes = textBytes(text.text);
        if (bytes > patternTextBytesLeft_) {
            patternTextBytesLeft_ = 0;
            ++warnings_["linetypes draw more than " + std::to_string(options_.maxPatternTextBytes) +
                        " characters of text; further texts are left out"];
            return;
        }
        patternTextBytesLeft_ -= bytes;
        const double along = std::atan2(direction.y, direction.x);
        const double turn = text.absoluteRotation ? text.rotation - along : text.rotation;
        const Affine3 place = Affine3::translation(at) * Affine3::rotationZ(along) *
                              Affine3::translation({text.alongOffset, text.acrossOffset, 0.0}) *
                              Affine3::rotationZ(turn);
        patternTexts_->push_back({&text.text, *transform_ * place, color_});
    }

    template <typename Shape>
    void draw(const Shape& shape) {
        if constexpr (std::is_same_v<Shape, resolve::PathShape>) {
            if (pattern_ != nullptr && !shape.continuousPattern) {
                drawSegmentsDashed(shape);
                return;
            }
        }
        Polyline3& local = local_;
        local.clear();
        curve(shape, local);
        if (pattern_ != nullptr && dash(local)) {
            ++patternCounts_.dashedShapes;
            return;
        }
        bool closed = false;
        if constexpr (std::is_same_v<Shape, resolve::PathShape>) {
            closed = shape.closed;
        } else if constexpr (std::is_same_v<Shape, resolve::ArcShape>) {
            closed = shape.fullCircle;
        }
        emit(local, closed || (local.size() > 2 && local.front() == local.back()));
    }

    // A line: the one segment of the path of its two ends, its pattern starting at its start.
    void draw(const resolve::LineShape& line) {
        Polyline3& local = local_;
        local.assign({line.start, line.end});
        if (pattern_ != nullptr && dash(local)) {
            ++patternCounts_.dashedShapes;
            return;
        }
        emit(local, false);
    }

    void draw(const resolve::PointShape& point) {
        Path path;
        path.points.push_back(project(point.position));
        path.color = color_;
        path.mark = true;
        send(std::move(path));
    }

    // A dot of a line pattern: the pen put down once.
    void emitDot(const Point3& local) {
        Path path;
        path.points.push_back(project(local));
        path.color = color_;
        if (std::isfinite(path.points.front().x) && std::isfinite(path.points.front().y)) {
            send(std::move(path));
        }
    }

    // The boundary's loops and the pattern's pieces are worked out in buffers kept from hatch to hatch.
    void draw(const resolve::HatchShape& hatch) {
        std::size_t loops = 0;
        std::optional<double> elevation;  // the pattern lies in the plane of the boundary
        for (const auto& loop : hatch.loops) {
            Polyline3& local = hatchBoundary_;
            local.clear();
            for (const resolve::CurveShape& edge : loop) {
                curve(edge, local);
            }
            if (local.size() < 2) {
                continue;
            }
            if (!(local.front() == local.back())) {
                local.push_back(local.front());  // boundaries are closed by definition
            }
            if (loops == hatchLoops_.size()) {
                hatchLoops_.emplace_back();
            }
            geometry::Polyline2& flat = hatchLoops_[loops++];
            flat.clear();
            elevation = elevation.value_or(local.front().z);
            for (const Point3& p : local) {
                flat.push_back({p.x, p.y});
            }
            emit(local, true);
        }
        if (loops == 0 || !options_.hatchPatterns) {
            return;
        }
        std::span<const geometry::PatternLine> pattern = hatch.pattern;
        geometry::PatternLine solidFill;
        if (hatch.solid && options_.solidFillSpacing > 0.0) {
            // Close parallel strokes, spaced on paper, whatever the hatch's own transform.
            const double spacing = options_.solidFillSpacing / transform_->maxScale();
            const double step = spacing * std::sqrt(0.5);
            solidFill = geometry::PatternLine{std::numbers::pi / 4, {0.0, 0.0}, {-step, step}, {}};
            pattern = {&solidFill, 1};
        }
        if (pattern.empty()) {
            return;
        }
        const std::size_t room = options_.maxPoints > points_ ? (options_.maxPoints - points_) / 2 : 0;
        bool truncated = false;
        std::vector<geometry::Segment2>& segments = hatchSegments_;
        geometry::hatchSegments(std::span<const geometry::Polyline2>(hatchLoops_.data(), loops), pattern,
                                room + 1, truncated, hatchTestsLeft_, segments);
        if (truncated && hatchTestsLeft_ == 0) {
            throw LimitError("its hatch patterns need more than " + std::to_string(options_.maxHatchTests) +
                             " boundary tests (pattern lines times the edges they pass); it is too complex "
                             "to plot");
        }
        if (truncated) {
            budgetExceeded();
        }
        Polyline3& piece = hatchPiece_;
        piece.resize(2);
        for (const geometry::Segment2& segment : segments) {
            piece[0] = {segment.a.x, segment.a.y, *elevation};
            piece[1] = {segment.b.x, segment.b.y, *elevation};
            emit(piece, false);
        }
    }

    // The piece of the line inside the clip box (Liang-Barsky), in world XY; nothing when it misses the
    // box or runs along the view direction.
    void draw(const resolve::UnboundedLineShape& line) {
        const Box& box = options_.unboundedLinesClip;
        const Vec2 base = project(line.base);
        const Point3 direction = transform_->applyLinear(line.direction);
        if (box.empty() || !(std::hypot(direction.x, direction.y) > 0.0)) {
            return;
        }
        double from = line.bothWays ? -std::numeric_limits<double>::infinity() : 0.0;
        double to = std::numeric_limits<double>::infinity();
        const auto clip = [&](double d, double low, double high, double at) {
            if (d == 0.0) {
                return at >= low && at <= high;
            }
            const double a = (low - at) / d;
            const double b = (high - at) / d;
            from = std::max(from, std::min(a, b));
            to = std::min(to, std::max(a, b));
            return from <= to;
        };
        if (!clip(direction.x, box.minX, box.maxX, base.x) ||
            !clip(direction.y, box.minY, box.maxY, base.y)) {
            return;
        }
        Path path;
        path.color = color_;
        path.points = {{base.x + from * direction.x, base.y + from * direction.y},
                       {base.x + to * direction.x, base.y + to * direction.y}};
        if (std::isfinite(path.points[0].x + path.points[0].y + path.points[1].x + path.points[1].y)) {
            send(std::move(path));
        }
    }

    Vec2 project(const Point3& local) const {
        const Point3 world = transform_->apply(local);
        return {world.x, world.y};
    }

    void emit(const Polyline3& local, bool closed) {
        if (local.size() < 2) {
            return;
        }
        // One path's points are reused from one path to the next, unless the sink keeps them.
        Path& path = emitted_;
        path.points.clear();
        path.color = color_;
        path.closed = closed;
        path.mark = false;
        path.points.reserve(local.size());
        for (const Point3& p : local) {
            const Vec2 world = project(p);
            if (!std::isfinite(world.x) || !std::isfinite(world.y)) {
                ++warnings_["entity with invalid or huge coordinates skipped"];
                return;
            }
            path.points.push_back(world);
        }
        if (closed) {
            path.points.back() = path.points.front();
        }
        send(std::move(path));
    }

    void send(Path&& path) {
        points_ += path.points.size();
        if (points_ > options_.maxPoints) {
            budgetExceeded();
        }
        sink_(std::move(path));
    }

    [[noreturn]] void budgetExceeded() const {
        throw LimitError("the drawing needs more than " + std::to_string(options_.maxPoints) +
                         " points (chords, hatch strokes and dots); it is too large to plot");
    }

    const Options& options_;
    Warnings& warnings_;
    const std::function<void(Path&&)>& sink_;
    std::vector<TextRef>* patternTexts_;
    std::vector<TextRef> met_;  // the texts of the item at hand
    const Affine3* transform_ = nullptr;
    resolve::ItemFrame stretched_;  // held, so that its address stays its own
    double stretch_ = stretched_.transform().maxScale();
    Polyline3 local_;                              // the shape being drawn, in its own coordinates
    Polyline3 hatchBoundary_;                      // a hatch's loop being flattened
    std::vector<geometry::Polyline2> hatchLoops_;  // its loops; those past the hatch's count are spare
    std::vector<geometry::Segment2> hatchSegments_;
    Polyline3 hatchPiece_;  // one segment of its pattern
    Path emitted_;
    int color_ = 7;
    double localTolerance_ = 0.0;
    const resolve::LinePattern* pattern_ = nullptr;
    PatternCounts patternCounts_;
    std::size_t points_ = 0;
    std::size_t hatchTestsLeft_;
    std::size_t patternPiecesLeft_;
    std::size_t patternTextBytesLeft_;
};

}  // namespace

void Box::add(Vec2 p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
}

void Box::add(const Box& other) {
    if (other.empty()) {
        return;
    }
    add(Vec2{other.minX, other.minY});
    add(Vec2{other.maxX, other.maxY});
}

PatternCounts flattenItems(const resolve::Items& items,
                           const Options& options,
                           Warnings& warnings,
                           const std::function<void(Path&&)>& sink,
                           std::vector<TextRef>* texts,
                           std::vector<TextRef>* patternTexts) {
    Flattener flattener(options, warnings, sink, patternTexts);
    for (const resolve::Item& item : items) {
        flattener.item(item, texts);
    }
    return flattener.patternCounts();
}

PatternCounts flattenConsuming(resolve::Items&& items,
                               const Options& options,
                               Warnings& warnings,
                               const std::function<void(Path&&)>& sink,
                               const std::function<void(const TextRef&)>& text,
                               std::vector<TextRef>* patternTexts,
                               KeptPatterns& kept) {
    Flattener flattener(options, warnings, sink, patternTexts);
    items.consume([&](const resolve::Item& item) {
        flattener.item(item, text);
        const std::shared_ptr<const resolve::LinePattern>& pattern = item.pattern();
        if (patternTexts != nullptr && pattern && !pattern->texts.empty() &&
            (kept.empty() || kept.back() != pattern)) {
            kept.push_back(pattern);
        }
    });
    return flattener.patternCounts();
}

Flattened flatten(const resolve::Items& items, const Options& options, Warnings& warnings) {
    Flattened result;
    result.patterns = flattenItems(
        items, options, warnings, [&](Path&& path) { result.paths.push_back(std::move(path)); },
        &result.texts);
    return result;
}

namespace {

bool straight(const resolve::PathShape& path) {
    return std::all_of(path.vertices.begin(), path.vertices.end(),
                       [](const resolve::Vertex& v) { return v.bulge == 0.0; });
}

// Whether an item's coarse flattening gives the same points at any tolerance (straight lines, points,
// texts, which give none here).
bool toleranceFree(const resolve::Shape& shape) {
    if (const auto* path = std::get_if<resolve::PathShape>(&shape)) {
        return straight(*path);
    }
    if (const auto* hatch = std::get_if<resolve::HatchShape>(&shape)) {
        return std::all_of(hatch->loops.begin(), hatch->loops.end(), [](const auto& loop) {
            return std::all_of(loop.begin(), loop.end(), [](const resolve::CurveShape& edge) {
                const auto* path = std::get_if<resolve::PathShape>(&edge);
                return path != nullptr && straight(*path);
            });
        });
    }
    return std::holds_alternative<resolve::LineShape>(shape) ||
           std::holds_alternative<resolve::PointShape>(shape) ||
           std::holds_alternative<dxf::Boxed<resolve::TextShape>>(shape) ||
           std::holds_alternative<resolve::UnboundedLineShape>(shape);
}

// A box in an item's own coordinates, grown to hold what its curves give.
struct LocalBox {
    Point3 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               std::numeric_limits<double>::infinity()};
    Point3 high{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity()};

    void add(const Point3& p, double reach) {
        low = {std::min(low.x, p.x - reach), std::min(low.y, p.y - reach), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x + reach), std::max(high.y, p.y + reach), std::max(high.z, p.z)};
    }
};

// Rounding in the chord computations stays far below this share of a curve's size and place.
constexpr double kBoundSlack = 1e-9;

double slackAt(const Point3& p, double size) {
    return kBoundSlack * (size + std::abs(p.x) + std::abs(p.y));
}

// A circle's square, and the chord's box widened by the arc's height (a bulge of at most a half turn
// stays over its chord) or the square of the bulge's circle.
void addCurve(const resolve::ArcShape& arc, LocalBox& box) {
    const double radius = std::abs(arc.radius);
    box.add(arc.center, radius + slackAt(arc.center, radius));
}

void addCurve(const resolve::PathShape& path, LocalBox& box) {
    const auto& v = path.vertices;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const resolve::Vertex& from = v[i];
        box.add(from.position, slackAt(from.position, 0.0));
        if (from.bulge == 0.0 || (i + 1 == v.size() && !path.closed)) {
            continue;
        }
        const Point3& to = v[(i + 1) % v.size()].position;
        const double bulge = std::abs(from.bulge);
        // At least the chord's length: the reach only grows with it.
        const double chord = std::abs(to.x - from.position.x) + std::abs(to.y - from.position.y);
        const double reach = bulge <= 1.0 ? bulge * chord / 2.0 : chord / 2.0 * (bulge + 1.0 / bulge);
        const double slack = slackAt(from.position, chord * (1.0 + bulge)) + slackAt(to, 0.0);
        box.add(from.position, reach + slack);
        box.add(to, reach + slack);
    }
}

// Where an item's points lie in world XY whatever the tolerance, for the curves that are most of a
// drawing (arcs, circles, bulged polylines, hatch boundaries of them); nothing for other shapes. Each
// world coordinate is a sum of products with the corners' own coordinates, which rounding keeps in
// order: the transformed corners bound it.
std::optional<Box> curveBound(const resolve::Item& item) {
    LocalBox local;
    bool known = true;
    const auto edge = [&](const resolve::CurveShape& curve) {
        if (const auto* arc = std::get_if<resolve::ArcShape>(&curve)) {
            addCurve(*arc, local);
        } else if (const auto* path = std::get_if<resolve::PathShape>(&curve)) {
            addCurve(*path, local);
        } else {
            known = false;
        }
    };
    if (const auto* arc = std::get_if<resolve::ArcShape>(&item.shape)) {
        addCurve(*arc, local);
    } else if (const auto* path = std::get_if<resolve::PathShape>(&item.shape)) {
        addCurve(*path, local);
    } else if (const auto* hatch = std::get_if<resolve::HatchShape>(&item.shape)) {
        for (const auto& loop : hatch->loops) {
            std::for_each(loop.begin(), loop.end(), edge);
        }
    } else {
        return std::nullopt;
    }
    if (!known || !(local.low.x <= local.high.x)) {
        return std::nullopt;
    }
    Box world;
    const int corners = local.low.z == local.high.z ? 4 : 8;  // a flat box has four
    for (int corner = 0; corner < corners; ++corner) {
        const Point3 p{(corner & 1) != 0 ? local.high.x : local.low.x,
                       (corner & 2) != 0 ? local.high.y : local.low.y,
                       (corner & 4) != 0 ? local.high.z : local.low.z};
        const Point3 q = item.transform().apply(p);
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
            return std::nullopt;
        }
        world.add(Vec2{q.x, q.y});
    }
    return world;
}

// Whether what an item gives would leave `box` as it is. False when anything is not finite.
bool within(const std::optional<Box>& bound, const Box& box) {
    return bound && bound->minX >= box.minX && bound->maxX <= box.maxX && bound->minY >= box.minY &&
           bound->maxY <= box.maxY;
}

}  // namespace

Box pathExtents(const resolve::Items& items, std::vector<TextRef>* texts, std::size_t maxPoints) {
    return pathExtents(
        items,
        [texts](const TextRef& text) {
            if (texts != nullptr) {
                texts->push_back(text);
            }
        },
        maxPoints);
}

// A first pass relative to each curve's size gives the drawing's size; a second pass with chords fine
// relative to the whole drawing catches large, flat arcs that the first pass cut short. What is straight
// gives the same points in both: the second pass takes them from the first, and looks only at the curves
// that may reach past it.
struct Extents::Passes {
    Passes(std::function<void(const TextRef&)> text, std::size_t maxPoints)
        : text(text ? std::move(text) : [](const TextRef&) {}), options(coarseOptions(maxPoints)) {}

    static Options coarseOptions(std::size_t maxPoints) {
        Options options;
        options.maxPoints = maxPoints > std::numeric_limits<std::size_t>::max() / kExtentsPointsPerPlotted
                                ? std::numeric_limits<std::size_t>::max()
                                : maxPoints * kExtentsPointsPerPlotted;
        options.hatchPatterns = false;  // they lie within their boundaries
        return options;
    }

    // What is known so far: a curve that lies inside it leaves the box as it is, and is not flattened.
    Box known() const {
        Box box = curved;
        box.add(fixed);
        return box;
    }

    std::function<void(const TextRef&)> text;
    Options options;
    Warnings ignored;  // the real pass reports them
    Box curved;
    Box fixed;
    Box* into = &curved;
    const std::function<void(Path&&)> collect = [this](Path&& path) {
        for (const Vec2& p : path.points) {
            into->add(p);
        }
    };
    Flattener coarse{options, ignored, collect, nullptr};
    std::size_t added = 0;
    // The curves the second pass may have to flatten, by their place in the items: they reached past the
    // straight items met before them.
    std::vector<std::size_t> beyondFixed;
};

Extents::Extents(std::function<void(const TextRef&)> text, std::size_t maxPoints)
    : passes_(std::make_unique<Passes>(std::move(text), maxPoints)) {}

Extents::~Extents() = default;

void Extents::add(const resolve::Item& item) {
    Passes& passes = *passes_;
    const std::size_t index = passes.added++;
    const bool free = toleranceFree(item.shape);
    if (!free) {
        const std::optional<Box> bound = curveBound(item);
        if (!within(bound, passes.fixed)) {
            passes.beyondFixed.push_back(index);
        }
        if (within(bound, passes.known())) {
            return;
        }
    }
    passes.into = free ? &passes.fixed : &passes.curved;
    passes.coarse.item(item, passes.text);
}

Box Extents::finish(const resolve::Items& items) {
    Passes& passes = *passes_;
    Box box = passes.known();
    const double size = std::max(box.width(), box.height());
    if (size > 0.0 && std::isfinite(size)) {
        Options options = passes.options;
        options.tolerance = size * kExtentsShare;
        box = passes.fixed;
        passes.into = &box;
        Flattener fine(options, passes.ignored, passes.collect, nullptr);
        for (const std::size_t index : passes.beyondFixed) {
            const resolve::Item& item = items[index];
            if (!within(curveBound(item), box)) {
                fine.item(item, nullptr);
            }
        }
    }
    return box;
}

Box pathExtents(const resolve::Items& items,
                const std::function<void(const TextRef&)>& text,
                std::size_t maxPoints) {
    Extents extents(text, maxPoints);
    for (const resolve::Item& item : items) {
        extents.add(item);
    }
    return extents.finish(items);
}

}  // namespace plot::flatten
