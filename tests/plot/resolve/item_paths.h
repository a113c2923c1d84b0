// Paths of resolved items as the tests look at them: a LINE's item is held as its two ends.
#pragma once

#include <optional>
#include <variant>

#include "resolve/resolve.h"

namespace plot::resolve::test {

// The path an item draws in its local coordinates: a path as it is, a line as the path of its two ends;
// nothing for other shapes.
inline std::optional<PathShape> pathOf(const Item& item) {
    if (const auto* path = std::get_if<PathShape>(&item.shape)) {
        return *path;
    }
    if (const auto* line = std::get_if<LineShape>(&item.shape)) {
        PathShape path;
        path.vertices = {{line->start}, {line->end}};
        return path;
    }
    return std::nullopt;
}

}  // namespace plot::resolve::test
