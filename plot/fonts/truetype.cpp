// TrueType glyphs: sfnt.cpp checks what stb_truetype is about to read, stb_truetype decodes simple
// glyphs, and composite glyphs are assembled here from their components.
#include "fonts/truetype.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <new>
#include <system_error>

#include <stb_truetype.h>

namespace plot::fonts {

using sfnt::concat;

namespace {

// Limits that keep a hostile font in bounded time and memory; real glyphs stay far below them.
constexpr int kMaxComponentDepth = 8;
// Counted over the whole component tree of one character, since the counter is passed down by
// reference. Nesting depth alone would not bound the work, because a few levels with many parts
// each multiply.
constexpr int kMaxComponentsPerGlyph = 256;
// 262144 points, counted across all contours of a glyph, including points of contours that are
// later dropped. The closing point that closeContour adds is not counted.
constexpr std::size_t kMaxPointsPerGlyph = 1u << 18;
// A curve that would need more chords gets exactly this many, so beyond 128 * 128 = 16384 times
// the tolerance the chord error is no longer held within it.
constexpr int kMaxChordsPerCurve = 128;

// Pads to at least four digits, so 0x41 gives U+0041 and 0x1F600 gives U+1F600. The longest
// result, eight digits, still fits the buffer.
std::string hex(char32_t codePoint) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(codePoint));
    return text;
}

