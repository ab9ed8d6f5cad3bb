#include "bridge/data_folders.h"
#include "bridge/language.h"
#include "bridge/settings.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"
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
    TempDir dir;
    ScopedEnv home{"PARVEX_HOME", dir.Path()};
    // A Chinese locale, so that a stored English setting is seen to win over it.
    ScopedEnv all{"LC_ALL", std::nullopt};
    ScopedEnv messages{"LC_MESSAGES", std::nullopt};
    ScopedEnv lang{"LANG", "zh_CN.UTF-8"};
};

void ExpectChinese(bool chinese) {
    EXPECT_EQ(GetLanguageIndex(), chinese ? kLanguageChinese : kLanguageEnglish);
    EXPECT_EQ(GetLanguageId(), chinese ? 2052 : 1033);
    EXPECT_EQ(GetLanguageCode(), chinese ? "cn" : "en");
    EXPECT_EQ(QLocale().language(), chinese ? QLocale::Chinese : QLocale::English);
}

} // namespace

TEST_F(Language, TheStoredCodeSelectsTheStartupLanguage) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"cn", true},     {"zh", true},  {"ZH", true},  {"Cn", true},
        {"zh-CN", false}, {"en", false}, {"xx", false}, {" cn", false},
    };
    for (const auto& [code, chinese] : cases) {
        SCOPED_TRACE("Language=\"" + code + "\"");
        WriteFile(GetSettingsFilePath(), "<Parvex><Language>" + code + "</Language></Parvex>");
        ApplyLanguage(chinese ? kLanguageEnglish : kLanguageChinese); // start from the other one
        ApplyStartupLanguage();
        ExpectChinese(chinese);
    }
}

// Without a stored setting (a fresh installation, or an empty one) the locale decides: the first
// of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
TEST_F(Language, WithoutAStoredSettingTheLocaleDecides) {
    struct Case {
        std::optional<std::string> all, messages, lang;
        bool chinese;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "zh_CN.UTF-8", true},
        {std::nullopt, std::nullopt, "zh_TW", true},
        {std::nullopt, std::nullopt, "en_US.UTF-8", false},
        {std::nullopt, std::nullopt, "C", false},
        {std::nullopt, std::nullopt, std::nullopt, false},
        {"en_GB.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", false},
        {"", "zh_CN.UTF-8", "en_US.UTF-8", true},
        {std::nullopt, "en_US.UTF-8", "zh_CN.UTF-8", false},
        {"zh_HK.UTF-8", std::nullopt, "en_US.UTF-8", true},
    };
    for (const std::string& stored : {std::string(), std::string("<Language></Language>")}) {
        WriteFile(GetSettingsFilePath(), "<Parvex>" + stored + "</Parvex>");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.all.value_or("-") + " " + c.messages.value_or("-") + " " +
                         c.lang.value_or("-") + " " + stored);
            ScopedEnv all{"LC_ALL", c.all};
            ScopedEnv messages{"LC_MESSAGES", c.messages};
            ScopedEnv lang{"LANG", c.lang};
            ApplyLanguage(c.chinese ? kLanguageEnglish : kLanguageChinese);
            ApplyStartupLanguage();
            ExpectChinese(c.chinese);
        }
    }
}

TEST_F(Language, SwitchingIsRememberedForTheNextStart) {
    ApplyStartupLanguage();
    SwitchLanguage(kLanguageEnglish);
    ExpectChinese(false);
    EXPECT_EQ(ReadSetting(kSettingLanguage, ""), "en");

    SwitchLanguage(kLanguageChinese);
    EXPECT_NE(ReadFile(GetSettingsFilePath()).find("<Language>cn</Language>"), std::string::npos);

    ApplyLanguage(kLanguageEnglish);
    ScopedEnv english{"LANG", "en_US.UTF-8"};
    ApplyStartupLanguage(); // the next start, in an English locale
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
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), "OK");
}
