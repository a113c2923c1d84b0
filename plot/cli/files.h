// Reading the input and writing the output safely: the output goes to a temporary file in the target
// folder and is renamed into place only when complete, so a failure never leaves a half-written file
// and never destroys an existing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plot::cli {

class FileError : public std::runtime_error {
  public:
    enum class Side { Input, Output };
    FileError(Side side, const std::string& message) : std::runtime_error(message), side_(side) {}
    Side side() const { return side_; }

  private:
    Side side_;
};

#ifdef _WIN32
// UTF-8 text to the UTF-16 the wide Windows functions take.
std::wstring widenUtf8(const std::string& utf8);
#endif

// UTF-8 text to a path (wide on Windows, so any character works).
std::filesystem::path pathFromUtf8(const std::string& utf8);
std::string pathToUtf8(const std::filesystem::path& path);

// The folder this program's executable is in; empty when the system does not say.
std::filesystem::path programFolder();

std::uintmax_t inputSize(const std::filesystem::path& path);

// The largest drawing file read. A file is mapped, not copied, and converting takes about 1.4 times the
// drawing's size in memory at its peak: a 32-bit process, with 2 GB of address space on 32-bit Windows (4 GB
// on 64-bit Windows, large-address-aware), reads half as much.
inline constexpr std::uintmax_t kMaxInputBytes = std::uintmax_t{sizeof(void*) < 8 ? 512u : 1024u} << 20;
// The most read from a pipe or a device (an endless stream, such as /dev/zero, included): those bytes are
// copied into memory as they come.
inline constexpr std::uintmax_t kMaxStreamBytes = std::uintmax_t{sizeof(void*) < 8 ? 128u : 256u} << 20;

// Throws FileError naming the problem, and LimitError when the input is larger than maxBytes (than
// kMaxStreamBytes too, when it is not a regular file).
std::string readWholeFile(const std::filesystem::path& path, std::uintmax_t maxBytes = kMaxInputBytes);

// The bytes of an input, read-only: a regular file is mapped into memory, without a copy; anything else
// (a pipe, a device) is read into memory. The bytes stay valid as long as this object.
class InputBytes {
  public:
    // Throws FileError naming the problem, and LimitError when the input is larger than maxBytes (than
    // kMaxStreamBytes too, when it is not a regular file).
    explicit InputBytes(const std::filesystem::path& path, std::uintmax_t maxBytes = kMaxInputBytes);
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    ~InputBytes();

    std::string_view bytes() const { return bytes_; }
    // The bytes before `offset` are not needed again soon: the memory they take may be given back (they
    // stay readable).
    void doneUpTo(std::size_t offset);
    // Gives all the memory back; bytes() is empty from now on.
    void close();

    // Whether the mapped file was cut short (or its drive failed) while it was read: the bytes from there
    // on read as zeros, not as what the file held (see cli/view_guard.h).
    bool lost() const;
    // Throws FileError (input side) saying so when it was: whatever else reading its bytes ran into.
    void checkIntact() const;

  private:
    std::string name_;  // as messages name it
    std::string copy_;  // what was read, when the input could not be mapped
    void* mapping_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::size_t released_ = 0;
    bool lost_ = false;
    std::string_view bytes_;
};

// Where writing `output` ends up: a symbolic link is followed to the file it names (which may not
// exist yet), so the plot replaces that file and the link stays. Throws FileError on a link loop.
std::filesystem::path resolveOutput(const std::filesystem::path& output);

// Throws FileError (output side) when `output` is the same file as `input`: the same path, a link
// to it, or another name for it (same device and inode; on Windows same volume and file index).
void refuseOutputOverInput(const std::filesystem::path& input, const std::filesystem::path& output);

class TemporaryFile;

// A file written piece by piece to a temporary file in the target's folder, which commit() renames over
// the target: until then the target is left as it was, and without a commit the temporary file is
// removed when this object goes. Every function throws FileError naming the problem.
class OutputFile {
  public:
    explicit OutputFile(const std::filesystem::path& target);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    void write(std::string_view piece);
    void commit();

  private:
    std::filesystem::path target_;
    std::unique_ptr<TemporaryFile> temporary_;
};

// Throws FileError; the target is either replaced completely or left as it was.
void writeFileAtomically(const std::filesystem::path& target, std::string_view content);

}  // namespace plot::cli
