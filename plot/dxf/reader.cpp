// Sections to drawing: HEADER, TABLES (LAYER, LTYPE, STYLE), BLOCKS, ENTITIES and the multiline styles
// of OBJECTS; everything else is
// skipped.
#include "dxf/reader.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <variant>

#include "dxf/entities.h"
#include "dxf/errors.h"
#include "dxf/records.h"
#include "dxf/text_decoder.h"
#include "dxf/tokenizer.h"
#include "dxf/values.h"

namespace plot::dxf {
namespace {

// Makes the key of the name maps. Only ASCII letters change: "Wall" and "WALL" share a key, while
// names that differ in É and é stay apart.
std::string upperCased(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
    });
    return upper;
}

// Builds the error directly instead of through throwReadError, so the message has no position in
// front; the location field is simply 1.
[[noreturn]] void throwNotDxf(std::string_view why) {
    throw ReadError(ReadError::Kind::NotDxf, 1, -1, "not a DXF file: " + std::string(why));
}

// A DXF file starts with a group code line and a value line, and its first record is a SECTION
// (or, in some old writers, a header variable before it). Anything else is another kind of file.
void checkLooksLikeDxf(std::string_view content) {
    // A tokenizer of its own, so that the groups looked at here are still there for the reader
    // that starts afterwards.
    Tokenizer probe(content);
    Token first;
    try {
        if (!probe.next(first)) {
            throwNotDxf("the file is empty");
        }
    } catch (const ReadError& error) {
        // A binary file has said what it is in its sentinel: cut inside its first group, it is broken.
        if (error.kind() == ReadError::Kind::NotDxf || probe.binary()) {
            // The "file is empty" error is thrown inside this same try, so it comes through here
            // too and keeps its own message.
            throw;
        }
        throwNotDxf("it does not start with a group code");
    }
    const std::string_view value = trimBlanks(first.text);
    // A lone EOF is accepted as well: read() then stops at its first record and the drawing stays
    // empty.
    const bool section = first.code == 0 && (value == "SECTION" || value == "EOF");
    const bool headerVariable = first.code == 9 && value.starts_with("$");
    if (!section && !headerVariable) {
        throwNotDxf("it does not start with a SECTION");
    }
}

// Walks the records once, with record_ as the one record of lookahead that all methods share. A
// section reader returns with record_ on ENDSEC, and read() then fetches the next record. values_
// collects bad numbers in a corrupt flag that outlives the single value, so a method that reads
// numbers has to test or clear it before unrelated data is read.
class DrawingReader {
  public:
    DrawingReader(std::string_view content,
                  const ReadProgress& progress,
                  Drawing& drawing,
                  EntityStream* stream = nullptr)
        : tokenizer_(content),
          records_(tokenizer_, progress),
          values_(decoder_, tokenizer_.binary()),
          progress_(progress),
          drawing_(drawing),
          stream_(stream) {}

    void read();

  private:
    void advance();
    void settle();
    [[noreturn]] void throwEndsInside(std::string_view what);
    void readSection();
    void skipToEndOfSection();
    void readHeaderVariables(std::span<const Token> groups);
    void configureDecoder();
    void readTables();
    void readLayer();
    void readLinetype();
    void readLinetypeSymbolGroup(const Token& t, LinetypeSymbol& symbol);
    void readTextStyle();
    void readDimensionStyle();
    void readBlockRecord();
    void readHeaderVariable(std::string_view variable, const Token& t);
    void readBlocks();
    void readObjects();
    void readMLineStyle();
    void readBlock();
    std::string_view readEntities(EntityList& out, std::string_view endKind);
    void readPolyline(EntityList& out);
    void readInsert(EntityList& out);
    void keep(EntityList& out, Entity&& entity, std::string_view kind);
    void push(EntityList& out, Entity&& entity);
    // The text is the map key, so occurrences are counted together only while their text is the
    // same: leave out names and positions.
    void warn(const std::string& what) { ++drawing_.warnings[what]; }
    Place here() const { return {record_.location, records_.binary()}; }

