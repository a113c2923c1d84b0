// Reading and resolving at once, on two threads.
#pragma once

#include <string_view>

#include "dxf/drawing.h"
#include "dxf/reader.h"
#include "resolve/resolve.h"

namespace plot::cli {

// As dxf::readDrawing with a stream, but the file is read on a second thread while this one resolves what
// it has read: the same drawing, the same items and the same error as when one thread does both (what
// the reader finds wrong counts only after every entity read before it is resolved). The reader waits at
// the end of the entities until they are all resolved: resolving looks at the drawing, which the reader
// then goes on writing.
void readResolving(dxf::Drawing& drawing,
                   std::string_view content,
                   const dxf::ReadProgress& progress,
                   resolve::ModelSpaceStream& stream);

}  // namespace plot::cli
