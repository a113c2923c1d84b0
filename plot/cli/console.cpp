/*
 * Carries the program's messages to the terminal and its command line into UTF-8. Errors and
 * warnings have their text escaped by printable, then go through write, which chooses UTF-16 for a
 * Windows console and plain bytes for other targets. Progress and errors share shownPercent_,
 * where -1 means that no progress line is on the screen, so an error knows whether it has a line
 * to wipe first.
 */
#include "cli/console.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include "cli/files.h"

namespace plot::cli {
namespace {

#ifdef _WIN32

// The first call only measures. Its count includes the terminator, so 1 means an empty string and
// 0 a failure; both give an empty result.
std::string narrow(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    // GetConsoleMode fails for pipes and files, which is what tells them from a console.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}
#endif

// Consoles get UTF-16 (any code page shows Chinese right); pipes and files get UTF-8 bytes.
void write(std::FILE* stream, const std::string& utf8) {
#ifdef _WIN32
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (isConsole(handle)) {
        // WriteConsoleW bypasses the stdio buffer, so text still waiting there must go out first
        // to keep the order.
        std::fflush(stream);
        const std::wstring wide = widenUtf8(utf8);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return isConsole(GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE));
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

// Length of the UTF-8 sequence starting at `text[i]`, 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upward would pass U+10FFFF. Stray
    // continuation bytes also fall through to 0.
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    // A sequence cut off by the end of the text is refused here, which keeps the loop below within
    // bounds.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

void appendEscape(std::string& out, const char* format, unsigned value) {
    char escaped[12];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

constexpr std::string_view kProgressPrefix = "\rplot: converting... ";

}  // namespace

std::string printable(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = utf8SequenceLength(utf8, i);
        // Only one byte is consumed, so a good character after a broken one survives: E4 41
        // becomes \xe4A.
        if (length == 0) {
            appendEscape(out, "\\x%02x", byte);
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            appendEscape(out, "\\x%02x", byte);
            ++i;
        } else if (byte == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            appendEscape(out, "\\u%04x", static_cast<unsigned char>(utf8[i + 1]));  // C1 control
            i += 2;
        } else {
            out.append(utf8, i, length);
            i += length;
        }
    }
    return out;
}

std::string failureSummary(int exitCode) {
    switch (exitCode) {
        case 2:
            return "命令行参数错误 / Bad command line";
        case 3:
            return "无法读取输入文件 / The input file cannot be read";
        case 4:
            return "输入文件不是 DXF 文件 / The input is not a DXF file";
        case 5:
            return "DXF 文件已损坏 / The DXF file is damaged";
        case 6:
            return "无法写入输出文件 / The output file cannot be written";
        case 7:
            return "图形过大或无法绘制 / The drawing is too large to plot";
        default:
            return "转换失败 / The conversion failed";
    }
}

void Console::error(const std::string& utf8) {
    if (shownPercent_ >= 0) {
        // The longest progress line is 20 columns of prefix plus "100%", 24 in all. The prefix
        // size also counts its leading carriage return, so 25 blanks are written.
        write(stderr, "\r" + std::string(kProgressPrefix.size() + 4, ' ') + "\r");
        shownPercent_ = -1;
    }
    write(stderr, "plot: error: " + printable(utf8) + "\n");
}

void Console::warnings(const Warnings& warnings) const {
    if (quiet_) {
        return;
    }
    for (const auto& [kind, count] : warnings) {
        write(stderr, "plot: warning: " + printable(kind) +
                          (count > 1 ? " (" + std::to_string(count) + " times)" : "") + "\n");
    }
}

void Console::progress(int percent) {
    // An unchanged percentage is not written again, so frequent calls cost little.
    if (quiet_ || percent == shownPercent_ || !isTerminal(stderr)) {
        return;
    }
    shownPercent_ = percent;
    write(stderr, std::string(kProgressPrefix) + std::to_string(percent) + "%");
}

void Console::finishProgress() {
    if (shownPercent_ >= 0 && !quiet_) {
        write(stderr, "\n");
    }
    // Forgetting the percentage keeps a later error from wiping a line that has already ended.
    shownPercent_ = -1;
}

void Console::print(const std::string& utf8) const {
    write(stdout, utf8);
}

void Console::pauseAfterFailure([[maybe_unused]] int exitCode) const {
#ifdef _WIN32
    if (std::getenv("PLOT_NO_PAUSE") != nullptr) {
        return;
    }
    DWORD processes[2];
    // The call returns the number of attached processes even when the array is too small, so 1
    // means this process is alone. A failure returns 0 and also skips the pause.
    if (GetConsoleProcessList(processes, 2) != 1) {
        return;  // started from a shell that shares this console: it stays open anyway
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!isConsole(input)) {
        return;
    }
    std::string message = "\n";
    message += failureSummary(exitCode);
    message += "\n按任意键关闭 / Press any key to close\n";
    // Written without printable, which would turn the line breaks into visible escapes.
    write(stderr, message);
    // Keys pressed during the conversion are dropped, or they would close the window before the
    // message is read.
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
        // Key releases, mouse and focus events are passed over; a failed read ends the wait.
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            return;
        }
    }
#endif
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // A command line that cannot be split gives an empty list, the same as no arguments.
    if (wide == nullptr) {
        return args;
    }
    for (int i = 1; i < count; ++i) {
        args.push_back(narrow(wide[i]));
    }
    // CommandLineToArgvW allocates the array and its strings as one block, which the caller frees
    // with LocalFree.
    LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
#endif
    return args;
}

std::optional<RawCommandLine> rawCommandLine() {
#ifdef _WIN32
    return RawCommandLine{narrow(GetCommandLineW()), GetACP()};
#else
    return std::nullopt;
#endif
}

}  // namespace plot::cli
