// Typed access to group values, with the checks every entity needs.
#pragma once

#include <cstdint>
#include <string>

#include "dxf/drawing.h"
#include "dxf/text_decoder.h"
#include "dxf/tokenizer.h"

namespace plot::dxf {

// Coordinates beyond this are treated as corrupt.
inline constexpr double kMaxMagnitude = 1e15;

// A number group's value as written: valid, not a number at all, or out of range (not finite or
// beyond kMaxMagnitude; the value is then 0).
struct NumberReading {
    enum class Status : std::uint8_t { Valid, Malformed, Corrupt };
    double value = 0.0;
    Status status = Status::Valid;
};
NumberReading readNumber(const Token& token);

class Values {
  public:
    Values(const TextDecoder& decoder, bool binary) : decoder_(decoder), binary_(binary) {}

    // A real number. Throws ReadError when the value is not a number; a non-finite or absurdly
    // large value returns 0 and marks the current record as corrupt.
    double real(const Token& token);
    // An integer (a real with an integral value is accepted); clamped to the int range.
    int integer(const Token& token);
    // The value decoded to UTF-8, blanks kept.
    std::string text(const Token& token) const;
    // A name (layer, block, linetype, style): decoded, without surrounding blanks.
    std::string name(const Token& token) const;
    // Coordinate groups: code 10..18 sets x, 20..28 y, 30..38 z of point (code % 10).
    void setCoordinate(Vec3& point, const Token& token);

    bool corrupt() const { return corrupt_; }
    void clearCorrupt() { corrupt_ = false; }
    bool binary() const { return binary_; }
    const TextDecoder& decoder() const { return decoder_; }

  private:
    const TextDecoder& decoder_;
    bool binary_;
    bool corrupt_ = false;
};

}  // namespace plot::dxf
