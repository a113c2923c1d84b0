#include "cli/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cli/read_resolving.h"
#include "dxf/codepage.h"
#include "flatten/flatten.h"
#include "fonts/locator.h"
#include "hpgl/pens.h"
#include "hpgl/text.h"
#include "memory/bulk.h"
#include "text/font_chain.h"
#include "text/layout.h"

namespace plot::cli {
namespace {

// What the later stages need of the drawing once its entities are resolved.
struct DrawingFacts {
    int insUnits = 0;
    int codePage = 0;  // of its text, for the fonts that look characters up by code-page bytes
};

DrawingFacts factsOf(const dxf::Drawing& drawing) {
    return {drawing.header.insUnits, dxf::codePageFromName(drawing.header.codePage)};
}

// Solid fills are drawn as parallel strokes this far apart on paper (about a pen's width).
constexpr double kSolidFillSpacingMm = 0.35;
// A linetype whose pattern repeats within this length on paper, about a pen's width, is drawn solid.
constexpr double kFinestPatternMm = 0.3;

void addLabels(const flatten::TextRef& text,
               Warnings& warnings,
               std::vector<hpgl::Label>& labels,
               flatten::Box& extents) {
    for (hpgl::Label& label : hpgl::layoutText(text, warnings)) {
        extents.add(hpgl::labelExtents(label));
        labels.push_back(std::move(label));
    }
}

// The folders the system keeps fonts in, searched with their subfolders.
std::vector<std::filesystem::path> systemFontFolders() {
    std::vector<std::filesystem::path> folders;
#ifdef _WIN32
    for (const wchar_t* variable : {L"WINDIR", L"LOCALAPPDATA"}) {
        if (const wchar_t* root = _wgetenv(variable)) {
            folders.push_back(std::filesystem::path(root) /
                              (variable[0] == L'W' ? L"Fonts" : L"Microsoft\\Windows\\Fonts"));
        }
    }
#else
    folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
    if (const char* home = std::getenv("HOME")) {
        folders.push_back(std::filesystem::path(home) / ".local/share/fonts");
        folders.push_back(std::filesystem::path(home) / ".fonts");
    }
#endif
    return folders;
}

fonts::FontFolders fontFolders(const FontSearch& search) {
    fonts::FontFolders folders;
    std::vector<std::filesystem::path> own;
    if (!search.drawingFolder.empty()) {
        own.push_back(search.drawingFolder);
    }
    own.insert(own.end(), search.fontFolders.begin(), search.fontFolders.end());
    if (!search.programFolder.empty()) {
        own.push_back(search.programFolder / "fonts");
    }
    folders.shx = own;
    folders.trueType = own;
    if (search.systemFonts) {
        folders.systemTrueType = systemFontFolders();
    }
    folders.askSystem = search.systemFonts;
    return folders;
}

// Big fonts are looked up by double-byte codes: the drawing's own code page when it has them,
// otherwise GBK, which Chinese big fonts use.
int doubleByteCodePage(int codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 ? codePage : 936;
}

// Rounds the strokes of a text into one path of plotter units.
class GroupRounding final : public text::StrokeSink {
  public:
    GroupRounding(hpgl::UnitPath& group, const hpgl::Placement& placement)
        : group_(group), placement_(placement) {}

    void stroke(std::span<const flatten::Vec2> points, bool closed) override {
        hpgl::appendStroke(group_, points, closed, placement_);
    }

  private:
    hpgl::UnitPath& group_;
    const hpgl::Placement& placement_;
};

// Every text as strokes, in two passes: measured (extents, point count) before the sheet placement is
// known, drawn straight into plotter units after it.
class TextStrokes {
  public:
    TextStrokes(const FontSearch& search, int codePage)
        : singleByte_(codePage > 0 ? codePage : 1252),
          doubleByte_(doubleByteCodePage(codePage)),
          locator_(
              fontFolders(search),
              [this](char32_t c) { return singleByte_.encode(c); },
              [this](char32_t c) { return doubleByte_.encode(c); }),
          chains_(locator_),
          engine_(chains_),
          measuring_(chains_) {}

