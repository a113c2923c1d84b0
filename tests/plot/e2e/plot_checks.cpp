/*
 * Reads a plot back as text, one instruction per line, and gathers what the tests compare: rule
 * violations, pen-down pairs, labels and the extents in plotter units. checkPlot walks the lines
 * in order, because the size and direction of a label and its starting point come from the SI, DI,
 * PU and PD lines before it. Broken rules are collected as text rather than thrown, so one run can
 * report several.
 */
#include "plot_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace plot::checks {
namespace {

bool parseCoordinates(const std::string& text, std::vector<std::int64_t>& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(',', i);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string number = text.substr(i, end - i);
        if (number.empty() || number.find_first_not_of("-0123456789") != std::string::npos) {
            return false;
        }
        out.push_back(std::stoll(number));
        i = end + 1;
    }
    // Coordinates come in x,y pairs, so "400,400,800" is refused. On false, out may already hold
    // the numbers read so far.
    return out.size() % 2 == 0;
}

}  // namespace

PlotSummary checkPlot(const std::string& hpgl) {
    PlotSummary summary;
    auto problem = [&](const std::string& text) {
        // Only the first five problems are kept, so a badly broken plot does not flood the test
        // output.
        if (summary.problems.size() < 5) {
            summary.problems.push_back(text);
        }
    };
    if (!hpgl.ends_with("PU;\nSP0;\n")) {
        problem("does not end with PU; SP0;");
    }
    std::istringstream stream(hpgl);
    std::string previous;
    double charWidth = 0.19 * 400, charHeight = 0.27 * 400;  // plotter units
    double runX = 1.0, runY = 0.0;
    std::int64_t penX = 0, penY = 0;
    const auto include = [&](double x, double y) {
        summary.minX = std::min(summary.minX, static_cast<std::int64_t>(std::floor(x)));
        summary.maxX = std::max(summary.maxX, static_cast<std::int64_t>(std::ceil(x)));
        summary.minY = std::min(summary.minY, static_cast<std::int64_t>(std::floor(y)));
        summary.maxY = std::max(summary.maxY, static_cast<std::int64_t>(std::ceil(y)));
    };
    bool first = true;
    // The step expression also runs on continue, so previous is the line just before, even when
    // that line was rejected.
    for (std::string line; std::getline(stream, line); previous = line) {
        if (first && line != "IN;") {
            problem("does not start with IN;");
        }
        first = false;
        if (!line.ends_with(";")) {
            problem("instruction without ';': " + line.substr(0, 40));
            continue;
        }
        const std::string name = line.substr(0, 2);
        // This holds for the first pen selection and the closing SP0 too: each needs a bare "PU;"
        // directly above it.
        if (name == "SP" && previous != "PU;") {
            problem("pen change without lifting the pen first");
        }
        if (name == "LB") {
            ++summary.labels;
            // The label's box: characters on the baseline from the pen position.
            const double count = static_cast<double>(line.size() - 4);  // "LB" + text + ETX + ";"
            // Characters advance by 1.5 widths, the last one without its gap: three at the default
            // 76 units take 2 * 114 + 76 = 304.
            const double width = (count - 1) * 1.5 * charWidth + charWidth;
            const double length = std::hypot(runX, runY);
            const double ux = runX / length, uy = runY / length;
            include(penX + ux * width, penY + uy * width);
            // Height runs along the text direction turned left by 90 degrees; for DI0,1 the box
            // grows towards smaller x.
            include(penX - uy * charHeight, penY + ux * charHeight);
            include(penX + ux * width - uy * charHeight, penY + uy * width + ux * charHeight);
            continue;
        }
        if (name == "SI" || name == "DI") {
            double a = 0.0, b = 0.0;
            if (std::sscanf(line.c_str() + 2, "%lf,%lf", &a, &b) != 2) {
                problem("bad parameters: " + line);
                continue;
            }
            if (name == "SI") {
                // SI gives centimetres, and a centimetre is 400 plotter units.
                charWidth = a * 400;
                charHeight = b * 400;
            } else {
                runX = a;
                runY = b;
            }
            continue;
        }
        if ((name == "PU" || name == "PD") && line.size() > 3) {
            std::vector<std::int64_t> values;
            if (!parseCoordinates(line.substr(2, line.size() - 3), values)) {
                problem("bad coordinates: " + line.substr(0, 40));
                continue;
            }
            if (name == "PD") {
                summary.penDownPairs += values.size() / 2;
                if (values.size() / 2 > 32) {
                    problem("more than 32 pairs in one PD");
                }
            }
            for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
                // Pen-up moves widen the extents as well.
                include(static_cast<double>(values[i]), static_cast<double>(values[i + 1]));
                penX = values[i];
                penY = values[i + 1];
            }
        }
    }
    return summary;
}

std::string readFile(const std::string& path) {
    // Binary mode keeps the bytes unchanged, which binary drawings need. A file that cannot be
    // opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace plot::checks
