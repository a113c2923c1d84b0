// Flatten: resolved items -> polylines in world XY (drawing units), curves cut into chords.
//
// The chord tolerance is given in world units (the plot tolerance divided by the plot scale); each
// item divides it further by the largest stretch of its own transform. Text stays text: the plotter
// draws it in its own font, so it is passed through for the writer to lay out.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "resolve/resolve.h"

namespace plot::flatten {

using geometry::Vec2;

struct Path {
    std::vector<Vec2> points;
    int color = 7;
    bool closed = false;  // the last point equals the first
    bool mark = false;    // a POINT: one position, drawn as a small mark
};

struct TextRef {
    const resolve::TextShape* shape = nullptr;  // points into the items, which must outlive it
    resolve::Affine3 transform;
    int color = 7;
};

// What became of the items with a line pattern.
struct PatternCounts {
    std::size_t withoutShapes = 0;  // shapes drawn solid: their shape file was not found
    std::size_t dashedShapes = 0;   // shapes drawn as dashes and dots
    std::size_t dashes = 0;
    std::size_t dots = 0;
    std::size_t tooFine = 0;     // shapes drawn solid: their pattern is finer than Options::finestPattern
    std::size_t overBudget = 0;  // shapes drawn solid: the dashes of all patterns ran over maxPatternPieces
};

struct Flattened {
    std::vector<Path> paths;
    std::vector<TextRef> texts;
    PatternCounts patterns;
};

struct Box {
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();

    bool empty() const { return minX > maxX; }
    double width() const { return empty() ? 0.0 : maxX - minX; }
    double height() const { return empty() ? 0.0 : maxY - minY; }
    void add(Vec2 p);
    void add(const Box& other);
};

struct Options {
    // Largest chord error in world units. Zero or less: a coarse flattening relative to each curve's
    // own size, good enough for extents before the scale is known.
    double tolerance = 0.0;
    std::size_t maxPoints = 20'000'000;  // over all paths; more is a LimitError
    // Edge tests of all hatch patterns together (see geometry::hatchSegments); more is a LimitError.
    std::size_t maxHatchTests = 50'000'000;
    bool hatchPatterns = true;      // false: hatch boundaries only
    double solidFillSpacing = 0.0;  // world units between the strokes of solid fills; 0: outline only
    // World units: line patterns (linetypes) with a shorter period are drawn solid, too fine for a pen.
    // Zero: every line is drawn solid.
    double finestPattern = 0.0;
    // Dashes and dots of all line patterns together; lines beyond them are drawn solid, with a warning
    // (each piece is a path of its own: a hostile pattern could otherwise take gigabytes).
    std::size_t maxPatternPieces = 1'000'000;
    // Whether a shape file that complex linetypes draw shapes from is there. Not given, or false: their
    // lines are drawn solid, with a warning.
    std::function<bool(const std::string&)> shapeFileFound;
    // Characters (UTF-8 bytes) of the texts of complex linetypes together; texts beyond them are left
    // out, with a warning.
    std::size_t maxPatternTextBytes = 200'000;
    // The drawing's extents without XLINEs and RAYs: they are drawn across it. Empty: not drawn.
    Box unboundedLinesClip;
};

// Calls `sink` with every flattened path in drawing order (a dashed shape gives a path per dash, a dot
// is a path of one point); texts go to `texts` when given, and the texts that complex linetypes put
// along their dashed lines to `patternTexts` (left out when it is null).
PatternCounts flattenItems(const resolve::Items& items,
                           const Options& options,
                           Warnings& warnings,
                           const std::function<void(Path&&)>& sink,
                           std::vector<TextRef>* texts = nullptr,
                           std::vector<TextRef>* patternTexts = nullptr);

// The line patterns whose texts a consuming flatten placed (PatternText points into them).
using KeptPatterns = std::vector<std::shared_ptr<const resolve::LinePattern>>;

// As flattenItems, giving each chunk of items back once it is drawn; the items are empty afterwards.
// Each text goes to `text` as it is met (its shape is freed after the call); the patterns that
// `patternTexts` point into are kept in `kept`.
PatternCounts flattenConsuming(resolve::Items&& items,
                               const Options& options,
                               Warnings& warnings,
                               const std::function<void(Path&&)>& sink,
                               const std::function<void(const TextRef&)>& text,
                               std::vector<TextRef>* patternTexts,
                               KeptPatterns& kept);

Flattened flatten(const resolve::Items& items, const Options& options, Warnings& warnings);

// Extents of the paths a coarse flattening gives (text excluded: its size depends on the plotter's font).
// `texts` receives the texts met on the way. Each of its two passes may make at most
// kExtentsPointsPerPlotted x maxPoints points (a coarse pass can take a few times as many as the
// plot); more is a LimitError.
inline constexpr std::size_t kExtentsPointsPerPlotted = 5;
Box pathExtents(const resolve::Items& items,
                std::vector<TextRef>* texts = nullptr,
                std::size_t maxPoints = Options{}.maxPoints);
// The same, handing each text to `text` as it is met (it points into the items), in drawing order.
Box pathExtents(const resolve::Items& items,
                const std::function<void(const TextRef&)>& text,
                std::size_t maxPoints = Options{}.maxPoints);

// pathExtents item by item, in drawing order: fed as the items are made, it reads each while it is still
// in the cache. finish() is given the list of all the items added, in the same order, and gives the
// extents; add() and finish() throw what pathExtents would.
class Extents {
  public:
    explicit Extents(std::function<void(const TextRef&)> text = {},
                     std::size_t maxPoints = Options{}.maxPoints);
    Extents(const Extents&) = delete;
    Extents& operator=(const Extents&) = delete;
    ~Extents();

    void add(const resolve::Item& item);
    Box finish(const resolve::Items& items);

  private:
    struct Passes;
    std::unique_ptr<Passes> passes_;
};

}  // namespace plot::flatten
