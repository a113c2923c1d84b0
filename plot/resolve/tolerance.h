// Feature control frames (TOLERANCE): the boxes, texts and drafting symbols of a frame, in the frame's
// own coordinates (origin at the insertion point, the middle of the first row's left edge; x along the
// frame). Plain geometry; the resolver places it and draws the texts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "resolve/annotations.h"

namespace plot::resolve {

// One part of a compartment: written text (MTEXT codes allowed) or a drafting symbol by its letter.
struct FrameSegment {
    std::string text;
    char symbol = 0;  // 0 for text
};
using FrameCompartment = std::vector<FrameSegment>;
using FrameRow = std::vector<FrameCompartment>;

// The rows (line feeds: ASCII files write them "^J") of a frame text, each split into compartments (%%v),
// each into texts and symbols
// ({\Fgdt;x}). Compartments with nothing in them are kept (empty) so positions stay as written.
std::vector<FrameRow> parseFrameText(const std::string& text);

// True for the letters the drafting symbol set draws (position, flatness, MMC, ...).
bool isFrameSymbol(char letter);

// How wide a text is along its baseline at the frame's text height (drawing units).
using TextWidth = std::function<double(const std::string& content)>;

struct FrameSize {
    double textHeight = 0.0;  // DIMTXT x DIMSCALE; a row is twice as high
    double gap = 0.0;         // DIMGAP x DIMSCALE: between a compartment's edge and its contents
};

// The frame: per row an outline round its filled compartments and a divider between neighbours;
// texts middle-left aligned, symbols as strokes one text height square. Empty compartments and rows
// take no room. False when the size cannot draw anything (no text height).
bool buildToleranceFrame(const std::vector<FrameRow>& rows,
                         const FrameSize& size,
                         const TextWidth& widthOf,
                         Annotation& out);

}  // namespace plot::resolve