    // Members are initialised in declaration order: records_ is built from tokenizer_, and values_
    // from decoder_ and tokenizer_.binary(), so those two have to stay above them.
    Tokenizer tokenizer_;
    RecordReader records_;
    TextDecoder decoder_;
    Values values_;
    // Refers to the caller's object, as drawing_ and stream_ do; all three must outlive the
    // reader, which lives for one expression in readDrawing.
    const ReadProgress& progress_;
    Record record_;
    // A copy of the name, since error messages need it long after record_ has moved on from the
    // SECTION record.
    std::string section_;
    Drawing& drawing_;
    // Entities of the first ENTITIES section go to the stream while `streaming_`, when the header,
    // tables and blocks came before it (`settled_` has a bit for each of those sections).
    EntityStream* stream_;
    // 1 for HEADER, 2 for TABLES, 4 for BLOCKS; 7 means that all three have been met, in whatever
    // order.
    unsigned settled_ = 0;
    // Set by the first ENTITIES section even when it is not streamed, so a later one goes to the
    // drawing's list.
    bool sawEntities_ = false;
    bool streaming_ = false;
    bool streamed_ = false;  // some went: the header, tables and blocks must not change any more
};

void DrawingReader::read() {
    bool sawEof = false;
    while (!sawEof && records_.next(record_)) {
        if (record_.kind.empty()) {
            // Loose variables change the header too, so they must not follow streamed entities.
            // They set no bit in settled_: without a real HEADER section nothing is streamed.
            settle();
            readHeaderVariables(record_.groups);  // variables written before any section
        } else if (record_.kind == "SECTION") {
            readSection();
        } else if (record_.kind == "EOF") {
            sawEof = true;
        } else {
            throwMalformed(here(), 0, "SECTION or EOF expected, found " + quoted(record_.kind));
        }
    }
    // A file that stops between sections is still usable and gets a warning; one that stops inside
    // a section fails in advance().
    if (!sawEof) {
        warn("EOF marker missing at the end of the file");
    }
    // Reports the full size as done, even when EOF came before the end of the content and the rest
    // was left unread.
    if (progress_) {
        progress_(tokenizer_.size(), tokenizer_.size());
    }
}

// The header, tables or blocks are read: what was streamed was resolved against them as they were.
void DrawingReader::settle() {
    if (streamed_) {
        // Entities the stream took are not in the drawing's list and cannot be resolved again
        // here, so the whole read ends.
        throw StreamedTooEarly();
    }
}

// Moves to the next record inside the current section.
void DrawingReader::advance() {
    // Failing here lets the section loops test for ENDSEC alone: they can neither run off the end
    // of the file nor slip into the next section.
    if (!records_.next(record_)) {
        throwEndsInside("section " + section_);
    }
    if (record_.kind == "SECTION" || record_.kind == "EOF") {
        throwMalformed(here(), 0,
                       "section " + section_ + " not closed by ENDSEC before " + std::string(record_.kind));
    }
}

void DrawingReader::throwEndsInside(std::string_view what) {
    // Asks records_ for the place, since next() delivered no record whose location could be used.
    throwMalformed({records_.location(), records_.binary()}, -1, "file ends inside " + std::string(what));
}

