/*
 * Handles the program's files: it gives the input drawing as one run of bytes and puts a plot file
 * in place in a single step. InputBytes maps a regular file into memory and falls back to
 * readWholeFile when it cannot be mapped or guarded; its user reports progress with doneUpTo, so
 * that used pages can go, and calls checkIntact to learn whether the view failed. OutputFile
 * writes to a TemporaryFile in the target's folder, and only commit, after a flush, renames it
 * over the target. Without a successful commit the temporary file is removed and the target keeps
 * its old content. Failures are thrown as FileError for the input or output side, an oversized
 * input as LimitError.
 */
#include "cli/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "cli/view_guard.h"
#include "resolve/resolve.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace plot::cli {
namespace {

namespace fs = std::filesystem;

std::string describe(const fs::path& path) {
    std::string quoted = "'";  // appended, not prefixed: GCC 12 warns falsely on "'" + std::string
    quoted += pathToUtf8(path);
    quoted += '\'';
    return quoted;
}

// unique_ptr skips its deleter for null, so a failed open can be put in a File and tested
// afterwards.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openForReading(const fs::path& path) {
#ifdef _WIN32
    return File(_wfopen(path.c_str(), L"rb"));
#else
    return File(std::fopen(path.c_str(), "rb"));
#endif
}

}  // namespace

