// Resolve: a read Drawing -> the drawable items of model space, each with its full transform to world
// coordinates, its resolved colour and the shape in its own (local) coordinates.
//
// Layers, colours and linetypes (BYLAYER, BYBLOCK), blocks (nested INSERT and MINSERT, DIMENSION blocks) and
// object coordinate systems are settled here; curves stay exact so the flatten stage can choose the chord
// count from the final plot scale.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dxf/drawing.h"
#include "dxf/reader.h"
#include "dxf/text_codes.h"
#include "geometry/geometry.h"

namespace plot {

// Warnings of every stage, counted per kind ("entity MULTILEADER skipped" -> 15).
using Warnings = dxf::WarningCounts;

// The drawing is too large or too hostile to plot within the converter's budgets.
class LimitError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace plot

namespace plot::resolve {

using geometry::Affine3;
using geometry::Point3;

struct Vertex {
    Point3 position;
    double bulge = 0.0;  // arc to the next vertex, in the local XY plane
};

struct PathShape {
    std::vector<Vertex> vertices;
    bool closed = false;
    bool continuousPattern = false;  // a line pattern runs on across vertices instead of restarting
};

struct ArcShape {
    Point3 center;
    double radius = 0.0;
    double startRadians = 0.0;
    double endRadians = 0.0;
    bool fullCircle = false;
    bool clockwise = false;  // hatch edges may run clockwise: same points, reversed order
};

struct EllipseShape {
    Point3 center;
    Point3 majorAxis;
    Point3 normal{0.0, 0.0, 1.0};
    double ratio = 1.0;
    double startParam = 0.0;
    double endParam = 0.0;
    bool clockwise = false;
};

struct SplineShape {
    geometry::Nurbs curve;
};

using CurveShape = std::variant<PathShape, ArcShape, EllipseShape, SplineShape>;

// A hatch in its OCS: boundary loops (each a chain of curves) and the pattern lines clipped to them.
struct HatchShape {
    std::vector<std::vector<CurveShape>> loops;
    std::vector<geometry::PatternLine> pattern;  // empty for solid fills
    bool solid = false;                          // filled by close parallel strokes when plotted
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Baseline, Bottom, Middle, Top };

// The fonts a run of text asks for, from its style or an inline switch; file names as the drawing
// writes them (the text stage finds the files).
struct FontRequest {
    std::string shx;             // primary SHX font, e.g. "txt" or "gbenor.shx"
    std::string bigFont;         // SHX big font for double-byte characters, e.g. "gbcbig.shx"
    std::string trueTypeFile;    // e.g. "simsun.ttc"
    std::string trueTypeFamily;  // e.g. "宋体" or "Arial"
    // The characters are shape numbers of the shape file `shx`, drawn from it alone (complex linetypes).
    bool shapeNumbers = false;
    friend bool operator==(const FontRequest&, const FontRequest&) = default;
};

// MTEXT stacked text (\S): two parts drawn smaller, as one unit; see dxf::TextStack.
using dxf::StackKind;
using dxf::TextStack;

struct TextRun {
    // UTF-8, control codes already expanded; a stack's run holds it inline ("top/bottom"), as text
    // drawn in the plotter's own font shows it.
    std::string text;
    std::shared_ptr<const FontRequest> font;
    bool underline = false;
    bool overline = false;
    std::shared_ptr<const TextStack> stack{};  // set: the run is this stack, laid out from its parts
};

using TextLine = std::vector<TextRun>;

// Text in its own frame: x along the baseline, y up, origin at the anchor point, drawing units.
// `fitWidth` > 0 stretches the first line to exactly that width (TEXT aligned and fit).
struct TextShape {
    std::vector<TextLine> lines;
    double height = 0.0;
    double widthFactor = 1.0;
    double obliqueDeg = 0.0;
    double lineSpacing = 0.0;  // baseline to baseline (MTEXT)
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Baseline;
    double fitWidth = 0.0;
    bool scaleHeightToFit = false;  // TEXT aligned: the height follows the width
    double wrapWidth = 0.0;         // MTEXT column width: longer lines break between words
    bool backwards = false;         // drawn mirrored along the baseline (style or TEXT flag 2)
    bool upsideDown = false;        // drawn mirrored across the baseline (style or TEXT flag 4)
    // A rectangle round the laid-out lines (cap top of the first to baseline of the last), this far
    // outside them; negative: no frame. Multileader texts have one.
    double frameMargin = -1.0;
    // A TEXT sits at its anchor in its item's frame, its baseline turned from the frame's x axis (see
    // textFrame): texts in a row share the frame. Other texts sit at the frame's origin.
    bool anchored = false;
    Point3 anchor;
    double rotation = 0.0;  // radians
};

// Local -> world for a text of an item with this transform.
Affine3 textFrame(const Affine3& transform, const TextShape& text);

// A LINE, the commonest item, held without an allocation of its own: drawn as the path of its two ends.
struct LineShape {
    Point3 start;
    Point3 end;
};

struct PointShape {
    Point3 position;
};

// A line without end (XLINE) or with one (RAY, from `base` along `direction`): flattened as the piece
// that crosses the extents of everything else, which it does not enlarge.
struct UnboundedLineShape {
    Point3 base;
    Point3 direction;
    bool bothWays = false;
};

// Ellipses, splines and texts are boxed (see dxf::Boxed), so that the items of lines and arcs, most of a
// drawing, are not as large as they are; dxf::dataIf and dxf::unboxed read a shape either way.
using Shape = std::variant<PathShape,
                           LineShape,
                           ArcShape,
                           dxf::Boxed<EllipseShape>,
                           dxf::Boxed<SplineShape>,
                           HatchShape,
                           dxf::Boxed<TextShape>,
                           PointShape,
                           UnboundedLineShape>;

// A linetype's pattern in an item's local units, its scales applied: positive a dash, negative a gap,
// zero a dot.
// A text a complex linetype draws where one of its elements ends: its scales applied, anchored at the
// start of its baseline.
struct PatternText {
    std::size_t element = 0;  // index into the dashes
    TextShape text;
    double rotation = 0.0;  // radians, from the line's direction (or from the x axis: absolute)
    bool absoluteRotation = false;
    double alongOffset = 0.0;   // from that point along the line
    double acrossOffset = 0.0;  // and across it, to the left
};

struct LinePattern {
    std::vector<double> dashes;
    std::vector<PatternText> texts{};  // shapes too: characters of a shape file (FontRequest::shapeNumbers)
    // The shape file its shapes come from, empty for none: without the file the pattern would be mere
    // dots and dashes, and is drawn solid.
    std::string shapeFile{};
};

// Elements of a pattern, at most: longer patterns (none that CAD programs write) are drawn solid.
inline constexpr std::size_t kMaxPatternElements = 64;

// What items in a row share: their transform, local -> world (those of one block reference, and all that
// lie in model space as drawn), and their line pattern. One pointer wide, counted.
class ItemFrame {
  public:
    ItemFrame() noexcept;  // identity, drawn solid
    ItemFrame(const Affine3& transform, std::shared_ptr<const LinePattern> pattern);
    ItemFrame(const ItemFrame& other) noexcept;
    ItemFrame(ItemFrame&& other) noexcept;
    ItemFrame& operator=(ItemFrame other) noexcept;
    ~ItemFrame();