void DrawingReader::readSection() {
    // The name has to be the very first group; the test for an empty list also makes front() and
    // the subspan(1) below valid.
    if (record_.groups.empty() || record_.groups.front().code != 2) {
        throwMalformed(here(), 0, "SECTION without a name (group 2)");
    }
    section_ = std::string(trimBlanks(record_.groups.front().text));
    const unsigned settles = section_ == "HEADER"   ? 1u
                             : section_ == "TABLES" ? 2u
                             : section_ == "BLOCKS" ? 4u
                                                    : 0u;
    // The check comes before any reading, so a late HEADER, TABLES or BLOCKS section is refused
    // before it changes the drawing.
    if (settles != 0) {
        settle();
        settled_ |= settles;
    }
    if (section_ == "HEADER") {
        // Header variables have no group 0 of their own, so they all sit in the SECTION record
        // itself, behind the name that subspan(1) drops.
        readHeaderVariables(std::span<const Token>(record_.groups).subspan(1));
        skipToEndOfSection();
    } else if (section_ == "TABLES") {
        readTables();
    } else if (section_ == "BLOCKS") {
        readBlocks();
    } else if (section_ == "ENTITIES") {
        // Streams only the first ENTITIES section, and only after all three other sections. With
        // TABLES missing, settled_ is 5 and the entities are stored as usual.
        streaming_ = stream_ != nullptr && !sawEntities_ && settled_ == 7u;
        sawEntities_ = true;
        // Remembered separately because push() clears streaming_ when the stream declines an
        // entity; the stream must be told of the end in that case too.
        const bool streamed = streaming_;
        readEntities(drawing_.entities, "ENDSEC");
        streaming_ = false;
        if (streamed) {
            stream_->entitiesEnded();
        }
    } else if (section_ == "OBJECTS") {
        readObjects();
    } else {
        skipToEndOfSection();
    }
}

void DrawingReader::skipToEndOfSection() {
    // Advances before testing, because record_ is still the SECTION record on entry.
    do {
        advance();
    } while (record_.kind != "ENDSEC");
}

// A group 9 names a variable and the groups up to the next 9 are its values, so each value is
// judged by the last name seen together with its own code.
void DrawingReader::readHeaderVariables(std::span<const Token> groups) {
    Header& header = drawing_.header;
    std::string_view variable;
    std::optional<Vec3>* extents = nullptr;
    for (const Token& t : groups) {
        if (t.code == 9) {
            variable = trimBlanks(t.text);
            extents = variable == "$EXTMIN"   ? &header.extMin
                      : variable == "$EXTMAX" ? &header.extMax
                                              : nullptr;
            // Creates the point, so that setCoordinate has something to fill as x, y and z arrive
            // in separate groups.
            if (extents) {
                *extents = Vec3{};
            }
            // Forgets a bad number of the previous variable. Otherwise an invalid $LTSCALE just
            // before $EXTMIN would discard a good extent.
            values_.clearCorrupt();
        } else if (variable == "$ACADVER" && t.code == 1) {
            header.acadVersion = std::string(trimBlanks(t.text));
        } else if (variable == "$DWGCODEPAGE" && t.code == 3) {
            header.codePage = std::string(trimBlanks(t.text));
        } else if (variable == "$LTSCALE" && t.code == 40) {
            header.linetypeScale = values_.real(t);
        } else if (variable == "$INSUNITS" && t.code == 70) {
            header.insUnits = values_.integer(t);
        } else if (variable.starts_with("$DIM") || variable == "$MEASUREMENT") {
            readHeaderVariable(variable, t);
        } else if (extents && *extents && (t.code == 10 || t.code == 20 || t.code == 30)) {
            values_.setCoordinate(**extents, t);
            if (values_.corrupt()) {
                // The pointer stays set but the optional is now empty, so the remaining
                // coordinates of this variable fail the test above and cannot bring back half a
                // point.
                extents->reset();  // empty drawings store +-1e20 here
            }
        }
    }
    // A flag left over from the last variable would otherwise be blamed on whatever is read next.
    values_.clearCorrupt();
    // Runs after the loop because version and code page are needed together and may come in either
    // order.
    configureDecoder();
}

