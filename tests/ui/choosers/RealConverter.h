#pragma once

#include <string>

namespace vorlen_test {

// The converter that ships and the drawings it is tried on; empty when not given.
struct RealConversionPaths {
    std::wstring converter;
    std::wstring corpus;
};
RealConversionPaths& RealConversion();

}  // namespace vorlen_test
