/*
 * Expands the model space of a drawing into a flat list of items, each a shape with a colour and a
 * shared frame (transform and line pattern). Resolver::visit settles the layer, colour and
 * linetype of one entity, then an add overload for its kind makes the shapes; block references,
 * dimensions and arrowheads call visit again with a deeper Context. All shapes end in the add that
 * takes a Shape, where the limits are enforced. The current linetype and pattern are members that
 * visit overwrites, so they must be read before descending. Entities may be taken one at a time
 * before run finishes the rest.
 */
#include "resolve/resolve.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "dxf/codepage.h"
#include "dxf/text_codes.h"
#include "geometry/dashes.h"
#include "memory/arena.h"
#include "resolve/annotations.h"
#include "resolve/table.h"
#include "resolve/tolerance.h"
#include "resolve/wide_polyline.h"

namespace plot::resolve {

// An anchored text keeps its place in the shape, so that texts in a row can share one item frame;
// here the place is put back. The order reads from the right: turn about the text's own origin,
// move to the anchor, then apply the entity's transform. A text without an anchor already has its
// place in the transform.
Affine3 textFrame(const Affine3& transform, const TextShape& text) {
    return text.anchored ? transform * Affine3::translation(text.anchor) * Affine3::rotationZ(text.rotation)
                         : transform;
}

ItemFrame::Node* ItemFrame::identity() noexcept {
    static Node node{Affine3{}, nullptr};  // holds a reference of its own: never freed
    return &node;
}

ItemFrame::ItemFrame() noexcept : node_(identity()) {
    node_->references.fetch_add(1, std::memory_order_relaxed);
}

// A new node starts with the one reference this object holds, which is why the destructor can
// delete it when the count it reads is 1.
ItemFrame::ItemFrame(const Affine3& transform, std::shared_ptr<const LinePattern> pattern)
    : node_(new Node(transform, std::move(pattern))) {}

ItemFrame::ItemFrame(const ItemFrame& other) noexcept : node_(other.node_) {
    node_->references.fetch_add(1, std::memory_order_relaxed);
}

// Copies instead of stealing the node, so the object moved from still refers to one. The
// destructor and the copy constructor use node_ without testing for null, so a move that left null
// behind would crash them.
ItemFrame::ItemFrame(ItemFrame&& other) noexcept : ItemFrame(other) {}

// The argument is taken by value, so the new node already has its reference before the swap. The
// old node leaves in the argument and is released by its destructor, which also makes assigning a
// frame to itself harmless.
ItemFrame& ItemFrame::operator=(ItemFrame other) noexcept {
    std::swap(node_, other.node_);
    return *this;
}

// fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
// acquire and release ordering makes what other threads did with the node visible before it is
// deleted.
ItemFrame::~ItemFrame() {
    if (node_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete node_;
    }
}

namespace {

using dxf::Entity;
using dxf::Vec3;

constexpr double kDegree = std::numbers::pi / 180.0;
// Coordinates of this size or more are refused like infinities and NaN. Neighbouring doubles near
// 1e15 are already 0.125 apart, so geometry out there has no useful detail left.
constexpr double kHugeCoordinate = 1e15;
// The most items a dimension rebuilt from its definition draws: lines, arrowheads (or ticks), text.
constexpr std::size_t kRebuiltDimensionItems = 12;

Point3 toPoint(const Vec3& v) {
    return {v.x, v.y, v.z};
}

// Names compare without regard to case, in ASCII (as the C library's toupper does in the "C" locale the
// converter runs in, without a call per character).
char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = upperAscii(c);
    }
    return text;
}

bool isFinite(const Point3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
           std::abs(p.x) < kHugeCoordinate && std::abs(p.y) < kHugeCoordinate &&
           std::abs(p.z) < kHugeCoordinate;
}

bool isFinite(double value) {
    return std::isfinite(value) && std::abs(value) < kHugeCoordinate;
}

// The linear part has to be finite but may be large; the translation must also stay below
// kHugeCoordinate, as a point must, since it is where the origin lands.
bool isFinite(const Affine3& a) {
    for (const auto& row : a.m) {
        for (double v : row) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
    }
    return isFinite(a.t);
}

// What an entity inherits from the INSERT (or DIMENSION) it is drawn through.
struct Context {
    // The defaults describe model space itself: identity transform, depth 0, colour 7 for BYBLOCK.
    // Whoever enters a block builds a new Context one level deeper instead of changing the one it
    // was given, so the siblings that follow still see their own values.
    Affine3 transform;
    std::string layer = "0";                       // the insert's effective layer, for entities on layer "0"
    int blockColor = 7;                            // the insert's resolved colour, for BYBLOCK
    const dxf::Linetype* blockLinetype = nullptr;  // the insert's resolved linetype; null: continuous
    int depth = 0;
};

// The form of std::equal with both ends compares lengths too, so "BYLAYER" does not match
// "BYLAYER2".
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

// A scale factor as stored, or 1 where it is missing, zero, negative or broken.
double usableScale(double scale) {
    return std::isfinite(scale) && scale > 0.0 && scale < kHugeCoordinate ? scale : 1.0;
}

// Entities whose lines take a linetype (text, hatches, fills and points do not).
bool drawsLines(const Entity& entity) {
    // Kinds left out here, such as DIMENSION, MLINE and MESH, get a null pattern in visit, so the
    // lines they are drawn with come out solid. Of the quads a 3DFACE draws edges and counts,
    // while SOLID and TRACE are fills.
    const auto* quad = std::get_if<dxf::Quad>(&entity.data);
    return std::holds_alternative<dxf::Line>(entity.data) ||
           std::holds_alternative<dxf::Circle>(entity.data) ||
           std::holds_alternative<dxf::Arc>(entity.data) ||
           std::holds_alternative<dxf::Ellipse>(entity.data) ||
           std::holds_alternative<dxf::Polyline>(entity.data) ||
           std::holds_alternative<dxf::Spline>(entity.data) ||
           dxf::dataIf<dxf::Leader>(entity.data) != nullptr ||
           (quad != nullptr && quad->kind == dxf::QuadKind::Face3d);
}

// A second test, per shape instead of per entity: a LEADER has a pattern for its path, but its
// filled arrowhead is a hatch and its annotation text is a text, and neither may carry the pattern
// into its frame.
bool takesLinePattern(const Shape& shape) {
    return std::holds_alternative<PathShape>(shape) || std::holds_alternative<LineShape>(shape) ||
           std::holds_alternative<ArcShape>(shape) || dxf::dataIf<EllipseShape>(shape) != nullptr ||
           dxf::dataIf<SplineShape>(shape) != nullptr;
}

// Sticks at the largest value instead of wrapping round. A wrapped sum could come out small and
// slip under the item limit in Resolver::run, whereas the largest value is sure to lead to the
// careful count.
std::size_t saturatingAdd(std::size_t a, std::size_t b) {
    std::size_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::size_t>::max() : sum;
}

std::size_t saturatingMultiply(std::size_t a, std::size_t b) {
    std::size_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::size_t>::max() : product;
}

// Vertices (or control points and knots) of one curve.
template <typename Curve>
std::size_t curvePartCount(const Curve& c) {
    if constexpr (std::is_same_v<Curve, PathShape>) {
        return c.vertices.size();
    } else if constexpr (std::is_same_v<Curve, LineShape>) {
        return 2;
    } else if constexpr (std::is_same_v<Curve, SplineShape>) {
        return c.curve.controlPoints.size() + c.curve.knots.size();
    } else {
        return 1;
    }
}

std::size_t curveSize(const CurveShape& curve) {
    return std::visit([](const auto& c) { return curvePartCount(c); }, curve);
}

// What an item holds, in vertices (or lines of text): the copying cost of making it.
std::size_t shapeSize(const Shape& shape) {
    // The result is charged against the vertex limit. A hatch counts its pattern lines and the
    // parts of each boundary edge: two pattern lines round a closed path of four vertices make 6.
    // An arc or ellipse counts 1, however finely it is drawn later.
    return std::visit(
        [](const auto& boxedOrNot) -> std::size_t {
            const auto& s = dxf::unboxed(boxedOrNot);
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, HatchShape>) {
                std::size_t size = s.pattern.size();
                for (const auto& loop : s.loops) {
                    for (const CurveShape& edge : loop) {
                        size += curveSize(edge);
                    }
                }
                return size;
            } else if constexpr (std::is_same_v<T, TextShape>) {
                return s.lines.size();
            } else if constexpr (std::is_same_v<T, PointShape> || std::is_same_v<T, UnboundedLineShape>) {
                return 1;
            } else {
                return curvePartCount(s);
            }
        },
        shape);
}

bool hasWidth(const dxf::Polyline& polyline) {
    return polyline.constantWidth != 0.0 ||
           std::any_of(polyline.vertices.begin(), polyline.vertices.end(),
                       [](const dxf::PolylineVertex& v) { return v.startWidth != 0.0 || v.endWidth != 0.0; });
}

// An upper bound of the items the drawing expands to, with every layer visible: block sizes are
// worked out once each, so this costs one look at every entity, however often its block is inserted.
class ItemBound {
  public:
    ItemBound(const dxf::Drawing& drawing, int maxNesting) : drawing_(drawing), maxNesting_(maxNesting) {}

    std::size_t ofModelSpace() { return ofEntities(drawing_.entities, 0); }

  private:
    std::size_t ofEntities(const dxf::EntityList& entities, int depth) {
        std::size_t bound = 0;
        for (const Entity& entity : entities) {
            bound = saturatingAdd(bound, ofEntity(entity, depth));
        }
        return bound;
    }

    std::size_t ofEntity(const Entity& entity, int depth) {
        if (const auto* insert = std::get_if<dxf::Insert>(&entity.data)) {
            // Counts below 1 mean a single cell. A 10 by 10 array of a block with 5 plain entities
            // and one attribute is bound by 100 * (5 + 1) = 600 items, worked out without walking
            // the cells.
            const std::size_t cells = static_cast<std::size_t>(std::max(insert->columnCount, 1)) *
                                      static_cast<std::size_t>(std::max(insert->rowCount, 1));
            const std::size_t each =
                saturatingAdd(ofBlock(insert->blockName, depth), insert->attributes.size());
            return saturatingMultiply(cells, each);
        }
        if (const auto* dimension = dxf::dataIf<dxf::Dimension>(entity.data)) {
            // Whether the block is used or the dimension is rebuilt is decided later, by
            // blockWithEntities, so the larger of the two counts is taken. A missing block gives 0
            // and leaves the constant.
            return std::max(ofBlock(dimension->blockName, depth), kRebuiltDimensionItems);
        }
        if (const auto* leader = dxf::dataIf<dxf::MultiLeader>(entity.data)) {
            return ofMultiLeader(*leader, depth);
        }
        if (dxf::dataIf<dxf::Leader>(entity.data) != nullptr) {
            return 2;  // path and arrowhead
        }
        if (const auto* tolerance = dxf::dataIf<dxf::Tolerance>(entity.data)) {
            // Per row an outline; per written character at most a divider, a text or a symbol's parts
            // (total runout has five).
            return saturatingMultiply(5, saturatingAdd(1, tolerance->text.size()));
        }
        if (const auto* mesh = std::get_if<dxf::Mesh>(&entity.data)) {
            std::size_t edges = mesh->edges.size();
            for (const auto& face : mesh->faces) {
                edges = saturatingAdd(edges, face.size());
            }
            return edges;
        }
        if (const auto* mline = std::get_if<dxf::MLine>(&entity.data)) {
            // An MLINE is one path per element, at least two to leave room for the two end caps or
            // the default style, and more when a vertex stores parameters for more elements.
            std::size_t elements = 2;
            for (const dxf::MLineVertex& v : mline->vertices) {
                elements = std::max(elements, v.elementParameters.size());
            }
            return elements;
        }
        if (const auto* polyline = std::get_if<dxf::Polyline>(&entity.data)) {
            switch (polyline->kind) {
                case dxf::PolylineKind::PolyfaceMesh:
                    return 4 * polyline->faces.size();  // one item per edge
                case dxf::PolylineKind::PolygonMesh:
                    return 2 * polyline->vertices.size();  // its rows and columns
                default:
                    // With widths, a band per segment and a wedge at each side of a corner.
                    return hasWidth(*polyline) ? std::max<std::size_t>(1, 3 * polyline->vertices.size()) : 1;
            }
        }
        return std::holds_alternative<dxf::Quad>(entity.data) ? 4 : 1;
    }

    // Every line with its arrowhead, every dogleg, the text and the block content.
    std::size_t ofMultiLeader(const dxf::MultiLeader& leader, int depth) {
        // Starts at 1 for the text. Each branch adds 1 for its dogleg and 2 per leader line, for
        // the line and its arrowhead: one branch with three lines gives 1 + 1 + 6 = 8 before the
        // block content.
        std::size_t bound = 1;
        for (const dxf::MultiLeaderBranch& branch : leader.branches) {
            bound = saturatingAdd(bound, saturatingAdd(1, saturatingMultiply(2, branch.lines.size())));
        }
        if (leader.hasBlock) {
            auto name = drawing_.blockNamesByHandle.find(leader.blockHandle);
            bound = saturatingAdd(
                bound, name == drawing_.blockNamesByHandle.end() ? 0 : ofBlock(name->second, depth));
        }
        return bound;
    }

    std::size_t ofBlock(const std::string& name, int depth) {
        // Block names are looked up in upper case, as the resolver does. An unknown block, or one
        // at the nesting limit, draws nothing and so adds nothing.
        auto found = drawing_.blocks.find(upper(name));
        if (found == drawing_.blocks.end() || depth >= maxNesting_) {
            return 0;
        }
        const dxf::Block* block = &found->second;
        if (auto known = bounds_.find(block); known != bounds_.end()) {
            return known->second;
        }
        bounds_[block] = 0;  // a reference cycle adds nothing
        const std::size_t bound = ofEntities(block->entities, depth + 1);
        // Stored through the key again and not through an iterator kept from before: the recursion
        // in ofEntities adds other blocks to the map and may rehash it, which invalidates
        // iterators.
        bounds_[block] = bound;
        return bound;
    }