// The dimension variables of the header, kept under their DIMSTYLE codes: the values a style
// record leaves out. Arrow blocks and the text style are named here, not referenced by handle.
void DrawingReader::readHeaderVariable(std::string_view variable, const Token& t) {
    struct Named {
        std::string_view name;
        int code;
    };
    // Maps each name to the code that a style record uses for the same value: $DIMSCALE is stored
    // under 40, just as a 40 in DIMSTYLE is. Variables not listed fall out of the loop below and
    // are ignored.
    static constexpr Named kVariables[] = {
        {"$DIMPOST", 3},    {"$DIMBLK", 342},  {"$DIMBLK1", 343}, {"$DIMBLK2", 344}, {"$DIMLDRBLK", 341},
        {"$DIMTXSTY", 340}, {"$DIMSCALE", 40}, {"$DIMASZ", 41},   {"$DIMEXO", 42},   {"$DIMEXE", 44},
        {"$DIMRND", 45},    {"$DIMDLE", 46},   {"$DIMTXT", 140},  {"$DIMTSZ", 142},  {"$DIMLFAC", 144},
        {"$DIMGAP", 147},   {"$DIMTIH", 73},   {"$DIMTOH", 74},   {"$DIMSE1", 75},   {"$DIMSE2", 76},
        {"$DIMTAD", 77},    {"$DIMZIN", 78},   {"$DIMAZIN", 79},  {"$DIMSAH", 173},  {"$DIMTOFL", 172},
        {"$DIMADEC", 179},  {"$DIMDEC", 271},  {"$DIMDSEP", 278}, {"$DIMSD1", 281},  {"$DIMSD2", 282},
        {"$DIMLUNIT", 277},
    };
    Header& header = drawing_.header;
    if (variable == "$MEASUREMENT") {
        header.metric = values_.integer(t) == 1;
        return;
    }
    if (variable == "$DIMSTYLE") {
        header.dimensionStyle = values_.name(t);
        return;
    }
    for (const Named& named : kVariables) {
        if (named.name == variable) {
            // In a DIMSTYLE record the codes 340 to 344 hold handles, but the header gives names,
            // so these bypass setDimensionVariable. The smaller codes mean the same in both
            // places.
            if (named.code >= 340) {
                header.dimensionVariables.texts[named.code] = values_.name(t);  // a name here
            } else {
                setDimensionVariable(named.code, t, values_, header.dimensionVariables);
            }
            return;
        }
    }
}

void DrawingReader::configureDecoder() {
    const Header& header = drawing_.header;
    if (!decoder_.configure(header.acadVersion, header.codePage)) {
        // Assigned rather than counted: this runs once for every group of header variables, and
        // the same code page should not add up.
        drawing_.warnings["unknown code page " + header.codePage + ", text read as ANSI_1252"] = 1;
    }
}

// Goes by the kind of the record alone and keeps no track of the table it is in; the records that
// open and close a table pass through unread, as do entries of other tables.
void DrawingReader::readTables() {
    for (;;) {
        advance();
        if (record_.kind == "ENDSEC") {
            return;
        }
        if (record_.kind == "LAYER") {
            readLayer();
        } else if (record_.kind == "LTYPE") {
            readLinetype();
        } else if (record_.kind == "STYLE") {
            readTextStyle();
        } else if (record_.kind == "DIMSTYLE") {
            readDimensionStyle();
        } else if (record_.kind == "BLOCK_RECORD") {
            readBlockRecord();
        }
    }
}

void DrawingReader::readLayer() {
    Layer layer;
    for (const Token& t : record_.groups) {
        switch (t.code) {
            case 2:
                layer.name = values_.name(t);
                break;
            case 6:
                layer.linetype = values_.name(t);
                break;
            case 62: {
                const int color = values_.integer(t);
                // The sign carries the on/off state and the size the colour: -7 is a layer of
                // colour 7 that is switched off.
                layer.off = color < 0;
                layer.color = color < 0 ? -color : color;
                break;
            }
            case 70:
                // Bit 1 alone decides; a value of 4 leaves the layer thawed, 5 freezes it.
                layer.frozen = (values_.integer(t) & 1) != 0;
                break;
            case 290:
                layer.plottable = values_.integer(t) != 0;
                break;
            default:
                break;
        }
    }
    // A bad number does not cost the layer, since entities refer to it by name, but the flag must
    // not reach the next record.
    values_.clearCorrupt();
    std::string key = upperCased(layer.name);
    // The last definition of a name wins, unlike blocks, where the first does. The key is made
    // beforehand because the move empties the layer.
    drawing_.layers.insert_or_assign(std::move(key), std::move(layer));
}

