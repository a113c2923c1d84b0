// Small DXF documents for the reader tests, written as one "code value" pair per line.
#pragma once

#include <string>
#include <string_view>

#include "dxf/drawing.h"

namespace plot::dxf::test {

// "10 1.5\n20 2" -> "10\n1.5\n20\n2\n": the code is everything before the first blank.
std::string fromPairs(std::string_view pairs);

// A whole file with the given pairs as its ENTITIES section.
std::string entitiesFile(std::string_view pairs);

// Reads an ENTITIES-only file and returns its single entity (fails the test otherwise).
Entity readOne(std::string_view pairs);

// A canonical one-line description of an entity: kind, layer, colour and its main values with
// 9 significant digits. Two readings of the same drawing describe alike.
std::string describe(const Entity& entity);

// The DXF kind name an entity counts as: LINE, LWPOLYLINE, POLYLINE, ATTDEF, SOLID, ...
std::string kindName(const Entity& entity);

}  // namespace plot::dxf::test