    const dxf::Drawing& drawing_;
    int maxNesting_;
    std::unordered_map<const dxf::Block*, std::size_t> bounds_;
};

// What the resolver keeps for itself, its caches, warnings and the stack of blocks it is in, lives as long
// as it does: made within one of these, on the heap, not among the items' arrays, whose slabs it would hold
// on to (see memory::ArenaScope).
struct KeptByResolver : memory::ArenaScope {
    KeptByResolver() : ArenaScope(false) {}
};

class Resolver {
  public:
    // With `consumed` (the drawing's own entities), model space is given back as it is resolved.
    Resolver(const dxf::Drawing& drawing,
             Warnings& warnings,
             const Limits& limits,
             const TextMeasure& measure,
             dxf::EntityList* consumed = nullptr,
             const ItemMade* made = nullptr)
        : drawing_(drawing),
          consumed_(consumed),
          reported_(warnings),
          warnings_(&warnings),
          limits_(limits),
          measure_(measure),
          made_(made != nullptr && *made ? made : nullptr) {}

    // An entity of model space as it is read (see dxf::EntityStream).
    void take(const Entity& entity) {
        // May be called many times before run. The items, counters and caches carry over from call
        // to call, so the limits hold for the taken entities and the remaining ones together.
        const memory::ArenaScope itemsMemory;
        visitInModelSpace(entity, top_);
    }

    // Model space, or what is left of it after the entities taken: the items of it all.
    Items run() {
        const std::size_t bound = ItemBound(drawing_, limits_.maxNesting).ofModelSpace();
        // The bound assumes that all layers are visible, so exceeding it proves nothing yet. With
        // a limit of 1000 items, 900 already taken and a bound of 200, the sum of 1100 sends the
        // drawing through countItems, which throws only if the real count passes 1000. Below the
        // limit the extra pass is saved.
        if (saturatingAdd(itemCount_, bound) > limits_.maxItems) {
            // Perhaps too many: count them without keeping them, so that a drawing over the limit is
            // refused before its items take the memory.
            countItems();
        }
        const memory::ArenaScope itemsMemory;  // the items' arrays go back with the items, in order
        // Consuming gives the entities back as they are resolved, so the list can be walked just
        // once this way. countItems, which needs the whole list, must therefore come before.
        if (consumed_ != nullptr) {
            consumed_->consume([&](const Entity& entity) { visitInModelSpace(entity, top_); });
        } else {
            expandModelSpace();
        }
        // Moves the items out, so a Resolver is good for a single run.
        return std::move(items_);
    }

  private:
    void expandModelSpace() {
        for (const Entity& entity : drawing_.entities) {
            visitInModelSpace(entity, top_);
        }
    }

    // Paper space is filtered here, for entities at the top level. Entities inside blocks go
    // straight to visit and are not tested for it.
    void visitInModelSpace(const Entity& entity, const Context& top) {
        if (!entity.common.paperSpace) {
            visit(entity, top);
        }
    }

    // The whole expansion once, counting items instead of keeping them (its warnings are dropped: the
    // real pass gives them again). Throws LimitError as soon as the count passes the limit.
    void countItems() {
        // Items taken earlier are already counted, so the counters are saved and put back to those
        // values instead of to zero; the real pass then counts the rest afresh. While counting_ is
        // set, add keeps no item and does not call the watcher, but it still enforces the item and
        // vertex limits, and visit its own. The caches filled on the way stay and are used again.
        Warnings dropped;
        const auto [items, visits, vertices] = std::tuple{itemCount_, visits_, vertices_};
        counting_ = true;
        warnings_ = &dropped;
        expandModelSpace();
        counting_ = false;
        warnings_ = &reported_;
        itemCount_ = items;
        visits_ = visits;
        vertices_ = vertices;
    }

    // Items alone would not bound the work. Thirty blocks that each insert the next one twice lead
    // to more than a billion visits even when the innermost block is empty and no item is ever
    // made, so hidden entities and empty array cells are charged too.
    void countVisit(std::size_t count = 1) {
        visits_ += count;
        if (visits_ > limits_.maxVisits) {
            throw LimitError("expanding its blocks visits more than " + std::to_string(limits_.maxVisits) +
                             " entities and array cells (drawn or not); it is too complex to plot");
        }
    }

    // Counts what the items hold, beside how many there are: one block with a long polyline,
    // inserted many times, copies its vertices for each insertion.
    void countVertices(std::size_t count) {
        vertices_ += count;
        if (vertices_ > limits_.maxVertices) {
            throw LimitError("the drawing expands to more than " + std::to_string(limits_.maxVertices) +
                             " vertices (through its blocks); it is too large to plot");
        }
    }

    // Layers are looked up several times per entity, and entities in a row mostly lie on one: the name
    // looked up last is tried first, then every name as written is remembered.
    const dxf::Layer* findLayer(const std::string& name) const {
        // The shortcut compares the name as written, not folded to upper case. Names that differ
        // only in case get a cache entry each, pointing to the same layer; a name without a layer
        // is remembered as null, so it is not searched for again.
        if (lastLayer_ && lastLayer_->first == name) {
            return lastLayer_->second;
        }
        const KeptByResolver kept;
        auto cached = layerCache_.find(name);
        if (cached == layerCache_.end()) {
            auto it = drawing_.layers.find(upper(name));
            cached = layerCache_.emplace(name, it == drawing_.layers.end() ? nullptr : &it->second).first;
        }
        lastLayer_ = &*cached;  // elements of an unordered map stay where they are
        return cached->second;
    }

    // Layer "0" inside a block means the layer of the insert. A line on "0" in a block inserted on
    // "WALLS" is drawn on "WALLS", while the same line in model space, at depth 0, stays on "0".
    // The result refers into the entity or the context and lives no longer than they do.
    const std::string& effectiveLayer(const Entity& entity, const Context& context) const {
        return entity.common.layer == "0" && context.depth > 0 ? context.layer : entity.common.layer;
    }

    // An entity whose layer is not in the table is drawn, not hidden. For block references
    // insertHidden is asked instead.
    bool layerHidden(const std::string& name) const {
        const dxf::Layer* layer = findLayer(name);
        return layer != nullptr && (layer->off || layer->frozen || !layer->plottable);
    }

    // Colours outside 1 to 255, and layers that are not in the table, fall back to 7.
    int layerColor(const std::string& name) const {
        const dxf::Layer* layer = findLayer(name);
        if (layer == nullptr || layer->color < 1 || layer->color > 255) {
            return 7;
        }
        return layer->color;
    }

    // The sign is dropped first, so -3 counts as 3. BYLAYER and BYBLOCK must be tested before the
    // range, as neither is a colour that can be drawn; whatever is left outside 1 to 255 becomes
    // 7. The layer passed in is the effective one, so BYLAYER on "0" in a block takes the colour
    // of the insert's layer.
    int resolveColor(const Entity& entity, const std::string& layer, const Context& context) const {
        int color = std::abs(entity.common.color);
        if (color == dxf::kColorByLayer) {
            return layerColor(layer);
        }
        if (color == dxf::kColorByBlock) {
            return context.blockColor;
        }
        return color >= 1 && color <= 255 ? color : 7;
    }

    // The wording is the key: equal texts add up to one entry with a count. Putting a name that
    // varies from entity to entity into it would make an entry for each. During countItems the
    // counts go to a scratch map.
    void warn(const std::string& kind, std::int64_t count = 1) {
        const KeptByResolver kept;
        (*warnings_)[kind] += count;
    }

    // A linetype without dashes, as a continuous one is, becomes null just like an unknown name,
    // so callers have a single test for solid lines. Both outcomes are remembered under the name
    // as written.
    const dxf::Linetype* findLinetype(const std::string& name) const {
        if (auto cached = linetypeCache_.find(name); cached != linetypeCache_.end()) {
            return cached->second;
        }
        auto it = drawing_.linetypes.find(upper(name));
        const dxf::Linetype* linetype =
            it == drawing_.linetypes.end() || it->second.dashes.empty() ? nullptr : &it->second;
        const KeptByResolver kept;
        linetypeCache_.emplace(name, linetype);
        return linetype;
    }

    // Most entities draw BYLAYER: remember each layer's linetype.
    const dxf::Linetype* layerLinetype(const dxf::Layer* layer) const {
        if (layer == nullptr) {
            return nullptr;
        }
        const KeptByResolver kept;
        // findLinetype adds to linetypeCache_, a different map, so the iterator stays good while
        // the value is filled in. The key is the layer's address, which holds because the layers
        // are not changed during resolving.
        auto [cached, added] = layerLinetypeCache_.try_emplace(layer, nullptr);
        if (added) {
            cached->second = findLinetype(layer->linetype);
        }
        return cached->second;
    }

    // The linetype an entity is drawn with; null for continuous lines (and unknown names).
    const dxf::Linetype* resolveLinetype(const Entity& entity,
                                         const std::string& layer,
                                         const Context& context) const {
        const std::string& name = entity.common.linetype;
        // The two reserved words come before the lookup in the table. BYBLOCK takes what the
        // insert resolved to, which may itself have come from the insert's own layer or from an
        // outer insert.
        if (sameName(name, "BYBLOCK")) {
            return context.blockLinetype;
        }
        if (sameName(name, "BYLAYER")) {
            return layerLinetype(findLayer(layer));
        }
        return findLinetype(name);
    }

    // The pattern of a linetype at the drawing's scale times the entity's own; null when it draws solid.
    std::shared_ptr<const LinePattern> patternOf(const dxf::Linetype* linetype, double entityScale) {
        if (linetype == nullptr) {
            return nullptr;
        }
        // Each factor is made usable by itself, so a broken one does not spoil the other: a header
        // scale of 2 with an entity scale of 0 gives 2 * 1 = 2. With 2 and 1.5 the scale is 3, and
        // a dash of 0.5 becomes 1.5 long.
        const double scale = usableScale(drawing_.header.linetypeScale) * usableScale(entityScale);
        if (linetype->dashes.size() > kMaxPatternElements || !geometry::isDrawablePattern(linetype->dashes)) {
            warn("linetype " + linetype->name +
                 " has a pattern that cannot be drawn; its lines are drawn solid");
            return nullptr;
        }
        // Shapes are most of what such a pattern shows (zigzags, tracks, insulation): one whose shape file
        // is not named is drawn solid. Whether the file is there is known where the fonts are found.
        const std::string shapeFile = shapeFileOf(*linetype);
        if (linetype->embedsShapes && shapeFile.empty()) {
            warn("linetype " + linetype->name + " draws shapes from a shape file; its lines are drawn solid");
            return nullptr;
        }
        const KeptByResolver kept;
        // One pattern per linetype and scale. Sharing matters beyond the saved work, because
        // frameOf compares patterns by pointer: two equal patterns made separately would not share
        // a frame. A new map entry is null, which is how a pattern still to be built is told from
        // a finished one; the reference stays valid while other caches grow.
        auto& cached = patternCache_[{linetype, scale}];
        if (cached) {
            return cached;
        }
        auto pattern = std::make_shared<LinePattern>();
        for (double element : linetype->dashes) {
            pattern->dashes.push_back(element * scale);
        }
        // A symbol that cannot be placed is left out by itself; the dashes and the other symbols
        // are still drawn.
        for (const dxf::LinetypeSymbol& symbol : linetype->symbols) {
            if (auto text = symbol.isText ? patternText(symbol, scale) : patternShape(symbol, scale)) {
                pattern->texts.push_back(std::move(*text));
            }
        }
        pattern->shapeFile = shapeFile;
        cached = std::move(pattern);
        return cached;
    }

    // The shape file of a linetype's first shape, empty when it names none.
    std::string shapeFileOf(const dxf::Linetype& linetype) const {
        for (const dxf::LinetypeSymbol& symbol : linetype.symbols) {
            // Text symbols name a text style by their handle, not a shape file, so they are passed
            // over. Shapes without a known file are passed over too, until one has a name.
            if (!symbol.isText) {
                if (std::string file = nameByHandle(drawing_.shapeFilesByHandle, symbol.styleHandle);
                    !file.empty()) {
                    return file;
                }
            }
        }
        return {};
    }

    // A linetype's text: its height is the symbol's scale times the style's fixed height (the scale
    // alone when the style has none), times the linetype's scale.
    std::optional<PatternText> patternText(const dxf::LinetypeSymbol& symbol, double scale) {
        if (symbol.text.empty()) {
            return std::nullopt;
        }
        const dxf::TextStyle* style =
            findStyle(nameByHandle(drawing_.textStyleNamesByHandle, symbol.styleHandle));
        PatternText placed;
        placed.text.lines = textLines(readRuns(symbol.text), style);
        // With a symbol scale of 0.1, a style of fixed height 2 and a linetype scale of 10, the
        // height is 0.1 * 2 = 0.2 here and becomes 2 when placedSymbol applies the linetype scale.
        // Multiplying by that scale here as well would apply it twice.
        const double styleHeight = style != nullptr && style->fixedHeight > 0.0 ? style->fixedHeight : 1.0;
        placed.text.height = usableScale(symbol.scale) * styleHeight;
        takeStyleShape(style, placed.text);
        return placedSymbol(symbol, scale, std::move(placed));
    }