std::string pathToUtf8(const std::filesystem::path& path) {
    // u8string gives char8_t text in C++20, which does not convert to std::string, so the bytes
    // are copied one by one.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// An affine map of the plane: x' = xx*x + yx*y + dx, y' = xy*x + yy*y + dy.
struct Placement {
    // The defaults are the identity, which readGlyph passes for the outermost glyph.
    double xx = 1.0, xy = 0.0, yx = 0.0, yy = 1.0, dx = 0.0, dy = 0.0;

    Vec2 apply(double x, double y) const { return {xx * x + yx * y + dx, xy * x + yy * y + dy}; }

    // This placement after the component's own: the component's points land where this one puts them.
    Placement compose(const sfnt::Component& c) const {
        // The component's offset goes through this placement as a point, so it is scaled and
        // turned too. With xx = 2, dx = 10 here and xx = 0.5, dx = 5 in the component, the result
        // has xx = 1 and dx = 2 * 5 + 10 = 20. The point x = 100 then lands at 120, the same as
        // 0.5 * 100 + 5 = 55 followed by 2 * 55 + 10.
        const Vec2 origin = apply(c.dx, c.dy);
        return {xx * c.xx + yx * c.xy,
                xy * c.xx + yy * c.xy,
                xx * c.yx + yx * c.yy,
                xy * c.yx + yy * c.yy,
                origin.x,
                origin.y};
    }
};

// Collects contours while flattening their curves into chords within `tolerance`.
class OutlineBuilder {
  public:
    explicit OutlineBuilder(double tolerance) : tolerance_(tolerance) {}

    void moveTo(Vec2 p) {
        // Must come before add, or the new point would be joined to the previous contour.
        closeContour();
        add(p);
    }
    void lineTo(Vec2 p) {
        if (contour_.empty()) {
            // A line with no contour open starts one at its end point.
            moveTo(p);
        } else if (!(p == contour_.back())) {
            // Points equal to the last one are dropped, so closeContour's size test counts real
            // corners and repeated points do not use up the limit.
            add(p);
        }
    }
    void quadraticTo(Vec2 control, Vec2 end) {
        // Taken by value before the loop, because each lineTo below changes the last point and may
        // reallocate the contour.
        const Vec2 start = current();
        // The second derivative of a quadratic is constant, twice this vector. A chord over a step
        // of 1/n errs by at most that length / (8 n^2), which gives the bend / 4 below.
        const double bend = length(start.x - 2 * control.x + end.x, start.y - 2 * control.y + end.y);
        const int chords = chordCount(bend / 4);
        // Starts at 1 because the start point is already in the contour. At i = chords, t is
        // exactly 1 and s is 0, so the curve ends on its end point without rounding error.
        for (int i = 1; i <= chords && !full_; ++i) {
            const double t = double(i) / chords, s = 1 - t;
            lineTo({s * s * start.x + 2 * s * t * control.x + t * t * end.x,
                    s * s * start.y + 2 * s * t * control.y + t * t * end.y});
        }
    }
    void cubicTo(Vec2 c1, Vec2 c2, Vec2 end) {
        const Vec2 start = current();
        // The second derivative of a cubic runs linearly between six times these two vectors, so
        // the longer one bounds it everywhere. Dividing by 8 as for the quadratic gives the factor
        // 3/4.
        const double bend = std::max(length(start.x - 2 * c1.x + c2.x, start.y - 2 * c1.y + c2.y),
                                     length(c1.x - 2 * c2.x + end.x, c1.y - 2 * c2.y + end.y));
        const int chords = chordCount(bend * 3 / 4);
        for (int i = 1; i <= chords && !full_; ++i) {
            const double t = double(i) / chords, s = 1 - t;
            lineTo({s * s * s * start.x + 3 * s * s * t * c1.x + 3 * s * t * t * c2.x + t * t * t * end.x,
                    s * s * s * start.y + 3 * s * s * t * c1.y + 3 * s * t * t * c2.y + t * t * t * end.y});
        }
    }

    // True once a point was refused: the outline has more points than a glyph may have.
    bool full() const { return full_; }

    std::vector<std::vector<Vec2>> finish() {
        // No moveTo follows the last contour, so it is closed here. The contours are moved out,
        // which makes this the last call on a builder.
        closeContour();
        return std::move(contours_);
    }

  private:
    static double length(double x, double y) { return std::hypot(x, y); }

    void add(Vec2 p) {
        // Refused points are dropped without stopping the caller. The curve loops end on full_,
        // and appendSimple checks full() after each shape and rejects the glyph.
        if (points_ == kMaxPointsPerGlyph) {
            full_ = true;
            return;
        }
        contour_.push_back(p);
        ++points_;
    }

    // Chords for a curve whose chord error with n chords is `errorScale` / n^2.
    int chordCount(double errorScale) const {
        // Solves errorScale / n^2 <= tolerance for n. An errorScale of 100 with a tolerance of 1
        // gives 10 chords, and a straight, evenly spaced curve gives 0, raised to 1 so that its
        // end point is still added.
        const double chords = std::ceil(std::sqrt(errorScale / tolerance_));
        // The limit is compared as a double, before the conversion, so a huge value never reaches
        // the cast to int.
        return chords >= kMaxChordsPerCurve ? kMaxChordsPerCurve : std::max(1, int(chords));
    }

    // Where the pen is: the last point, or the origin before the first one (and once the glyph is full).
    Vec2 current() const { return contour_.empty() ? Vec2{} : contour_.back(); }

    // A contour ends on its first point; one without area (fewer than three corners) is left out.
    void closeContour() {
        if (!contour_.empty() && !(contour_.back() == contour_.front())) {
            contour_.push_back(contour_.front());
        }
        // The closing point is already in, so a triangle has four entries. A line drawn there and
        // back has three and is dropped.
        if (contour_.size() >= 4) {
            contours_.push_back(std::move(contour_));
        }
        // Also needed after the move above, which leaves the vector in an unspecified state.
        contour_.clear();
    }

    double tolerance_;
    std::vector<Vec2> contour_;
    std::vector<std::vector<Vec2>> contours_;
    std::size_t points_ = 0;
    bool full_ = false;
};

struct ShapeFree {
    // stbtt_FreeShape takes the font info along with the vertices, so the info must outlive the
    // shape.
    const stbtt_fontinfo* font;
    void operator()(stbtt_vertex* vertices) const { stbtt_FreeShape(font, vertices); }
};
using Shape = std::unique_ptr<stbtt_vertex, ShapeFree>;

void appendShape(const stbtt_vertex* vertices, int count, const Placement& placement, OutlineBuilder& out) {
    for (int i = 0; i < count; ++i) {
        const stbtt_vertex& v = vertices[i];
        // Points are placed before flattening. An affine map of a Bezier's control points gives
        // the mapped curve, so the tolerance holds at the size finally drawn, however much a
        // component is scaled.
        const Vec2 end = placement.apply(v.x, v.y);
        switch (v.type) {
            case STBTT_vmove:
                out.moveTo(end);
                break;
            case STBTT_vline:
                out.lineTo(end);
                break;
            case STBTT_vcurve:
                out.quadraticTo(placement.apply(v.cx, v.cy), end);
                break;
            case STBTT_vcubic:
                out.cubicTo(placement.apply(v.cx, v.cy), placement.apply(v.cx1, v.cy1), end);
                break;
            default:
                break;
        }
    }
}

}  // namespace