// A temporary file beside the target; removed again unless committed.
class TemporaryFile {
  public:
    // Both checks come before anything is written, so that a bad target fails here with a clear
    // message and not at the rename after the work is done. When the constructor throws, no
    // temporary file is left, as create is its last step.
    explicit TemporaryFile(const fs::path& target) {
        // A bare name such as "out.plt" has no parent path and means the current folder.
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            throw FileError(FileError::Side::Output, "cannot write output " + describe(target) + ": folder " +
                                                         describe(folder) + " does not exist");
        }
        if (fs::is_directory(target, error)) {
            throw FileError(FileError::Side::Output,
                            "cannot write output " + describe(target) + ": it is a folder");
        }
        // The temporary file has to be in the target's own folder: a rename replaces a file in one
        // step only within one file system.
        create(folder, target.filename());
    }
    // A copy would close the same handle and remove the same file a second time.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Closes first, because Windows does not delete a file that is still open here without
    // sharing. The error is dropped, since a destructor must not throw.
    ~TemporaryFile() {
        close();
        if (!committed_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    // The system may take fewer bytes than offered, so the rest is offered again until nothing is
    // left. False means that part of the content may already be in the file.
    bool write(std::string_view content) {
#ifdef _WIN32
        while (!content.empty()) {
            DWORD written = 0;
            // WriteFile counts in 32 bits, so a larger piece goes out in chunks of 16 MiB: 40 MiB
            // takes three calls, of 16, 16 and 8.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 24));
            if (!WriteFile(handle_, content.data(), chunk, &written, nullptr) || written == 0) {
                return false;
            }
            content.remove_prefix(written);
        }
        return true;
#else
        while (!content.empty()) {
            const ssize_t written = ::write(descriptor_, content.data(), content.size());
            // A signal arrived before anything was written; the same bytes are tried again.
            if (written < 0 && errno == EINTR) {
                continue;
            }
            // Zero counts as a failure too, or the loop could go on without progress.
            if (written <= 0) {
                return false;
            }
            content.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
#endif
    }

    // Everything written is on the disk.
    bool flush() {
#ifdef _WIN32
        return FlushFileBuffers(handle_) != 0;
#else
        // EINVAL means that this kind of file cannot be synced at all, which is no sign of lost
        // data.
        return ::fsync(descriptor_) == 0 || errno == EINVAL;
#endif
    }

    // The file must be closed before the move, as it was opened without sharing on Windows. No
    // write may follow. If the rename fails, committed_ stays false and the destructor removes the
    // temporary file.
    bool commit(const fs::path& target) {
        close();
#ifdef _WIN32
        committed_ = MoveFileExW(path_.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
        committed_ = std::rename(path_.c_str(), target.c_str()) == 0;
#endif
        return committed_;
    }

  private:
    void create(const fs::path& folder, const fs::path& name) {
#ifdef _WIN32
        // CREATE_NEW fails on an existing name, so a file of someone else is never taken over; the
        // next number is tried instead, as in ".out.plt.1234-0.tmp", then ".out.plt.1234-1.tmp".
        // Any other error would come back for each name, so it ends the loop at once.
        for (unsigned attempt = 0; attempt < 100 && handle_ == INVALID_HANDLE_VALUE; ++attempt) {
            path_ = folder / (L"." + name.wstring() + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(attempt) + L".tmp");
            handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
            if (handle_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
                break;
            }
        }
        if (handle_ == INVALID_HANDLE_VALUE) {
            throw FileError(FileError::Side::Output,
                            "cannot write output in folder " + describe(folder) + ": " +
                                std::system_category().message(static_cast<int>(GetLastError())));
        }
#else
        std::string leaf = ".";
        leaf += name.string();
        leaf += ".XXXXXX";
        std::string pattern = (folder / leaf).string();
        // mkstemp replaces the six X in place and creates the file in the same step, so pattern
        // holds the real name only after it succeeds.
        descriptor_ = ::mkstemp(pattern.data());
        if (descriptor_ < 0) {
            throw FileError(FileError::Side::Output, "cannot write output in folder " + describe(folder) +
                                                         ": " + std::strerror(errno));
        }
        path_ = pattern;
        ::fchmod(descriptor_, 0644 & ~currentUmask());
#endif
    }

#ifndef _WIN32
    // The mask can be read only by setting it, so it is set to 0 and put back at once. It is
    // needed because mkstemp opens the file to its owner alone, while a plot file should get the
    // usual rights: a mask of 027 turns 0644 into 0640.
    static mode_t currentUmask() {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }
#endif

    // May be called again: commit closes the file, and the destructor then finds nothing open.
    void close() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
#else
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
#endif
    }

    fs::path path_;
    bool committed_ = false;
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int descriptor_ = -1;
#endif
};

namespace {

#ifdef _WIN32
// unique_ptr takes only nullptr as empty, not INVALID_HANDLE_VALUE, so a raw handle from
// CreateFileW is checked before it is wrapped.
struct HandleCloser {
    using pointer = HANDLE;
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The volume and file index that tell one file from another; false when the file cannot be opened.
bool fileIdentity(const fs::path& path, BY_HANDLE_FILE_INFORMATION& identity) {
    // Access 0 asks for the file's attributes only, which works without the right to read it;
    // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened as well.
    const HANDLE raw = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        return false;
    }
    const Handle handle(raw);
    return GetFileInformationByHandle(handle.get(), &identity) != 0;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return fileIdentity(a, first) && fileIdentity(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}
#else
// stat follows links, so two spellings, a symbolic link or a hard link to one file compare as the
// same. A file that does not exist yet gives false.
bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
#endif

}  // namespace

#ifdef _WIN32
std::wstring widenUtf8(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    // The first call only measures, the second fills. The length is passed explicitly, so no
    // terminating zero is counted or stored. Empty text has to return earlier, because the call
    // rejects a length of 0.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}
#endif

// An empty path means that the folder could not be found.
fs::path programFolder() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A path that does not fit is cut and reported with the full buffer size, so that length
    // counts as a failure.
    if (length == 0 || length >= buffer.size()) {
        return {};
    }
    buffer.resize(length);
    return fs::path(buffer).parent_path();
#else
    std::error_code code;
    const fs::path executable = fs::read_symlink("/proc/self/exe", code);
    return code ? fs::path() : executable.parent_path();
#endif
}

fs::path pathFromUtf8(const std::string& utf8) {
#ifdef _WIN32
    return fs::path(widenUtf8(utf8));
#else
    return fs::path(utf8);
#endif
}

std::string pathToUtf8(const fs::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    if (wide.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
#else
    return path.native();
#endif
}

// 0 stands for an empty file and also for a size that cannot be told, as with a pipe.
std::uintmax_t inputSize(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// The limit is shown in whole MiB, rounded down: 1610612736 bytes read as 1536 MiB. The message
// does not name the file.
[[noreturn]] void throwTooLarge(std::uintmax_t maxBytes) {
    throw LimitError("it is larger than " + std::to_string(maxBytes >> 20) +
                     " MiB, the largest input plot reads");
}

// Returns the content whole or throws; a cut-off part is never returned. The limit is checked
// against the file's size where that is known, and again while reading.
std::string readWholeFile(const fs::path& path, std::uintmax_t maxBytes) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        throw FileError(FileError::Side::Input, "cannot read input " + describe(path) + ": no such file");
    }
    if (fs::is_directory(status)) {
        throw FileError(FileError::Side::Input, "cannot read input " + describe(path) + ": it is a folder");
    }
    File file = openForReading(path);
    if (!file) {
        throw FileError(FileError::Side::Input,
                        "cannot read input " + describe(path) + ": " + std::strerror(errno));
    }
    std::string content;
    if (fs::is_regular_file(status)) {
        // Its size is known: refuse it before reading, or read it into one allocation.
        const std::uintmax_t size = fs::file_size(path, error);
        if (!error && size > maxBytes) {
            throwTooLarge(maxBytes);
        }
        content.reserve(error ? 0 : static_cast<std::size_t>(size));
    } else {
        maxBytes = std::min(maxBytes, kMaxStreamBytes);  // copied in as it comes, perhaps without end
    }
    char buffer[1 << 16];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        // content never exceeds maxBytes, so the subtraction cannot wrap, as adding the two sizes
        // might. With a limit of 100000, a first block of 65536 leaves room for 34464, and a
        // larger second block is refused.
        if (count > maxBytes - content.size()) {
            throwTooLarge(maxBytes);  // a stream without end, or a file that grew
        }
        content.append(buffer, count);
    }
    // fread returns 0 at the end and on an error alike; only ferror tells them apart.
    if (std::ferror(file.get())) {
        throw FileError(FileError::Side::Input, "cannot read input " + describe(path) + ": read error");
    }
    return content;
}

namespace {

#ifdef _WIN32
// The whole file mapped read-only; nullptr when it cannot be (the caller reads it instead).
void* mapWholeFile(const fs::path& path, std::size_t size) {
    const HANDLE raw = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const Handle file(raw);
    const HANDLE rawMapping = CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (rawMapping == nullptr) {
        return nullptr;
    }
    const Handle mapping(rawMapping);  // the view keeps the mapping alive once both handles are closed
    return MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, size);
}

// Nothing is given back here on Windows; doneUpTo still moves its mark along.
void releasePages(void*, std::size_t) {}
#else
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// The mapping outlives the descriptor, which is closed on return. mmap reports failure as
// MAP_FAILED, which is not null, so it is turned into the nullptr that the caller tests for.
void* mapWholeFile(const fs::path& path, std::size_t size) {
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return nullptr;
    }
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (view == MAP_FAILED) {
        return nullptr;
    }
    ::madvise(view, size, MADV_SEQUENTIAL);
    return view;
}

// Unchanged pages of a private file mapping come back from the file when they are read again.
void releasePages(void* start, std::size_t size) {
    ::madvise(start, size, MADV_DONTNEED);
}
#endif

}  // namespace

