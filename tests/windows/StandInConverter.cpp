// Stands in for plot.exe in the dialog tests: records the raw command line it was started with and
// exits. Beside itself it leaves launch-<pid>.a (GetCommandLineA bytes) and launch-<pid>.w
// (GetCommandLineW as UTF-16LE); the .a file appears last, renamed into place whole.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH * 4] = {};
    ::GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

bool WriteWhole(const std::wstring& path, const void* bytes, std::size_t size) {
    const std::wstring partial = path + L".partial";
    const HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok = ::WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    ::CloseHandle(file);
    return ok && ::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
    const std::wstring base = OwnFolder() + L"launch-" + std::to_wstring(::GetCurrentProcessId());
    const char* narrow = ::GetCommandLineA();
    const wchar_t* wide = ::GetCommandLineW();
    const bool ok = WriteWhole(base + L".w", wide, std::wcslen(wide) * sizeof(wchar_t)) &&
                    WriteWhole(base + L".a", narrow, std::strlen(narrow));
    return ok ? 0 : 1;
}