    // A linetype's shape: the shape of that number in its style's shape file, one shape unit the
    // symbol's scale times the linetype's scale.
    std::optional<PatternText> patternShape(const dxf::LinetypeSymbol& symbol, double scale) {
        const std::string file = nameByHandle(drawing_.shapeFilesByHandle, symbol.styleHandle);
        // The number travels as one character of the text below, so it must be positive and fit in
        // 16 bits. Others are dropped, like a symbol without a shape file.
        if (file.empty() || symbol.shapeNumber <= 0 || symbol.shapeNumber > 0xFFFF) {
            return std::nullopt;
        }
        const KeptByResolver kept;
        auto& font = shapeFonts_[file];
        // One request per shape file, shared by the symbols that use it. It goes through
        // shapeFonts_ and not through the text font cache, as it is marked with the extra flag at
        // its end.
        if (!font) {
            font = std::make_shared<const FontRequest>(FontRequest{file, {}, {}, {}, true});
        }
        PatternText placed;
        std::string number;
        // The shape number is written as the code point of a one-character run, so that a shape
        // can pass through the same lines and runs as a text.
        dxf::appendCodePoint(static_cast<char32_t>(symbol.shapeNumber), number);
        placed.text.lines = {{TextRun{std::move(number), font}}};
        placed.text.height = usableScale(symbol.scale);
        return placedSymbol(symbol, scale, std::move(placed));
    }

    // Places a symbol along the line: its element, turn and offsets, with the linetype's scale applied.
    static std::optional<PatternText> placedSymbol(const dxf::LinetypeSymbol& symbol,
                                                   double scale,
                                                   PatternText placed) {
        // Lengths grow with the linetype scale, angles do not: at scale 3 an offset of 0.2 becomes
        // 0.6, while the rotation stays as it is. The height is multiplied here for texts and
        // shapes alike.
        placed.element = symbol.element;
        placed.text.height *= scale;
        placed.rotation = symbol.rotation;
        placed.absoluteRotation = symbol.absoluteRotation;
        placed.alongOffset = symbol.offsetX * scale;
        placed.acrossOffset = symbol.offsetY * scale;
        // Tested after scaling, since a height or offset that was fine as stored may become too
        // large once multiplied. A symbol with no characters is refused as well.
        const bool usable = !empty(placed.text.lines) && isFinite(placed.text.height) &&
                            placed.text.height > 0.0 && isFinite(placed.rotation) &&
                            isFinite(placed.alongOffset) && isFinite(placed.acrossOffset) &&
                            isFinite(placed.text.obliqueDeg) && isFinite(placed.text.widthFactor);
        return usable ? std::optional<PatternText>(std::move(placed)) : std::nullopt;
    }

    void add(const Affine3& transform, int color, Shape shape) {
        // All items pass here. The test comes before the increment, so exactly maxItems items are
        // accepted and the next one throws; the exception ends the expansion, and nothing is cut
        // off silently.
        if (itemCount_ >= limits_.maxItems) {
            throw LimitError("the drawing expands to more than " + std::to_string(limits_.maxItems) +
                             " entities (through its blocks); it is too large to plot");
        }
        ++itemCount_;
        // Charged while counting too, so that countItems also refuses a drawing with few but very
        // large items.
        countVertices(shapeSize(shape));
        if (!counting_) {
            // The pattern is the one visit settled for the current entity, and only shapes drawn
            // as lines take it. The frame is fetched before the shape's contents move: std::move
            // by itself moves nothing until emplace_back builds the item, so testing the shape in
            // the same call is in order.
            const Item& item = items_.emplace_back(
                frameOf(transform, takesLinePattern(shape) ? pattern_ : nullptr), color, std::move(shape));
            // The watcher sees an item once it is in the list, and not at all during countItems.
            if (made_ != nullptr) {
                const memory::ArenaScope theirs(false);  // what the watcher makes, it keeps: on the heap
                (*made_)(item);
            }
        }
    }

    // Entities in a row mostly have one extrusion direction: its axes are worked out once.
    const Affine3& ocsOf(const dxf::Vec3& extrusion) {
        // Compared bit for bit, so 0.0 and -0.0 count as different and merely cost another
        // calculation. The result refers to a member that the next call may overwrite, so it has
        // to be copied before other entities are visited.
        if (std::memcmp(&extrusion, &lastExtrusion_, sizeof extrusion) != 0) {
            lastExtrusion_ = extrusion;
            lastOcs_ = geometry::ocsToWcs(toPoint(extrusion));
            lastOcsIsIdentity_ = isIdentity(lastOcs_);
        }
        return lastOcs_;
    }

    static bool isIdentity(const Affine3& transform) {
        // Also a comparison of bits: a transform that equals the identity but holds a -0.0 is not
        // recognised. It then takes the longer way with the same result.
        static const Affine3 identity;
        return std::memcmp(&transform, &identity, sizeof identity) == 0;
    }

    // An entity's own coordinate system in its context. Most lie in model space as drawn (top_, whose
    // transform is the identity) in the world's coordinate system: the product of two identities is the
    // identity, bit for bit, and is not worked out.
    Affine3 entityOcs(const Entity& entity, const Context& context) {
        const Affine3& ocs = ocsOf(entity.common.extrusion);
        // Model space is recognised by the address of top_, so passing a copy of that context
        // would still be correct but lose the shortcut. In a block the context's transform comes
        // last: object coordinates to block coordinates first, then to the world.
        if (&context == &top_ && lastOcsIsIdentity_) {
            return ocs;
        }
        return context.transform * ocs;
    }

    // Items in a row mostly have one transform (model space as drawn, or one block reference's) and
    // few line patterns: they share one frame for each.
    const ItemFrame& frameOf(const Affine3& transform, const std::shared_ptr<const LinePattern>& pattern) {
        static_assert(sizeof(Affine3) == 12 * sizeof(double), "compared bit for bit: no padding");
        // The list holds frames of a single transform, so looking at the first is enough. A new
        // transform throws the whole list away; items made earlier keep their frames through their
        // own references. The list is never empty, which front() relies on: it starts with one
        // identity frame and assign leaves one.
        if (std::memcmp(&lastFrames_.front().transform(), &transform, sizeof(Affine3)) != 0) {
            lastFrames_.assign(1, ItemFrame(transform, pattern));
            return lastFrames_.front();
        }
        for (const ItemFrame& frame : lastFrames_) {
            // Compares pointers, not dashes. This finds repeats because patternOf hands out one
            // shared pattern per linetype and scale, and null for solid lines.
            if (frame.pattern() == pattern) {
                return frame;
            }
        }
        // When full, the newest frame makes way, so the first seven stay. At least seven remain
        // after the removal, and the list cannot grow beyond eight however many patterns
        // alternate; a pattern that was pushed out just gets a new frame next time.
        if (lastFrames_.size() == kFramesPerTransform) {
            lastFrames_.pop_back();
        }
        return lastFrames_.emplace_back(transform, pattern);
    }

    void visit(const Entity& entity, const Context& context) {
        // Charged before the tests below, so entities on hidden layers count as visits too:
        // passing over them also takes time.
        countVisit();
        // An attribute definition is a template. The values shown come from the attributes stored
        // with the insert, drawn by addAttributes; drawing both would print the tag beside the
        // value.
        if (entity.isAttributeDefinition) {
            return;
        }
        const std::string& layer = effectiveLayer(entity, context);
        const bool isInsert = std::holds_alternative<dxf::Insert>(entity.data);
        if (isInsert ? insertHidden(layer) : layerHidden(layer)) {
            return;
        }
        const int color = resolveColor(entity, layer, context);
        // Set anew for each entity, and the nested visits of an insert overwrite both members.
        // Code that descends into a block has to take linetype_ before its loop, and shapes that
        // need pattern_ have to be added before descending. Both follow from the effective layer,
        // so they come after it.
        linetype_ = resolveLinetype(entity, layer, context);
        pattern_ = drawsLines(entity) ? patternOf(linetype_, entity.common.linetypeScale) : nullptr;
        // A copy and not a reference, since visiting the entities of a block changes the cached
        // axes underneath. The dispatch then picks the add overload by the kind of data, with
        // boxed kinds unwrapped.
        const Affine3 ocs = entityOcs(entity, context);
        std::visit([&](const auto& data) { add(entity, dxf::unboxed(data), layer, color, ocs, context); },
                   entity.data);
    }

    // A frozen or non-plotting layer hides a whole block reference; an off layer only hides what is
    // drawn on it (block entities on layer "0" included).
    bool insertHidden(const std::string& name) const {
        const dxf::Layer* layer = findLayer(name);
        return layer != nullptr && (layer->frozen || !layer->plottable);
    }

    // The caller tests the coordinates of its shape, this function the transform. An entity can be
    // sound by itself and still be carried too far by nested inserts with large scales. What fails
    // is skipped with a warning, and the rest of the drawing goes on.
    void addChecked(const Affine3& transform, int color, Shape shape, bool valid) {
        if (!valid || !isFinite(transform)) {
            warn("entity with invalid or huge coordinates skipped");
            return;
        }
        add(transform, color, std::move(shape));
    }

    void add(const Entity&,
             const dxf::Line& line,
             const std::string&,
             int color,
             const Affine3&,
             const Context& context) {
        // LINE and POINT store world coordinates, so the context's transform is used and not the
        // entity's OCS. Using the OCS would mirror the line whenever its extrusion points down.
        addChecked(context.transform, color, LineShape{toPoint(line.start), toPoint(line.end)},
                   isFinite(toPoint(line.start)) && isFinite(toPoint(line.end)));
    }

    void add(const Entity&,
             const dxf::Point& point,
             const std::string&,
             int color,
             const Affine3&,
             const Context& context) {
        addChecked(context.transform, color, PointShape{toPoint(point.position)},
                   isFinite(toPoint(point.position)));
    }

    void add(const Entity&,
             const dxf::Circle& circle,
             const std::string&,
             int color,
             const Affine3& ocs,
             const Context&) {
        // Circles and arcs lie in their object coordinate system, so they use ocs, which already
        // includes the transform of the insert. A circle is marked as full instead of relying on
        // its two angles, which mean the same direction.
        ArcShape arc{toPoint(circle.center), circle.radius, 0.0, 2.0 * std::numbers::pi, true};
        addChecked(ocs, color, arc, isFinite(arc.center) && isFinite(circle.radius) && circle.radius > 0.0);
    }

    void add(const Entity&,
             const dxf::Arc& source,
             const std::string&,
             int color,
             const Affine3& ocs,
             const Context&) {
        // The angles are converted from degrees to radians but neither ordered nor brought into
        // one turn: an arc from 350 to 10 degrees keeps its start above its end.
        ArcShape arc{toPoint(source.center), source.radius, source.startAngleDeg * kDegree,
                     source.endAngleDeg * kDegree, false};
        addChecked(ocs, color, arc,
                   isFinite(arc.center) && isFinite(source.radius) && source.radius > 0.0 &&
                       isFinite(source.startAngleDeg) && isFinite(source.endAngleDeg));
    }

    void add(const Entity& entity,
             const dxf::Ellipse& source,
             const std::string&,
             int color,
             const Affine3&,
             const Context& context) {
        // Centre and major axis are world coordinates, so the extrusion goes along as the normal
        // of the ellipse's plane instead of through an OCS transform. The parameters are passed on
        // unconverted.
        EllipseShape ellipse{
            toPoint(source.center), toPoint(source.majorAxis), toPoint(entity.common.extrusion),
            source.ratio,           source.startParam,         source.endParam};
        const bool valid = isFinite(ellipse.center) && isFinite(ellipse.majorAxis) &&
                           isFinite(source.ratio) && source.ratio > 0.0 && isFinite(source.startParam) &&
                           isFinite(source.endParam);
        addChecked(context.transform, color, ellipse, valid);
    }

    void add(const Entity&,
             const dxf::Polyline& polyline,
             const std::string&,
             int color,
             const Affine3& ocs,
             const Context& context) {
        switch (polyline.kind) {
            case dxf::PolylineKind::Light:
            // Flat kinds store points in the OCS, with one elevation for all. The spatial kind and
            // both meshes store world points, so they get the context's transform instead.
            case dxf::PolylineKind::Flat:
                addFlatPolyline(polyline, color, ocs);
                return;
            case dxf::PolylineKind::Spatial:
                addSpatialPolyline(polyline, color, context.transform);
                return;
            case dxf::PolylineKind::PolyfaceMesh:
                addPolyface(polyline, color, context.transform);
                return;
            case dxf::PolylineKind::PolygonMesh:
                addPolygonMesh(polyline, color, context.transform);
                return;
        }
    }

    // Whether a segment is drawn with a width: its vertex's, or the polyline's constant width.
    static bool isWide(const dxf::Polyline& polyline) {
        return (!polyline.vertices.empty() && polyline.constantWidth != 0.0) ||
               std::any_of(
                   polyline.vertices.begin(), polyline.vertices.end(),
                   [](const dxf::PolylineVertex& v) { return v.startWidth != 0.0 || v.endWidth != 0.0; });
    }

    // The widths each segment is drawn with: its vertex's, or the polyline's constant width.
    static std::vector<WideVertex> widthsOf(const dxf::Polyline& polyline) {
        std::vector<WideVertex> vertices;
        vertices.reserve(polyline.vertices.size());
        for (const dxf::PolylineVertex& vertex : polyline.vertices) {
            // A vertex with either width set uses both of its own. With a constant width of 2, a
            // vertex storing 0 and 0 gives a band 2 wide, while one storing 0 and 3 gives a wedge
            // from 0 to 3, where the constant must not replace the 0.
            const bool own = vertex.startWidth != 0.0 || vertex.endWidth != 0.0;
            vertices.push_back({{vertex.position.x, vertex.position.y, polyline.elevation},
                                vertex.bulge,
                                own ? vertex.startWidth : polyline.constantWidth,
                                own ? vertex.endWidth : polyline.constantWidth});
        }
        return vertices;
    }

