// Numbers as written: the value a correctly rounding conversion gives, whichever way it is read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dxf/values.h"

namespace plot::dxf {
namespace {

NumberReading read(std::string_view text) {
    Token token;
    token.text = text;
    return readNumber(token);
}

// Bit for bit, the sign of zero included.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class DecimalNumbers : public testing::TestWithParam<const char*> {};

TEST_P(DecimalNumbers, ReadAsCorrectlyRounded) {
    const std::string text = GetParam();
    const NumberReading reading = read(text);
    ASSERT_EQ(reading.status, NumberReading::Status::Valid) << text;
    const double expected = std::strtod(text.c_str(), nullptr);
    EXPECT_TRUE(sameBits(reading.value, expected))
        << text << ": " << reading.value << " instead of " << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Values,
    DecimalNumbers,
    testing::Values("0",
                    "-0",
                    "-0.000",
                    "0.1",
                    "0.3",
                    "70117.8720",
                    "-0.4336",
                    "  2.25 \r",
                    "+3.5",
                    "0012.5000",
                    "1e3",
                    "-2.5E-3",
                    "5.",
                    ".5",
                    "900719925.4740992",          // the digits make 2^53: the largest exact mantissa
                    "900719925.4740993",          // one more: not exact
                    "0.9007199254740993",         // the same digits as decimals
                    "123456789.123456789",        // more digits than a double holds
                    "0.1234567890123456789012",   // 22 decimals
                    "0.12345678901234567890123",  // 23
                    "999999999999999.9"));

// What is not a plain number keeps its status: malformed for words, corrupt beyond the limits.
TEST(Values, NumbersThatAreNotPlainKeepTheirStatus) {
    EXPECT_EQ(read("").status, NumberReading::Status::Malformed);
    EXPECT_EQ(read("-").status, NumberReading::Status::Malformed);
    EXPECT_EQ(read(".").status, NumberReading::Status::Malformed);
    EXPECT_EQ(read("1.2.3").status, NumberReading::Status::Malformed);
    EXPECT_EQ(read("1,5").status, NumberReading::Status::Malformed);
    EXPECT_EQ(read("--1").status, NumberReading::Status::Malformed);
    EXPECT_EQ(read("1 2").status, NumberReading::Status::Malformed);
    EXPECT_EQ(read("2000000000000000").status, NumberReading::Status::Corrupt);
    EXPECT_EQ(read("-1e16").status, NumberReading::Status::Corrupt);
    EXPECT_EQ(read("nan").status, NumberReading::Status::Corrupt);
}

}  // namespace
}  // namespace plot::dxf
