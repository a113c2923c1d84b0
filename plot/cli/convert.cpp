#include "cli/convert.h"

#include <cmath>
#include <utility>
#include <vector>

#include "flatten/flatten.h"
#include "hpgl/text.h"

namespace plot::cli {
namespace {

// Solid fills are drawn as parallel strokes this far apart on paper (about a pen's width).
constexpr double kSolidFillSpacingMm = 0.35;

std::vector<hpgl::Label> layoutLabels(const std::vector<flatten::TextRef>& texts,
                                      Warnings& warnings,
                                      flatten::Box& extents) {
    std::vector<hpgl::Label> labels;
    for (const flatten::TextRef& text : texts) {
        for (hpgl::Label& label : hpgl::layoutText(text, warnings)) {
            extents.add(hpgl::labelExtents(label));
            labels.push_back(std::move(label));
        }
    }
    return labels;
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

ConvertResult convertItems(const std::vector<resolve::Item>& items,
                           int insUnits,
                           const ConvertOptions& options,
                           Warnings&& warnings) {
    ConvertResult result;
    result.warnings = std::move(warnings);
    std::vector<flatten::TextRef> texts;
    flatten::Box extents = flatten::pathExtents(items, &texts, options.maxPoints);
    const std::vector<hpgl::Label> labels = layoutLabels(texts, result.warnings, extents);
    if (extents.empty()) {
        ++result.warnings["nothing to plot in model space"];
    }
    result.placement = place(extents, insUnits, options, result.warnings);

    flatten::Options fine;
    fine.tolerance = options.toleranceMm / result.placement.scale;
    fine.solidFillSpacing = kSolidFillSpacingMm / result.placement.scale;
    fine.maxPoints = options.maxPoints;
    fine.maxHatchTests = options.maxHatchTests;
    std::vector<hpgl::UnitPath> paths;
    flatten::flattenItems(items, fine, result.warnings, [&](flatten::Path&& path) {
        hpgl::appendInPlotterUnits(paths, path, result.placement);
    });
    result.hpgl = hpgl::writeHpgl(paths, labels, result.placement, &result.stats);
    return result;
}

}  // namespace

ConvertResult convertDrawing(const dxf::Drawing& drawing, const ConvertOptions& options) {
    Warnings warnings = drawing.warnings;
    const std::vector<resolve::Item> items = resolve::resolve(drawing, warnings, options.expansion);
    return convertItems(items, drawing.header.insUnits, options, std::move(warnings));
}

ConvertResult convertDrawing(dxf::Drawing&& drawing, const ConvertOptions& options) {
    Warnings warnings = std::move(drawing.warnings);
    const int insUnits = drawing.header.insUnits;
    const std::vector<resolve::Item> items = resolve::resolve(drawing, warnings, options.expansion);
    drawing = dxf::Drawing{};  // the items own all they need: give the memory back before flattening
    return convertItems(items, insUnits, options, std::move(warnings));
}

ConvertResult convert(std::string_view dxf,
                      const ConvertOptions& options,
                      const dxf::ReadProgress& progress) {
    return convertDrawing(dxf::readDrawing(dxf, progress), options);
}

}  // namespace plot::cli