// Called only while an embedded text or shape is open, because codes such as 75 and 340 belong to
// that symbol and not to the linetype.
void DrawingReader::readLinetypeSymbolGroup(const Token& t, LinetypeSymbol& symbol) {
    switch (t.code) {
        case 75:
            symbol.shapeNumber = values_.integer(t);
            break;
        case 340:
            // Kept as a handle: the STYLE record it refers to may come later in the tables.
            symbol.styleHandle = handleOf(t);
            break;
        case 46:
            symbol.scale = values_.real(t);
            break;
        case 50:
            symbol.rotation = values_.real(t);
            break;
        case 44:
            symbol.offsetX = values_.real(t);
            break;
        case 45:
            symbol.offsetY = values_.real(t);
            break;
        case 9:
            symbol.text = values_.text(t);
            break;
        default:
            break;
    }
}

// Groups belong to the last 49 before them. With 49 0.5, 49 -0.2, 74 2, 9 GAS, 49 -0.25 the 74
// finds two dashes, so the symbol gets element 1 and the text GAS; the third 49 closes it again.
void DrawingReader::readLinetype() {
    Linetype linetype;
    LinetypeSymbol* symbol = nullptr;  // of the last element, while its groups follow
    for (const Token& t : record_.groups) {
        if (t.code == 2) {
            linetype.name = values_.name(t);
        } else if (t.code == 49) {
            linetype.dashes.push_back(values_.real(t));
            symbol = nullptr;
        } else if (t.code == 74) {
            const int elementType = values_.integer(t);
            linetype.embedsText = linetype.embedsText || (elementType & 2) != 0;
            linetype.embedsShapes = linetype.embedsShapes || (elementType & 4) != 0;
            // Bit 2 is text and bit 4 a shape; without either there is nothing to embed. A symbol
            // needs a dash to belong to, and a second 74 for the same dash opens no new one, so
            // the pointer is never in use when the vector grows.
            if ((elementType & 6) != 0 && !linetype.dashes.empty() && symbol == nullptr) {
                symbol = &linetype.symbols.emplace_back();
                symbol->element = linetype.dashes.size() - 1;
                symbol->isText = (elementType & 2) != 0;
                // Bit 1 qualifies the other two: type 3 is text with an absolute rotation, type 2
                // is text without it.
                symbol->absoluteRotation = (elementType & 1) != 0;
            }
        } else if (symbol != nullptr) {
            readLinetypeSymbolGroup(t, *symbol);
        }
    }
    if (values_.corrupt()) {
        // One wrong length would shift the whole pattern, so all dashes go. The symbols must go
        // too, because they index into the dashes; the linetype itself stays known by name.
        linetype.dashes.clear();
        linetype.symbols.clear();
        values_.clearCorrupt();
    }
    std::string key = upperCased(linetype.name);
    drawing_.linetypes.insert_or_assign(std::move(key), std::move(linetype));
}

// Of the objects, only the multiline styles are drawn with.
void DrawingReader::readObjects() {
    for (advance(); record_.kind != "ENDSEC"; advance()) {
        if (record_.kind == "MLINESTYLE") {
            readMLineStyle();
        }
    }
}

void DrawingReader::readMLineStyle() {
    MLineStyle style;
    for (const Token& t : record_.groups) {
        if (t.code == 2) {
            style.name = values_.name(t);
        } else if (t.code == 70) {
            style.flags = values_.integer(t);
        } else if (t.code == 49) {
            // The offsets keep the order of the file, one for each group 49.
            style.offsets.push_back(values_.real(t));
        }
    }
    // std::move is only a cast here: the contents leave style in the assignment itself, after the
    // key has been built from its name.
    drawing_.mlineStyles[upperCased(style.name)] = std::move(style);
}

