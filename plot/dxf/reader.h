// Reads a DXF file (ASCII or binary) into a Drawing.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dxf/drawing.h"

namespace plot::dxf {

class ReadError : public std::runtime_error {
  public:
    enum class Kind { NotDxf, Malformed };
    // location: line number (ASCII, 1-based) or byte offset (binary); groupCode: -1 when none applies.
    ReadError(Kind kind, std::size_t location, int groupCode, const std::string& message);
    Kind kind() const { return kind_; }
    std::size_t location() const { return location_; }
    int groupCode() const { return groupCode_; }

  private:
    Kind kind_;
    std::size_t location_;
    int groupCode_;
};

// Called now and then with the number of bytes read so far.
using ReadProgress = std::function<void(std::size_t bytesDone, std::size_t bytesTotal)>;

// Parses the whole file content. Throws ReadError; never reads past the first EOF marker.
Drawing readDrawing(std::string_view content, const ReadProgress& progress = {});

}  // namespace plot::dxf