// --- FontFile ---------------------------------------------------------------------------------------------

FontFile::FontFile(std::vector<std::uint8_t> bytes, std::string name, std::vector<sfnt::Face> faces)
    : bytes_(std::move(bytes)), name_(std::move(name)), faces_(std::move(faces)) {}

std::shared_ptr<const FontFile> FontFile::fromBytes(std::vector<std::uint8_t> bytes,
                                                    std::string name,
                                                    std::string& error) {
    // Repeated from read, because this function can also be called with bytes that did not come
    // from there.
    if (bytes.size() > kMaxFontFileBytes) {
        error = concat(name, ": ", bytes.size() >> 20, " MB, larger than any font we read");
        return nullptr;
    }
    const std::vector<std::uint32_t> offsets = sfnt::faceOffsets(bytes, error);
    if (offsets.empty()) {
        error = concat(name, ": ", error);
        return nullptr;
    }
    std::vector<sfnt::Face> faces;
    for (const std::uint32_t offset : offsets) {
        // Every face is checked before the file is accepted, so one damaged face makes the whole
        // file fail.
        std::optional<sfnt::Face> face = sfnt::readFace(bytes, offset, error);
        if (!face) {
            error = concat(name, ": ", error);
            return nullptr;
        }
        faces.push_back(*face);
    }
    return std::shared_ptr<const FontFile>(new FontFile(std::move(bytes), std::move(name), std::move(faces)));
}

std::shared_ptr<const FontFile> FontFile::read(const std::filesystem::path& path, std::string& error) {
    // Only the file name is kept as the font's name, while the errors in this function give the
    // full path.
    const std::string name = pathToUtf8(path.filename());
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    if (code) {
        error = concat(pathToUtf8(path), ": ", code.message());
        return nullptr;
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxFontFileBytes) {
        error = concat(pathToUtf8(path), ": ", size >> 20, " MB, larger than any font we read");
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);  // wide file names on Windows too
    if (!in) {
        error = concat(pathToUtf8(path), ": cannot be opened");
        return nullptr;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        error = concat(pathToUtf8(path), ": not enough memory to read it");
        return nullptr;
    }
    // Coming up short counts as failure too, for instance when the file shrank after its size was
    // taken.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        error = concat(pathToUtf8(path), ": read error");
        return nullptr;
    }
    return fromBytes(std::move(bytes), name, error);
}

std::vector<std::string> FontFile::familyNames(int face) const {
    if (face < 0 || face >= faceCount()) {
        return {};
    }
    return sfnt::familyNames(bytes_, faces_[std::size_t(face)]);
}

// --- TrueTypeSource ---------------------------------------------------------------------------------------

struct TrueTypeSource::Decoder {
    // stb_truetype keeps a raw pointer to the file's bytes in here, so the FontFile must live as
    // long as this decoder. TrueTypeSource holds it through file_.
    stbtt_fontinfo font{};
    sfnt::Bytes bytes;
    const sfnt::Face& face;
    double tolerance;

