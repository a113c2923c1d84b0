// The whole conversion, DXF text in, HP-GL text out: read -> resolve -> flatten -> plot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "dxf/reader.h"
#include "flatten/flatten.h"
#include "hpgl/layout.h"
#include "hpgl/writer.h"
#include "resolve/resolve.h"

namespace plot::cli {

enum class TextMode {
    Strokes,  // every character drawn as pen strokes from fonts
    Labels,   // LB labels in the plotter's own font (printable ASCII only)
};

// Where fonts are looked for, besides the built-in ones.
struct FontSearch {
    std::filesystem::path drawingFolder;             // SHX and TrueType files beside the drawing
    std::vector<std::filesystem::path> fontFolders;  // --font-dir, in order
    std::filesystem::path programFolder;             // its "fonts" folder: the shipped fonts
    bool systemFonts = true;                         // the system's font folders and installed families
};

struct ConvertOptions {
    hpgl::Sheet sheet;
    double marginMm = 10.0;
    double toleranceMm = 0.05;
    bool autosize = false;
    TextMode text = TextMode::Strokes;
    hpgl::Coordinates coordinates = hpgl::Coordinates::Absolute;
    // 1: everything on one thread. 2: stages overlap on a second thread, with the same result.
    unsigned threads = 1;
    // With two threads, a file of this many bytes or more is read on the second while this one resolves
    // it: for smaller ones, starting the thread and handing the entities over cost more than they save.
    std::size_t readOnSecondThreadFrom = std::size_t{8} << 20;
    FontSearch fonts;
    // Budgets: a drawing over one is refused with LimitError (see budgetsFor for a large drawing's).
    resolve::Limits expansion;
    std::size_t maxPoints = flatten::Options{}.maxPoints;
    std::size_t maxTextPoints = 20'000'000;  // the strokes of all text, apart from the geometry's points
    std::size_t maxHatchTests = flatten::Options{}.maxHatchTests;
    // Of all linetypes together: lines beyond them are drawn solid, texts beyond them left out (warnings).
    std::size_t maxPatternPieces = flatten::Options{}.maxPatternPieces;
    std::size_t maxPatternTextBytes = flatten::Options{}.maxPatternTextBytes;
    // Called as each stage ends ("parse" when convert reads, "resolve", "extents", "flatten", "write"), for
    // timing; may be empty.
    std::function<void(std::string_view stage)> stageDone;
};

// Drawings up to this size are held to the budgets as they are set.
inline constexpr std::uintmax_t kBudgetsGrowFromBytes = std::uintmax_t{64} << 20;

// The budgets for a drawing of `bytes`: a larger drawing than kBudgetsGrowFromBytes gets the budgets of
// `options` that add up over the whole drawing in proportion to its size, so that what it may cost per
// byte of input stays what a drawing of that size may cost. Those that bound one entity (MINSERT cells,
// block nesting) stay as they are.
ConvertOptions budgetsFor(ConvertOptions options, std::uintmax_t bytes);

struct ConvertResult {
    std::string hpgl;
    Warnings warnings;
    hpgl::PlotStats stats;
    hpgl::Placement placement;
    std::size_t charactersDrawn = 0;     // text drawn as strokes, '?' included
    std::size_t charactersReplaced = 0;  // of those, drawn as '?' because no font has them
    flatten::PatternCounts patterns;     // linetypes: shapes drawn dashed, their dashes and dots
};

// Throws LimitError when the drawing is too large or cannot be placed.
ConvertResult convertDrawing(const dxf::Drawing& drawing, const ConvertOptions& options);
// The same, freeing the drawing as soon as it is resolved (less memory on large drawings).
ConvertResult convertDrawing(dxf::Drawing&& drawing, const ConvertOptions& options);
// The same, passing the plot text on to `sink` as it is written instead of keeping it in the result.
ConvertResult convertDrawing(dxf::Drawing&& drawing,
                             const ConvertOptions& options,
                             const hpgl::TextSink& sink);

// Reads the DXF text and converts it, resolving model space as it is read, so that a large drawing's
// entities are never all held at once. Also throws dxf::ReadError.
ConvertResult convert(std::string_view dxf,
                      const ConvertOptions& options,
                      const dxf::ReadProgress& progress = {});
// The same, passing the plot text on to `sink` as it is written instead of keeping it in the result.
ConvertResult convert(std::string_view dxf,
                      const ConvertOptions& options,
                      const dxf::ReadProgress& progress,
                      const hpgl::TextSink& sink);

}  // namespace plot::cli