// Ends in one of two states: mapping_ set and bytes_ looking into it, or mapping_ null and bytes_
// looking into copy_. Pipes, empty files and files that cannot be mapped take the second way.
InputBytes::InputBytes(const fs::path& path, std::uintmax_t maxBytes) : name_(describe(path)) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_regular_file(status)) {
        const std::uintmax_t size = fs::file_size(path, error);
        if (!error && size > maxBytes) {
            throwTooLarge(maxBytes);
        }
        // An empty file cannot be mapped, and on a 32-bit system a file may be larger than the
        // address space can count.
        if (!error && size > 0 && size <= std::numeric_limits<std::size_t>::max()) {
            const auto bytes = static_cast<std::size_t>(size);
            mapping_ = mapWholeFile(path, bytes);
            // A view that cannot be guarded is not used. mapping_ is cleared as the view is
            // unmapped, so that the reading below starts without one.
            if (mapping_ != nullptr && !guardView(mapping_, bytes)) {
                unmapGuardedView(std::exchange(mapping_, nullptr), bytes);
            }
            if (mapping_ != nullptr) {
                mappedSize_ = bytes;
                bytes_ = std::string_view(static_cast<const char*>(mapping_), mappedSize_);
                return;
            }
        }
    }
    copy_ = readWholeFile(path, maxBytes);  // says what is wrong when the file cannot be read at all
    bytes_ = copy_;
}

InputBytes::~InputBytes() {
    close();
}

// The caller is finished with the bytes before offset. They stay readable, but may have to come
// from the file again. For a copy this does nothing.
void InputBytes::doneUpTo(std::size_t offset) {
    constexpr std::size_t kPage = 1 << 16;  // a multiple of every page size in use
    // Rounded down, so that a block still partly in use is kept: offset 200000 gives 196608, three
    // blocks of 65536. Only the part between released_ and this end is released, and a smaller
    // offset than before has no effect.
    const std::size_t end = std::min(offset, mappedSize_) / kPage * kPage;
    if (mapping_ == nullptr || end <= released_) {
        return;
    }
    releasePages(static_cast<char*>(mapping_) + released_, end - released_);
    released_ = end;
}