    // Widens the extents by the strokes to come, text after text. Throws LimitError when they need
    // more points than the budget.
    void measure(const flatten::TextRef& text, std::size_t maxPoints, flatten::Box& extents) {
        engine_.measure(*text.shape, text.transform, extents, measuredPoints_);
        if (measuredPoints_ > maxPoints) {
            throw LimitError("its text needs more than " + std::to_string(maxPoints) +
                             " points; it is too large to plot");
        }
    }

    // What measuring the texts found: characters drawn and missing, fonts that could not be had.
    void reportMeasured(ConvertResult& result) {
        engine_.reportMissing(result.warnings);
        result.charactersDrawn = engine_.placedCount();
        result.charactersReplaced = engine_.missingCount();
        for (const auto& [font, why] : locator_.problems()) {
            ++result.warnings["font " + font + " " + why + "; its characters are drawn with other fonts"];
        }
    }

    // Where a text's strokes will lie (world units), measured apart from the drawing's texts.
    flatten::Box extentsOf(const flatten::TextRef& text) {
        flatten::Box box;
        std::size_t points = 0;
        measuring_.measure(*text.shape, text.transform, box, points);
        return box;
    }

    // Whether a shape file is where fonts are looked for (the locator keeps what it found, or not).
    bool hasShapeFile(const std::string& file) { return locator_.shx(file) != nullptr; }

    // The widest line of a text as it will be drawn (by an engine of its own, so that the characters
    // drawn and missed are counted once, when they are drawn).
    double width(const resolve::TextShape& shape) {
        double height = 0.0;
        double widest = 0.0;
        for (const text::LaidLine& line : measuring_.layout(shape, height)) {
            widest = std::max(widest, line.width);
        }
        return widest;
    }

    // Each text is one path of strokes: ordered among the other paths as a whole, and drawn stroke
    // after stroke as it is written.
    void draw(const flatten::TextRef& text, const hpgl::Placement& placement, hpgl::UnitPaths& paths) {
        group_.points.clear();
        group_.lifts.clear();
        group_.pen = hpgl::penForColor(text.color);
        GroupRounding rounding(group_, placement);
        engine_.draw(*text.shape, text.transform, rounding);
        paths.push_back(group_);
    }

