// The one mapping from AutoCAD colour indices (ACI 1..255) to the plotter's pens 1..8.
//
//   pen 1  black  ACI 7 (white/black) and anything out of range
//   pen 2  red    ACI 1   and the hues within 30 degrees of red     (10-19, 20-29 ... see below)
//   pen 3  yellow ACI 2   and hues near 60 degrees
//   pen 4  green  ACI 3   and hues near 120 degrees
//   pen 5  cyan   ACI 4   and hues near 180 degrees
//   pen 6  blue   ACI 5   and hues near 240 degrees
//   pen 7  magenta ACI 6  and hues near 300 degrees
//   pen 8  grey   ACI 8, 9 and the grey ramp 250-255
//
// ACI 10..249 are 24 hues of 10 shades each: hue = (aci / 10 - 1) * 15 degrees; the pen is the primary
// or secondary colour nearest to that hue (ties go to the lower hue).
#pragma once

namespace plot::hpgl {

inline constexpr int kPenCount = 8;

int penForColor(int aci);

}  // namespace plot::hpgl
