// Every drawing of the shared corpus reads, with the entity counts its manifest lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dxf/reader.h"
#include "fixtures.h"

namespace plot::dxf::test {
namespace {

namespace fs = std::filesystem;

// The build has to define the macro as the corpus directory; when the directory is absent the
// tests below skip.
const fs::path kCorpus{VORLEN_DXF_CORPUS};

// Binary mode keeps line endings and the bytes of binary DXF files unchanged. A file that cannot
// be opened gives an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return std::move(buffer).str();
}

std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    std::error_code error;
    // The error_code overload makes a missing directory an empty range where the plain one would
    // throw.
    for (const auto& entry : fs::directory_iterator(kCorpus, error)) {
        if (entry.path().extension() == ".dxf") {
            files.push_back(entry.path().filename().string());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        files.push_back("");  // one case that reports the skip
    }
    return files;
}

using KindCounts = std::map<std::string, int>;

// MANIFEST.tsv: file -> "LINE:13 ARC:9" parsed, summed over model space, layouts and blocks.
std::map<std::string, KindCounts> manifestCounts() {
    std::map<std::string, KindCounts> result;
    std::istringstream manifest(readFile(kCorpus / "MANIFEST.tsv"));
    std::string line;
    std::getline(manifest, line);
    std::vector<std::string> header;
    std::istringstream columns(line);
    for (std::string column; std::getline(columns, column, '\t');) {
        header.push_back(column);
    }
    // The column is found by its title, so columns may be reordered, but the file name must stay
    // first. Without that title the index equals the header's length, and rows no longer than the
    // header are skipped.
    const auto countsColumn = std::find(header.begin(), header.end(), "entity_counts") - header.begin();
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) {
            fields.push_back(field);
        }
        if (fields.size() <= static_cast<std::size_t>(countsColumn)) {
            continue;
        }
        KindCounts& counts = result[fields[0]];
        std::istringstream items(fields[static_cast<std::size_t>(countsColumn)]);
        for (std::string item; items >> item;) {
            // Splits at the last colon: LINE:13 gives LINE and 13. The stoi below throws if no
            // number follows.
            const std::size_t colon = item.rfind(':');
            std::string kind = item.substr(0, colon);
            // Adds rather than assigns, because 3DLINE is counted as LINE: LINE:3 and 3DLINE:2
            // give 5.
            counts[kind == "3DLINE" ? "LINE" : kind] += std::stoi(item.substr(colon + 1));
        }
    }
    return result;
}

KindCounts countKinds(const Drawing& drawing) {
    KindCounts counts;
    for (const Entity& entity : drawing.entities) {
        ++counts[kindName(entity)];
    }
    // A block's entities count once per definition, however often the block is inserted.
    for (const auto& [name, block] : drawing.blocks) {
        for (const Entity& entity : block.entities) {
            ++counts[kindName(entity)];
        }
    }
    return counts;
}

// Where the manifest's counts differ from what the file holds, and why.
// The manifest was made with a library that adds its own arrowhead blocks (31 entities) to every
// R13/R14 drawing it loads; those are not in the files.
const KindCounts kArrowheadBlocksAddedOnLoad{{"ARC", 2},
                                             {"CIRCLE", 5},
                                             {"LINE", 11},
                                             {"LWPOLYLINE", 10},
                                             {"SOLID", 3}};
const std::map<std::string, KindCounts> kNotInFile{
    {"r13-small-dos932.dxf", kArrowheadBlocksAddedOnLoad},
    {"r14-binary.dxf", kArrowheadBlocksAddedOnLoad},
    {"r14-proe-export.dxf", kArrowheadBlocksAddedOnLoad},
    // Blocks CONNECTOR_SQUARE and Connector_square: names are case-insensitive, so the second
    // definition (2 LINEs) is not kept.
    {"r2000-ocs-3d-mount.dxf", {{"LINE", 2}}},
};