  private:
    dxf::CodePageEncoder singleByte_;
    dxf::CodePageEncoder doubleByte_;
    fonts::FontLocator locator_;
    text::FontChains chains_;
    text::TextEngine engine_;
    text::TextEngine measuring_;
    hpgl::UnitPath group_;  // the text being drawn
    std::size_t measuredPoints_ = 0;
};

// The text strokes of a conversion, opened (fonts located) when a text first needs them.
TextStrokes& strokesOf(std::optional<TextStrokes>& strokes, const FontSearch& fonts, int codePage) {
    if (!strokes) {
        strokes.emplace(fonts, codePage);
    }
    return *strokes;
}

hpgl::Placement place(const flatten::Box& extents,
                      int insUnits,
                      const ConvertOptions& options,
                      Warnings& warnings) {
    if (options.autosize) {
        const hpgl::Placement placement = hpgl::placeToFit(extents, options.sheet, options.marginMm);
        if (placement.tooSmallToFit) {
            ++warnings["drawing too small to scale to the sheet (autosize); drawn as dots"];
        }
        return placement;
    }
    const double mmPerUnit = resolve::millimetresPerUnit(insUnits);
    hpgl::Placement placement = hpgl::placeTrueScale(extents, options.sheet, options.marginMm, mmPerUnit);
    const double width = extents.width() * mmPerUnit + 2.0 * options.marginMm;
    const double height = extents.height() * mmPerUnit + 2.0 * options.marginMm;
    if (width > options.sheet.widthMm + 1e-6 || height > options.sheet.heightMm + 1e-6) {
        ++warnings["drawing larger than the sheet at true scale (autosize fits it)"];
    }
    return placement;
}

// Linetype texts are placed after the drawing was measured and the sheet laid out: one that lies far
// outside the drawing (a hostile scale or offset in its linetype) is left out, with a warning, rather
// than drawn off the sheet or beyond the plotter's range.
std::vector<flatten::TextRef> withinReach(const std::vector<flatten::TextRef>& texts,
                                          TextStrokes& strokes,
                                          const flatten::Box& extents,
                                          const hpgl::Placement& placement,
                                          Warnings& warnings) {
    const auto inRange = [&](flatten::Vec2 corner) {
        const flatten::Vec2 mm = placement.toMm(corner);
        return std::abs(mm.x * hpgl::kUnitsPerMm) <= hpgl::kMaxPlotterUnit &&
               std::abs(mm.y * hpgl::kUnitsPerMm) <= hpgl::kMaxPlotterUnit;
    };
    flatten::Box reach = extents;
    const double slack = std::max(extents.width(), extents.height()) / 2.0;
    reach.minX -= slack;
    reach.minY -= slack;
    reach.maxX += slack;
    reach.maxY += slack;
    std::vector<flatten::TextRef> kept;
    for (const flatten::TextRef& text : texts) {
        const flatten::Box box = strokes.extentsOf(text);
        const bool near = box.minX >= reach.minX && box.maxX <= reach.maxX && box.minY >= reach.minY &&
                          box.maxY <= reach.maxY;
        const bool inside = inRange({box.minX, box.minY}) && inRange({box.maxX, box.minY}) &&
                            inRange({box.minX, box.maxY}) && inRange({box.maxX, box.maxY});
        if (box.empty() || (near && inside)) {
            kept.push_back(text);
        } else {
            ++warnings["linetype texts far outside the drawing left out"];
        }
    }
    return kept;
}

void stageDone(const ConvertOptions& options, std::string_view stage) {
    if (options.stageDone) {
        options.stageDone(stage);
    }
}

// The extents stage: the box round all that is drawn, the texts measured (or laid out as labels) on the
// way. It is fed the items as the resolver makes them, while they are still in the cache, or afterwards
// from their list. What goes wrong while it is fed is thrown by finish(): after the resolver's own
// failures, as when the stage came after resolving.
class ExtentsStage {
  public:
    ExtentsStage(const ConvertOptions& options,
                 std::optional<TextStrokes>& strokes,
                 std::function<int()> codePage)
        : options_(options),
          strokes_(strokes),
          codePage_(std::move(codePage)),
          extents_([this](const flatten::TextRef& text) { measure(text); }, options.maxPoints) {}