    // A polyline with widths: the bands of its segments, each filled like a SOLID.
    void addWidePolyline(const dxf::Polyline& polyline,
                         const std::vector<WideVertex>& vertices,
                         int color,
                         const Affine3& ocs) {
        bool valid = isFinite(polyline.elevation);
        // Checked before the outlines are made, so one bad vertex drops the whole polyline with a
        // single warning, and no broken number enters the band calculation.
        for (const WideVertex& v : vertices) {
            valid = valid && isFinite(v.position) && std::isfinite(v.bulge) && isFinite(v.startWidth) &&
                    isFinite(v.endWidth);
        }
        if (!valid) {
            warn("entity with invalid or huge coordinates skipped");
            return;
        }
        for (PathShape& outline : wideBandOutlines(vertices, polyline.closed)) {
            // Each outline becomes a solid hatch of its own, so a wide polyline yields several
            // items. A hatch takes no line pattern, so the bands are filled without gaps whatever
            // the linetype.
            HatchShape filled;
            filled.loops.push_back({std::move(outline)});
            filled.solid = true;
            addChecked(ocs, color, std::move(filled), true);
        }
    }

    void addFlatPolyline(const dxf::Polyline& polyline, int color, const Affine3& ocs) {
        if (isWide(polyline)) {
            addWidePolyline(polyline, widthsOf(polyline), color, ocs);
            return;
        }
        PathShape path;
        path.closed = polyline.closed;
        path.continuousPattern = polyline.continuousPattern;
        path.vertices.reserve(polyline.vertices.size());  // held until plotted: no room to spare
        bool valid = isFinite(polyline.elevation);
        for (const dxf::PolylineVertex& vertex : polyline.vertices) {
            // The height comes from the polyline's elevation; a z stored with the vertex is not
            // used.
            Point3 p{vertex.position.x, vertex.position.y, polyline.elevation};
            valid = valid && isFinite(p) && std::isfinite(vertex.bulge);
            // A bulge is the tangent of a quarter of the arc's angle, so a value of a million or
            // more stands for practically a full turn between two points. Such a segment is drawn
            // straight. A bulge that is not finite invalidates the polyline instead.
            path.vertices.push_back({p, std::abs(vertex.bulge) < 1e6 ? vertex.bulge : 0.0});
        }
        if (!path.vertices.empty()) {
            addChecked(ocs, color, std::move(path), valid);
        }
    }

    void addSpatialPolyline(const dxf::Polyline& polyline, int color, const Affine3& transform) {
        PathShape path;
        path.closed = polyline.closed;
        path.continuousPattern = polyline.continuousPattern;
        path.vertices.reserve(polyline.vertices.size());
        bool valid = true;
        for (const dxf::PolylineVertex& vertex : polyline.vertices) {
            valid = valid && isFinite(toPoint(vertex.position));
            // Vertices get no bulge here: segments of a spatial polyline are straight.
            path.vertices.push_back({toPoint(vertex.position)});
        }
        if (!path.vertices.empty()) {
            addChecked(transform, color, std::move(path), valid);
        }
    }

    void addEdge(const Point3& a, const Point3& b, int color, const Affine3& transform) {
        PathShape path;
        path.vertices = {{a}, {b}};
        addChecked(transform, color, std::move(path), isFinite(a) && isFinite(b));
    }

    // Visible face edges, each shared edge drawn once.
    void addPolyface(const dxf::Polyline& polyline, int color, const Affine3& transform) {
        const auto& vertices = polyline.vertices;
        const int count = static_cast<int>(vertices.size());
        // Holds the vertex pairs already drawn, with the smaller number first, so that an edge met
        // in either direction has the same key.
        std::set<std::pair<int, int>> drawn;
        for (const auto& face : polyline.faces) {
            int corners = 0;
            // Corners are numbered from 1 and a 0 ends the list. A negative number hides the edge
            // that starts at that corner. The face {1, -2, 3, 0} has three corners: 1-2 is drawn,
            // the edge from -2 is skipped, and 3-1 closes the face because (2 + 1) % 3 is 0.
            while (corners < 4 && face[static_cast<std::size_t>(corners)] != 0) {
                ++corners;
            }
            for (int i = 0; i < corners && corners >= 2; ++i) {
                const int from = face[static_cast<std::size_t>(i)];
                // The sign belongs to the edge starting at that corner, so it is dropped where the
                // corner is the end of an edge.
                const int to = std::abs(face[static_cast<std::size_t>((i + 1) % corners)]);
                if (from < 0 || from > count || to > count || from == to) {
                    continue;
                }
                // Comes after the test for hidden edges, so an edge hidden in one face is not
                // recorded and is still drawn when a neighbouring face shows it. A face with two
                // corners gives its edge twice, 1-2 and 2-1, and this drops the second.
                if (!drawn.insert({std::min(from, to), std::max(from, to)}).second) {
                    continue;
                }
                addEdge(toPoint(vertices[static_cast<std::size_t>(from - 1)].position),
                        toPoint(vertices[static_cast<std::size_t>(to - 1)].position), color, transform);
            }
        }
    }

    void addPolygonMesh(const dxf::Polyline& polyline, int color, const Affine3& transform) {
        const std::size_t m = static_cast<std::size_t>(std::max(polyline.meshM, 0));
        const std::size_t n = static_cast<std::size_t>(std::max(polyline.meshN, 0));
        // Vertices are stored row by row, so point (i, j) is number i * n + j, and the test keeps
        // that in range for the whole grid. With m = 3 and n = 4, point (1, 2) is vertex 6, and
        // the mesh gives 3 rows and 4 columns, 7 paths in all.
        if (m == 0 || n == 0 || m * n > polyline.vertices.size()) {
            warn("polygon mesh with inconsistent size skipped");
            return;
        }
        auto at = [&](std::size_t i, std::size_t j) {
            return Vertex{toPoint(polyline.vertices[i * n + j].position)};
        };
        bool valid = true;
        for (std::size_t i = 0; i < m; ++i) {
            PathShape row;
            // A row runs along n and closes with closedN; the columns below run along m and close
            // with the ordinary closed flag. Swapping the two would close a tube across its open
            // ends.
            row.closed = polyline.closedN;
            for (std::size_t j = 0; j < n; ++j) {
                row.vertices.push_back(at(i, j));
                // Not reset per row: after a bad vertex, the row that holds it, the later rows and
                // all the columns are skipped, as each column crosses the row with the bad vertex.
                valid = valid && isFinite(row.vertices.back().position);
            }
            addChecked(transform, color, std::move(row), valid);
        }
        for (std::size_t j = 0; j < n; ++j) {
            PathShape column;
            column.closed = polyline.closed;
            for (std::size_t i = 0; i < m; ++i) {
                column.vertices.push_back(at(i, j));
            }
            addChecked(transform, color, std::move(column), valid);
        }
    }

    // Control points define the curve when there are any, and fit points are looked at only
    // without them. Weights that do not match the control points one for one are dropped, which
    // gives a curve without weights. False means the curve is not usable; out may then be partly
    // filled, so callers must not draw it.
    static bool toNurbs(const dxf::Spline& spline, geometry::Nurbs& out) {
        if (!spline.controlPoints.empty()) {
            out.degree = spline.degree;
            out.knots = spline.knots;
            out.weights =
                spline.weights.size() == spline.controlPoints.size() ? spline.weights : std::vector<double>{};
            for (const Vec3& p : spline.controlPoints) {
                out.controlPoints.push_back(toPoint(p));
            }
            return geometry::isValid(out);
        }
        // The number of points is limited before interpolating, so an enormous list is refused
        // before the work is done. A curve needs at least two points.
        if (spline.fitPoints.size() < 2 || spline.fitPoints.size() > geometry::kMaxPointsPerCurve) {
            return false;
        }
        std::vector<Point3> fit;
        for (const Vec3& p : spline.fitPoints) {
            if (!isFinite(toPoint(p))) {
                return false;
            }
            fit.push_back(toPoint(p));
        }
        // The zero points are placeholders that are never passed on: a null pointer tells the
        // interpolation that the drawing gives no tangent at that end.
        const Point3 start = spline.startTangent ? toPoint(*spline.startTangent) : Point3{};
        const Point3 end = spline.endTangent ? toPoint(*spline.endTangent) : Point3{};
        out = geometry::interpolateFitPoints(fit, spline.startTangent ? &start : nullptr,
                                             spline.endTangent ? &end : nullptr);
        return geometry::isValid(out);
    }

    void add(const Entity&,
             const dxf::Spline& spline,
             const std::string&,
             int color,
             const Affine3&,
             const Context& context) {
        SplineShape shape;
        if (!toNurbs(spline, shape.curve)) {
            warn("SPLINE with invalid or oversized definition skipped");
            return;
        }
        const bool valid = std::all_of(shape.curve.controlPoints.begin(), shape.curve.controlPoints.end(),
                                       [](const Point3& p) { return isFinite(p); });
        addChecked(context.transform, color, std::move(shape), valid);
    }

    // Codes 3 and 5, aligned and fit, are handled in addText when the second point exists; without
    // it they fall to Left here. Code 4 is centred in both directions, the vertical half being set
    // by addText.
    static HAlign horizontal(int justify) {
        switch (justify) {
            case 1:
            case 4:
                return HAlign::Center;
            case 2:
                return HAlign::Right;
            default:
                return HAlign::Left;
        }
    }

    static VAlign vertical(int justify) {
        switch (justify) {
            case 1:
                return VAlign::Bottom;
            case 2:
                return VAlign::Middle;
            case 3:
                return VAlign::Top;
            default:
                return VAlign::Baseline;
        }
    }

    // The style a text names; STANDARD (or no style at all) when it names none that exists.
    const dxf::TextStyle* findStyle(const std::string& name) const {
        if (auto cached = styleCache_.find(name); cached != styleCache_.end()) {
            return cached->second;
        }
        const dxf::TextStyle* style = nullptr;
        // The name is tried first, then STANDARD, and the result is remembered under the name as
        // written, even when it is null. Callers must cope with null, which means that the drawing
        // has neither.
        for (const std::string& key : {upper(name), std::string("STANDARD")}) {
            if (auto it = drawing_.textStyles.find(key); it != drawing_.textStyles.end()) {
                style = &it->second;
                break;
            }
        }
        const KeptByResolver kept;
        styleCache_.emplace(name, style);
        return style;
    }

    static bool isTrueTypeFile(const std::string& file) {
        const std::string name = upper(file);
        return name.ends_with(".TTF") || name.ends_with(".TTC") || name.ends_with(".OTF");
    }

    static FontRequest styleFonts(const dxf::TextStyle* style) {
        FontRequest request;
        if (style == nullptr) {
            return request;  // the drawing names no font: the converter's own fonts draw
        }
        // A style's file goes into one of two fields, chosen by its ending; whatever does not end
        // in TTF, TTC or OTF is taken as an SHX font. The big font and the TrueType family are
        // passed on in either case.
        if (isTrueTypeFile(style->fontFile)) {
            request.trueTypeFile = style->fontFile;
        } else {
            request.shx = style->fontFile;
        }
        request.bigFont = style->bigFontFile;
        request.trueTypeFamily = style->trueTypeFamily;
        return request;
    }

    // One shared request per style and inline font: texts of one style share their fonts.
    std::shared_ptr<const FontRequest> fontsFor(const dxf::TextStyle* style, const dxf::InlineFont& font) {
        // The style is compared by address and the inline font by value. Returning the same shared
        // request again saves building the key string in cachedFontsFor for each run of a long
        // text.
        if (lastFonts_ && style == lastFontStyle_ && font == lastInlineFont_) {
            return lastFonts_;  // texts in a row mostly ask for the same
        }
        lastFonts_ = cachedFontsFor(style, font);
        lastFontStyle_ = style;
        lastInlineFont_ = font;
        return lastFonts_;
    }

    std::shared_ptr<const FontRequest> cachedFontsFor(const dxf::TextStyle* style,
                                                      const dxf::InlineFont& font) {
        // The separator between the parts keeps different splits apart: the names "AB" and "C" do
        // not give the same key as "A" and "BC". The last part tells a TrueType font from an SHX
        // font of the same name.
        const std::string key = (style ? style->name : std::string()) + '\x1f' + font.name + '\x1f' +
                                font.bigFont + (font.trueType ? "\x1ft" : "\x1fs");
        if (auto cached = fontCache_.find(key); cached != fontCache_.end()) {
            return cached->second;
        }
        const KeptByResolver kept;
        FontRequest request = styleFonts(style);
        if (!font.name.empty() && font.trueType) {
            // An inline font replaces the whole request of the style and is not merged with it, so
            // the style's own big font does not carry over.
            request = FontRequest{{}, {}, {}, font.name};
        } else if (!font.name.empty()) {
            request = FontRequest{font.name, font.bigFont, {}, {}};
        }
        auto shared = std::make_shared<const FontRequest>(std::move(request));
        fontCache_.emplace(key, shared);
        return shared;
    }

    // Takes the line by rvalue because the characters are moved, not copied. Fonts are settled run
    // by run, since an inline code can change the font in the middle of a line; a stacked fraction
    // is rare and therefore kept behind a pointer.
    TextLine runsOf(dxf::TextLine&& line, const dxf::TextStyle* style) {
        TextLine runs;
        runs.reserve(line.size());
        for (dxf::TextRun& run : line) {
            runs.push_back(TextRun{std::move(run.text), fontsFor(style, run.font), run.underline,
                                   run.overline,
                                   run.stack ? std::make_shared<const TextStack>(*run.stack) : nullptr});
        }
        return runs;
    }

    std::vector<TextLine> textLines(std::vector<dxf::TextLine>&& lines, const dxf::TextStyle* style) {
        std::vector<TextLine> out;
        out.reserve(lines.size());
        for (dxf::TextLine& line : lines) {
            out.push_back(runsOf(std::move(line), style));
        }
        return out;
    }

