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

// A DXF R2000 part drawing with Chinese texts, within what the program's note asks for.
constexpr const wchar_t* kDrawing = L"r2000-gbk-mechanical-part.dxf";

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool HaveRealConversion() {
    const RealConversionPaths& paths = RealConversion();
    return !paths.converter.empty() && Exists(paths.corpus + L"\\" + kDrawing);
}

// A whole plot: it starts with IN; and nothing follows SP0;.
void ExpectCompletePlot(const std::wstring& plt) {
    const std::string plot = ReadAll(plt);
    EXPECT_EQ(plot.substr(0, 3), "IN;");
    ASSERT_GE(plot.size(), 5u);
    EXPECT_EQ(plot.substr(plot.size() - 5), "SP0;\n");
}

TEST(RealConverter, TurnsATypedDrawingIntoAPlotFile) {
    if (!HaveRealConversion()) {
        GTEST_SKIP() << "skipped: corpus not found";
    }
    const RealConversionPaths& paths = RealConversion();
    ScratchFolder folder(L"real", false);
    // The plain case: paths without blanks.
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
    ExpectCompletePlot(plt);
    EXPECT_TRUE(vorlen.IsRunning());
}

// A folder of the drive's root, removed with what is in it when the test ends.
class RootFolder {
  public:
    explicit RootFolder(std::wstring path) : path_(std::move(path)) {
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    RootFolder(const RootFolder&) = delete;
    RootFolder& operator=(const RootFolder&) = delete;
    ~RootFolder() {
        WIN32_FIND_DATAW entry{};
        const HANDLE search = ::FindFirstFileW((path_ + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                ::DeleteFileW((path_ + L"\\" + entry.cFileName).c_str());
            } while (::FindNextFileW(search, &entry));
            ::FindClose(search);
        }
        ::RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& Path() const { return path_; }

  private:
    std::wstring path_;
};

// Standard error of this process, and so of the programs it starts, goes to a file while this lives.
// Under Wine a console program that a window program starts writes to the standard handles it was
// handed, where Windows gives it a console window of its own.
class ErrorsToFile {
  public:
    explicit ErrorsToFile(std::wstring path)
        : path_(std::move(path)), saved_(::GetStdHandle(STD_ERROR_HANDLE)) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        file_ = ::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              CREATE_ALWAYS, 0, nullptr);
        ::SetStdHandle(STD_ERROR_HANDLE, file_);
    }
    ErrorsToFile(const ErrorsToFile&) = delete;
    ErrorsToFile& operator=(const ErrorsToFile&) = delete;
    ~ErrorsToFile() {
        ::SetStdHandle(STD_ERROR_HANDLE, saved_);
        ::CloseHandle(file_);
    }
    std::string Text() const { return ReadAll(path_); }

  private:
    std::wstring path_;
    HANDLE saved_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The user's own folders, named with blanks and Chinese characters, as on a Chinese system. Vorlen
// writes the paths unquoted; the converter finds them again by the line's layout. On a Western
// system (code page 1252) the Chinese characters become '?' on the way, the converter says so and
// writes nothing.
TEST(RealConverter, FoldersWithBlanksAndChineseNames) {
    if (!HaveRealConversion()) {
        GTEST_SKIP() << "skipped: corpus not found";
    }
    const RealConversionPaths& paths = RealConversion();
    const UINT codePage = ::GetACP();
    if (codePage != 936 && codePage != 1252) {
        GTEST_SKIP() << "not checked in code page " << codePage;
    }
    ScratchFolder folder(L"blanks", false);
    ASSERT_TRUE(::CopyFileW(paths.converter.c_str(), (folder.Path() + L"\\plot.exe").c_str(), FALSE));
    const RootFolder drawings(L"C:\\图纸 新建");
    const RootFolder plots(L"C:\\输出 文件");
    const std::wstring dxf = drawings.Path() + L"\\part 1.dxf";
    const std::wstring plt = plots.Path() + L"\\part 1.plt";
    ASSERT_TRUE(::CopyFileW((paths.corpus + L"\\" + kDrawing).c_str(), dxf.c_str(), FALSE));
    ::SetEnvironmentVariableW(L"PLOT_NO_PAUSE", L"1");
    const ErrorsToFile errors(folder.Path() + L"\\errors.txt");
    VorlenProcess vorlen(folder);
    ASSERT_NE(vorlen.Dialog(), nullptr) << "Vorlen's window did not appear";

    ASSERT_TRUE(TypeIntoField(vorlen.Dialog(), vorlen.Item(IDC_DXF_PATH), dxf));
    ASSERT_TRUE(TypeIntoField(vorlen.Dialog(), vorlen.Item(IDC_PLT_PATH), plt));
    ::SendMessageW(vorlen.Item(IDC_CONVERT), BM_CLICK, 0, 0);

    std::string message;
    const auto converterFailed = [&] {
        return (message = errors.Text()).find("plot: error:") != std::string::npos;
    };
    if (codePage == 936) {
        ASSERT_TRUE(PollUntil([&] { return (Exists(plt) && !vorlen.HasRunningChild()) || converterFailed(); },
                              120000))
            << "no plot file, or the converter did not finish";
        ASSERT_FALSE(converterFailed()) << message;
        ExpectCompletePlot(plt);
        return;
    }
    ASSERT_TRUE(PollUntil(converterFailed, 60000)) << "the converter said nothing: " << message;
    EXPECT_NE(message.find("input 'C:\\?? ??\\part 1.dxf' holds '?'"), std::string::npos) << message;
    EXPECT_NE(message.find("code page 1252"), std::string::npos) << message;
    EXPECT_TRUE(PollUntil([&] { return !vorlen.HasRunningChild(); })) << "the converter did not end";
    EXPECT_FALSE(Exists(plt));
    EXPECT_TRUE(vorlen.IsRunning());
}

}  // namespace
}  // namespace vorlen_test
