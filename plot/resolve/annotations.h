// Dimensions, leaders and multileaders drawn from their definition: the lines, arrowheads and texts a
// CAD program would put in the dimension's block, built from the definition points and the dimension
// style. Plain geometry in the entity's own plane; the resolver turns it into items.
#pragma once

#include <string>
#include <vector>

#include "dxf/drawing.h"
#include "resolve/resolve.h"

namespace plot::resolve {

// The dimension variables one entity is drawn with: built-in defaults, then the header's, then its
// style's, then its own overrides. Lengths are already multiplied by DIMSCALE.
struct DimensionStyleValues {
    double arrowSize = 0.18;            // DIMASZ
    double extensionOffset = 0.0625;    // DIMEXO: gap between the feature and the extension line
    double extensionBeyond = 0.18;      // DIMEXE: extension line past the dimension line
    double textHeight = 0.18;           // DIMTXT
    double gap = 0.09;                  // DIMGAP: text above the dimension line
    double tickSize = 0.0;              // DIMTSZ: oblique strokes instead of arrowheads when > 0
    double lineBeyond = 0.0;            // DIMDLE: dimension line past the extension lines (ticks)
    double linearFactor = 1.0;          // DIMLFAC
    double rounding = 0.0;              // DIMRND
    int decimals = 4;                   // DIMDEC
    int angularDecimals = 0;            // DIMADEC
    int zeroSuppression = 0;            // DIMZIN: 4 leading, 8 trailing zeros
    int angularZeroSuppression = 0;     // DIMAZIN: 1 leading, 2 trailing zeros
    char decimalSeparator = '.';        // DIMDSEP
    bool textAbove = false;             // DIMTAD != 0
    bool textInsideHorizontal = true;   // DIMTIH
    bool textOutsideHorizontal = true;  // DIMTOH
    bool suppressExtension1 = false;    // DIMSE1, DIMSE2
    bool suppressExtension2 = false;
    bool forceLineInside = false;  // DIMTOFL: radius and diameter lines inside even with the text outside
    bool suppressLine1 = false;    // DIMSD1, DIMSD2: the halves of the dimension line
    bool suppressLine2 = false;
    std::string post;  // DIMPOST: suffix, or "prefix<>suffix"
    // Arrowhead block names, upper case: "" closed filled, "_OPEN", "_DOT", "_OBLIQUE", "_NONE", ...
    std::string arrow1;
    std::string arrow2;
    std::string leaderArrow;
    std::string textStyle;
};

DimensionStyleValues settleDimensionStyle(const dxf::Drawing& drawing,
                                          const std::string& styleName,
                                          const dxf::DimensionVariables& overrides);

// A measurement as the style writes it: rounded, `decimals` places, zeros suppressed (4 leading, 8
// trailing), with the given decimal separator.
std::string formatNumber(double value, int decimals, int zeroSuppression, char separator, double rounding);

// The text a dimension shows: its own text, with "<>" standing for the measurement; empty or "<>"
// alone gives `prefix` + measurement; a single blank shows nothing.
std::string dimensionText(const std::string& written, const std::string& measured, const std::string& prefix);

struct AnnotationText {
    std::string content;  // MTEXT codes allowed
    Point3 position;
    double rotation = 0.0;  // radians, counter-clockwise from x
    double height = 0.0;
    int attachment = 5;         // MTEXT attachment point: 5 middle centre
    double width = 0.0;         // column width, 0: no wrapping
    double frameMargin = -1.0;  // a frame this far round the text; negative: none
};

// An arrowhead drawn by a block of the drawing: the block's origin at the tip, its x axis along the
// arrow, scaled by the arrow size. The resolver draws a closed filled one where the block is missing.
struct ArrowBlock {
    std::string name;
    Point3 tip;
    double rotation = 0.0;  // radians
    double size = 0.0;
};

struct Annotation {
    std::vector<std::vector<Point3>> strokes;  // open polylines
    std::vector<std::vector<Point3>> fills;    // closed outlines, filled
    std::vector<ArcShape> arcs;
    std::vector<ArcShape> discs;              // full circles, filled
    std::vector<std::vector<Point3>> curves;  // smooth curves through the points
    std::vector<AnnotationText> texts;
    std::vector<ArrowBlock> arrowBlocks;
};

// An arrowhead of the named kind with its tip at `tip`, pointing along the unit `direction`; "" is closed
// filled, a name of none of the built-in kinds is an ArrowBlock.
void addArrowhead(Annotation& out, const std::string& name, Point3 tip, Point3 direction, double size);

// A dimension whose points are all given in its object coordinate system. False when its definition
// points do not define it (coincident points, parallel lines).
bool buildDimension(const dxf::Dimension& dimension, const DimensionStyleValues& style, Annotation& out);

// A LEADER through `vertices`: its path (a smooth curve when `splinePath`) and the arrowhead at the first
// vertex, which a first segment shorter than twice the arrowhead does not get.
void buildLeader(const std::vector<Point3>& vertices,
                 bool arrowhead,
                 bool splinePath,
                 const std::string& arrow,
                 double arrowSize,
                 Annotation& out);

// A MULTILEADER's leader lines, arrowheads, doglegs and MTEXT content (its block content is an
// insert, placed by the resolver).
void buildMultiLeader(const dxf::MultiLeader& leader, const std::string& arrow, Annotation& out);

}  // namespace plot::resolve
