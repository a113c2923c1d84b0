/*
 * Converts the command to the thread's ANSI code page and hands it to WinExec, giving up silently
 * when the conversion fails.
 */
#include "convert/LaunchConverter.h"

std::string NarrowCommand(const CString& command, UINT codePage) {
    // Counting the terminator makes even an empty command convert to one byte, so a size of zero
    // can only mean failure.
    const int units = command.GetLength() + 1;
    const int size = ::WideCharToMultiByte(codePage, 0, command, units, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(codePage, 0, command, units, narrow.data(), size, nullptr, nullptr) != size) {
        return {};
    }
    return narrow;
}

void LaunchConverter(const CString& command) {
    const std::string narrow = NarrowCommand(command, CP_THREAD_ACP);
    if (narrow.empty()) {
        return;
    }
    ::WinExec(narrow.c_str(), SW_SHOW);
}