// A STYLE record ends up in one of two places: as a text style under its name, or, when flagged as
// a shape file, as a font file under its handle.
void DrawingReader::readTextStyle() {
    TextStyle style;
    std::string handle;
    bool inAcadData = false;  // extended data of the application "ACAD" carries the TrueType family
    for (const Token& t : record_.groups) {
        switch (t.code) {
            case 2:
                style.name = values_.name(t);
                break;
            case 5:
                handle = handleOf(t);
                break;
            case 3:
                style.fontFile = values_.name(t);
                break;
            case 4:
                style.bigFontFile = values_.name(t);
                break;
            case 40:
                style.fixedHeight = values_.real(t);
                break;
            case 41:
                style.widthFactor = values_.real(t);
                break;
            case 50:
                style.obliqueDeg = values_.real(t);
                break;
            case 70:
                style.shapeFile = (values_.integer(t) & 1) != 0;
                break;
            case 71: {
                const int flags = values_.integer(t);
                // The bits are independent: 6 sets both, mirrored and upside down.
                style.backwards = (flags & 2) != 0;
                style.upsideDown = (flags & 4) != 0;
                break;
            }
            case 1001:
                // Set again at every 1001, so the strings of another application are not mistaken
                // for a font family.
                inAcadData = trimBlanks(t.text) == "ACAD";
                break;
            case 1000:
                // Takes the first string only; later ones in the same data must not replace it.
                if (inAcadData && style.trueTypeFamily.empty()) {
                    style.trueTypeFamily = values_.name(t);
                }
                break;
            default:
                break;
        }
    }
    // Back to neutral numbers: no fixed height, normal width, no slant. The fonts are text and
    // stay valid, so the style is kept.
    if (values_.corrupt()) {
        style.fixedHeight = 0.0;
        style.widthFactor = 1.0;
        style.obliqueDeg = 0.0;
        values_.clearCorrupt();
    }
    if (style.shapeFile) {  // not a text style: the shapes of complex linetypes, named by handle
        if (!handle.empty() && !style.fontFile.empty()) {
            drawing_.shapeFilesByHandle[handle] = style.fontFile;
        }
        return;
    }
    if (!handle.empty()) {
        // Gives the name as written, whereas textStyles is keyed in upper case, so a lookup
        // through this map has to convert the name.
        drawing_.textStyleNamesByHandle[handle] = style.name;
    }
    std::string key = upperCased(style.name);
    drawing_.textStyles.insert_or_assign(std::move(key), std::move(style));
}

void DrawingReader::readDimensionStyle() {
    DimensionStyle style = parseDimensionStyle(record_, values_);
    if (values_.corrupt()) {
        // Drops all variables, since the flag does not tell which one was bad. The style can still
        // be found by name, with the header's values for what it leaves out.
        style.variables = {};
        values_.clearCorrupt();
    }
    std::string key = upperCased(style.name);
    drawing_.dimensionStyles.insert_or_assign(std::move(key), std::move(style));
}

void DrawingReader::readBlockRecord() {
    std::string handle;
    std::string name;
    for (const Token& t : record_.groups) {
        if (t.code == 5) {
            handle = handleOf(t);
        } else if (t.code == 2) {
            name = values_.name(t);
        }
    }
    // The map serves references by handle, so a record without one adds nothing to it.
    if (!handle.empty()) {
        drawing_.blockNamesByHandle[handle] = name;
    }
}

void DrawingReader::readBlocks() {
    advance();
    while (record_.kind != "ENDSEC") {
        if (record_.kind == "BLOCK") {
            // No advance() after this: readBlock already leaves the following record in record_,
            // and another step would lose a block.
            readBlock();
        } else {
            advance();  // ENDBLK without BLOCK, or a stray record
        }
    }
}