bool InputBytes::lost() const {
    return lost_ || viewLost(mapping_);
}

// Reading mapped memory returns no error code, so whoever used the bytes has to ask here before
// relying on the result. The answer outlasts close, which keeps it in lost_.
void InputBytes::checkIntact() const {
    if (lost()) {
        throw FileError(
            FileError::Side::Input,
            "cannot read input " + name_ + ": it was cut short, or its drive failed, while it was read");
    }
}

// Views taken from bytes_ earlier are no longer valid after this. A second call finds nothing left
// to free.
void InputBytes::close() {
    if (mapping_ != nullptr) {
        // The unmapping stands first: after a true lost_, the || would skip it and leave the view
        // mapped.
        lost_ = unmapGuardedView(mapping_, mappedSize_) || lost_;
        mapping_ = nullptr;
        mappedSize_ = 0;
    }
    // Swapping with an empty string frees the memory, which clear() would keep.
    std::string().swap(copy_);
    bytes_ = {};
}

#ifdef _WIN32
fs::path resolveOutput(const fs::path& output) {
    const DWORD attributes = GetFileAttributesW(output.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return output;
    }
    // A symbolic link: the file it leads to, as the system resolves it (left alone when dangling).
    const HANDLE raw = CreateFileW(output.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        return output;
    }
    const Handle handle(raw);
    std::wstring target(MAX_PATH, L'\0');
    // When the buffer is too small, the call returns the size it needs, and the second attempt
    // uses that. It can fall short again only if the path changed in between, and then the output
    // is left as given.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleW(
            handle.get(), target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
            return output;
        }
        if (length < target.size()) {
            target.resize(length);
            return fs::path(target);
        }
        target.resize(length + 1);
    }
    return output;
}
#else
// A rename onto a symbolic link replaces the link, not the file behind it, so the links are
// followed here by hand. A dangling link gives the path it names, where the file can then be
// created.
fs::path resolveOutput(const fs::path& output) {
    constexpr int kMostLinks = 40;  // as the system allows in one path
    fs::path target = output;
    for (int links = 0; links < kMostLinks; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error))) {
            return target;
        }
        const fs::path next = fs::read_symlink(target, error);
        if (error) {
            return target;
        }
        // A relative link counts from the folder that holds it: "/a/out.plt" leading to
        // "../b/x.plt" becomes "/a/../b/x.plt".
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    // Reached by links that lead in a circle, or by a chain of 40 or more; 39 are still followed
    // to their end.
    throw FileError(FileError::Side::Output,
                    "cannot write output " + describe(output) + ": too many levels of symbolic links");
}
#endif

// Compares the files themselves, not the spelling of their paths. An output that does not exist
// yet passes.
void refuseOutputOverInput(const fs::path& input, const fs::path& output) {
    if (sameFile(input, output)) {
        throw FileError(FileError::Side::Output, "the output " + describe(output) +
                                                     " is the input drawing itself; name another plot file");
    }
}

// The temporary file is created at once, so a folder that is missing or cannot be written to shows
// before any output is produced.
OutputFile::OutputFile(const fs::path& target)
    : target_(target), temporary_(std::make_unique<TemporaryFile>(target)) {}

// Defined here, where TemporaryFile is a complete type, as unique_ptr needs that to delete it.
OutputFile::~OutputFile() = default;

void OutputFile::write(std::string_view piece) {
    if (!temporary_->write(piece)) {
        throw FileError(FileError::Side::Output,
                        "cannot write output " + describe(target_) + ": the disk refused the data (full?)");
    }
}

// The flush has to precede the rename: otherwise a power failure could leave the target's name on
// a file whose data never reached the disk.
void OutputFile::commit() {
    if (!temporary_->flush()) {
        throw FileError(FileError::Side::Output,
                        "cannot write output " + describe(target_) + ": the disk refused the data (full?)");
    }
    if (!temporary_->commit(target_)) {
        throw FileError(FileError::Side::Output,
                        "cannot write output " + describe(target_) + ": cannot replace the file");
    }
}

// If any step throws, file goes out of scope and takes the temporary file with it.
void writeFileAtomically(const fs::path& target, std::string_view content) {
    OutputFile file(target);
    file.write(content);
    file.commit();
}

}  // namespace plot::cli