    void add(const resolve::Item& item) noexcept {
        if (failure_) {
            return;
        }
        try {
            extents_.add(item);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    void addAll(const resolve::Items& items) {
        for (const resolve::Item& item : items) {
            add(item);
        }
    }

    // The extents of `items`, all that was added; the texts' warnings and counts go to `result`, their
    // labels to `labels`.
    flatten::Box finish(const resolve::Items& items,
                        ConvertResult& result,
                        std::vector<hpgl::Label>& labels) {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        flatten::Box extents = extents_.finish(items);
        extents.add(textExtents_);
        for (const auto& [what, count] : warnings_) {
            result.warnings[what] += count;
        }
        if (anyText_ && options_.text != TextMode::Labels) {
            strokes_->reportMeasured(result);
        }
        labels = std::move(labels_);
        return extents;
    }

  private:
    void measure(const flatten::TextRef& text) {
        anyText_ = true;
        if (options_.text == TextMode::Labels) {
            addLabels(text, warnings_, labels_, textExtents_);
        } else {
            strokesOf(strokes_, options_.fonts, codePage_())
                .measure(text, options_.maxTextPoints, textExtents_);
        }
    }

    const ConvertOptions& options_;
    std::optional<TextStrokes>& strokes_;
    const std::function<int()> codePage_;
    Warnings warnings_;
    std::vector<hpgl::Label> labels_;
    flatten::Box textExtents_;
    bool anyText_ = false;
    flatten::Extents extents_;
    std::exception_ptr failure_;
};

// Flattening gives the items back as it goes.
ConvertResult convertItems(resolve::Items&& items,
                           ExtentsStage& extentsStage,
                           const DrawingFacts& facts,
                           const ConvertOptions& options,
                           Warnings&& warnings,
                           std::optional<TextStrokes>& strokes,
                           const hpgl::TextSink* sink) {
    ConvertResult result;
    result.warnings = std::move(warnings);
    std::vector<hpgl::Label> labels;
    const flatten::Box extents = extentsStage.finish(items, result, labels);
    if (extents.empty()) {
        ++result.warnings["nothing to plot in model space"];
    }
    result.placement = place(extents, facts.insUnits, options, result.warnings);
    stageDone(options, "extents");

    flatten::Options fine;
    fine.tolerance = options.toleranceMm / result.placement.scale;
    fine.solidFillSpacing = kSolidFillSpacingMm / result.placement.scale;
    fine.finestPattern = kFinestPatternMm / result.placement.scale;
    fine.maxPoints = options.maxPoints;
    fine.maxHatchTests = options.maxHatchTests;
    fine.maxPatternPieces = options.maxPatternPieces;
    fine.maxPatternTextBytes = options.maxPatternTextBytes;
    fine.unboundedLinesClip = extents;
    // Plotter labels leave a linetype's texts out (their gaps stay) and its shapes (the line is solid).
    const bool drawsStrokes = options.text != TextMode::Labels;
    if (drawsStrokes) {
        fine.shapeFileFound = [&](const std::string& file) {
            return strokesOf(strokes, options.fonts, facts.codePage).hasShapeFile(file);
        };
    }
    // The texts are drawn after the other paths, in drawing order, and the linetypes' texts last.
    hpgl::UnitPaths paths;
    hpgl::UnitPaths textPaths;
    std::vector<flatten::TextRef> patternTexts;
    flatten::KeptPatterns kept;
    result.patterns = flatten::flattenConsuming(
        std::move(items), fine, result.warnings,
        [&](flatten::Path&& path) { hpgl::appendInPlotterUnits(paths, path, result.placement); },
        [&](const flatten::TextRef& text) {
            if (strokes) {
                strokes->draw(text, result.placement, textPaths);
            }
        },
        drawsStrokes ? &patternTexts : nullptr, kept);
    paths.append(std::move(textPaths));
    if (!patternTexts.empty()) {
        for (const flatten::TextRef& text :
             withinReach(patternTexts, strokesOf(strokes, options.fonts, facts.codePage), extents,
                         result.placement, result.warnings)) {
            strokes->draw(text, result.placement, paths);
        }
    }
    // The items were given back in small pieces while they were flattened; the writer's arrays are large
    // ones, made from fresh pages: hand the pieces back first.
    memory::returnFreedMemory();
    stageDone(options, "flatten");
    if (sink != nullptr) {
        hpgl::writeHpgl(paths, labels, result.placement, *sink, &result.stats, options.coordinates,
                        options.threads);
    } else {
        result.hpgl = hpgl::writeHpgl(paths, labels, result.placement, &result.stats, options.coordinates,
                                      options.threads);
    }
    stageDone(options, "write");
    return result;
}

// Texts that size what is drawn round them (tolerance frames) are measured with the fonts that will
// draw them; plotter labels are as wide as the resolver's own estimate. The drawing's code page is read
// when the first text is measured: its header is complete by then.
resolve::TextMeasure textMeasure(const ConvertOptions& options,
                                 const dxf::Drawing& drawing,
                                 std::optional<TextStrokes>& strokes) {
    if (options.text == TextMode::Labels) {
        return {};
    }
    return [&options, &drawing, &strokes](const resolve::TextShape& shape) {
        return strokesOf(strokes, options.fonts, factsOf(drawing).codePage).width(shape);
    };
}

// Frees the drawing as soon as it is resolved.
ConvertResult convertFreeing(dxf::Drawing&& drawing,
                             const ConvertOptions& options,
                             const hpgl::TextSink* sink) {
    Warnings warnings = std::move(drawing.warnings);
    const DrawingFacts facts = factsOf(drawing);
    std::optional<TextStrokes> strokes;
    resolve::Items items = resolve::resolve(std::move(drawing), warnings, options.expansion,
                                            textMeasure(options, drawing, strokes));
    drawing = dxf::Drawing{};  // the items own all they need: give the memory back before flattening
    stageDone(options, "resolve");
    ExtentsStage extents(options, strokes, [&facts] { return facts.codePage; });
    extents.addAll(items);
    return convertItems(std::move(items), extents, facts, options, std::move(warnings), strokes, sink);
}

// Resolves model space while it is read: its entities are never all held at once.
ConvertResult convertAsRead(std::string_view dxf,
                            const ConvertOptions& options,
                            const dxf::ReadProgress& progress,
                            const hpgl::TextSink* sink) {
    dxf::Drawing drawing;
    Warnings warnings;
    std::optional<TextStrokes> strokes;
    // The drawing's code page is known by the time the first text is measured: its header is complete.
    ExtentsStage extents(options, strokes, [&drawing] { return factsOf(drawing).codePage; });
    const std::unique_ptr<resolve::ModelSpaceStream> stream = resolve::streamModelSpace(
        drawing, warnings, options.expansion, textMeasure(options, drawing, strokes),
        [&extents](const resolve::Item& item) { extents.add(item); });
    if (options.threads > 1 && dxf.size() >= options.readOnSecondThreadFrom) {
        readResolving(drawing, dxf, progress, *stream);
    } else {
        dxf::readDrawing(drawing, dxf, progress, *stream);
    }
    stageDone(options, "parse");
    resolve::Items items = stream->finish();
    for (const auto& [what, count] : drawing.warnings) {
        warnings[what] += count;
    }
    const DrawingFacts facts = factsOf(drawing);
    drawing = dxf::Drawing{};
    stageDone(options, "resolve");
    return convertItems(std::move(items), extents, facts, options, std::move(warnings), strokes, sink);
}

ConvertResult convertText(std::string_view dxf,
                          const ConvertOptions& options,
                          const dxf::ReadProgress& progress,
                          const hpgl::TextSink* sink) {
    try {
        return convertAsRead(dxf, options, progress, sink);
    } catch (const dxf::StreamedTooEarly&) {
        // Its header, tables or blocks come again after its entities: read it whole, then resolve.
        dxf::Drawing drawing = dxf::readDrawing(dxf, progress);
        stageDone(options, "parse");
        return convertFreeing(std::move(drawing), options, sink);
    }
}

}  // namespace

ConvertOptions budgetsFor(ConvertOptions options, std::uintmax_t bytes) {
    if (bytes <= kBudgetsGrowFromBytes) {
        return options;
    }
    const double scale = static_cast<double>(bytes) / static_cast<double>(kBudgetsGrowFromBytes);
    const auto grow = [scale](std::size_t& budget) {
        const double grown = static_cast<double>(budget) * scale;
        budget = grown >= static_cast<double>(std::numeric_limits<std::size_t>::max())
                     ? std::numeric_limits<std::size_t>::max()
                     : static_cast<std::size_t>(grown);
    };
    for (std::size_t* budget :
         {&options.expansion.maxItems, &options.expansion.maxVisits, &options.expansion.maxVertices,
          &options.maxPoints, &options.maxTextPoints, &options.maxHatchTests, &options.maxPatternPieces,
          &options.maxPatternTextBytes}) {
        grow(*budget);
    }
    return options;
}

ConvertResult convertDrawing(const dxf::Drawing& drawing, const ConvertOptions& options) {
    Warnings warnings = drawing.warnings;
    const DrawingFacts facts = factsOf(drawing);
    std::optional<TextStrokes> strokes;
    resolve::Items items =
        resolve::resolve(drawing, warnings, options.expansion, textMeasure(options, drawing, strokes));
    stageDone(options, "resolve");
    ExtentsStage extents(options, strokes, [&facts] { return facts.codePage; });
    extents.addAll(items);
    return convertItems(std::move(items), extents, facts, options, std::move(warnings), strokes, nullptr);
}

ConvertResult convertDrawing(dxf::Drawing&& drawing, const ConvertOptions& options) {
    return convertFreeing(std::move(drawing), options, nullptr);
}

ConvertResult convertDrawing(dxf::Drawing&& drawing,
                             const ConvertOptions& options,
                             const hpgl::TextSink& sink) {
    return convertFreeing(std::move(drawing), options, &sink);
}

ConvertResult convert(std::string_view dxf,
                      const ConvertOptions& options,
                      const dxf::ReadProgress& progress) {
    return convertText(dxf, options, progress, nullptr);
}

ConvertResult convert(std::string_view dxf,
                      const ConvertOptions& options,
                      const dxf::ReadProgress& progress,
                      const hpgl::TextSink& sink) {
    return convertText(dxf, options, progress, &sink);
}

}  // namespace plot::cli