    // A text of one line.
    std::vector<TextLine> textLines(dxf::TextLine&& line, const dxf::TextStyle* style) {
        std::vector<TextLine> out;
        out.reserve(1);
        out.push_back(runsOf(std::move(line), style));
        return out;
    }

    // A text's runs as read are a passing form of the runs kept: made on the heap, not among the items'
    // arrays (see memory::ArenaScope), where they would leave holes.
    static dxf::TextLine readRuns(std::string_view text) {
        // The scope covers just the reading of the codes. It ends on return, so the kept lines
        // that textLines builds from the result go back among the items' arrays.
        const memory::ArenaScope heap(false);
        return dxf::textRuns(text);
    }

    static std::vector<dxf::TextLine> readParagraphs(std::string_view text) {
        const memory::ArenaScope heap(false);
        return dxf::mtextParagraphs(text);
    }

    static bool empty(const std::vector<TextLine>& lines) {
        // True as well for no lines at all and for lines without runs, so a text made of nothing
        // but formatting codes yields no item.
        return std::all_of(lines.begin(), lines.end(), [](const TextLine& line) {
            return std::all_of(line.begin(), line.end(), [](const TextRun& run) { return run.text.empty(); });
        });
    }

    // The width factor and slant of a style's characters, for texts that take them from their style.
    static void takeStyleShape(const dxf::TextStyle* style, TextShape& shape) {
        if (style != nullptr) {
            shape.widthFactor =
                isFinite(style->widthFactor) && style->widthFactor > 0.0 ? style->widthFactor : 1.0;
            shape.obliqueDeg = isFinite(style->obliqueDeg) ? style->obliqueDeg : 0.0;
        }
    }

    // The text's own height, or the style's fixed height when the text has none.
    static double textHeight(double height, const dxf::TextStyle* style) {
        // The result can still be zero or negative, when the text has no height and its style has
        // none to offer either; the callers test for that and skip the text.
        if (height > 0.0 || style == nullptr) {
            return height;
        }
        return style->fixedHeight;
    }

    void addText(const dxf::Text& text, int color, const Affine3& ocs) {
        if (text.invisible || text.content.empty()) {
            return;
        }
        const dxf::TextStyle* style = findStyle(text.style);
        TextShape shape;
        shape.lines = textLines(readRuns(text.content), style);
        if (empty(shape.lines)) {
            return;
        }
        shape.height = textHeight(text.height, style);
        shape.widthFactor = text.widthFactor > 0.0 ? text.widthFactor : 1.0;
        shape.obliqueDeg = text.obliqueDeg;
        shape.backwards = text.mirroredX;
        shape.upsideDown = text.mirroredY;
        // A text justified by anything but left and baseline hangs from its second point. Where
        // that point is not stored, the insertion point serves instead.
        const bool useAlignment = (text.horizontalJustify != 0 || text.verticalJustify != 0);
        Point3 anchor = toPoint(useAlignment && text.hasAlignment ? text.alignment : text.insertion);
        double rotation = text.rotationDeg * kDegree;
        const int h = text.horizontalJustify;
        // Code 3 is aligned, 5 is fit: the text runs from the insertion point to the alignment
        // point, and its stored rotation is ignored. From (0, 0) to (3, 4) the width is 5 and the
        // rotation atan2(4, 3), about 53 degrees. Both stretch to that width, and 3 scales the
        // height as well. When the two points coincide there is no direction, so the stored
        // rotation stays.
        if ((h == 3 || h == 5) && text.hasAlignment) {
            const double dx = text.alignment.x - text.insertion.x;
            const double dy = text.alignment.y - text.insertion.y;
            shape.fitWidth = std::hypot(dx, dy);
            if (shape.fitWidth > 0.0) {
                rotation = std::atan2(dy, dx);
                anchor = toPoint(text.insertion);
                shape.scaleHeightToFit = (h == 3);
            }
            shape.hAlign = HAlign::Left;
            shape.vAlign = VAlign::Baseline;
        } else {
            shape.hAlign = horizontal(h);
            // Horizontal code 4 puts the middle of the text on the point and overrides the
            // vertical code.
            shape.vAlign = h == 4 ? VAlign::Middle : vertical(text.verticalJustify);
        }
        const bool valid = isFinite(anchor) && isFinite(shape.height) && shape.height > 0.0 &&
                           isFinite(rotation) && isFinite(text.widthFactor) && isFinite(text.obliqueDeg);
        if (!valid) {
            warn("text with invalid size or position skipped");
            return;
        }
        shape.anchored = true;
        shape.anchor = anchor;
        shape.rotation = rotation;
        // Worked out before the call because the shape is moved into it, and arguments are
        // evaluated in no fixed order. The whole frame is tested, as an anchor and a transform
        // that each pass can still combine into a huge position. The transform handed on is the
        // bare ocs, so neighbouring texts share a frame.
        const bool placeable = isFinite(textFrame(ocs, shape));
        addChecked(ocs, color, std::move(shape), placeable);
    }

    void add(const Entity&,
             const dxf::Text& text,
             const std::string&,
             int color,
             const Affine3& ocs,
             const Context&) {
        addText(text, color, ocs);
    }

    static std::pair<HAlign, VAlign> attachment(int code) {
        // Codes run row by row from top left: 8 gives index 7, column 7 % 3 = 1 (centre) and row 7
        // / 3 = 2 (bottom). A code outside 1 to 9 is taken as 1, top left.
        const int index = (code >= 1 && code <= 9) ? code - 1 : 0;
        static constexpr HAlign kH[] = {HAlign::Left, HAlign::Center, HAlign::Right};
        static constexpr VAlign kV[] = {VAlign::Top, VAlign::Middle, VAlign::Bottom};
        // MTEXT "bottom" is the baseline of its last line.
        const VAlign v = kV[index / 3] == VAlign::Bottom ? VAlign::Baseline : kV[index / 3];
        return {kH[index % 3], v};
    }

    // Orthonormal axes with x along `direction` (projected into the plane of `normal`); `fallback`
    // when the direction is degenerate.
    static Affine3 axesFromDirection(Point3 x, Point3 n, const Affine3& fallback) {
        // Removes the part of x along n, which must have length 1, then normalises what is left; y
        // is the cross product n by x, which makes the axes right-handed. With n = (0, 0, 1) and x
        // = (2, 0, 5), along is 5, x becomes (1, 0, 0) and y (0, 1, 0).
        const double along = x.x * n.x + x.y * n.y + x.z * n.z;
        x = {x.x - along * n.x, x.y - along * n.y, x.z - along * n.z};
        const double length = std::hypot(x.x, x.y, x.z);
        // Written as a negated comparison so that a NaN length takes the fallback too. A zero
        // direction, or one parallel to the normal, ends here and is not divided by.
        if (!(length > 1e-12)) {
            return fallback;
        }
        x = {x.x / length, x.y / length, x.z / length};
        const Point3 y{n.y * x.z - n.z * x.y, n.z * x.x - n.x * x.z, n.x * x.y - n.y * x.x};
        return Affine3::fromColumns(x, y, n);
    }

    void add(const Entity& entity,
             const dxf::MText& text,
             const std::string&,
             int color,
             const Affine3&,
             const Context& context) {
        addMText(text, toPoint(entity.common.extrusion), color, context.transform);
    }

    // `normal`: the extrusion of the entity the text belongs to; `transform`: its insert's.
    void addMText(const dxf::MText& text,
                  const Point3& normal,
                  int color,
                  const Affine3& transform,
                  double frameMargin = -1.0) {
        const dxf::TextStyle* style = findStyle(text.style);
        TextShape shape;
        shape.lines = textLines(readParagraphs(text.content), style);
        if (empty(shape.lines)) {
            return;
        }
        shape.height = textHeight(text.height, style);
        takeStyleShape(style, shape);
        shape.wrapWidth =
            isFinite(text.referenceWidth) && text.referenceWidth > 0.0 ? text.referenceWidth : 0.0;
        // Lines are 5/3 of the height apart at factor 1: a height of 3 gives 5, and with a factor
        // of 1.5 it gives 7.5. A factor that is not positive counts as 1.
        shape.lineSpacing =
            shape.height * 5.0 / 3.0 * (text.lineSpacingFactor > 0.0 ? text.lineSpacingFactor : 1.0);
        std::tie(shape.hAlign, shape.vAlign) = attachment(text.attachment);
        shape.frameMargin = isFinite(frameMargin) ? frameMargin : -1.0;
        if (!(isFinite(toPoint(text.insertion)) && isFinite(shape.height) && shape.height > 0.0 &&
              isFinite(text.rotationDeg) && isFinite(toPoint(text.xDirection)))) {
            warn("text with invalid size or position skipped");
            return;
        }
        // The insertion point and the x direction are world coordinates; the rotation (used when there
        // is no direction) turns within the entity's OCS plane.
        const Affine3 ocsAxes = geometry::ocsToWcs(normal);
        Affine3 axes = ocsAxes * Affine3::rotationZ(text.rotationDeg * kDegree);
        // An explicit direction wins over the rotation. The axes from the rotation are still
        // needed, as the fallback when the direction has no part within the plane.
        if (text.hasXDirection) {
            axes = axesFromDirection(toPoint(text.xDirection), ocsAxes.applyLinear({0.0, 0.0, 1.0}), axes);
        }
        // Turn into the text's plane, move to the insertion point in the insert's coordinates,
        // then apply the insert's transform. The place goes into the frame itself and not into an
        // anchor, unlike addText. Finiteness of the product is tested by addChecked, hence the
        // plain true.
        const Affine3 frame = transform * Affine3::translation(toPoint(text.insertion)) * axes;
        addChecked(frame, color, std::move(shape), true);
    }

    void add(const Entity& entity,
             const dxf::Insert& insert,
             const std::string& layer,
             int color,
             const Affine3& ocs,
             const Context& context) {
        // The size test comes first, as both the block and the attributes are repeated over the
        // array. A table with a filled block is drawn as an ordinary insert. Attributes are drawn
        // after the block, and also when the block is undefined or may not be entered, because
        // they are stored with the insert and not in the block.
        checkArraySize(insert);
        if (insert.table && blockWithEntities(insert.blockName) == nullptr) {
            rebuildTable(entity, insert, layer, color, ocs, context);
            return;
        }
        const dxf::Block* block = findBlock(insert.blockName);
        if (block != nullptr && canEnter(*block, context)) {
            expandInsert(insert, *block, ocs, layer, color, context);
        }
        addAttributes(insert, layer, color, ocs, context);
    }

    // An ACAD_TABLE whose block is missing or empty: its grid and cell texts from its rows and cells.
    void rebuildTable(const Entity& entity,
                      const dxf::Insert& table,
                      const std::string& layer,
                      int color,
                      const Affine3& ocs,
                      const Context& context) {
        // One shared empty grid stands in where the table has none, so that drawableSize reports
        // no rows and the warning below covers both cases.
        static const dxf::TableGrid kNoGrid;
        const dxf::TableGrid& grid = table.tableGrid ? *table.tableGrid : kNoGrid;
        const TableSize size = drawableSize(grid);
        if (size.rows == 0) {
            warn("ACAD_TABLE without its block and without a readable grid skipped");
            return;
        }
        if (size.rows * size.columns > limits_.maxArrayCells) {
            throw LimitError("ACAD_TABLE of " + std::to_string(size.rows) + " rows x " +
                             std::to_string(size.columns) + " columns is too large to plot");
        }
        if (!isFinite(toPoint(table.insertion)) || !isFinite(table.rotationDeg)) {
            warn("block reference with invalid or huge values skipped");
            return;
        }
        // Charged in one step, after the size test, so a drawing with many tables runs into the
        // visit limit before the grids are built.
        countVisit(size.rows * size.columns);  // the grid is walked cell by cell
        Annotation annotation;
        const std::size_t blockCells = buildTable(grid, size, annotation);
        if (blockCells > 0) {
            warn("ACAD_TABLE block cell content skipped (no block to draw it from)",
                 static_cast<std::int64_t>(blockCells));
        }
        // The table's own coordinates start at its insertion point, so the annotation is built
        // round the origin and this transform moves and turns it into place.
        const Affine3 placed = ocs * Affine3::translation(toPoint(table.insertion)) *
                               Affine3::rotationZ(table.rotationDeg * kDegree);
        addAnnotation(annotation, {color, placed, toPoint(entity.common.extrusion), {}, layer, context});
    }

    void checkArraySize(const dxf::Insert& insert) const {
        // Multiplied as long long: two counts of 100000 give 10 billion, which would overflow an
        // int and could then pass the test.
        const long long columns = std::max(insert.columnCount, 1);
        const long long rows = std::max(insert.rowCount, 1);
        if (static_cast<unsigned long long>(columns * rows) > limits_.maxArrayCells) {
            throw LimitError("MINSERT array of " + std::to_string(rows) + " rows x " +
                             std::to_string(columns) + " columns is too large to plot");
        }
    }

