// Plot: flattened paths and laid-out labels -> HP-GL text.
//
// Integer absolute plotter units (40 per millimetre), origin at the sheet's lower-left corner. Paths
// are grouped by pen and ordered to cut pen-up travel; every instruction ends with ";" and a line
// break; PD carries at most kMaxPairsPerPd coordinate pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/chunked.h"
#include "flatten/flatten.h"
#include "hpgl/layout.h"
#include "hpgl/text.h"

namespace plot::hpgl {

inline constexpr std::size_t kMaxPairsPerPd = 32;
inline constexpr std::int64_t kMarkHalfLength = 4;  // a POINT: 0.2 mm stroke

// Plotter coordinates stay within +-kMaxPlotterUnit: 32 bits hold them, and the paths of a large drawing
// take half the memory they would in 64.
struct UnitPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
};

struct UnitPath {
    std::vector<UnitPoint> points;
    int pen = 1;
    bool closed = false;
    // Points the pen reaches with a pen-up move, by index: the strokes of one text kept together as one
    // path, ordered as a whole and drawn stroke after stroke. Empty for a plain path.
    std::vector<std::uint32_t> lifts;
};

// The paths of a plot. Their points lie one after another in large blocks that never move, their
// records in chunks: a large drawing's paths take little more memory than their points, and adding one
// allocates nothing most of the time.
class UnitPaths {
  public:
    // One path as stored; its spans stay valid while the paths do.
    struct View {
        std::span<const UnitPoint> points;
        std::span<const std::uint32_t> lifts;  // see UnitPath::lifts
        int pen = 1;
        bool closed = false;
    };

    UnitPaths() = default;
    UnitPaths(std::initializer_list<UnitPath> paths);
    UnitPaths(UnitPaths&&) noexcept = default;
    UnitPaths& operator=(UnitPaths&&) noexcept = default;

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    View operator[](std::size_t i) const;
    void prefetchRecord(std::size_t i) const;  // asks for path i's record ahead of its use

    void push_back(const UnitPath& path);  // its points copied (empty: nothing added)
    void push_back(const View& path);
    void append(UnitPaths&& paths);  // after these, which take their memory over
    // Adds points to the last path (there must be one).
    void extendLast(std::span<const UnitPoint> points);
    void closeLast() { records_.back().closed = true; }

  private:
    struct Record {
        const UnitPoint* points;
        std::uint32_t count;
        std::uint32_t liftCount;
        std::size_t firstLift;
        int pen;
        bool closed;
    };
    // Adds points after the last path's (which move along to a new block when they must, if `moveLast`);
    // where they went.
    const UnitPoint* appendAfterLast(std::span<const UnitPoint> points, bool moveLast);

    // Made from the slabs and the heap that the items gave back as they were flattened: the items' own
    // slabs, and those their arrays were cut from (see memory::ArenaScope), hold points and records.
    using Block = memory::BulkVector<UnitPoint, memory::Fresh::Heap>;
    std::vector<Block> blocks_;  // each filled within the capacity it was made with
    dxf::ChunkedList<Record> records_;
    std::vector<std::uint32_t> lifts_;
};

// Rounds to plotter units, drops repeated points and joins paths of the same pen that continue one another
// in drawing order. Marks, and paths that shrink to one point, become dots (short strokes).
UnitPaths toPlotterUnits(const std::vector<flatten::Path>& paths, const Placement& placement);
void appendInPlotterUnits(UnitPaths& out, const flatten::Path& path, const Placement& placement);
// Adds one stroke to a path of strokes (see UnitPath::lifts): rounded, repeats dropped, a stroke that
// shrinks to a point drawn as a dot; it continues the previous stroke without a lift where that ends.
// `closed`: the stroke is an outline that ends on its first point.
void appendStroke(UnitPath& group,
                  std::span<const flatten::Vec2> stroke,
                  bool closed,
                  const Placement& placement);

// Millimetres on the sheet -> plotter units, rounded half away from zero. A coordinate that is not finite
// or lies far outside the plotter's range throws std::logic_error; one just past it is held at its edge.
std::int32_t toPlotterUnit(double mm);
// Rounds half away from zero, exactly as std::lround, for |units| below 2^31 - 1 (without a call into
// the C library).
std::int32_t roundToUnit(double units);

// What the pen does on paper (plotter units): pen-up moves to a point, strokes that continued the run
// before them without a lift, and the length drawn.
struct PenTravel {
    std::size_t lifts = 0;
    std::size_t joins = 0;
    double penDownLength = 0.0;
};

struct PlotStats {
    double travelInDrawingOrder = 0.0;  // pen-up distance in plotter units
    double travelOrdered = 0.0;
    std::size_t paths = 0;
    std::size_t labels = 0;
    PenTravel pen;
};

// Absolute: every coordinate pair is a point on the sheet (PA, the default). Relative: after the first
// move, every pair is the step from the pen's last position (PR): smaller files, for plotters that take PR.
enum class Coordinates { Absolute, Relative };

// Receives the plot text piece after piece, in pieces of about kPieceBytes.
using TextSink = std::function<void(std::string_view piece)>;
inline constexpr std::size_t kPieceBytes = 1 << 20;

// With `threads` above 1, a pen's paths are ordered on a second thread while those already ordered are
// written: the same plot, sooner.
void writeHpgl(const UnitPaths& paths,
               const std::vector<Label>& labels,
               const Placement& placement,
               const TextSink& sink,
               PlotStats* stats = nullptr,
               Coordinates coordinates = Coordinates::Absolute,
               unsigned threads = 1);
// The whole plot text at once.
std::string writeHpgl(const UnitPaths& paths,
                      const std::vector<Label>& labels,
                      const Placement& placement,
                      PlotStats* stats = nullptr,
                      Coordinates coordinates = Coordinates::Absolute,
                      unsigned threads = 1);

}  // namespace plot::hpgl
