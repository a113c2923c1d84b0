// Vorlen with the converter that ships beside it: a drawing typed in, Convert pressed, a plot file out.
#include "ChooserDriver.h"
#include "RealConverter.h"

#include "resources/resource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vorlen_test {

RealConversionPaths& RealConversion() {
    static RealConversionPaths paths;
    return paths;
}

namespace {

// An AutoCAD 2000 part drawing with Chinese texts, within what the program's note asks for.
constexpr const wchar_t* kDrawing = L"r2000-gbk-mechanical-part.dxf";

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(RealConverter, TurnsATypedDrawingIntoAPlotFile) {
    const RealConversionPaths& paths = RealConversion();
    if (paths.converter.empty() || !Exists(paths.corpus + L"\\" + kDrawing)) {
        GTEST_SKIP() << "skipped: corpus not found";
    }
    ScratchFolder folder(L"real", false);
    // The converter's command line is not quoted, so the paths must be free of blanks.
    ASSERT_EQ(folder.Path().find(L' '), std::wstring::npos) << "temp folder has a blank";
    ASSERT_TRUE(::CopyFileW(paths.converter.c_str(), (folder.Path() + L"\\plot.exe").c_str(), FALSE));
    const std::wstring dxf = folder.Path() + L"\\part.dxf";
    const std::wstring plt = folder.Path() + L"\\part.plt";
    ASSERT_TRUE(::CopyFileW((paths.corpus + L"\\" + kDrawing).c_str(), dxf.c_str(), FALSE));
    // A converter that fails must not wait for a key.
    ::SetEnvironmentVariableW(L"PLOT_NO_PAUSE", L"1");
    VorlenProcess vorlen(folder);
    ASSERT_NE(vorlen.Dialog(), nullptr) << "Vorlen's window did not appear";

    ASSERT_TRUE(TypeIntoField(vorlen.Dialog(), vorlen.Item(IDC_DXF_PATH), dxf));
    ASSERT_TRUE(TypeIntoField(vorlen.Dialog(), vorlen.Item(IDC_PLT_PATH), plt));
    ::SendMessageW(vorlen.Item(IDC_CONVERT), BM_CLICK, 0, 0);

    ASSERT_TRUE(PollUntil([&] { return Exists(plt) && !vorlen.HasRunningChild(); }, 120000))
        << "no plot file, or the converter did not finish";
    const std::string plot = ReadAll(plt);
    EXPECT_EQ(plot.substr(0, 3), "IN;");
    ASSERT_GE(plot.size(), 5u);
    EXPECT_EQ(plot.substr(plot.size() - 5), "SP0;\n");
    EXPECT_TRUE(vorlen.IsRunning());
}

}  // namespace
}  // namespace vorlen_test
