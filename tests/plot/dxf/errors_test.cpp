// Every way a file can fail to read: the kind of error, where, which group code, and the message.
#include <gtest/gtest.h>

#include "dxf/reader.h"
#include "fixtures.h"

namespace plot::dxf::test {
namespace {

struct ErrorCase {
    const char* name;
    // A std::string and not a plain pointer, because some contents are joined from parts and one
    // holds zero bytes.
    std::string content;
    ReadError::Kind kind;
    // Lines count from 1. An error in a value gives the line of the value, a missing value the
    // line of its group code, and a file that ends too early the line after the last one.
    std::size_t location;
    // This is -1 when the error belongs to no group code.
    int groupCode;
    const char* message;  // the full message
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ReadErrors, SayWhatAndWhere) {
    const ErrorCase& c = GetParam();
    try {
        readDrawing(c.content);
        // FAIL returns from the test, so a read that succeeds cannot pass by skipping the checks
        // below. An exception of another type is not caught here, and GoogleTest reports it as a
        // failure.
        FAIL() << "no error";
    } catch (const ReadError& error) {
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.location(), c.location);
        EXPECT_EQ(error.groupCode(), c.groupCode);
        // Both sides are C strings, so EXPECT_EQ would compare their addresses.
        EXPECT_STREQ(error.what(), c.message);
    }
}

const std::string kStart = "0\nSECTION\n2\nENTITIES\n";  // lines 1-4

// The png case passes its length, 16, since the string would otherwise end at the first zero byte.
// In numbers_file, 2024 passes as a group code, so the missing SECTION is what gives it away. A
// polyline left open is reported ahead of the section around it, with the line where it started.
// The longest value is 2u << 20 = 2097152 bytes.
INSTANTIATE_TEST_SUITE_P(
    Reader,
    ReadErrors,
    testing::Values(
        ErrorCase{"empty", "", ReadError::Kind::NotDxf, 1, -1, "not a DXF file: the file is empty"},
        ErrorCase{"blank", " \r\n\r\n", ReadError::Kind::NotDxf, 1, -1, "not a DXF file: the file is empty"},
        ErrorCase{"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ReadError::Kind::NotDxf, 1, -1,
                  "not a DXF file: it does not start with a group code"},
        ErrorCase{"text_file", "Dear reader,\nthis is a letter.\n", ReadError::Kind::NotDxf, 1, -1,
                  "not a DXF file: it does not start with a group code"},
        ErrorCase{"numbers_file", "2024\n12\n31\n", ReadError::Kind::NotDxf, 1, -1,
                  "not a DXF file: it does not start with a SECTION"},
        ErrorCase{"group_code_not_integer", kStart + "0\nLINE\n1O\n5\n", ReadError::Kind::Malformed, 7, -1,
                  "line 7: group code expected, found '1O'"},
        ErrorCase{"group_code_too_long", kStart + "0\nLINE\n1000000\n5\n", ReadError::Kind::Malformed, 7, -1,
                  "line 7: group code expected, found '1000000'"},
        ErrorCase{"number_expected", kStart + "0\nLINE\n10\nabc\n0\nENDSEC\n0\nEOF\n",
                  ReadError::Kind::Malformed, 8, 10, "line 8, group code 10: number expected, found 'abc'"},
        ErrorCase{"integer_expected", kStart + "0\nCIRCLE\n62\n1.5\n0\nENDSEC\n0\nEOF\n",
                  ReadError::Kind::Malformed, 8, 62, "line 8, group code 62: integer expected, found '1.5'"},
        ErrorCase{"value_missing", kStart + "0\nLINE\n10\n", ReadError::Kind::Malformed, 7, 10,
                  "line 7, group code 10: file ends after the group code, value missing"},
        ErrorCase{"value_missing_after_a_last_line_without_line_feed", kStart + "0\nLINE\n10",
                  ReadError::Kind::Malformed, 7, 10,
                  "line 7, group code 10: file ends after the group code, value missing"},
        ErrorCase{"ends_inside_section", kStart + "0\nLINE\n10\n1\n", ReadError::Kind::Malformed, 9, -1,
                  "line 9: file ends inside section ENTITIES"},
        ErrorCase{"ends_inside_polyline", kStart + "0\nPOLYLINE\n0\nVERTEX\n", ReadError::Kind::Malformed, 9,
                  -1, "line 9: file ends inside POLYLINE started at line 5"},
        ErrorCase{"ends_inside_header", "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n",
                  ReadError::Kind::Malformed, 9, -1, "line 9: file ends inside section HEADER"},
        ErrorCase{"endsec_missing", kStart + "0\nLINE\n0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n0\nEOF\n",
                  ReadError::Kind::Malformed, 7, 0,
                  "line 7, group code 0: section ENTITIES not closed by ENDSEC before SECTION"},
        ErrorCase{"endsec_missing_before_eof", "0\nSECTION\n2\nTABLES\n0\nLAYER\n0\nEOF\n",
                  ReadError::Kind::Malformed, 7, 0,
                  "line 7, group code 0: section TABLES not closed by ENDSEC before EOF"},
        ErrorCase{"section_without_name", "0\nSECTION\n0\nENDSEC\n", ReadError::Kind::Malformed, 1, 0,
                  "line 1, group code 0: SECTION without a name (group 2)"},
        ErrorCase{"stray_record_between_sections", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nLINE\n0\nEOF\n",
                  ReadError::Kind::Malformed, 7, 0,
                  "line 7, group code 0: SECTION or EOF expected, found 'LINE'"},
        ErrorCase{"value_too_long", kStart + "0\nTEXT\n1\n" + std::string(2u << 20, 'x') + "\n",
                  ReadError::Kind::Malformed, 8, -1, "line 8: line too long (2097152 bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers that cannot be coordinates: the entity is skipped and counted, the rest is read.
class CorruptNumbers : public testing::TestWithParam<const char*> {};

TEST_P(CorruptNumbers, SkipTheEntityWithAWarning) {
    // The same bad number goes into a coordinate of the second LINE and into the radius of the
    // CIRCLE. The first LINE and the POINT stand around them to show that reading goes on in the
    // right place.
    const Drawing drawing = readDrawing(entitiesFile(std::string("0 LINE\n10 1\n0 LINE\n10 ") + GetParam() +
                                                     "\n0 CIRCLE\n40 " + GetParam() + "\n0 POINT\n"));
    ASSERT_EQ(drawing.entities.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Line>(drawing.entities[0].data));
    EXPECT_TRUE(std::holds_alternative<Point>(drawing.entities[1].data));
    // Warnings are counted by kind of entity, so the two skipped records give two entries of 1
    // each.
    EXPECT_EQ(drawing.warnings, (WarningCounts{{"LINE entities with invalid numbers skipped", 1},
                                               {"CIRCLE entities with invalid numbers skipped", 1}}));
}

// 1e999 is too large for a double, while -1e16 and 2e15 are finite and refused for their size
// alone. These texts have the form of numbers, so they cost one entity; a word such as "abc" in
// the same place fails the whole read.
INSTANTIATE_TEST_SUITE_P(Reader,
                         CorruptNumbers,
                         testing::Values("nan", "NaN", "inf", "-inf", "1e999", "-1e16", "2e15"));

TEST(Reader, CorruptVertexSkipsItsPolylineAndCorruptAttribOnlyItself) {
    // A polyline without one of its points would have another shape, so one bad vertex drops it
    // whole. An attribute stands by itself: the insert stays, and so does the good attribute after
    // the bad one.
    const Drawing drawing = readDrawing(entitiesFile(R"(
0 POLYLINE
0 VERTEX
10 1
0 VERTEX
10 nan
0 SEQEND
0 INSERT
2 B
66 1
0 ATTRIB
1 bad
10 inf
0 ATTRIB
1 good
0 SEQEND)"));
    ASSERT_EQ(drawing.entities.size(), 1u);
    const auto& insert = std::get<Insert>(drawing.entities[0].data);
    ASSERT_EQ(insert.attributes.size(), 1u);
    EXPECT_EQ(insert.attributes[0].second.content, "good");
    EXPECT_EQ(drawing.warnings, (WarningCounts{{"POLYLINE entities with invalid numbers skipped", 1},
                                               {"ATTRIB entities with invalid numbers skipped", 1}}));
}

// Counts announced far beyond what follows read only what is there.
TEST(Reader, HostileCountsAllocateOnlyWhatIsThere) {
    const Entity lw = readOne("0 LWPOLYLINE\n90 2147483647\n10 0\n20 0\n10 1\n20 1");
    EXPECT_EQ(std::get<Polyline>(lw.data).vertices.size(), 2u);
    // Counts of two thousand million are announced for knots, control points and fit points, and
    // one knot and one control point follow.
    const Entity spline =
        readOne("0 SPLINE\n71 3\n72 2000000000\n73 2000000000\n74 2000000000\n40 0\n10 1\n20 2");
    EXPECT_EQ(std::get<Spline>(spline.data).knots.size(), 1u);
    EXPECT_EQ(std::get<Spline>(spline.data).controlPoints.size(), 1u);
    // The announced grid of 32767 by 32767 would be 1073676289 vertices, and one is present.
    const Entity mesh = readOne("0 POLYLINE\n70 16\n71 32767\n72 32767\n0 VERTEX\n70 64\n0 SEQEND");
    EXPECT_EQ(std::get<Polyline>(mesh.data).vertices.size(), 1u);
    // The size stays as announced, so meshM times meshN may differ from vertices.size() and must
    // not be used as a bound for indexing.
    EXPECT_EQ(std::get<Polyline>(mesh.data).meshM, 32767);
}

}  // namespace
}  // namespace plot::dxf::test
