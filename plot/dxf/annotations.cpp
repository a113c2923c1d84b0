// Dimension styles, their per-entity overrides and MULTILEADER context data.
#include <string_view>

#include "dxf/entities.h"
#include "dxf/tokenizer.h"

namespace plot::dxf {
namespace {

// DIMSTYLE codes whose values are names or handles rather than numbers.
bool isTextVariable(int code) {
    return (code >= 3 && code <= 7) || (code >= 340 && code <= 345);
}

// None of these ranges meets those of isTextVariable, so a code belongs to one kind at most. A
// code in neither, such as 105, is dropped by setDimensionVariable.
bool isNumberVariable(int code) {
    return (code >= 40 && code <= 79) || (code >= 140 && code <= 179) || (code >= 270 && code <= 299);
}

// Blanks are trimmed and only ASCII letters change, so " 1af" and "1AF" give the same string and
// handles can be matched by plain comparison.
std::string upperHandle(std::string_view text) {
    std::string handle(trimBlanks(text));
    for (char& c : handle) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return handle;
}

}  // namespace

std::string handleOf(const Token& token) {
    return upperHandle(token.text);
}

// The variable's code comes apart from the value because the two callers differ: in a DIMSTYLE
// record it is the value's own group code, while in an override list it comes from the group
// before, so that value.code is only the type of the value.
void setDimensionVariable(int code, const Token& value, Values& values, DimensionVariables& variables) {
    // Extended data groups 1000 and 1005 hold a string and a handle. Under a number variable such
    // a value is ignored, leaving what was set before, rather than being parsed as a number.
    const bool stringGroup = value.code == 1000 || value.code == 1005;
    if (isTextVariable(code)) {
        // Codes from 340 on hold handles and are normalized by handleOf; codes 3 to 7 hold names.
        variables.texts[code] = code >= 340 ? handleOf(value) : values.name(value);
    } else if (isNumberVariable(code) && !stringGroup) {
        variables.numbers[code] = values.real(value);
    }
}

DimensionStyle parseDimensionStyle(const Record& record, Values& values) {
    DimensionStyle style;
    for (const Token& t : record.groups) {
        if (t.code == 2) {
            style.name = values.name(t);
        } else if (t.code != 70) {
            // Group 70 holds the record's flags here. It has to be kept out because it lies within
            // 40 to 79 and would otherwise be stored as a number variable.
            setDimensionVariable(t.code, t, values, style.variables);
        }
    }
    return style;
}

// A state machine fed one group at a time; state_ and code_ last between calls, so the groups must
// arrive in file order. For 1001 ACAD, 1000 DSTYLE, 1002 {, 1070 40, 1040 2.5, 1002 } it goes from
// Outside through Acad, Named, Code, Value and Code back to Acad, having set number variable 40 to
// 2.5. False means the group is not extended data and is left to the caller; true covers ignored
// groups too.
bool StyleOverrideReader::take(const Token& token, Values& values, DimensionVariables& overrides) {
    if (token.code < 1000) {
        return false;
    }
    const std::string_view text = trimBlanks(token.text);
    switch (state_) {
        case State::Outside:
            if (token.code == 1001 && text == "ACAD") {
                state_ = State::Acad;
            }
            break;
        case State::Acad:
            if (token.code == 1001) {
                state_ = text == "ACAD" ? State::Acad : State::Outside;
            } else if (token.code == 1000 && text == "DSTYLE") {
                state_ = State::Named;
            }
            break;
        case State::Named:
            state_ = token.code == 1002 && text == "{" ? State::Code : State::Acad;
            break;
        case State::Code:
            if (token.code == 1070) {
                // Code and value need separate states because a value may itself be a 1070 group:
                // in 1070 271, 1070 2 the first names the variable and the second is its value.
                code_ = values.integer(token);
                state_ = State::Value;
            } else {
                state_ = token.code == 1001 ? State::Outside : State::Acad;  // "}" or a broken list
            }
            break;
        case State::Value:
            // A variable that is not stored still uses up its value, which keeps the pairs in
            // step.
            setDimensionVariable(code_, token, values, overrides);
            state_ = State::Code;
            break;
    }
    return true;
}

namespace {

// Where a group of the MULTILEADER record stands: its context data, a leader in it, a leader line.
enum class MultiLeaderLevel { Entity, Context, Leader, Line };

void readContextGroup(const Token& t, Values& values, MultiLeader& leader) {
    if (isPointCode(t.code, 12)) {
        values.setCoordinate(leader.textLocation, t);
    } else if (isPointCode(t.code, 13)) {
        values.setCoordinate(leader.textDirection, t);
    } else if (isPointCode(t.code, 15)) {
        values.setCoordinate(leader.blockPosition, t);
    } else if (isPointCode(t.code, 16)) {
        values.setCoordinate(leader.blockScale, t);
    } else {
        // These meanings hold only directly inside the context data: 40 is the scale here but the
        // dogleg length in a leader, and 304 is text here but opens a line in a leader.
        switch (t.code) {
            case 40:
                leader.scale = values.real(t);
                break;
            case 41:
                leader.textHeight = values.real(t);
                break;
            case 43:
                leader.textWidth = values.real(t);
                break;
            case 45:
                leader.lineSpacingFactor = values.real(t);
                break;
            case 46:
                leader.blockRotation = values.real(t);
                break;
            case 140:
                leader.arrowSize = values.real(t);
                break;
            case 145:
                leader.landingGap = values.real(t);
                break;
            case 171:
                leader.textAttachment = values.integer(t);
                break;
            case 290:
                leader.hasText = values.integer(t) != 0;
                break;
            case 296:
                leader.hasBlock = values.integer(t) != 0;
                break;
            case 304:
                // Appended, so text split over several 304 groups is joined in file order.
                leader.text += values.text(t);
                break;
            case 340:
                leader.textStyleHandle = handleOf(t);
                break;
            case 341:
                leader.blockHandle = handleOf(t);
                break;
            default:
                break;
        }
    }
}

void readBranchGroup(const Token& t, Values& values, MultiLeaderBranch& branch) {
    if (isPointCode(t.code, 10)) {
        values.setCoordinate(branch.landingPoint, t);
    } else if (isPointCode(t.code, 11)) {
        values.setCoordinate(branch.doglegDirection, t);
    } else if (t.code == 40) {
        branch.doglegLength = values.real(t);
    }
}

void readEntityGroup(const Token& t, Values& values, MultiLeader& leader, EntityCommon& common) {
    switch (t.code) {
        case 170:
            leader.lineType = values.integer(t);
            break;
        case 291:
            leader.dogleg = values.integer(t) != 0;
            break;
        case 292:
            leader.textFrame = values.integer(t) != 0;
            break;
        case 342:
            leader.arrowHandle = handleOf(t);
            break;
        default:
            // Only groups outside the context data get here, so codes reused inside the braces
            // cannot overwrite the common properties.
            readCommon(t, values, common);
            break;
    }
}

}  // namespace

// The groups repeat their codes at each level (10 is the text base, the landing point and a vertex),
// so the record is read in order, following the braces: 300 CONTEXT_DATA{ 302 LEADER{
// 304 LEADER_LINE{ 305 } 303 } 301 }.
MultiLeader parseMultiLeader(const Record& record, Values& values, EntityCommon& common) {
    MultiLeader leader;
    MultiLeaderLevel level = MultiLeaderLevel::Entity;
    // Only the first 300 group opens the context data; a later one is handled as an ordinary
    // entity group.
    bool contextSeen = false;
    for (const Token& t : record.groups) {
        // Levels change on group codes alone; the brace text is not checked. If a closing group is
        // missing, the level simply stays until the record ends, and what was read so far is
        // returned.
        switch (level) {
            case MultiLeaderLevel::Entity:
                if (t.code == 300 && !contextSeen) {
                    level = MultiLeaderLevel::Context;
                    contextSeen = true;
                } else {
                    readEntityGroup(t, values, leader, common);
                }
                break;
            case MultiLeaderLevel::Context:
                if (t.code == 302) {
                    // Added on opening, so that back() is valid throughout the Leader and Line
                    // levels. A leader without any groups still leaves an empty branch.
                    leader.branches.emplace_back();
                    level = MultiLeaderLevel::Leader;
                } else if (t.code == 301) {
                    level = MultiLeaderLevel::Entity;
                } else {
                    readContextGroup(t, values, leader);
                }
                break;
            case MultiLeaderLevel::Leader:
                if (t.code == 304) {
                    leader.branches.back().lines.emplace_back();
                    level = MultiLeaderLevel::Line;
                } else if (t.code == 303) {
                    level = MultiLeaderLevel::Context;
                } else {
                    readBranchGroup(t, values, leader.branches.back());
                }
                break;
            case MultiLeaderLevel::Line:
                if (t.code == 305) {
                    level = MultiLeaderLevel::Leader;
                } else if (isPointCode(t.code, 10)) {
                    // The vertices go to the line opened last in the newest branch; other groups
                    // of a line are skipped.
                    addToPointList(leader.branches.back().lines.back().vertices, t, values);
                }
                break;
        }
    }
    return leader;
}

}  // namespace plot::dxf