    // Appends a glyph's contours, placed, to `out`; false with `error` for damaged glyph data.
    bool append(int glyph,
                const Placement& placement,
                int depth,
                int& components,
                OutlineBuilder& out,
                std::string& error) const {
        // The glyph's data range is looked up anew for each component, so a component index is
        // checked the same way as one from the character map.
        const std::optional<sfnt::GlyphData> data = sfnt::glyphData(bytes, face, glyph, error);
        if (!data) {
            return false;
        }
        // A glyph without data, such as a space, is not an error: it succeeds with no contours,
        // and readGlyph still gives it an advance.
        if (data->empty()) {
            return true;
        }
        const std::optional<int> contours = sfnt::contourCount(bytes, *data, error);
        if (!contours) {
            return false;
        }
        // The sign of the contour count selects the format: positive for a simple glyph, negative
        // for a composite, zero for nothing to draw.
        if (*contours > 0) {
            return appendSimple(glyph, *data, placement, out, error);
        }
        if (*contours < 0) {
            return appendComposite(*data, placement, depth, components, out, error);
        }
        return true;
    }

    bool appendSimple(int glyph,
                      sfnt::GlyphData data,
                      const Placement& placement,
                      OutlineBuilder& out,
                      std::string& error) const {
        // Has to run before stbtt_GetGlyphShape, which does not check its reads against the end of
        // the data.
        if (!sfnt::checkSimpleGlyph(bytes, data, error)) {
            // The index is named because the damaged glyph may be a component, not the glyph of
            // the character asked for.
            error = concat("glyph ", glyph, ": ", error);
            return false;
        }
        stbtt_vertex* vertices = nullptr;
        const int count = stbtt_GetGlyphShape(&font, glyph, &vertices);
        // Takes ownership at once, so the vertices are freed on every way out. When there are none
        // the pointer stays null and the deleter is not called.
        const Shape shape(vertices, ShapeFree{&font});
        appendShape(shape.get(), count, placement, out);
        if (out.full()) {
            error = concat("more than ", kMaxPointsPerGlyph, " outline points");
            return false;
        }
        return true;
    }

    bool appendComposite(sfnt::GlyphData data,
                         const Placement& placement,
                         int depth,
                         int& components,
                         OutlineBuilder& out,
                         std::string& error) const {
        // The outermost glyph has depth 0, so composites may stand at depths 0 to 7 and only
        // simple or empty glyphs at depth 8. A component that refers back to its own parent ends
        // here or at the component limit.
        if (depth >= kMaxComponentDepth) {
            error = concat("components nested more than ", kMaxComponentDepth, " deep (a loop?)");
            return false;
        }
        const std::optional<std::vector<sfnt::Component>> parts =
            sfnt::readComponents(bytes, face, data, error);
        if (!parts) {
            return false;
        }
        for (const sfnt::Component& part : *parts) {
            if (++components > kMaxComponentsPerGlyph) {
                error = concat("more than ", kMaxComponentsPerGlyph, " components");
                return false;
            }
            // Recurses through append, so a part may itself be composite. Contours already added
            // stay in out when a later part fails, and readGlyph then discards the whole outline.
            if (!append(part.glyph, placement.compose(part), depth + 1, components, out, error)) {
                return false;
            }
        }
        return true;
    }

    // The glyph index of a character, 0 when the font has none.
    int glyphIndex(char32_t codePoint) const {
        // stb_truetype takes the code as an int, so values past the end of Unicode are turned away
        // before the conversion.
        if (codePoint > 0x10FFFF) {
            return 0;
        }
        return stbtt_FindGlyphIndex(&font, int(codePoint));
    }
};

TrueTypeSource::TrueTypeSource(std::shared_ptr<const FontFile> file,
                               int face,
                               std::unique_ptr<Decoder> decoder)
    : file_(std::move(file)), face_(file_->face(face)), decoder_(std::move(decoder)), name_(file_->name()) {
    // Only collections get the suffix, with the face counted from 0. The parameter file has been
    // moved from by now, so the body reads file_.
    if (file_->faceCount() > 1) {
        name_ = concat(name_, ", face ", face);
    }
    // Comes last because it uses both face_ and decoder_.
    heightUnits_ = findHeightUnits();
}

