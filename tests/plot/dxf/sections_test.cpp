// File structure: HEADER variables, TABLES, BLOCKS, sections we skip, and where reading stops.
#include <gtest/gtest.h>

#include "dxf/reader.h"
#include "fixtures.h"

namespace plot::dxf::test {
namespace {

// A group 9 names the variable and the groups after it hold its value, so the same codes recur:
// 10/20/30 stand under $EXTMIN, $EXTMAX and $LIMMAX alike. The reader has to tell them apart by
// the last name seen.
TEST(Sections, HeaderVariables) {
    const Drawing drawing = readDrawing(fromPairs(R"(
0 SECTION
2 HEADER
9 $ACADVER
1 AC1015
9 $DWGCODEPAGE
3 ANSI_1251
9 $INSUNITS
70 4
9 $LTSCALE
40 0.25
9 $EXTMIN
10 -1.5
20 -2
30 0
9 $EXTMAX
10 100
20 50.25
30 0
9 $LIMMAX
10 999
20 999
0 ENDSEC
0 EOF)"));
    EXPECT_EQ(drawing.header.acadVersion, "AC1015");
    EXPECT_EQ(drawing.header.codePage, "ANSI_1251");
    EXPECT_EQ(drawing.header.insUnits, 4);
    EXPECT_EQ(drawing.header.linetypeScale, 0.25);
    ASSERT_TRUE(drawing.header.extMin && drawing.header.extMax);
    EXPECT_EQ(*drawing.header.extMin, (Vec3{-1.5, -2, 0}));
    // $LIMMAX follows with 999 under the same codes 10 and 20. If those groups leaked into the
    // previous variable, extMax would read 999, 999 here.
    EXPECT_EQ(*drawing.header.extMax, (Vec3{100, 50.25, 0}));
    EXPECT_TRUE(drawing.warnings.empty());
}

// An empty drawing stores inverted huge extents: they are not extents.
TEST(Sections, EmptyDrawingExtentsAreAbsent) {
    const Drawing drawing = readDrawing(
        fromPairs("0 SECTION\n2 HEADER\n9 $EXTMIN\n10 1e+20\n20 1e+20\n30 1e+20\n9 $EXTMAX\n10 -1e+20\n20 "
                  "-1e+20\n30 -1e+20\n0 ENDSEC\n0 EOF"));
    // On each axis the minimum, 1e+20, lies above the maximum, -1e+20. Both optionals must then
    // stay empty, and since such a header is normal for an empty drawing, no warning is recorded
    // either.
    EXPECT_FALSE(drawing.header.extMin);
    EXPECT_FALSE(drawing.header.extMax);
    EXPECT_TRUE(drawing.warnings.empty());
}

// One whole file and what reading it must give. A row whose file does not set the version or the
// units expects "" and 0, the values a header has when nothing was read into it.
struct LayoutCase {
    const char* name;
    const char* pairs;
    const char* acadVersion;
    int insUnits;
    std::size_t entities;
    bool eofWarning;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase. Failure messages then show the case name instead of the bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class FileLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(FileLayouts, Read) {
    const Drawing drawing = readDrawing(fromPairs(GetParam().pairs));
    EXPECT_EQ(drawing.header.acadVersion, GetParam().acadVersion);
    EXPECT_EQ(drawing.header.insUnits, GetParam().insUnits);
    EXPECT_EQ(drawing.entities.size(), GetParam().entities);
    // Warnings are a map from message text to number of occurrences, so count() tells whether the
    // message is there (0 or 1), while at() elsewhere gives how often it arose. The text must
    // match the reader's wording exactly.
    EXPECT_EQ(drawing.warnings.count("EOF marker missing at the end of the file"),
              GetParam().eofWarning ? 1u : 0u);
}

// The entity counts carry the checks. In skipped_sections a second LINE stands in OBJECTS, and in
// garbage_after_eof another stands in a section after EOF; both files must still give 1. In
// missing_eof both LINE records are kept despite the warning. The case names become part of the
// test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sections,
    FileLayouts,
    testing::Values(
        LayoutCase{"entities_only", "0 SECTION\n2 ENTITIES\n0 LINE\n0 ENDSEC\n0 EOF", "", 0, 1, false},
        LayoutCase{"empty_header",
                   "0 SECTION\n2 HEADER\n0 ENDSEC\n0 SECTION\n2 ENTITIES\n0 LINE\n0 ENDSEC\n0 EOF", "", 0, 1,
                   false},
        LayoutCase{
            "version_before_the_header",
            "999 made by a cutter\n9 $ACADVER\n1 AC1009\n0 SECTION\n2 HEADER\n9 $INSUNITS\n70 1\n0 ENDSEC\n0 "
            "SECTION\n2 ENTITIES\n0 LINE\n0 ENDSEC\n0 EOF",
            "AC1009", 1, 1, false},
        LayoutCase{"no_entities_section", "0 SECTION\n2 HEADER\n9 $ACADVER\n1 AC1009\n0 ENDSEC\n0 EOF",
                   "AC1009", 0, 0, false},
        LayoutCase{
            "skipped_sections",
            "0 SECTION\n2 CLASSES\n0 CLASS\n1 X\n0 ENDSEC\n0 SECTION\n2 ENTITIES\n0 LINE\n0 ENDSEC\n0 "
            "SECTION\n2 OBJECTS\n0 DICTIONARY\n0 LINE\n0 ENDSEC\n0 SECTION\n2 THUMBNAILIMAGE\n90 3\n310 "
            "FFFFFF\n0 ENDSEC\n0 EOF",
            "", 0, 1, false},
        LayoutCase{"garbage_after_eof",
                   "0 SECTION\n2 ENTITIES\n0 LINE\n0 ENDSEC\n0 EOF\nignore this\nnot a group\n0 SECTION\n2 "
                   "ENTITIES\n0 LINE\n0 ENDSEC",
                   "", 0, 1, false},
        LayoutCase{"missing_eof", "0 SECTION\n2 ENTITIES\n0 LINE\n0 LINE\n0 ENDSEC", "", 0, 2, true},
        LayoutCase{"only_eof", "0 EOF", "", 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Of OBJECTS, the multiline styles are kept (by upper-cased name): flags and the element offsets.
TEST(Sections, MultilineStylesFromObjects) {
    // Groups 62 and 6 recur for each element after the style's own 62, and the angles 51 and 52
    // sit among them. Only the 49 groups may end up in the offsets, in file order: 0.5, then -0.5.
    const Drawing drawing = readDrawing(fromPairs(
        "0 SECTION\n2 OBJECTS\n0 DICTIONARY\n3 ACAD_MLINESTYLE\n0 MLINESTYLE\n2 Walls\n70 272\n3 \n"
        "62 256\n51 90\n52 90\n71 2\n49 0.5\n62 1\n6 BYLAYER\n49 -0.5\n62 2\n6 BYLAYER\n0 ENDSEC\n0 EOF"));
    // Asserted first because at() throws on a missing key.
    ASSERT_EQ(drawing.mlineStyles.count("WALLS"), 1u);
    const MLineStyle& style = drawing.mlineStyles.at("WALLS");
    EXPECT_EQ(style.name, "Walls");
    EXPECT_EQ(style.flags, 272);
    EXPECT_EQ(style.offsets, (std::vector<double>{0.5, -0.5}));
}

TEST(Sections, LayersAndLinetypes) {
    // The records use the same codes for different things: 70 is a count in a TABLE head but flags
    // in a record, and 2 names both tables and records. From AC1021 on DXF text is UTF-8, which is
    // why the Cyrillic layer name needs no code page here.
    const Drawing drawing = readDrawing(fromPairs(R"(
0 SECTION
2 HEADER
9 $ACADVER
1 AC1021
0 ENDSEC
0 SECTION
2 TABLES
0 TABLE
2 LTYPE
70 1
0 LTYPE
2 Dashed
70 0
3 __ __
72 65
73 3
40 1.5
49 1.0
74 0
49 -0.5
74 0
49 0
74 0
0 LTYPE
2 GAS
72 65
73 3
40 0.95
49 0.5
74 0
49 -0.2
74 2
75 0
340 11
46 0.1
50 0
44 -0.1
45 -0.05
9 GAS
49 -0.25
74 0
0 ENDTAB
0 TABLE
2 LAYER
70 3
0 LAYER
2 Walls
70 0
62 3
6 Dashed
0 LAYER
2 hidden
70 1
62 -5
6 CONTINUOUS
290 0
0 LAYER
2 Отопление
62 1
0 ENDTAB
0 TABLE
2 STYLE
0 STYLE
2 Walls
0 ENDTAB
0 ENDSEC
0 EOF)"));
    ASSERT_EQ(drawing.layers.size(), 3u);
    // A STYLE record is called Walls too. The size check above could not show it overwriting this
    // layer, but the colour 3 and the linetype below would.
    const Layer& walls = drawing.layers.at("WALLS");
    EXPECT_EQ(walls.name, "Walls");
    EXPECT_EQ(walls.color, 3);
    EXPECT_FALSE(walls.off);
    EXPECT_FALSE(walls.frozen);
    // This record has no group 290, so a layer plots unless the file says otherwise; the layer
    // hidden has 290 0.
    EXPECT_TRUE(walls.plottable);
    // The reference keeps the spelling of the file, while the linetypes map is keyed in upper
    // case. Code that looks a linetype up by this name has to convert it first.
    EXPECT_EQ(walls.linetype, "Dashed");
    const Layer& hidden = drawing.layers.at("HIDDEN");
    // The sign of group 62 is the on/off switch: -5 means colour 5 and switched off. Frozen is
    // separate and comes from bit 1 of group 70.
    EXPECT_EQ(hidden.color, 5);
    EXPECT_TRUE(hidden.off);
    EXPECT_TRUE(hidden.frozen);
    EXPECT_FALSE(hidden.plottable);
    EXPECT_EQ(drawing.layers.count("Отопление"), 1u) << "non-ASCII letters keep their case";
    ASSERT_EQ(drawing.linetypes.size(), 2u);
    // The last 0 is a dot, not a missing value, and must keep its place in the pattern. Neither
    // the total length in group 40 nor the count in 73 belongs to the dashes.
    EXPECT_EQ(drawing.linetypes.at("DASHED").dashes, (std::vector<double>{1, -0.5, 0}));
    EXPECT_FALSE(drawing.linetypes.at("DASHED").embedsText);
    EXPECT_FALSE(drawing.linetypes.at("DASHED").embedsShapes);
    // A text element keeps its place in the pattern: the gap it sits in.
    EXPECT_EQ(drawing.linetypes.at("GAS").dashes, (std::vector<double>{0.5, -0.2, -0.25}));
    EXPECT_TRUE(drawing.linetypes.at("GAS").embedsText);
    EXPECT_FALSE(drawing.linetypes.at("GAS").embedsShapes);
    // The text belongs to the element whose groups carry it, and is drawn where that element ends.
    ASSERT_EQ(drawing.linetypes.at("GAS").symbols.size(), 1u);
    const LinetypeSymbol& gas = drawing.linetypes.at("GAS").symbols[0];
    // Zero-based index into dashes: element 0 is the dash 0.5, element 1 the gap -0.2 whose 74 is
    // 2, the bit for text. Bit 1, absolute rotation, is not set in that value.
    EXPECT_EQ(gas.element, 1u);
    EXPECT_TRUE(gas.isText);
    EXPECT_FALSE(gas.absoluteRotation);
    // Group 9 holds the text here, though in HEADER the same code starts a variable.
    EXPECT_EQ(gas.text, "GAS");
    // A handle stays a string as written in the file; it is not converted to a number.
    EXPECT_EQ(gas.styleHandle, "11");
    EXPECT_EQ(gas.scale, 0.1);
    EXPECT_EQ(gas.offsetX, -0.1);
    EXPECT_EQ(gas.offsetY, -0.05);
    EXPECT_TRUE(drawing.linetypes.at("DASHED").symbols.empty());
}

TEST(Sections, TextStyles) {
    // GBK bytes: the style 机械 (BB FA D0 B5) and the family 宋体 (CB CE CC E5).
    const Drawing drawing = readDrawing(
        fromPairs("0 SECTION\n2 HEADER\n9 $ACADVER\n1 AC1018\n9 $DWGCODEPAGE\n3 ANSI_936\n0 ENDSEC\n"
                  "0 SECTION\n2 TABLES\n0 TABLE\n2 STYLE\n70 4\n"
                  "0 STYLE\n2 \xBB\xFA\xD0\xB5\n70 0\n40 0\n41 0.7\n50 15\n71 6\n3 gbenor.shx\n4 gbcbig.shx\n"
                  "0 STYLE\n2 Standard\n70 0\n40 2.5\n3 \n4 \n1001 AcadAnnotative\n1000 AnnotativeData\n"
                  "1001 ACAD\n1000 \xCB\xCE\xCC\xE5\n1071 34\n"
                  "0 STYLE\n2 \n70 1\n3 ltypeshp.shx\n"
                  "0 ENDTAB\n0 ENDSEC\n0 EOF"));
    // The third STYLE record has bit 1 set in group 70, which marks a shape file, and its name is
    // blank.
    ASSERT_EQ(drawing.textStyles.size(), 2u) << "the shape file of complex linetypes is no text style";
    const TextStyle& mechanical = drawing.textStyles.at("机械");
    EXPECT_EQ(mechanical.fontFile, "gbenor.shx");
    EXPECT_EQ(mechanical.bigFontFile, "gbcbig.shx");
    EXPECT_EQ(mechanical.widthFactor, 0.7);
    EXPECT_EQ(mechanical.obliqueDeg, 15);
    // Group 71 is a bit field: 6 is 2 (backwards) plus 4 (upside down), so both flags are set.
    EXPECT_TRUE(mechanical.backwards);
    EXPECT_TRUE(mechanical.upsideDown);
    const TextStyle& standard = drawing.textStyles.at("STANDARD");
    EXPECT_EQ(standard.fixedHeight, 2.5);
    EXPECT_EQ(standard.fontFile, "");
    EXPECT_EQ(standard.trueTypeFamily, "宋体") << "only the ACAD application's data names the family";
}

// Door and DOOR fold to the same key, so the second definition is a duplicate and the first one
// wins. The nested INSERT has its own group 2, which must not rename the block around it.
TEST(Sections, BlocksKeyedByUpperCaseName) {
    const Drawing drawing = readDrawing(fromPairs(R"(
0 SECTION
2 BLOCKS
0 BLOCK
8 0
2 Door
70 2
10 5
20 6
30 0
3 Door
0 LINE
10 0
11 1
0 INSERT
2 Handle
0 ENDBLK
0 BLOCK
2 *Model_Space
0 ENDBLK
0 BLOCK
2 DOOR
0 CIRCLE
0 ENDBLK
0 ENDSEC
0 SECTION
2 ENTITIES
0 INSERT
2 door
0 ENDSEC
0 EOF)"));
    ASSERT_EQ(drawing.blocks.size(), 2u);
    const Block& door = drawing.blocks.at("DOOR");
    EXPECT_EQ(door.name, "Door");
    EXPECT_EQ(door.flags, 2);
    // The LINE inside the block also has a group 10. Once the first entity starts, such groups are
    // the entity's, so the base point stays at 5, 6.
    EXPECT_EQ(door.basePoint, (Vec3{5, 6, 0}));
    // The CIRCLE of the skipped duplicate must not be appended; that would make three.
    ASSERT_EQ(door.entities.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Line>(door.entities[0].data));
    EXPECT_EQ(std::get<Insert>(door.entities[1].data).blockName, "Handle");
    EXPECT_TRUE(drawing.blocks.at("*MODEL_SPACE").entities.empty());
    // The value is the number of blocks skipped, here one.
    EXPECT_EQ(drawing.warnings.at("BLOCK definitions with a duplicate name skipped"), 1);
    EXPECT_EQ(drawing.entities.size(), 1u);
}

// Progress is not reported for every group, so the file must be large enough for several reports:
// 110000 lines of 43 bytes make about 4.7 MB.
TEST(Sections, ProgressIsReportedUpToTheEnd) {
    std::string pairs = "0 SECTION\n2 ENTITIES\n";
    for (int i = 0; i < 110000; ++i) {
        pairs += "0 LINE\n8 LAYER\n10 1.25\n20 2.5\n11 3.75\n21 5\n";
    }
    const std::string content = fromPairs(pairs + "0 ENDSEC\n0 EOF\n");
    std::vector<std::size_t> reports;
    // The callback refers to content and reports, which both outlive the call. The total must be
    // the byte size of the text in every report.
    const Drawing drawing = readDrawing(content, [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, content.size());
        reports.push_back(done);
    });
    EXPECT_EQ(drawing.entities.size(), 110000u);
    // Asserted, not just expected, because back() on an empty vector is undefined.
    ASSERT_GE(reports.size(), 3u) << content.size() << " bytes";
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), content.size());
}

}  // namespace
}  // namespace plot::dxf::test

namespace plot::dxf {
namespace {

// Takes entities as they are read, and declines from the first of a given kind on.
class Recorder : public EntityStream {
  public:
    explicit Recorder(std::string declined = "") : declined_(std::move(declined)) {}
    // Returning true means the entity is taken and does not stay in the drawing; false leaves it
    // there. After the first false the reader offers no more: with MLINE declined, the ARC behind
    // it stays in the drawing although this method would accept it.
    bool take(Entity& entity) override {
        if (test::kindName(entity) == declined_) {
            return false;
        }
        taken.push_back(test::kindName(entity));
        return true;
    }
    std::vector<std::string> taken;

  private:
    std::string declined_;
};

// When readAgain is set the test ends at the expected exception, so taken and kept are not
// compared and the rows leave them empty.
struct StreamCase {
    const char* name;
    const char* sections;  // H header, T tables, B blocks, E entities, O objects, in file order
    const char* declined;  // the kind the stream declines from on
    std::vector<std::string> taken;
    std::vector<std::string> kept;  // left in the drawing
    bool readAgain = false;         // StreamedTooEarly
};

// Any letter other than H, T, B and E gives the OBJECTS section. The entities of E must stay in
// step with kAll, and the layer A of T is what the test looks for to see that the tables were
// read.
std::string section(char kind) {
    switch (kind) {
        case 'H':
            return "0 SECTION\n2 HEADER\n9 $INSUNITS\n70 4\n0 ENDSEC\n";
        case 'T':
            return "0 SECTION\n2 TABLES\n0 TABLE\n2 LAYER\n0 LAYER\n2 A\n70 0\n62 1\n0 ENDTAB\n0 ENDSEC\n";
        case 'B':
            return "0 SECTION\n2 BLOCKS\n0 BLOCK\n2 B\n10 0\n20 0\n0 LINE\n10 0\n20 0\n11 1\n21 1\n0 "
                   "ENDBLK\n0 ENDSEC\n";
        case 'E':
            return "0 SECTION\n2 ENTITIES\n0 LINE\n10 0\n20 0\n11 1\n21 0\n0 CIRCLE\n10 0\n20 0\n40 1\n"
                   "0 MLINE\n2 STANDARD\n0 ARC\n10 0\n20 0\n40 1\n50 0\n51 90\n0 ENDSEC\n";
        default:
            return "0 SECTION\n2 OBJECTS\n0 MLINESTYLE\n2 STANDARD\n70 0\n0 ENDSEC\n";
    }
}

class Streaming : public ::testing::TestWithParam<StreamCase> {};

// Entities go to the stream only when the header, tables and blocks came before them, and only until
// it declines one; a file that changes them after entities were streamed must be read again.
TEST_P(Streaming, TakesWhatItMayAndTheDrawingKeepsTheRest) {
    const StreamCase& c = GetParam();
    std::string pairs;
    for (const char* kind = c.sections; *kind != '\0'; ++kind) {
        pairs += section(*kind);
    }
    const std::string text = test::fromPairs(pairs + "0 EOF\n");
    Drawing drawing;
    Recorder recorder(c.declined);
    if (c.readAgain) {
        // The exception comes out of readDrawing itself, at the second T or H, after entities have
        // already gone to the recorder.
        EXPECT_THROW(readDrawing(drawing, text, {}, recorder), StreamedTooEarly);
        return;
    }
    readDrawing(drawing, text, {}, recorder);
    EXPECT_EQ(recorder.taken, c.taken);
    std::vector<std::string> kept;
    for (const Entity& entity : drawing.entities) {
        kept.push_back(test::kindName(entity));
    }
    EXPECT_EQ(kept, c.kept);
    // The std::string makes this compare characters; two const char pointers would be compared by
    // address. The row with "E" alone is the one without a T section, hence without layer A.
    EXPECT_EQ(drawing.layers.count("A"), c.sections == std::string("E") ? 0u : 1u);
}

const std::vector<std::string> kAll{"LINE", "CIRCLE", "MLINE", "ARC"};

// In BlocksAfterTheEntities nothing is streamed, so the late B section does no harm. The last row
// has the same sections as TablesAgainAfterStreaming, but its first entity is declined: nothing
// has left the drawing, and the second T is read without an exception.
INSTANTIATE_TEST_SUITE_P(
    Sections,
    Streaming,
    ::testing::Values(
        StreamCase{"InFileOrder", "HTBEO", "", kAll, {}},
        StreamCase{"DeclinedFromTheFirstMultiline", "HTBEO", "MLINE", {"LINE", "CIRCLE"}, {"MLINE", "ARC"}},
        StreamCase{"WithoutAHeader", "TBEO", "", {}, kAll},
        StreamCase{"BlocksAfterTheEntities", "HTEB", "", {}, kAll},
        StreamCase{"OnlyEntities", "E", "", {}, kAll},
        StreamCase{"TablesAgainAfterStreaming", "HTBET", "", {}, {}, true},
        StreamCase{"HeaderAgainAfterStreaming", "HTBEH", "", {}, {}, true},
        StreamCase{"NothingStreamedNothingToReadAgain", "HTBET", "LINE", {}, kAll}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plot::dxf
