// Vorlen takes its dialog from a language resource library beside the executable when there is
// one: "<exe name><language abbreviation>.dll", else "<exe name>LOC.dll".
#include "VorlenDriver.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vorlen_test {
namespace {

std::wstring LanguageLibrary() {
    const std::wstring& standIn = Programs().standInConverter;
    return standIn.substr(0, standIn.find_last_of(L'\\') + 1) + L"VorlenLOC.dll";
}

// Gives the abbreviation for the user's interface language, such as ENU for US English. If the
// call fails, the zeroed buffer yields an empty string.
std::wstring UserLanguageAbbreviation() {
    std::array<wchar_t, 16> text{};
    ::GetLocaleInfoW(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), LOCALE_SABBREVLANGNAME,
                     text.data(), static_cast<int>(text.size()));
    return text.data();
}

class LanguageLibraryBesideTheExe : public ::testing::TestWithParam<const char*> {};

TEST_P(LanguageLibraryBesideTheExe, SuppliesTheDialog) {
    const std::string kind = GetParam();
    // "Loc" makes VorlenLOC.dll; "UserLanguage" makes VorlenENU.dll on a US English system. The
    // same library is copied under either name.
    const std::wstring name = L"Vorlen" + (kind == "Loc" ? L"LOC" : UserLanguageAbbreviation()) + L".dll";
    ScratchFolder folder(L"language", false);
    // Has to happen before the process starts, because the dialog is already up when VorlenProcess
    // returns.
    folder.Add(LanguageLibrary(), name);

    VorlenProcess vorlen(folder);

    ASSERT_NE(vorlen.Dialog(), nullptr);
    // The title tells the templates apart: the library's dialog has a longer one than the
    // program's own.
    EXPECT_EQ(WindowText(vorlen.Dialog()), L"Vorlen 语言库")
        << "from " << std::string(name.begin(), name.end());
}

INSTANTIATE_TEST_SUITE_P(Names,
                         LanguageLibraryBesideTheExe,
                         ::testing::Values("Loc", "UserLanguage"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// The library is the same, but its name does not start with that of the executable, so the
// built-in title must appear.
TEST(LanguageLibraryElsewhere, IsIgnored) {
    ScratchFolder folder(L"no-language", false);
    folder.Add(LanguageLibrary(), L"OtherLOC.dll");

    VorlenProcess vorlen(folder);

    ASSERT_NE(vorlen.Dialog(), nullptr);
    EXPECT_EQ(WindowText(vorlen.Dialog()), L"Vorlen");
}

}  // namespace
}  // namespace vorlen_test
