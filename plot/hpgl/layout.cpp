/*
 * Works out sheet sizes and where a drawing lands on them, in millimetres. A size text becomes a
 * sheet, which can be turned upright; one of two placements then maps the drawing's lower-left
 * corner to an offset, by fitting or at a given scale. Empty extents return early, before any size
 * is measured.
 */
#include "hpgl/layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace plot::hpgl {

std::optional<Sheet> parseSheet(const std::string& text) {
    static constexpr std::array<Sheet, 5> kIsoA = {
        {{1189.0, 841.0}, {841.0, 594.0}, {594.0, 420.0}, {420.0, 297.0}, {297.0, 210.0}}};
    if (text.size() == 2 && std::toupper(static_cast<unsigned char>(text[0])) == 'A' && text[1] >= '0' &&
        text[1] <= '4') {
        return kIsoA[static_cast<std::size_t>(text[1] - '0')];
    }
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) {
        return std::nullopt;
    }
    Sheet sheet;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    auto [widthEnd, widthError] = std::from_chars(begin, begin + x, sheet.widthMm);
    auto [heightEnd, heightError] = std::from_chars(begin + x + 1, end, sheet.heightMm);
    // Each number must fill its side of the x, so "420 x297" and "x297" are refused.
    if (widthError != std::errc{} || heightError != std::errc{} || widthEnd != begin + x ||
        heightEnd != end) {
        return std::nullopt;
    }
    // from_chars also reads "inf" and "nan", which the finite test turns away.
    const auto sane = [](double mm) { return std::isfinite(mm) && mm >= 10.0 && mm <= 100000.0; };
    if (!sane(sheet.widthMm) || !sane(sheet.heightMm)) {
        return std::nullopt;
    }
    return sheet;
}

Sheet portrait(Sheet sheet) {
    return {std::min(sheet.widthMm, sheet.heightMm), std::max(sheet.widthMm, sheet.heightMm)};
}

Placement placeToFit(const flatten::Box& extents, Sheet sheet, double marginMm) {
    // At least 1 mm stays even when the margins use up the sheet, so the scale remains positive.
    const double areaWidth = std::max(sheet.widthMm - 2.0 * marginMm, 1.0);
    const double areaHeight = std::max(sheet.heightMm - 2.0 * marginMm, 1.0);
    Placement placement;
    if (extents.empty()) {
        placement.offsetX = marginMm;
        placement.offsetY = marginMm;
        return placement;
    }
    double w = extents.width();
    double h = extents.height();
    if (!std::isfinite(w) || !std::isfinite(h)) {
        throw LimitError(
            "the drawing spans more than a double can hold (about 1e308 units); it cannot be placed");
    }
    // Extents of 100 x 50 on A3 with 10 mm margins give min(4, 5.54) = 4 and offsets 10 and 48.5.
    // A side of zero is left out of the division; with both zero the scale stays 1.
    if (w > 0.0 && h > 0.0) {
        placement.scale = std::min(areaWidth / w, areaHeight / h);
    } else if (w > 0.0) {
        placement.scale = areaWidth / w;
    } else if (h > 0.0) {
        placement.scale = areaHeight / h;
    }
    // Negated so that NaN fails too. Zeroing the sizes centres the corner itself.
    if (!(placement.scale <= kMaxFitScale)) {
        placement.scale = 1.0;
        placement.tooSmallToFit = true;
        w = 0.0;
        h = 0.0;
    }
    placement.originX = extents.minX;
    placement.originY = extents.minY;
    placement.offsetX = marginMm + (areaWidth - placement.scale * w) / 2.0;
    placement.offsetY = marginMm + (areaHeight - placement.scale * h) / 2.0;
    return placement;
}

Placement placeTrueScale(const flatten::Box& extents, Sheet, double marginMm, double mmPerUnit) {
    Placement placement;
    placement.scale = mmPerUnit;
    placement.offsetX = marginMm;
    placement.offsetY = marginMm;
    if (extents.empty()) {
        return placement;
    }
    placement.originX = extents.minX;
    placement.originY = extents.minY;
    // Measured from the sheet's corner, the far edge may lie at most 8388607 / 40 = 209715 mm
    // away.
    const double largest = std::max(extents.width(), extents.height()) * mmPerUnit + marginMm;
    if (!(largest * kUnitsPerMm <= kMaxPlotterUnit)) {
        std::ostringstream message;
        message.precision(4);
        message << "the drawing is " << largest / 1000.0
                << " m across at true scale, more than plotter coordinates can express; use autosize";
        throw LimitError(message.str());
    }
    return placement;
}

}  // namespace plot::hpgl