    // ATTRIBs are stored where they appear for the first cell; a MINSERT repeats them in every cell.
    void addAttributes(const dxf::Insert& insert,
                       const std::string& layer,
                       int color,
                       const Affine3& ocs,
                       const Context& context) {
        if (insert.attributes.empty() || !isFinite(insert.columnSpacing) || !isFinite(insert.rowSpacing)) {
            return;
        }
        // Gives resolveColor an insert's view, so that a BYBLOCK attribute takes the insert's
        // colour. The transform in it is not used for the position, which is worked out for each
        // cell below.
        Context inner = context;
        inner.layer = layer;
        inner.blockColor = color;
        inner.depth = context.depth + 1;
        const Affine3 axes = ocs * Affine3::rotationZ(insert.rotationDeg * kDegree);
        for (int row = 0; row < std::max(insert.rowCount, 1); ++row) {
            for (int column = 0; column < std::max(insert.columnCount, 1); ++column) {
                // The step to a cell, already turned by the insert and by the outer transforms,
                // since ocs contains them. It is therefore applied last, leftmost in the product
                // below. Column 2 with a spacing of 10 and a rotation of 90 degrees moves the
                // attribute by (0, 20, 0) in model space. The first cell has a zero step, which
                // leaves attributes where they are stored.
                const Point3 offset =
                    axes.applyLinear({column * insert.columnSpacing, row * insert.rowSpacing, 0.0});
                for (const auto& [common, text] : insert.attributes) {
                    countVisit();
                    // An attribute on layer "0" follows the insert's layer, as an entity in the
                    // block would, and is tested for being hidden by itself. An insert on a layer
                    // that is merely off can therefore still show attributes lying on other
                    // layers.
                    const std::string attributeLayer = common.layer == "0" ? layer : common.layer;
                    if (layerHidden(attributeLayer)) {
                        continue;
                    }
                    Entity attribute{common, text};
                    const int attributeColor = resolveColor(attribute, attributeLayer, inner);
                    addText(text, attributeColor,
                            Affine3::translation(offset) * context.transform *
                                geometry::ocsToWcs(toPoint(common.extrusion)));
                }
            }
        }
    }

    // The block a name (in any case) refers to; null where the drawing has none.
    const dxf::Block* blockNamed(const std::string& name) const {
        // Caches null for unknown names too. No warning is given here, as some callers have
        // something else to draw; findBlock adds it for those that have not.
        if (auto cached = blockCache_.find(name); cached != blockCache_.end()) {
            return cached->second;
        }
        auto it = drawing_.blocks.find(upper(name));
        const dxf::Block* block = it == drawing_.blocks.end() ? nullptr : &it->second;
        const KeptByResolver kept;
        blockCache_.emplace(name, block);
        return block;
    }

    const dxf::Block* findBlock(const std::string& name) {
        const dxf::Block* block = blockNamed(name);
        if (block == nullptr) {
            warn("reference to an undefined block skipped");
        }
        return block;
    }

    bool canEnter(const dxf::Block& block, const Context& context) {
        // Must be asked before a block is expanded, as the expansion itself does not test. The
        // stack finds a cycle of any length: with A inserting B and B inserting A, A is still on
        // the stack when B asks for it. The depth limit stops chains that are long without
        // repeating.
        if (std::find(stack_.begin(), stack_.end(), &block) != stack_.end()) {
            warn("block reference cycle skipped");
            return false;
        }
        if (context.depth >= limits_.maxNesting) {
            warn("block nesting deeper than " + std::to_string(limits_.maxNesting) + " levels skipped");
            return false;
        }
        return true;
    }

    void expandInsert(const dxf::Insert& insert,
                      const dxf::Block& block,
                      const Affine3& ocs,
                      const std::string& layer,
                      int color,
                      const Context& context) {
        const long long columns = std::max(insert.columnCount, 1);
        const long long rows = std::max(insert.rowCount, 1);
        const Point3 scale = toPoint(insert.scale);
        if (!isFinite(toPoint(insert.insertion)) || !isFinite(scale) || !isFinite(insert.rotationDeg) ||
            !isFinite(toPoint(block.basePoint)) || !isFinite(insert.columnSpacing) ||
            !isFinite(insert.rowSpacing)) {
            warn("block reference with invalid or huge values skipped");
            return;
        }
        const Affine3 placed = ocs * Affine3::translation(toPoint(insert.insertion)) *
                               Affine3::rotationZ(insert.rotationDeg * kDegree);
        // Applied to the block's points first: the base point goes to the origin, then the scale.
        // With base point (1, 0), scale 2 and insertion (10, 0), the point (3, 0) lands at (3 - 1)
        // * 2 + 10 = 14.
        const Affine3 local =
            Affine3::scaling(scale) *
            Affine3::translation({-block.basePoint.x, -block.basePoint.y, -block.basePoint.z});
        Context inner;
        inner.layer = layer;
        inner.blockColor = color;
        // Read before the loop, while linetype_ still belongs to the insert; the visits below
        // overwrite it. The effective layer and the resolved colour are handed on in the same way,
        // so BYBLOCK works through several levels of nesting.
        inner.blockLinetype = linetype_;
        inner.depth = context.depth + 1;
        enterBlock(&block);
        for (long long row = 0; row < rows; ++row) {
            for (long long column = 0; column < columns; ++column) {
                const Point3 cell{static_cast<double>(column) * insert.columnSpacing,
                                  static_cast<double>(row) * insert.rowSpacing, 0.0};
                // The cell's step stands between the two parts: it turns with the insert but is
                // not scaled by it. Columns 10 apart stay 10 apart when the insert has scale 2.
                inner.transform = placed * Affine3::translation(cell) * local;
                countVisit();  // a cell of an empty block costs a visit too
                for (const Entity& entity : block.entities) {
                    visit(entity, inner);
                }
            }
        }
        // Balances enterBlock. The block may be inserted again beside this reference; it is barred
        // only within itself.
        stack_.pop_back();
    }

    // A dimension is drawn through its geometry block; one without a block (or with an empty or
    // missing one) is rebuilt from its definition points and its dimension style.
    void add(const Entity& entity,
             const dxf::Dimension& dimension,
             const std::string& layer,
             int color,
             const Affine3& ocs,
             const Context& context) {
        // An empty block counts as none, so the dimension is rebuilt instead of vanishing. An arc
        // length dimension is the exception: it is not rebuilt but reported.
        const dxf::Block* block = blockWithEntities(dimension.blockName);
        if (block == nullptr) {
            if (dimension.arcLength) {
                warn("ARC_DIMENSION without a geometry block skipped");
            } else {
                rebuildDimension(entity, dimension, layer, color, ocs, context);
            }
            return;
        }
        if (!canEnter(*block, context)) {
            return;
        }
        Context inner;
        // The block of a dimension already holds its geometry in place, so there is no insertion
        // point, scale or OCS to apply; the context's transform alone carries it through an outer
        // insert.
        inner.transform = context.transform;
        inner.layer = layer;
        inner.blockColor = color;
        inner.blockLinetype = linetype_;
        inner.depth = context.depth + 1;
        enterBlock(block);
        for (const Entity& inside : block->entities) {
            visit(inside, inner);
        }
        stack_.pop_back();
    }

    // Only the push is the resolver's own: what the block's entities make is the items'.
    void enterBlock(const dxf::Block* block) {
        const KeptByResolver kept;
        stack_.push_back(block);
    }

    // The named block where the drawing has it with something in it; null otherwise (no warning: the
    // callers draw something else in its place).
    const dxf::Block* blockWithEntities(const std::string& name) const {
        const dxf::Block* block = name.empty() ? nullptr : blockNamed(name);
        return block == nullptr || block->entities.empty() ? nullptr : block;
    }

    // World points (groups 10, 13, 14, 15) into the dimension's object coordinates, where the others are.
    static dxf::Vec3 toObject(const Affine3& axes, const dxf::Vec3& w) {
        // Multiplies by the transpose of the axes, which is their inverse because they are
        // orthonormal: each result is the dot product of the point with one axis.
        return {axes.m[0][0] * w.x + axes.m[1][0] * w.y + axes.m[2][0] * w.z,
                axes.m[0][1] * w.x + axes.m[1][1] * w.y + axes.m[2][1] * w.z,
                axes.m[0][2] * w.x + axes.m[1][2] * w.y + axes.m[2][2] * w.z};
    }

    void rebuildDimension(const Entity& entity,
                          const dxf::Dimension& dimension,
                          const std::string& layer,
                          int color,
                          const Affine3& ocs,
                          const Context& context) {
        const Point3 normal = toPoint(entity.common.extrusion);
        const Affine3 axes = geometry::ocsToWcs(normal);
        // A copy, since the drawing is constant and may be resolved through the same dimension
        // many times. The points converted here are stored in world coordinates; entry 0 and the
        // text position are left alone, as buildDimension expects all points in object coordinates
        // and these already are.
        dxf::Dimension local = dimension;
        local.definitionPoint = toObject(axes, dimension.definitionPoint);
        for (const std::size_t world : {1u, 2u, 3u}) {
            local.points[world] = toObject(axes, dimension.points[world]);
        }
        const DimensionStyleValues style =
            settleDimensionStyle(drawing_, dimension.styleName, dimension.overrides);
        Annotation annotation;
        if (!buildDimension(local, style, annotation)) {
            warn("DIMENSION without a geometry block and with coincident definition points skipped");
            return;
        }
        addAnnotation(annotation, {color, ocs, normal, style.textStyle, layer, context});
    }

    // Where an annotation is drawn: its plane (`transform` from it to the world, `normal` of the entity
    // it belongs to), colour and text style, and the layer and insert its arrowhead blocks inherit.
    struct AnnotationPlace {
        // Two of the members are references, so a place must not outlive the layer name and the
        // context it was made from. The callers build it in the call itself, which keeps both
        // alive for long enough.
        int color = 7;
        Affine3 transform;
        Point3 normal{0.0, 0.0, 1.0};
        std::string textStyle;
        const std::string& layer;
        const Context& context;
    };

    // Lines, filled arrowheads and texts of a dimension or leader.
    void addAnnotation(const Annotation& annotation, const AnnotationPlace& place) {
        const int color = place.color;
        const Affine3& transform = place.transform;
        const Point3& normal = place.normal;
        // The order counts: arrowhead blocks come last because visiting their entities replaces
        // linetype_ and pattern_, and the strokes, arcs and curves before them must still get the
        // pattern of the leader being drawn. Strokes with fewer than two points are dropped by
        // addPath.
        for (const auto& stroke : annotation.strokes) {
            addPath(stroke, false, color, transform);
        }
        for (const auto& outline : annotation.fills) {
            HatchShape filled;
            filled.loops.push_back({pathThrough(outline, true)});
            filled.solid = true;
            addChecked(transform, color, std::move(filled), allFinite(outline));
        }
        for (const ArcShape& arc : annotation.arcs) {
            addChecked(transform, color, arc, isFinite(arc.center) && isFinite(arc.radius));
        }
        for (const ArcShape& disc : annotation.discs) {
            HatchShape filled;
            filled.loops.push_back({disc});
            filled.solid = true;
            addChecked(transform, color, std::move(filled), isFinite(disc.center) && isFinite(disc.radius));
        }
        for (const auto& through : annotation.curves) {
            SplineShape curve;
            // Points that are not finite, or too many of them, leave the curve empty and so
            // invalid. The fallback is a straight path through the same points; for points that
            // are not finite it ends in addChecked, which skips it with a warning.
            if (allFinite(through) && through.size() <= geometry::kMaxPointsPerCurve) {
                curve.curve = geometry::interpolateFitPoints(through, nullptr, nullptr);
            }
            if (allFinite(through) && geometry::isValid(curve.curve)) {
                add(transform, color, std::move(curve));
            } else {
                addPath(through, false, color, transform);
            }
        }
        const Affine3 axes = geometry::ocsToWcs(normal);
        for (const AnnotationText& text : annotation.texts) {
            dxf::MText mtext;
            mtext.content = text.content;
            // addMText expects a world insertion point and puts the OCS axes behind it. With A for
            // the axes and p for the position it builds transform * inverse(A) * translation(A p)
            // * A, which comes to transform * translation(p): the text lands at p in the
            // annotation's plane. The normal passed on must be the one that axes was made from, or
            // the two no longer cancel.
            const Point3 at = axes.apply(text.position);
            mtext.insertion = {at.x, at.y, at.z};
            mtext.rotationDeg = text.rotation / kDegree;
            mtext.height = text.height;
            mtext.attachment = text.attachment;
            mtext.referenceWidth = text.width;
            mtext.style = place.textStyle;
            addMText(mtext, normal, color, transform * inverseOf(axes), text.frameMargin);
        }
        for (const ArrowBlock& arrow : annotation.arrowBlocks) {
            addArrowBlock(arrow, place);
        }
    }

    // An arrowhead block inserted at the tip; a closed filled arrowhead when the drawing lacks it.
    void addArrowBlock(const ArrowBlock& arrow, const AnnotationPlace& place) {
        // The fallback has an empty arrow name, which addArrowhead draws as a closed filled
        // arrowhead and not as another block, so the call back into addAnnotation goes no further.
        // The rotation is turned into the unit direction that addArrowhead needs.
        const dxf::Block* block = blockWithEntities(arrow.name);
        if (block == nullptr) {
            Annotation filled;
            addArrowhead(filled, "", arrow.tip, {std::cos(arrow.rotation), std::sin(arrow.rotation), 0.0},
                         arrow.size);
            addAnnotation(filled, place);
            return;
        }
        if (!canEnter(*block, place.context)) {
            return;
        }
        dxf::Insert insert;
        insert.blockName = arrow.name;
        insert.insertion = {arrow.tip.x, arrow.tip.y, arrow.tip.z};
        // Arrowhead blocks are drawn one unit large, so the arrow size is the scale. The insert is
        // made up on the spot, to use the same expansion, with the same inheritance of layer and
        // colour, as an ordinary block reference.
        insert.scale = {arrow.size, arrow.size, arrow.size};
        insert.rotationDeg = arrow.rotation / kDegree;
        expandInsert(insert, *block, place.transform, place.layer, place.color, place.context);
    }

