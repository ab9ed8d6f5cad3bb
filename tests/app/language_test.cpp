/*
 * Tests how the interface language is picked at start from the stored settings, how switching it
 * is saved, and that Qt's own texts follow it. Each test gets a settings file in its own temporary
 * folder, named through PARVEX_HOME, so ApplyStartupLanguage reads only what the test wrote.
 * ExpectChinese checks four views of the current language together: the index, the numeric id, the
 * code and Qt's default locale.
 */
#include "app/data_folders.h"
#include "app/language.h"
#include "app/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

class Language : public ::testing::Test {
protected:
    // Declared before `home`, so the folder exists when the variable names it, and members are
    // destroyed in reverse order, so the variable is restored before the folder goes.
    TempDir dir;
    ScopedEnv home{"PARVEX_HOME", dir.Path()};
};

void ExpectChinese(bool chinese) {
    EXPECT_EQ(GetLanguageIndex(), chinese ? kLanguageChinese : kLanguageEnglish);
    EXPECT_EQ(GetLanguageId(), chinese ? 2052 : 1033);
    EXPECT_EQ(GetLanguageCode(), chinese ? "cn" : "en");
    EXPECT_EQ(QLocale().language(), chinese ? QLocale::Chinese : QLocale::English);
}

} // namespace

TEST_F(Language, TheStoredCodeSelectsTheStartupLanguage) {
    // The match is exact apart from letter case: "Cn" and "ZH" select Chinese, while "zh-CN" and "
    // cn" do not, and empty or unknown codes give English.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"cn", true},  {"zh", true},  {"ZH", true}, {"Cn", true},   {"zh-CN", false},
        {"en", false}, {"xx", false}, {"", false},  {" cn", false},
    };
    for (const auto& [code, chinese] : cases) {
        SCOPED_TRACE("Language=\"" + code + "\"");
        WriteFile(GetSettingsFilePath(), "<Parvex><Language>" + code + "</Language></Parvex>");
        // Starting from the opposite language proves that ApplyStartupLanguage set the expected
        // one rather than leaving the previous state in place.
        ApplyLanguage(chinese ? kLanguageEnglish : kLanguageChinese); // start from the other one
        ApplyStartupLanguage();
        ExpectChinese(chinese);
    }
}

// No settings file is written here, so a missing value gives Chinese, unlike a stored empty code,
// which gives English in the test above.
TEST_F(Language, AFreshInstallationStartsInChinese) {
    ApplyLanguage(kLanguageEnglish);
    ApplyStartupLanguage();
    ExpectChinese(true);
}

TEST_F(Language, SwitchingIsRememberedForTheNextStart) {
    ApplyStartupLanguage();
    SwitchLanguage(kLanguageEnglish);
    ExpectChinese(false);
    EXPECT_EQ(ReadSetting(kSettingLanguage, ""), "en");

    SwitchLanguage(kLanguageChinese);
    // Chinese is saved as the code "cn", checked in the raw file text rather than through
    // ReadSetting.
    EXPECT_NE(ReadFile(GetSettingsFilePath()).find("<Language>cn</Language>"), std::string::npos);

    ApplyLanguage(kLanguageEnglish);
    ApplyStartupLanguage(); // the next start
    ExpectChinese(true);

    ApplyLanguage(7); // anything but 1 is English
    ExpectChinese(false);
}

// Qt's own texts (standard buttons, file dialogs) follow the chosen language, and leave it
// again on the switch back.
TEST_F(Language, QtsOwnTextsFollowTheLanguage) {
    ApplyLanguage(kLanguageChinese);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    ApplyLanguage(kLanguageChinese); // applied twice, removed once below
    ApplyLanguage(kLanguageEnglish);
    // "OK" comes back untranslated only if this one English switch removed both Chinese
    // applications.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), "OK");
}
