// A drawing is mapped into memory. Reading a view whose file is on a drive or network that fails raises an
// in-page error; that comes here as Windows raises it, with the address the reader wanted. The view then
// reads as zeros, the input says it was lost, and an in-page error anywhere else is left alone.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/files.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kDeviceNotConnected = 0xC000009D;  // what a network drive that went away reports

bool passedOn = false;

// Placed last: takes an in-page error that every other handler left alone.
LONG CALLBACK takeWhatCameThrough(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_IN_PAGE_ERROR) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    passedOn = true;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Raises the in-page error a read of `address` meets (continuable, as the system's is); false when no
// handler took it before the one this test places last.
bool raiseInPageError(const void* address) {
    passedOn = false;
    PVOID last = AddVectoredExceptionHandler(0, takeWhatCameThrough);
    const ULONG_PTR arguments[] = {0, reinterpret_cast<ULONG_PTR>(address), kDeviceNotConnected};
    RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, arguments);
    RemoveVectoredExceptionHandler(last);
    return !passedOn;
}

TEST(MappedInput, AViewWhoseDriveFailsReadsAsZerosAndSaysSo) {
    const fs::path path = fs::temp_directory_path() / "plot-mapped-input.dxf";
    const std::string content(3 << 20, 'x');
    std::ofstream(path, std::ios::binary) << content;
    {
        plot::cli::InputBytes input(path);
        plot::cli::InputBytes intact(path);
        const std::string_view bytes = input.bytes();
        ASSERT_TRUE(bytes == content);
        ASSERT_TRUE(raiseInPageError(bytes.data() + content.size() / 2));
        EXPECT_EQ(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\0')), content.size());
        EXPECT_TRUE(input.lost());
        EXPECT_THROW(input.checkIntact(), plot::cli::FileError);
        EXPECT_FALSE(intact.lost());
        EXPECT_TRUE(intact.bytes() == content);

        const std::string elsewhere(16, 'y');
        EXPECT_FALSE(raiseInPageError(elsewhere.data())) << "an error outside the views was taken";
        input.close();
        EXPECT_TRUE(input.lost());
    }
    fs::remove(path);
}

}  // namespace
