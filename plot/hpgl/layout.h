// Where the drawing goes on the sheet: plotter millimetres = scale * (world - extents.min) + offset.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "flatten/flatten.h"

namespace plot::hpgl {

inline constexpr double kUnitsPerMm = 40.0;
// The largest coordinate every HP-GL reader takes (24-bit signed integers).
inline constexpr double kMaxPlotterUnit = 8388607.0;

struct Sheet {
    double widthMm = 420.0;  // A3 landscape
    double heightMm = 297.0;
};

// "A0".."A4" (landscape) or "WxH" in millimetres; nullopt when not understood.
std::optional<Sheet> parseSheet(const std::string& text);
Sheet portrait(Sheet sheet);

struct Placement {
    double scale = 1.0;    // plotter millimetres per drawing unit
    double originX = 0.0;  // world point that lands on (offsetX, offsetY)
    double originY = 0.0;
    double offsetX = 0.0;  // millimetres from the sheet's lower-left corner
    double offsetY = 0.0;
    bool tooSmallToFit = false;  // autosize: the extents are too small to magnify, plotted as at a point

    flatten::Vec2 toMm(flatten::Vec2 world) const {
        return {scale * (world.x - originX) + offsetX, scale * (world.y - originY) + offsetY};
    }
};

// Magnifying more than this is not fitting a drawing but blowing up rounding noise (and extents
// below about 1e-306 would make the scale infinite).
inline constexpr double kMaxFitScale = 1e12;

// Fits the extents into the sheet minus the margins, aspect kept, centred. Extents that would need a
// scale above kMaxFitScale are placed like a single point (scale 1, centred), with tooSmallToFit set.
// Throws LimitError when the extents' size overflows.
Placement placeToFit(const flatten::Box& extents, Sheet sheet, double marginMm);

// True scale: the extents' lower-left corner at the lower-left margin. Throws LimitError when the
// drawing cannot be expressed in plotter units at this scale.
Placement placeTrueScale(const flatten::Box& extents, Sheet sheet, double marginMm, double mmPerUnit);

}  // namespace plot::hpgl