    // The inverse of an orthonormal map without translation: its transpose.
    static Affine3 inverseOf(const Affine3& axes) {
        Affine3 inverse;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                inverse.m[i][j] = axes.m[j][i];
            }
        }
        return inverse;
    }

    static bool allFinite(const std::vector<Point3>& points) {
        return std::all_of(points.begin(), points.end(), [](const Point3& p) { return isFinite(p); });
    }

    static PathShape pathThrough(const std::vector<Point3>& points, bool closed) {
        PathShape path;
        path.closed = closed;
        path.vertices.reserve(points.size());
        for (const Point3& p : points) {
            path.vertices.push_back({p});
        }
        return path;
    }

    void addPath(const std::vector<Point3>& points, bool closed, int color, const Affine3& transform) {
        // A single point draws nothing and is dropped without a warning.
        if (points.size() >= 2) {
            addChecked(transform, color, pathThrough(points, closed), allFinite(points));
        }
    }

    void add(const Entity&,
             const dxf::Leader& leader,
             const std::string& layer,
             int color,
             const Affine3&,
             const Context& context) {
        std::vector<Point3> vertices;
        for (const Vec3& v : leader.vertices) {
            vertices.push_back(toPoint(v));
        }
        const DimensionStyleValues style = settleDimensionStyle(drawing_, leader.styleName, leader.overrides);
        Annotation annotation;
        buildLeader(vertices, leader.hasArrowhead, leader.splinePath, style.leaderArrow, style.arrowSize,
                    annotation);
        // The vertices of a leader are world coordinates, so the annotation's plane is the
        // world's, with normal z, whatever the entity's extrusion.
        addAnnotation(annotation,
                      {color, context.transform, {0.0, 0.0, 1.0}, style.textStyle, layer, context});
    }

    void add(const Entity&,
             const dxf::MultiLeader& leader,
             const std::string& layer,
             int color,
             const Affine3&,
             const Context& context) {
        Annotation annotation;
        // Put in upper case because the built-in arrowhead kinds are compared that way. An unknown
        // handle gives an empty name.
        buildMultiLeader(leader, upper(nameByHandle(drawing_.blockNamesByHandle, leader.arrowHandle)),
                         annotation);
        addAnnotation(annotation, {color,
                                   context.transform,
                                   {0.0, 0.0, 1.0},
                                   nameByHandle(drawing_.textStyleNamesByHandle, leader.textStyleHandle),
                                   layer,
                                   context});
        if (leader.hasBlock) {
            addMultiLeaderBlock(leader, layer, color, context);
        }
    }

    static std::string nameByHandle(const std::map<std::string, std::string>& names,
                                    const std::string& handle) {
        auto it = names.find(handle);
        return it == names.end() ? std::string() : it->second;
    }

    void addMultiLeaderBlock(const dxf::MultiLeader& leader,
                             const std::string& layer,
                             int color,
                             const Context& context) {
        const std::string name = nameByHandle(drawing_.blockNamesByHandle, leader.blockHandle);
        if (name.empty()) {
            warn("MULTILEADER block content without a block skipped");
            return;
        }
        dxf::Insert insert;
        insert.blockName = name;
        insert.insertion = leader.blockPosition;
        insert.scale = leader.blockScale;
        // A multileader stores this angle in radians, whereas an insert has degrees, and
        // expandInsert converts them back.
        insert.rotationDeg = leader.blockRotation / kDegree;
        const dxf::Block* block = findBlock(name);
        // The position is in world coordinates, so the context's transform takes the place of an
        // OCS here.
        if (block != nullptr && canEnter(*block, context)) {
            expandInsert(insert, *block, context.transform, layer, color, context);
        }
    }

    // Edges are stored flat, and lines, arcs and ellipses are lifted to the hatch's elevation z.
    // The flag is shared by all edges and is only ever cleared, so one bad edge makes the whole
    // hatch invalid: a boundary with a gap could not be filled.
    static CurveShape hatchEdge(const dxf::HatchEdge& edge, double z, bool& valid) {
        return std::visit(
            [&](const auto& e) -> CurveShape {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, dxf::HatchLineEdge>) {
                    PathShape path;
                    path.vertices = {{{e.start.x, e.start.y, z}}, {{e.end.x, e.end.y, z}}};
                    valid =
                        valid && isFinite(path.vertices[0].position) && isFinite(path.vertices[1].position);
                    return path;
                } else if constexpr (std::is_same_v<T, dxf::HatchArcEdge>) {
                    ArcShape arc{{e.center.x, e.center.y, z}, e.radius, e.startAngleDeg * kDegree,
                                 e.endAngleDeg * kDegree,     false,    !e.counterClockwise};
                    // A sweep of 360 degrees or more is a whole circle, for instance from -30 to
                    // 330. Without the flag its start and end would fall on the same point and
                    // look like an empty arc.
                    arc.fullCircle = std::abs(e.endAngleDeg - e.startAngleDeg) >= 360.0;
                    valid = valid && isFinite(arc.center) && isFinite(e.radius) && e.radius > 0.0 &&
                            isFinite(e.startAngleDeg) && isFinite(e.endAngleDeg);
                    return arc;
                } else if constexpr (std::is_same_v<T, dxf::HatchEllipseEdge>) {
                    EllipseShape ellipse{{e.center.x, e.center.y, z},
                                         {e.majorAxis.x, e.majorAxis.y, 0.0},
                                         {0.0, 0.0, 1.0},
                                         e.ratio,
                                         e.startAngleDeg * kDegree,
                                         e.endAngleDeg * kDegree,
                                         !e.counterClockwise};
                    valid = valid && isFinite(ellipse.center) && isFinite(ellipse.majorAxis) &&
                            e.ratio > 0.0 && isFinite(e.ratio) && isFinite(e.startAngleDeg) &&
                            isFinite(e.endAngleDeg);
                    return ellipse;
                } else {
                    SplineShape shape;
                    valid = valid && toNurbs(e.spline, shape.curve);
                    return shape;
                }
            },
            edge);
    }

    void add(const Entity&,
             const dxf::Hatch& hatch,
             const std::string&,
             int color,
             const Affine3& ocs,
             const Context&) {
        HatchShape shape;
        bool valid = isFinite(hatch.elevation);
        for (const dxf::HatchBoundary& boundary : hatch.boundaries) {
            std::vector<CurveShape> loop;
            // A boundary is stored as a polyline or as a list of edges. Either way it becomes one
            // loop, so the later filling does not need to know which it was.
            if (!boundary.polyline.empty()) {
                PathShape path;
                path.closed = boundary.polylineClosed;
                path.vertices.reserve(boundary.polyline.size());
                for (const dxf::PolylineVertex& v : boundary.polyline) {
                    path.vertices.push_back({{v.position.x, v.position.y, hatch.elevation}, v.bulge});
                    valid = valid && isFinite(path.vertices.back().position) && std::isfinite(v.bulge);
                }
                loop.push_back(std::move(path));
            }
            for (const dxf::HatchEdge& edge : boundary.edges) {
                loop.push_back(hatchEdge(edge, hatch.elevation, valid));
            }
            if (!loop.empty()) {
                shape.loops.push_back(std::move(loop));
            }
        }
        shape.solid = hatch.solidFill;
        // Pattern lines of a solid hatch are not copied, and bad numbers in them do not invalidate
        // it.
        if (!hatch.solidFill) {
            for (const dxf::HatchPatternLine& line : hatch.patternLines) {
                geometry::PatternLine pattern{line.angleDeg * kDegree,
                                              {line.base.x, line.base.y},
                                              {line.offset.x, line.offset.y},
                                              line.dashes};
                valid = valid && isFinite(line.angleDeg) && isFinite(line.base.x) && isFinite(line.base.y) &&
                        isFinite(line.offset.x) && isFinite(line.offset.y);
                shape.pattern.push_back(std::move(pattern));
            }
        }
        // A hatch without boundaries is dropped in silence, before the validity test, as there is
        // nothing to fill. A bad boundary is reported once for the whole hatch.
        if (shape.loops.empty()) {
            return;
        }
        if (!valid) {
            warn("HATCH with invalid boundary or pattern skipped");
            return;
        }
        add(ocs, color, std::move(shape));
    }

    // SOLID and TRACE: filled outline through corners 1, 2, 4, 3; 3DFACE: its visible edges.
    void add(const Entity&,
             const dxf::Quad& quad,
             const std::string&,
             int color,
             const Affine3& ocs,
             const Context& context) {
        const auto& c = quad.corners;
        const bool valid =
            std::all_of(c.begin(), c.end(), [](const Vec3& v) { return isFinite(toPoint(v)); });
        if (quad.kind != dxf::QuadKind::Face3d) {
            PathShape path;
            path.closed = true;
            // The corners of a SOLID are stored in a zigzag, so joining them as 1, 2, 3, 4 would
            // give a bow tie; taking 4 before 3 goes round the outline. A triangle repeats corner
            // 3 as corner 4, and the second of the two is then removed: corners 1, 2 and 4 remain.
            path.vertices = {{toPoint(c[0])}, {toPoint(c[1])}, {toPoint(c[3])}, {toPoint(c[2])}};
            if (c[3] == c[2]) {
                path.vertices.pop_back();
            }
            HatchShape filled;  // drawn as its outline filled with close strokes, like a solid hatch
            filled.loops.push_back({std::move(path)});
            filled.solid = true;
            addChecked(ocs, color, std::move(filled), valid);
            return;
        }
        for (int i = 0; i < 4; ++i) {
            const Vec3& from = c[static_cast<std::size_t>(i)];
            const Vec3& to = c[static_cast<std::size_t>((i + 1) % 4)];
            // Bit i hides the edge from corner i to the next: a value of 5 has bits 0 and 2 set
            // and leaves the second and fourth edges. The repeated corner of a triangle gives an
            // edge of no length, which is skipped too.
            if ((quad.invisibleEdges & (1 << i)) != 0 || from == to) {
                continue;
            }
            addEdge(toPoint(from), toPoint(to), color, context.transform);
        }
    }

    // A feature control frame: its boxes, symbols and texts, sized by its dimension style, in the plane
    // of its extrusion with x along its direction.
    void add(const Entity& entity,
             const dxf::Tolerance& tolerance,
             const std::string& layer,
             int color,
             const Affine3&,
             const Context& context) {
        const DimensionStyleValues style =
            settleDimensionStyle(drawing_, tolerance.styleName, tolerance.overrides);
        const dxf::TextStyle* textStyle = findStyle(style.textStyle);
        // The frame's builder has to know how wide each text is before it can place the dividers,
        // so it gets a function that measures with this dimension style's text style and height.
        const TextWidth widthOf = [&](const std::string& content) {
            return measuredWidth(content, style.textHeight, textStyle);
        };
        Annotation annotation;
        if (!buildToleranceFrame(parseFrameText(tolerance.text), {style.textHeight, style.gap}, widthOf,
                                 annotation)) {
            warn("TOLERANCE with no text height in its dimension style skipped");
            return;
        }
        const Point3 normal = toPoint(entity.common.extrusion);
        const Affine3 ocsAxes = geometry::ocsToWcs(normal);
        const Affine3 axes =
            axesFromDirection(toPoint(tolerance.xDirection), ocsAxes.applyLinear({0.0, 0.0, 1.0}), ocsAxes);
        // The frame contains the insertion point and the axes, so the annotation's own coordinates
        // start at the origin and its normal is plain z. Passing the entity's normal here would
        // apply the extrusion twice. An insertion point that is not finite shows up in the frame,
        // and addChecked then skips the parts.
        const Affine3 frame = context.transform * Affine3::translation(toPoint(tolerance.insertion)) * axes;
        addAnnotation(annotation, {color, frame, {0.0, 0.0, 1.0}, style.textStyle, layer, context});
    }

    // How wide `content` (MTEXT codes allowed) is drawn at `height`: by the text stage when it is
    // there, else estimated from its characters.
    double measuredWidth(const std::string& content, double height, const dxf::TextStyle* style) {
        TextShape shape;
        shape.lines = textLines(readParagraphs(content), style);
        shape.height = height;
        if (style != nullptr && isFinite(style->widthFactor) && style->widthFactor > 0.0) {
            shape.widthFactor = style->widthFactor;
        }
        // The text is read and given its fonts in the same way as for drawing, so the measure fits
        // what addMText will make of it.
        if (measure_) {
            return measure_(shape);
        }
        double widest = 0.0;
        for (const TextLine& line : shape.lines) {
            std::size_t characters = 0;
            for (const TextRun& run : line) {
                // Counts characters, not bytes: the continuation bytes of UTF-8 have 10 as their
                // top two bits and are passed over. An accented letter stored as C3 A9 counts
                // once. The longest line decides, and its count is multiplied by the estimated
                // advance, the height and the width factor.
                characters += static_cast<std::size_t>(std::count_if(
                    run.text.begin(), run.text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
            }
            widest = std::max(widest, static_cast<double>(characters));
        }
        return widest * kEstimatedAdvancePerHeight * height * shape.widthFactor;
    }

    // The level-0 cage of a subdivision mesh: its edge list, or else every face's edges once.
    void add(const Entity&,
             const dxf::Mesh& mesh,
             const std::string&,
             int color,
             const Affine3&,
             const Context& context) {
        std::vector<std::pair<int, int>> edges = mesh.edges;
        if (edges.empty()) {
            std::set<std::pair<int, int>> seen;
            for (const std::vector<int>& face : mesh.faces) {
                // The last corner joins back to the first through the remainder. Neighbouring
                // faces share edges, and the ordered pair in seen recognises one whichever way
                // round it runs, so it is added once. Faces with fewer than two corners give
                // nothing.
                for (std::size_t i = 0; i < face.size() && face.size() >= 2; ++i) {
                    const int from = face[i];
                    const int to = face[(i + 1) % face.size()];
                    if (seen.insert({std::min(from, to), std::max(from, to)}).second) {
                        edges.emplace_back(from, to);
                    }
                }
            }
        }
        const int count = static_cast<int>(std::min<std::size_t>(mesh.vertices.size(), INT_MAX));
        bool outside = false;
        for (const auto& [from, to] : edges) {
            // Mesh vertices are numbered from 0, unlike those of a polyface. Bad edges are skipped
            // one by one and the others still drawn; the flag makes it a single warning per mesh
            // instead of one per edge.
            if (from < 0 || to < 0 || from >= count || to >= count) {
                outside = true;
                continue;
            }
            if (from != to) {
                addEdge(toPoint(mesh.vertices[static_cast<std::size_t>(from)]),
                        toPoint(mesh.vertices[static_cast<std::size_t>(to)]), color, context.transform);
            }
        }
        if (outside) {
            warn("MESH edges with vertex numbers out of range skipped");
        }
    }

    void add(const Entity&,
             const dxf::ConstructionLine& line,
             const std::string&,
             int color,
             const Affine3&,
             const Context& context) {
        const UnboundedLineShape shape{toPoint(line.base), toPoint(line.direction), line.bothWays};
        // A line without ends needs a direction, so a zero vector is refused here along with
        // numbers that are not finite.
        const bool valid = isFinite(shape.base) && isFinite(shape.direction) &&
                           (shape.direction.x != 0.0 || shape.direction.y != 0.0 || shape.direction.z != 0.0);
        addChecked(context.transform, color, shape, valid);
    }

    // The style an MLINE names; STANDARD when it names none that exists, and the default STANDARD (two
    // elements half a unit either side, no caps) when the drawing has none.
    const dxf::MLineStyle& findMLineStyle(const std::string& name) const {
        static const dxf::MLineStyle kStandard{"STANDARD", 0, {0.5, -0.5}};
        for (const std::string& key : {upper(name), std::string("STANDARD")}) {
            // A style without offsets is passed over like an unknown one. The result therefore has
            // at least one element, which mlineOffsets relies on when it takes the lowest and
            // highest.
            if (auto it = drawing_.mlineStyles.find(key);
                it != drawing_.mlineStyles.end() && !it->second.offsets.empty()) {
                return it->second;
            }
        }
        return kStandard;
    }

    // Each element's offset at every vertex along its miter: as stored with the vertex, or, where the
    // vertex stores none, the style's offset justified (top: the highest element on the vertices,
    // bottom: the lowest) and scaled.
    static std::vector<std::vector<double>> mlineOffsets(const dxf::MLine& mline,
                                                         const dxf::MLineStyle& style) {
        // The offsets must not be empty, which findMLineStyle sees to. With offsets 0.5 and -0.5
        // and a scale of 20, top justification shifts by -0.5 and gives 0 and -20, so the highest
        // element runs through the vertices; bottom shifts by 0.5 and gives 20 and 0. Any other
        // code leaves them at 10 and -10.
        const auto [low, high] = std::minmax_element(style.offsets.begin(), style.offsets.end());
        const double shift = mline.justification == 0 ? -*high : mline.justification == 2 ? -*low : 0.0;
        std::size_t elements = style.offsets.size();
        for (const dxf::MLineVertex& v : mline.vertices) {
            elements = std::max(elements, v.elementParameters.size());
        }
        // Indexed by element first, then by vertex, since each element becomes one path. Entries
        // that nothing fills stay 0, which is on the vertex itself.
        std::vector<std::vector<double>> offsets(elements, std::vector<double>(mline.vertices.size(), 0.0));
        for (std::size_t i = 0; i < mline.vertices.size(); ++i) {
            const auto& stored = mline.vertices[i].elementParameters;
            for (std::size_t j = 0; j < elements; ++j) {
                // Stored parameters already include justification and scale, so the first one is
                // used as it is. A vertex that stores some but not for this element gives 0; the
                // style is used only when the vertex stores none.
                if (!stored.empty()) {
                    offsets[j][i] = j < stored.size() && !stored[j].empty() ? stored[j].front() : 0.0;
                } else if (j < style.offsets.size()) {
                    offsets[j][i] = (style.offsets[j] + shift) * mline.scale;
                }
            }
        }
        return offsets;
    }

    // MLINE: one path per element through each vertex moved along its miter by the element's offset, and
    // square end caps across all elements where the style asks for them.
    void add(const Entity&,
             const dxf::MLine& mline,
             const std::string&,
             int color,
             const Affine3&,
             const Context& context) {
        if (mline.vertices.size() < 2) {
            return;
        }
        const dxf::MLineStyle& style = findMLineStyle(mline.style);
        const auto offsets = mlineOffsets(mline, style);
        // The miter points across the corner, so moving along it keeps neighbouring segments of an
        // element parallel to the line through the vertices.
        const auto at = [&](std::size_t vertex, double offset) {
            const dxf::MLineVertex& v = mline.vertices[vertex];
            return Point3{v.position.x + offset * v.miter.x, v.position.y + offset * v.miter.y,
                          v.position.z + offset * v.miter.z};
        };
        for (const std::vector<double>& element : offsets) {
            PathShape path;
            path.closed = mline.closed;
            bool valid = true;
            for (std::size_t i = 0; i < element.size(); ++i) {
                path.vertices.push_back({at(i, element[i])});
                valid = valid && isFinite(path.vertices.back().position);
            }
            addChecked(context.transform, color, std::move(path), valid);
        }
        constexpr int kStartSquareCap = 16;
        constexpr int kEndSquareCap = 256;
        // Looks for the outermost elements at this vertex, as their order in the style need not
        // follow their offsets. With offsets of 10, -10 and 4 the cap runs from -10 to 10, across
        // all three.
        const auto cap = [&](std::size_t vertex) {
            double low = offsets.front()[vertex];
            double high = low;
            for (const auto& element : offsets) {
                low = std::min(low, element[vertex]);
                high = std::max(high, element[vertex]);
            }
            addEdge(at(vertex, low), at(vertex, high), color, context.transform);
        };
        // A closed line has no ends and so gets no caps. The style asks for them with its flags,
        // and the entity itself can still turn them off at either end.
        if (!mline.closed && (style.flags & kStartSquareCap) != 0 && !mline.noStartCaps) {
            cap(0);
        }
        if (!mline.closed && (style.flags & kEndSquareCap) != 0 && !mline.noEndCaps) {
            cap(mline.vertices.size() - 1);
        }
    }

    // The reader has already counted every entity of a kind we do not plot; a second warning per
    // placed copy would report the same entities twice.
    void add(const Entity&,
             const dxf::Unsupported&,
             const std::string&,
             int,
             const Affine3&,
             const Context&) {}

    const dxf::Drawing& drawing_;
    dxf::EntityList* consumed_;
    Warnings& reported_;
    Warnings* warnings_;  // reported_, or a scratch map while counting
    // This and the measure below are held by reference, and the watcher by pointer: the caller has
    // to keep all three alive as long as the resolver.
    const Limits& limits_;
    const TextMeasure& measure_;
    const ItemMade* made_;
    // entityOcs recognises model space by the address of this member, so it is passed on by
    // reference and not copied.
    const Context top_;  // model space: the identity transform
    Items items_;
    // The frames of the last transform met, by line pattern.
    static constexpr std::size_t kFramesPerTransform = 8;
    // Starts with one identity frame, so that front() is valid from the start and entities in
    // model space with solid lines find their frame at once.
    std::vector<ItemFrame> lastFrames_ = std::vector<ItemFrame>(1);
    dxf::Vec3 lastExtrusion_{0.0, 0.0, 1.0};
    Affine3 lastOcs_ = geometry::ocsToWcs({0.0, 0.0, 1.0});
    bool lastOcsIsIdentity_ = isIdentity(lastOcs_);
    std::size_t itemCount_ = 0;
    std::size_t visits_ = 0;
    std::size_t vertices_ = 0;
    bool counting_ = false;
    std::vector<const dxf::Block*> stack_;  // the blocks being expanded, innermost last
    mutable std::unordered_map<std::string, const dxf::Layer*> layerCache_;
    mutable const std::pair<const std::string, const dxf::Layer*>* lastLayer_ = nullptr;  // in layerCache_
    mutable std::unordered_map<std::string, const dxf::Block*> blockCache_;
    mutable std::unordered_map<std::string, const dxf::TextStyle*> styleCache_;
    mutable std::unordered_map<std::string, const dxf::Linetype*> linetypeCache_;
    mutable std::unordered_map<const dxf::Layer*, const dxf::Linetype*> layerLinetypeCache_;
    std::map<std::pair<const dxf::Linetype*, double>, std::shared_ptr<const LinePattern>> patternCache_;
    std::map<std::string, std::shared_ptr<const FontRequest>> shapeFonts_;  // by shape file
    // Of the entity being visited; its INSERT hands them on to the block's BYBLOCK entities.
    const dxf::Linetype* linetype_ = nullptr;
    std::shared_ptr<const LinePattern> pattern_;
    std::unordered_map<std::string, std::shared_ptr<const FontRequest>> fontCache_;
    std::shared_ptr<const FontRequest> lastFonts_;  // asked for by lastFontStyle_ and lastInlineFont_
    const dxf::TextStyle* lastFontStyle_ = nullptr;
    dxf::InlineFont lastInlineFont_;
};

}  // namespace

