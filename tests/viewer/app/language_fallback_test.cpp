// A language the program does not carry: choosing it keeps the language in use, and neither the
// settings file nor the registry names it. This program is built with the English texts only.
#include "DialogFixture.h"

#include <filesystem>

#include "RegistryReader.h"
#include "ui/Settings.h"

namespace fs = std::filesystem;

namespace {

class LanguageFallbackTest : public apptest::DialogFixture {};

TEST_F(LanguageFallbackTest, AMissingLanguageIsNotKept)
{
    StartDialog();
    const fs::path settings = fs::path(TempDir()) / "program";
    fs::create_directories(settings);
    OnUi([&] {
        CTessalyDlg& d = dlg();
        d.m_strAppFolder = platform::ToWindowsPath(settings.string()) + L"\\";
        d.SendMessage(WM_COMMAND, 1034, 0);  // korean
        EXPECT_EQ(GetLanguageName(), L"english");
        EXPECT_EQ(GetLangText(L"IDS_STRING_K_105"), L"Video not found.");
        EXPECT_NE(GetInstallValue(L"language"), L"korean");
        for (const CTDropBoxItem& item : d.m_boxLang.GetItems())
            if (item.id == 1034)
                EXPECT_NE(item.check, 1);
    });
    EXPECT_FALSE(fs::exists(settings / "tessaly.ini"));
    EXPECT_NE(
        testsupport::ReadRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KESTROVAN\\", L"LANGUAGE"),
        L"korean");
    CloseDialog();
}

}  // namespace