KindCounts expectedCounts(const std::string& file, KindCounts counts) {
    const auto adjustment = kNotInFile.find(file);
    if (adjustment == kNotInFile.end()) {
        return counts;
    }
    for (const auto& [kind, count] : adjustment->second) {
        // A kind that reaches zero is erased because the maps are compared whole: ARC with 2 minus
        // 2 would leave an ARC entry of 0, unequal to a map without ARC. A kind the manifest lacks
        // goes negative and fails the comparison.
        if ((counts[kind] -= count) == 0) {
            counts.erase(kind);
        }
    }
    return counts;
}

class CorpusFile : public testing::TestWithParam<std::string> {};

TEST_P(CorpusFile, ReadsWithTheManifestsEntityCounts) {
    if (GetParam().empty() || !fs::exists(kCorpus / "MANIFEST.tsv")) {
        GTEST_SKIP() << "skipped: corpus not found";
    }
    const std::string content = readFile(kCorpus / GetParam());
    Drawing drawing;
    ASSERT_NO_THROW(drawing = readDrawing(content)) << GetParam();
    const auto manifest = manifestCounts();
    const auto expected = manifest.find(GetParam());
    ASSERT_NE(expected, manifest.end()) << GetParam() << " is not in MANIFEST.tsv";
    EXPECT_EQ(countKinds(drawing), expectedCounts(GetParam(), expected->second));
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.empty() ? "none" : info.param.substr(0, info.param.rfind('.'));
    for (char& c : name) {
        // isalnum is undefined for negative values other than EOF, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, testing::ValuesIn(corpusFiles()), testName);

// Damaged copies of the drawing (bytes changed, lines split, bytes cut, file truncated) either
// read or fail with a ReadError: never another exception, a crash or a hang (run it under the
// sanitizers to see memory faults).
class DamagedCorpusFile : public testing::TestWithParam<std::string> {};

TEST_P(DamagedCorpusFile, FailsCleanly) {
    if (GetParam().empty()) {
        GTEST_SKIP() << "skipped: corpus not found";
    }
    const std::string original = readFile(kCorpus / GetParam());
    // The fixed seed gives the same damage in each run, so the round in a failure message is
    // enough to repeat it.
    std::mt19937 random(12345);
    for (int round = 0; round < 60; ++round) {
        std::string damaged = original;
        for (int change = 0; change < 8; ++change) {
            // Taken afresh for each change because inserting and erasing alter the size, which
            // must not be zero here. Erasing removes at most 7 bytes a time, so 56 in a round.
            const std::size_t at = random() % damaged.size();
            switch (round % 4) {
                case 0:
                    damaged[at] = static_cast<char>(random());
                    break;
                case 1:
                    // Characters that occur in numbers and line ends; 17 leaves out the literal's
                    // closing null.
                    damaged[at] = "0123456789-.eE \r\n"[random() % 17];
                    break;
                case 2:
                    // Splits a line and adds one holding 0, two lines more in all, so the code and
                    // value lines after it keep their pairing.
                    damaged.insert(at, "\n0\n");
                    break;
                default:
                    damaged.erase(at, random() % 8);
            }
        }
        // Since 4 and 5 have no common factor, truncation meets each of the four kinds of damage:
        // rounds 0, 5, 10 and 15 cover cases 0, 1, 2 and the default. The new length runs from 0
        // to one below the old.
        if (round % 5 == 0) {
            damaged.resize(random() % damaged.size());
        }
        try {
            // The result does not matter: returning normally passes just as a ReadError does.
            readDrawing(damaged);
        } catch (const ReadError&) {
        } catch (const std::exception& other) {
            ADD_FAILURE() << "round " << round << ": " << other.what();
        }
    }
}

// The small files only, to keep the run short.
std::vector<std::string> smallCorpusFiles() {
    constexpr std::uintmax_t kLargestFile = 64 * 1024;
    std::vector<std::string> files;
    for (const std::string& file : corpusFiles()) {
        std::error_code error;
        // When the size cannot be read, file_size returns the largest uintmax_t, so the file is
        // left out. The empty placeholder from corpusFiles is dropped first and added again below
        // if nothing remains.
        if (!file.empty() && fs::file_size(kCorpus / file, error) <= kLargestFile) {
            files.push_back(file);
        }
    }
    if (files.empty()) {
        files.push_back("");
    }
    return files;
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedCorpusFile, testing::ValuesIn(smallCorpusFiles()), testName);

// The binary and ASCII forms of one drawing give the same entities, blocks and layers.
class BinaryTwin : public testing::TestWithParam<std::pair<std::string, std::string>> {};

// Lists layers, then loose entities, then blocks with their entities. The caller compares by
// index, so both drawings must give the same order.
std::vector<std::string> describeAll(const Drawing& drawing) {
    std::vector<std::string> lines;
    for (const auto& [key, layer] : drawing.layers) {
        lines.push_back("layer " + key + " " + std::to_string(layer.color) + (layer.off ? " off" : "") +
                        (layer.frozen ? " frozen" : ""));
    }
    for (const Entity& entity : drawing.entities) {
        lines.push_back(describe(entity));
    }
    for (const auto& [name, block] : drawing.blocks) {
        lines.push_back("block " + name);
        for (const Entity& entity : block.entities) {
            lines.push_back(describe(entity));
        }
    }
    return lines;
}

// Numbers are compared with a tolerance: the ASCII file prints fewer digits than the binary one stores.
bool sameDescription(const std::string& a, const std::string& b) {
    std::istringstream left(a);
    std::istringstream right(b);
    std::string x;
    std::string y;
    while (left >> x) {
        if (!(right >> y)) {
            return false;
        }
        char* endX = nullptr;
        char* endY = nullptr;
        const double numberX = std::strtod(x.c_str(), &endX);
        const double numberY = std::strtod(y.c_str(), &endY);
        // A token is a number only if strtod used all of it, and both sides must be numbers;
        // otherwise the texts have to match exactly.
        const bool numbers = *endX == '\0' && *endY == '\0';
        // The tolerance is relative above 1 and absolute below: 0.02 for a value of 2000, 0.00001
        // for 0.5.
        if (numbers ? std::fabs(numberX - numberY) > 1e-5 * std::max(1.0, std::fabs(numberX)) : x != y) {
            return false;
        }
    }
    // Tokens left over on the right mean the descriptions differ in length.
    return !(right >> y);
}

TEST_P(BinaryTwin, ReadsLikeTheAsciiFile) {
    const auto& [asciiName, binaryName] = GetParam();
    if (!fs::exists(kCorpus / asciiName) || !fs::exists(kCorpus / binaryName)) {
        GTEST_SKIP() << "skipped: corpus not found";
    }
    // The same function reads both forms, so it has to tell them apart by the content alone.
    const Drawing ascii = readDrawing(readFile(kCorpus / asciiName));
    const Drawing binary = readDrawing(readFile(kCorpus / binaryName));
    EXPECT_EQ(ascii.header.acadVersion, binary.header.acadVersion);
    const auto asciiLines = describeAll(ascii);
    const auto binaryLines = describeAll(binary);
    ASSERT_EQ(asciiLines.size(), binaryLines.size());
    for (std::size_t i = 0; i < asciiLines.size(); ++i) {
        EXPECT_TRUE(sameDescription(asciiLines[i], binaryLines[i]))
            << "item " << i << "\n ascii: " << asciiLines[i] << "\nbinary: " << binaryLines[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus,
    BinaryTwin,
    testing::Values(std::pair{"r12-entity-showcase.dxf", "r12-entity-showcase-binary.dxf"},
                    std::pair{"r2000-entity-showcase.dxf", "r2000-entity-showcase-binary.dxf"}));

}  // namespace
}  // namespace plot::dxf::test