// Reads a BLOCK record and its entities; leaves the record after ENDBLK (or ENDSEC) in record_.
void DrawingReader::readBlock() {
    Block block;
    for (const Token& t : record_.groups) {
        if (t.code == 2) {
            block.name = values_.name(t);
        } else if (t.code == 70) {
            block.flags = values_.integer(t);
        } else if (t.code == 10 || t.code == 20 || t.code == 30) {
            values_.setCoordinate(block.basePoint, t);
        }
    }
    if (values_.corrupt()) {
        block.basePoint = Vec3{};
        warn("BLOCK base points with invalid numbers read as 0,0,0");
        // Must happen before the entities are read, or keep() would throw away the first one for
        // the fault of the base point.
        values_.clearCorrupt();
    }
    const std::string_view end = readEntities(block.entities, "ENDBLK");
    // On ENDSEC the record stays where it is, so that readBlocks sees it and stops; a block that
    // lacks its ENDBLK is still kept.
    if (end == "ENDBLK") {
        advance();
    }
    // Block names are case-insensitive; a second definition under the same name is not used.
    std::string key = upperCased(block.name);
    // try_emplace leaves an existing block untouched. The entities of the duplicate have been
    // parsed all the same, as that is how the reader gets past them.
    if (!drawing_.blocks.try_emplace(std::move(key), std::move(block)).second) {
        warn("BLOCK definitions with a duplicate name skipped");
    }
}

// Reads entity records up to endKind (or ENDSEC), which is left in record_ and returned.
std::string_view DrawingReader::readEntities(EntityList& out, std::string_view endKind) {
    advance();
    for (;;) {
        // ENDSEC also ends a block, so a missing ENDBLK cannot pull the rest of the file into it.
        if (record_.kind == endKind || record_.kind == "ENDSEC") {
            return record_.kind;
        }
        const EntityKind kind = entityKindOf(record_.kind);
        switch (kind) {
            case EntityKind::Polyline:
                readPolyline(out);
                continue;  // record_ already holds the next record
            case EntityKind::Insert:
                readInsert(out);
                continue;
            case EntityKind::SeqEnd:
            case EntityKind::Vertex:
                break;  // without their POLYLINE or INSERT they mean nothing
            default:
                // Kinds without a parser come back as Unsupported and go through keep() as well,
                // which counts them.
                keep(out, parseEntity(kind, record_, values_), record_.kind);
        }
        advance();
    }
}

void DrawingReader::readPolyline(EntityList& out) {
    Entity entity = parseEntity(EntityKind::Polyline, record_, values_);
    // Saved now, because record_ is overwritten by the vertices before an error could need it.
    const std::size_t start = record_.location;
    auto& polyline = std::get<Polyline>(entity.data);
    for (;;) {
        // Calls next() directly instead of advance(), so that a file cut among the vertices is
        // reported with the start of the polyline.
        if (!records_.next(record_)) {
            throwEndsInside("POLYLINE started at " + std::string(records_.binary() ? "byte " : "line ") +
                            std::to_string(start));
        }
        if (record_.kind != "VERTEX") {
            break;
        }
        // Vertices share the corrupt flag with the polyline and nothing clears it in between: one
        // bad vertex makes keep() skip the whole polyline.
        appendVertex(polyline, record_, values_);
    }
    // SEQEND is optional. Without it record_ already holds the next entity, which must not be
    // stepped over.
    if (record_.kind == "SEQEND") {
        advance();
    }
    keep(out, std::move(entity), "POLYLINE");
}

