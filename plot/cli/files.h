// Reading the input and writing the output safely: the output goes to a temporary file in the target
// folder and is renamed into place only when complete, so a failure never leaves a half-written file
// and never destroys an existing one.
#pragma once

#include <filesystem>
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

// Throws FileError naming the problem.
std::string readWholeFile(const std::filesystem::path& path);

// Throws FileError; the target is either replaced completely or left as it was.
void writeFileAtomically(const std::filesystem::path& target, std::string_view content);

}  // namespace plot::cli
