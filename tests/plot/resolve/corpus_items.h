// Corpus drawings for the resolver tests: read in place, and the items one kind of entity adds.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "resolve/resolve.h"

namespace plot::resolve::test {

// The drawing's content; empty when the corpus is not there.
inline std::string corpusFile(const char* name) {
    std::ifstream in(std::filesystem::path(VORLEN_DXF_CORPUS) / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

// Items the entities of one kind add: the drawing resolved with them and without them.
template <class Kind>
std::size_t itemsOf(dxf::Drawing drawing) {
    Warnings warnings;
    const std::size_t with = resolve(drawing, warnings).size();
    dxf::EntityList others;
    for (dxf::Entity& entity : drawing.entities) {
        if (dxf::dataIf<Kind>(entity.data) == nullptr) {
            others.push_back(std::move(entity));
        }
    }
    drawing.entities = std::move(others);
    return with - resolve(drawing, warnings).size();
}

}  // namespace plot::resolve::test
