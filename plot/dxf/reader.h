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

// Takes the entities of the ENTITIES section as they are read, so that they need not all be held.
class EntityStream {
  public:
    virtual ~EntityStream() = default;
    // The drawing being read has its header, tables and blocks complete. False: the stream declines
    // this entity and every later one, which the drawing keeps. True: the entity is the stream's, which
    // may move it away.
    virtual bool take(Entity& entity) = 0;
    // The ENTITIES section that went to the stream has ended: the reader goes on to the sections after
    // it, which the stream must not see half read.
    virtual void entitiesEnded() {}
};

// A file that redefines its header, tables or blocks after entities went to a stream (read against
// what came first): it must be read again, without a stream.
class StreamedTooEarly : public std::runtime_error {
  public:
    StreamedTooEarly() : std::runtime_error("header, tables or blocks after the streamed entities") {}
};

// As readDrawing, into `drawing` (which starts empty and must stay where it is while it is read). When
// the HEADER, TABLES and BLOCKS sections come before the ENTITIES section, that section's entities go
// to `stream` as they are read, in order, until it declines one; the drawing keeps the rest. Throws
// StreamedTooEarly (and ReadError).
void readDrawing(Drawing& drawing,
                 std::string_view content,
                 const ReadProgress& progress,
                 EntityStream& stream);

}  // namespace plot::dxf
