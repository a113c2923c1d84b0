// The input's bytes and the safe output file.
#include "cli/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "resolve/resolve.h"

namespace plot::cli {
namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string, just as an empty one does, so the tests compare with
// content that is not empty.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a folder of its own, so that counting its entries shows whether a temporary file
// was left behind.
class Files : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test processes that run at the same time out of
        // each other's folders.
        folder_ = fs::temp_directory_path() / ("plot-files-" + std::to_string(getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that ended before TearDown may have left a folder under the same process
        // id; its files would spoil fileCount().
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path write(const std::string& name, const std::string& content) const {
        // The stream is a temporary that closes at the end of this statement, so the whole content
        // is in the file before the path is returned.
        std::ofstream(folder_ / name, std::ios::binary) << content;
        return folder_ / name;
    }

    std::size_t fileCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    fs::path folder_;
};

TEST_F(Files, InputBytesAreTheFileAndStayReadableWhenTheirMemoryIsGivenBack) {
    std::string large;
    // Every record carries its own number, so a page that came back from the wrong place would not
    // compare equal.
    for (int i = 0; large.size() < (3u << 20); ++i) {
        large += "  0\nLINE\n 10\n" + std::to_string(i) + "\n";
    }
    struct Case {
        const char* name;
        std::string content;
    };
    // The empty file is a case of its own because mmap refuses a length of zero.
    for (const Case& c : {Case{"empty", ""}, Case{"small", "0\nEOF\n"}, Case{"megabytes", large}}) {
        SCOPED_TRACE(c.name);
        InputBytes input(write(c.name, c.content));
        EXPECT_EQ(input.bytes(), c.content);
        input.doneUpTo(c.content.size() / 2);
        // A position past the end is allowed: for the small file of 6 bytes this asks for 106. The
        // bytes must still read the same afterwards, including the half already given back.
        input.doneUpTo(c.content.size() + 100);
        EXPECT_EQ(input.bytes(), c.content);
        input.close();
        EXPECT_TRUE(input.bytes().empty());
    }
}

TEST_F(Files, InputThatCannotBeReadOrIsTooLargeIsRefused) {
    EXPECT_THROW(InputBytes{folder_ / "missing.dxf"}, FileError);
    // POSIX lets a folder be opened for reading, so a successful open alone does not make an
    // input.
    EXPECT_THROW(InputBytes{folder_}, FileError);
    // 2000 bytes against a limit of 1000. The outer parentheses keep the macro from taking the
    // comma inside the braces as the end of its first argument.
    EXPECT_THROW((InputBytes{write("big.dxf", std::string(2000, 'x')), 1000}), LimitError);
}

// A drawing file is mapped, not copied: one far larger than a stream may be is taken, and one over the
// limit for files is refused before a byte of it is read. Both files are sparse: they take no disk.
TEST_F(Files, DrawingFilesLargerThanAStreamAreMappedUpToTheirOwnLimit) {
    const auto sparse = [&](const std::string& name, std::uintmax_t size) {
        const fs::path path = write(name, "");
        // Growing an empty file this way leaves a hole that reads as zeros.
        fs::resize_file(path, size);
        return path;
    };
    const std::uintmax_t large = 2 * kMaxStreamBytes;
    // If the constants change so that this no longer holds, the input below would be refused by
    // the file limit and the test would prove nothing about streams.
    ASSERT_LE(large, kMaxInputBytes);
    InputBytes input(sparse("large.dxf", large));
    EXPECT_EQ(input.bytes().size(), large);
    EXPECT_EQ(input.bytes()[large / 2], '\0');
    try {
        // One byte over is the smallest size that must be refused; the message gives the limit in
        // MiB, hence the shift by 20.
        InputBytes tooLarge(sparse("too-large.dxf", kMaxInputBytes + 1));
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const LimitError& error) {
        EXPECT_NE(
            std::string(error.what()).find("larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB"),
            std::string::npos)
            << error.what();
    }
}

// Another program may cut a mapped drawing short while it is read. The pages it no longer backs then read
// as zeros instead of ending the program with a bus error, and the input says it was lost. A bus error
// anywhere else still ends the program.
TEST_F(Files, InputCutShortWhileMappedReadsAsZerosAndSaysSo) {
    std::string content;
    for (int i = 0; content.size() < (1u << 20); ++i) {
        content += "  0\nLINE\n 10\n" + std::to_string(i) + "\n";
    }
    const fs::path cut = write("cut.dxf", content);
    InputBytes input(cut);
    InputBytes intact(write("intact.dxf", content));
    // With pages of 4096 bytes the cut falls inside the second page: bytes 5000 to 8191 are still
    // backed and read as zeros, while reading from 8192 onwards raises the bus error.
    constexpr std::size_t kKept = 5000;
    // The file is cut after both inputs are open, so the view keeps its old length and reaches
    // past the new end.
    fs::resize_file(cut, kKept);
    const std::string_view bytes = input.bytes();
    ASSERT_EQ(bytes.size(), content.size());
    EXPECT_EQ(bytes.substr(0, kKept), std::string_view(content).substr(0, kKept));
    // Counting reads every byte after the cut and so touches the pages that are gone; lost() is
    // asked only afterwards.
    EXPECT_EQ(static_cast<std::size_t>(std::count(bytes.begin() + kKept, bytes.end(), '\0')),
              bytes.size() - kKept);
    EXPECT_TRUE(input.lost());
    // The loss belongs to one input: another that is mapped at the same time must not be blamed
    // for it.
    EXPECT_FALSE(intact.lost());
    EXPECT_NO_THROW(intact.checkIntact());
    try {
        input.checkIntact();
        ADD_FAILURE() << "a drawing cut short while read was taken as intact";
    } catch (const FileError& error) {
        EXPECT_EQ(error.side(), FileError::Side::Input);
        EXPECT_NE(std::string(error.what()).find("it was cut short"), std::string::npos) << error.what();
    }
    // Closing must not wipe out the record of the loss, nor disturb the mapping of the other
    // input.
    input.close();
    EXPECT_TRUE(input.lost());
    EXPECT_EQ(intact.bytes(), content);

    // Maps a file directly, outside InputBytes, and empties it so that no page is backed. Printing
    // the byte keeps the read from being optimised away.
    const auto busErrorElsewhere = [&] {
        const fs::path other = write("other.dxf", content);
        const int file = ::open(other.c_str(), O_RDONLY);
        const auto* view =
            static_cast<const char*>(::mmap(nullptr, content.size(), PROT_READ, MAP_PRIVATE, file, 0));
        fs::resize_file(other, 0);
        std::printf("%d\n", view[content.size() / 2]);
    };
    // This runs in a child process, so the test itself survives. The empty pattern accepts any
    // output; only the death counts.
    EXPECT_DEATH(busErrorElsewhere(), "");
}

TEST_F(Files, OutputReplacesTheTargetOnlyWhenCommitted) {
    const fs::path target = write("out.plt", "old");
    {
        // Leaving this scope destroys the file without a commit, which must keep the old target
        // and remove whatever was written beside it.
        OutputFile file(target);
        file.write("IN;\n");
        file.write(std::string(3u << 20, 'x'));
        EXPECT_EQ(readFile(target), "old");
    }  // not committed: a failure on the way
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(fileCount(), 1u);

    OutputFile file(target);
    file.write("IN;\n");
    file.write("SP0;\n");
    file.commit();
    EXPECT_EQ(readFile(target), "IN;\nSP0;\n");
    EXPECT_EQ(fileCount(), 1u);
}

TEST_F(Files, OutputTheDiskRefusesIsAnErrorAndTheTargetStays) {
    const fs::path target = write("out.plt", "old");
    // A file size limit stands in for a full disk.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limit = previous;
    // 65536 bytes are allowed and 131072 are written. Only the soft limit is lowered, since a
    // process without privileges could not raise the hard one again.
    limit.rlim_cur = 1 << 16;
    // With SIGXFSZ ignored, a write past the limit fails with an error; by default the signal
    // would end the test program.
    setrlimit(RLIMIT_FSIZE, &limit);
    bool refused = false;
    try {
        OutputFile file(target);
        // The refusal may surface in write() or only in commit(), so both stand inside the try.
        file.write(std::string(1 << 17, 'x'));
        file.commit();
    } catch (const FileError& error) {
        refused = error.side() == FileError::Side::Output;
    }
    // Limit and signal handler hold for the whole process, so they are put back before the checks
    // report or read anything.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(refused);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(fileCount(), 1u);
}

}  // namespace
}  // namespace plot::cli