void DrawingReader::readInsert(EntityList& out) {
    Entity entity = parseEntity(EntityKind::Insert, record_, values_);
    // The insert's own verdict is set aside and the flag cleared, because the attributes use the
    // same flag. A bad attribute then costs only itself, a bad insert costs all of it.
    const bool corrupt = values_.corrupt();
    values_.clearCorrupt();
    auto& insert = std::get<Insert>(entity.data);
    // The attributes are read even for a corrupt insert, since readEntities would otherwise take
    // them for entities of their own.
    advance();
    while (record_.kind == "ATTRIB") {
        Entity attribute = parseEntity(EntityKind::Attrib, record_, values_);
        if (values_.corrupt()) {
            warn("ATTRIB entities with invalid numbers skipped");
            values_.clearCorrupt();
        } else {
            insert.attributes.emplace_back(std::move(attribute.common),
                                           std::move(std::get<Text>(attribute.data)));
        }
        advance();
    }
    if (record_.kind == "SEQEND") {
        advance();
    }
    if (corrupt) {
        warn("INSERT entities with invalid numbers skipped");
        return;
    }
    // push() rather than keep(): the corrupt flag has been dealt with above.
    push(out, std::move(entity));
}

// Kinds whose shape is only in the solid modeller's encrypted data, with nothing we could draw.
bool holdsSolidModel(std::string_view kind) {
    // Affects only the wording of the warning; the entity is treated like other unsupported ones.
    static constexpr std::string_view kKinds[] = {
        "3DSOLID",         "BODY",         "REGION",      "SURFACE", "EXTRUDEDSURFACE", "LOFTEDSURFACE",
        "REVOLVEDSURFACE", "SWEPTSURFACE", "PLANESURFACE"};
    return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

// Adds an entity unless a value was corrupt; counts what is skipped.
void DrawingReader::keep(EntityList& out, Entity&& entity, std::string_view kind) {
    // Comes first, so a corrupt entity gives one warning and none about its kind or length.
    if (values_.corrupt()) {
        values_.clearCorrupt();
        warn(std::string(kind) + " entities with invalid numbers skipped");
        return;
    }
    // Counted but not dropped: an Unsupported entity still goes on to push() below. VIEWPORT is
    // left out of the count.
    if (const auto* unsupported = std::get_if<Unsupported>(&entity.data); unsupported && kind != "VIEWPORT") {
        warn(unsupported->kind + (holdsSolidModel(unsupported->kind)
                                      ? " entities skipped (solid-model data cannot be drawn)"
                                      : " entities skipped"));
    }
    if (const auto* mtext = std::get_if<MText>(&entity.data); mtext && mtext->cut) {
        warn("MTEXT longer than " + std::to_string(kMaxMTextBytes / 1024) + " KiB cut at that length");
    }
    // A table travels as an insert with a grid, so its cut text is looked for here and not in
    // MText.
    if (const auto* insert = std::get_if<Insert>(&entity.data);
        insert && insert->tableGrid && insert->tableGrid->cut) {
        warn("ACAD_TABLE cell text longer than " + std::to_string(kMaxMTextBytes / 1024) +
             " KiB cut at that length");
    }
    push(out, std::move(entity));
}

void DrawingReader::push(EntityList& out, Entity&& entity) {
    // Comparing addresses separates the drawing's own list from that of a block, which is always
    // stored.
    if (streaming_ && &out == &drawing_.entities) {
        if (stream_->take(entity)) {
            streamed_ = true;
            return;
        }
        // A refusal is final for the section: if the fourth entity is declined, it and all later
        // ones go to the list in file order. take() must leave a declined entity intact, because
        // it is stored below.
        streaming_ = false;
    }
    out.push_back(std::move(entity));
}

}  // namespace

Drawing readDrawing(std::string_view content, const ReadProgress& progress) {
    // Runs before the reader exists, so a foreign file fails without a progress call.
    checkLooksLikeDxf(content);
    Drawing drawing;
    DrawingReader(content, progress, drawing).read();
    return drawing;
}

// Fills the caller's drawing in place, so header, tables and blocks are already in it when the
// stream gets its first entity. If StreamedTooEarly or a ReadError leaves here, the drawing is
// only partly filled.
void readDrawing(Drawing& drawing,
                 std::string_view content,
                 const ReadProgress& progress,
                 EntityStream& stream) {
    checkLooksLikeDxf(content);
    DrawingReader(content, progress, drawing, &stream).read();
}

}  // namespace plot::dxf