    const Affine3& transform() const { return node_->transform; }
    const std::shared_ptr<const LinePattern>& pattern() const { return node_->pattern; }
    // The same frame, not merely an equal one.
    bool operator==(const ItemFrame& other) const { return node_ == other.node_; }

  private:
    struct Node {
        Node(const Affine3& transform, std::shared_ptr<const LinePattern> pattern)
            : transform(transform), pattern(std::move(pattern)) {}

        std::atomic<std::uint32_t> references{1};
        const Affine3 transform;
        const std::shared_ptr<const LinePattern> pattern;
    };
    static Node* identity() noexcept;
    Node* node_;
};

struct Item {
    Item() = default;
    Item(const Affine3& transform,
         int color,
         Shape shape,
         std::shared_ptr<const LinePattern> pattern = nullptr)
        : Item(ItemFrame(transform, std::move(pattern)), color, std::move(shape)) {}
    Item(ItemFrame frame, int color, Shape shape)
        : frame(std::move(frame)), color(color), shape(std::move(shape)) {}

    const Affine3& transform() const { return frame.transform(); }
    // Null: drawn solid (always for text, hatches, points).
    const std::shared_ptr<const LinePattern>& pattern() const { return frame.pattern(); }
    void setPattern(std::shared_ptr<const LinePattern> pattern) {
        frame = ItemFrame(frame.transform(), std::move(pattern));
    }

