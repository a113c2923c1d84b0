// Structural checks every plot file must pass, whatever it draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plot::checks {

struct PlotSummary {
    std::size_t penDownPairs = 0;
    std::size_t labels = 0;
    std::int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    std::vector<std::string> problems;  // empty when the plot is well formed
};

// Checks: IN first; PU before every SP; PU and SP0 last; every instruction ends with ";\n" and nothing
// follows the last; integer coordinates; at most 32 pairs per PD.
PlotSummary checkPlot(const std::string& hpgl);

std::string readFile(const std::string& path);

}  // namespace plot::checks