Items resolve(const dxf::Drawing& drawing,
              Warnings& warnings,
              const Limits& limits,
              const TextMeasure& measure) {
    // Without a list to consume, the drawing is only read and can be resolved again.
    return Resolver(drawing, warnings, limits, measure).run();
}

Items resolve(dxf::Drawing&& drawing, Warnings& warnings, const Limits& limits, const TextMeasure& measure) {
    // The same list is passed twice, constant within the drawing for counting and blocks, and
    // changeable so that its entities can be given back as they are resolved. Afterwards the
    // drawing no longer has its model space.
    return Resolver(drawing, warnings, limits, measure, &drawing.entities).run();
}

namespace {

bool holdsMLine(const dxf::EntityList& entities) {
    return std::any_of(entities.begin(), entities.end(),
                       [](const Entity& entity) { return std::holds_alternative<dxf::MLine>(entity.data); });
}

// MLINEs are drawn with their styles from the OBJECTS section, read after the entities: the stream
// declines the first MLINE, and everything when a block holds one.
class ResolvingStream final : public ModelSpaceStream {
  public:
    ResolvingStream(dxf::Drawing& drawing,
                    Warnings& warnings,
                    const Limits& limits,
                    TextMeasure measure,
                    ItemMade made)
        : limits_(limits),
          measure_(std::move(measure)),
          made_(std::move(made)),
          resolver_(drawing, warnings, limits_, measure_, &drawing.entities, &made_),
          drawing_(drawing) {}

    bool accepts(const Entity& entity) override {
        // The blocks are searched when the first entity is offered and not in the constructor, as
        // the drawing is still being filled while it is streamed. The answer is kept from then on,
        // so the blocks have to be complete by that time.
        if (!blocksChecked_) {
            blocksChecked_ = true;
            blocksHoldMLines_ =
                std::any_of(drawing_.blocks.begin(), drawing_.blocks.end(),
                            [](const auto& block) { return holdsMLine(block.second.entities); });
        }
        return !blocksHoldMLines_ && !std::holds_alternative<dxf::MLine>(entity.data);
    }

    // Meant for entities that accepts has agreed to; it does not ask again.
    void resolveTaken(const Entity& entity) override { resolver_.take(entity); }

    // The entities already taken are in the resolver's items, so this adds what was left in the
    // drawing and returns them all.
    Items finish() override { return resolver_.run(); }

  private:
    // These three stand before resolver_ on purpose: members are built in the order they are
    // declared, and the resolver keeps references or pointers to them. Being copies owned by the
    // stream, they outlast the call that created it.
    const Limits limits_;
    const TextMeasure measure_;
    const ItemMade made_;
    Resolver resolver_;
    const dxf::Drawing& drawing_;
    bool blocksChecked_ = false;
    bool blocksHoldMLines_ = false;
};

}  // namespace

std::unique_ptr<ModelSpaceStream> streamModelSpace(dxf::Drawing& drawing,
                                                   Warnings& warnings,
                                                   const Limits& limits,
                                                   TextMeasure measure,
                                                   ItemMade made) {
    // The drawing and the warnings are kept by reference, so both must outlive the stream; the
    // limits are copied, and the two functions are moved in.
    return std::make_unique<ResolvingStream>(drawing, warnings, limits, std::move(measure), std::move(made));
}

// A factor to multiply drawing units by, chosen by the DXF insertion units code. A drawing in
// inches, code 1, that is 10 units wide is 254 mm wide. Code 4 is millimetres and shares the
// default of 1.0 with 0, unitless, and with codes that are not listed, so an unknown unit leaves
// lengths as they are.
double millimetresPerUnit(int insUnits) {
    switch (insUnits) {
        case 1:
            return 25.4;
        case 2:
            return 304.8;
        case 3:
            return 1609344.0;
        case 5:
            return 10.0;
        case 6:
            return 1000.0;
        case 7:
            return 1e6;
        case 8:
            return 25.4e-6;
        case 9:
            return 0.0254;
        case 10:
            return 914.4;
        case 11:
            return 1e-7;
        case 12:
            return 1e-6;
        case 13:
            return 1e-3;
        case 14:
            return 100.0;
        case 15:
            return 1e4;
        case 16:
            return 1e5;
        case 17:
            return 1e12;
        case 18:
            return 1.495978707e14;
        case 19:
            return 9.4607304725808e18;
        case 20:
            return 3.0856775814913673e19;
        case 21:
            // The US survey foot is 1200/3937 of a metre, about 304.8006 mm. It differs from the
            // foot of code 2 by two millionths, which adds up over the large coordinates of survey
            // drawings.
            return 1200.0 / 3937.0 * 1000.0;
        default:
            return 1.0;
    }
}

}  // namespace plot::resolve