    ItemFrame frame;
    int color = 7;  // ACI 1..255
    Shape shape;
};

// The items of a drawing, in drawing order; in chunks, so that flattening can give them back as it goes.
using Items = dxf::ChunkedList<Item>;

struct Limits {
    std::size_t maxItems = 5'000'000;     // drawable items after block expansion
    std::size_t maxArrayCells = 100'000;  // rows x columns of one MINSERT
    int maxNesting = 32;                  // block reference depth
    // Entities and array cells visited while expanding blocks, drawn, hidden or empty alike: bounds the
    // time spent on blocks that expand to nothing, many times over.
    std::size_t maxVisits = 10'000'000;
    std::size_t maxVertices = 20'000'000;  // vertices (and other shape parts) of all items together
};

// The width of a text's widest line at its height, as the text stage will draw it (drawing units).
// Feature control frames size their compartments by it; without one, characters are taken as
// kEstimatedAdvancePerHeight x height wide.
using TextMeasure = std::function<double(const TextShape&)>;
inline constexpr double kEstimatedAdvancePerHeight = 0.8;

// Throws LimitError when the expanded drawing exceeds the limits; anything merely odd is skipped and
// counted in `warnings`. When a quick estimate says the drawing may exceed maxItems, the items are
// counted first without being kept, so a drawing over the limit is refused before it takes the memory.
Items resolve(const dxf::Drawing& drawing,
              Warnings& warnings,
              const Limits& limits = {},
              const TextMeasure& measure = {});

// The same, giving the model space entities' memory back as they are resolved: the drawing's
// `entities` are empty afterwards (its tables and blocks stay).
Items resolve(dxf::Drawing&& drawing,
              Warnings& warnings,
              const Limits& limits = {},
              const TextMeasure& measure = {});

// Resolves model space while the reader reads it (see dxf::EntityStream): each entity as it comes, and
// in `finish` those the drawing kept, giving them back as they are resolved.
class ModelSpaceStream : public dxf::EntityStream {
  public:
    // take() is accepts() and then resolveTaken(), which another thread may do while the reader goes on:
    // accepts() looks at what the reader has read before the entity, resolveTaken() at the entity alone.
    bool take(dxf::Entity& entity) final {
        if (!accepts(entity)) {
            return false;
        }
        resolveTaken(entity);
        return true;
    }
    // Whether the stream takes this entity (and every one before it): false, and it takes no more.
    virtual bool accepts(const dxf::Entity& entity) = 0;
    virtual void resolveTaken(const dxf::Entity& entity) = 0;
    // The items of all model space, in order, as resolve gives them. Throws LimitError (as does take).
    virtual Items finish() = 0;
};

// Called with each item as it is made, in drawing order; the item may move later (the first chunk of the
// list grows as a vector does): keep its place in the list, not its address.
using ItemMade = std::function<void(const Item&)>;

// `drawing` is the one being read into; it must outlive the stream. `made`, if given, sees every item.
std::unique_ptr<ModelSpaceStream> streamModelSpace(dxf::Drawing& drawing,
                                                   Warnings& warnings,
                                                   const Limits& limits = {},
                                                   TextMeasure measure = {},
                                                   ItemMade made = {});

// Millimetres per drawing unit for a $INSUNITS code; unitless and unknown codes give 1 (millimetres).
double millimetresPerUnit(int insUnits);

}  // namespace plot::resolve