// Defined here, where Decoder is a complete type, as deleting it through the unique_ptr requires.
TrueTypeSource::~TrueTypeSource() = default;

std::unique_ptr<TrueTypeSource> TrueTypeSource::open(std::shared_ptr<const FontFile> file,
                                                     int face,
                                                     std::string& error) {
    if (!file || face < 0 || face >= file->faceCount()) {
        error = concat((file ? file->name() : std::string("font")), ": no face ", face);
        return nullptr;
    }
    const sfnt::Face& checked = file->face(face);
    // The tolerance is a thousandth of the em in font units: 1 for an em of 1000, 2.048 for an em
    // of 2048.
    auto decoder =
        std::make_unique<Decoder>(Decoder{{}, file->bytes(), checked, checked.unitsPerEm / 1000.0});
    // Also picks a character map of its own, so index_map must be set after this call, not before.
    if (!stbtt_InitFont(&decoder->font, file->bytes().data(), int(checked.start))) {
        error = concat(file->name(), ": face ", face, " cannot be read");
        return nullptr;
    }
    // Our choice of character map: checked, and the best format the font has.
    decoder->font.index_map = int(checked.characterMap);
    // Built only once index_map is set, because the constructor may look up the letter H to find
    // the height.
    return std::unique_ptr<TrueTypeSource>(new TrueTypeSource(std::move(file), face, std::move(decoder)));
}

int TrueTypeSource::unitsPerEm() const {
    return face_.unitsPerEm;
}

const Glyph* TrueTypeSource::glyph(char32_t codePoint) {
    // The new entry starts as nullptr and stays so for a missing or damaged glyph, so neither is
    // decoded again and a damaged character is counted once. Glyphs lie on the heap, so pointers
    // handed out survive later insertions.
    auto [entry, added] = cache_.try_emplace(codePoint);
    if (added) {
        entry->second = readGlyph(codePoint);
    }
    return entry->second.get();
}

std::unique_ptr<Glyph> TrueTypeSource::readGlyph(char32_t codePoint) {
    const int index = decoder_->glyphIndex(codePoint);
    // Index 0 is the font's missing-glyph shape. It is reported as no glyph instead of being
    // drawn.
    if (index == 0) {
        return nullptr;
    }
    OutlineBuilder outline(decoder_->tolerance);
    int components = 0;
    std::string error;
    if (!decoder_->append(index, Placement{}, 0, components, outline, error)) {
        // Every damaged character is counted, but only the first one's message is kept.
        if (damagedGlyphs_++ == 0) {
            firstGlyphError_ = concat(name_, ": ", hex(codePoint), ": ", error);
        }
        return nullptr;
    }
    auto glyph = std::make_unique<Glyph>();
    glyph->strokes = outline.finish();
    // The advance is that of the character's own glyph, even when its outline comes from
    // components.
    glyph->advance = sfnt::advanceWidth(file_->bytes(), face_, index);
    return glyph;
}

double TrueTypeSource::findHeightUnits() const {
    if (const int capHeight = sfnt::capHeight(file_->bytes(), face_); capHeight > 0) {
        return capHeight;
    }
    std::string ignored;
    // Without a stored cap height, the top of the letter H stands in for it. Errors here are
    // ignored and not counted as damaged glyphs, since there is still a fallback.
    const int h = decoder_->glyphIndex(U'H');
    if (const auto data = h > 0 ? sfnt::glyphData(file_->bytes(), face_, h, ignored) : std::nullopt) {
        if (const std::optional<int> top = sfnt::glyphTop(file_->bytes(), *data); top && *top > 0) {
            return *top;
        }
    }
    // The last resort is an estimate: an ascent of 900 gives 630, and a font with no positive
    // ascent and an em of 1000 gives 700.
    return 0.7 * (face_.ascent > 0 ? face_.ascent : face_.unitsPerEm);
}

}  // namespace plot::fonts
