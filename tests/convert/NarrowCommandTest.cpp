#include "convert/ConverterCommand.h"
#include "convert/LaunchConverter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The narrow line must hold every byte the code page needs: in UTF-8 a Chinese character takes three
// bytes, more than twice its one UTF-16 unit.
TEST(NarrowCommand, SizesTheLineByWhatTheCodePageNeeds) {
    const std::wstring path = L"C:\\图纸\\中文中文中文.dxf";
    const std::string narrow = NarrowCommand(BuildConverterCommand(path.c_str(), L"o.plt"), CP_UTF8);
    const std::string expected =
        "plot.exe    PDMS    C:\\\xe5\x9b\xbe\xe7\xba\xb8\\"
        "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87.dxf     o.plt    autosize";
    EXPECT_EQ(narrow, expected + '\0');
}

TEST(NarrowCommand, KeepsTheTerminator) {
    const std::string narrow = NarrowCommand(L"plot.exe", 1252);
    EXPECT_EQ(narrow, std::string("plot.exe", 9));
}

TEST(NarrowCommand, GivesNothingForACodePageTheSystemLacks) {
    EXPECT_TRUE(NarrowCommand(L"plot.exe", 12345).empty());
}

TEST(NarrowCommand, ReplacesWhatTheCodePageCannotHold) {
    const std::string narrow = NarrowCommand(L"中文", 1252);
    EXPECT_EQ(narrow, std::string("??", 3));
}

}  // namespace
