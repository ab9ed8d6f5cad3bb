/*
 * Checks the table of window texts by number in both languages: that numbers in use have text in
 * each, that chosen entries match exactly, and that the current language picks the column. It also
 * covers the helpers that add mnemonics, format error messages and keep format arguments equal
 * between the languages.
 */
#include "bridge/lang_text.h"
#include "bridge/language.h"

#include <gtest/gtest.h>

// Every number from 0 to 46 must have a text in both columns.
TEST(LangText, EveryWindowTextExistsInBothLanguages) {
    for (int number = 0; number <= 46; ++number) {
        EXPECT_FALSE(GetLangText(number, kLanguageChinese).isEmpty()) << number;
        EXPECT_FALSE(GetLangText(number, kLanguageEnglish).isEmpty()) << number;
    }
}

TEST(LangText, TextsKeepTheirExactPunctuationAndCase) {
    struct Case {
        int number;
        const char* chinese;
        const char* english;
    } cases[] = {
        {4, "链接下载工具", "Parvex"},
        {21, "剩余：", "Remain："},
        {26, "（无密码请置空）", "（Keep empty if password not exist）"},
        {36, "请选择要下载的文件", "Please select downloaded files "},
        {38, "创建保存路径失败（%d）：%s", "Fail to create saved path（%d）：%s"},
        {43, "无效的链接地址！", "Invalid Link!"},
        {44, "无效的提取码！（%d）", "invalid password （%d）"},
        {45, "不能从链接下载工具下载该链接",
         "Cannot download the link from the Link Download Tool"},
        {46, "正在加载，请稍后。。。。", "Loading, please wait..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetLangText(c.number, kLanguageChinese), QString::fromUtf8(c.chinese));
        EXPECT_EQ(GetLangText(c.number, kLanguageEnglish), QString::fromUtf8(c.english));
    }
    // Separate numbers, equal texts: the windows address them by number.
    EXPECT_EQ(GetLangText(11, kLanguageEnglish), GetLangText(31, kLanguageEnglish));
    EXPECT_EQ(GetLangText(28, kLanguageChinese), GetLangText(45, kLanguageChinese));
    EXPECT_NE(GetLangText(28, kLanguageEnglish), GetLangText(45, kLanguageEnglish));
}

TEST(LangText, UnknownNumbersAreEmptyAndTheCurrentLanguageChoosesTheColumn) {
    // Numbers outside the table give an empty text rather than failing.
    for (int number : {-1, 1000}) {
        EXPECT_TRUE(GetLangText(number, kLanguageChinese).isEmpty());
        EXPECT_TRUE(GetLangText(number, kLanguageEnglish).isEmpty());
    }
    ApplyLanguage(kLanguageChinese);
    EXPECT_EQ(GetLangText(4), QString::fromUtf8("链接下载工具"));
    ApplyLanguage(kLanguageEnglish);
    EXPECT_EQ(GetLangText(4), "Parvex");
    ApplyLanguage(7); // anything but 1 is English
    EXPECT_EQ(GetLangText(19), "Complete");
}

// The letter is matched regardless of case and & goes before its first match, as 'v' in Remove
// shows; a text without the letter gets it appended as (&A).
TEST(LangText, MnemonicsMarkTheLetterOrFollowTheText) {
    struct Case {
        const char* text;
        char letter;
        const char* marked;
    } const cases[] = {
        {"Add", 'A', "&Add"},       {"Pause", 'P', "&Pause"},   {"Start", 's', "&Start"},
        {"Detail", 'D', "&Detail"}, {"Remove", 'v', "Remo&ve"}, {"添加", 'A', "添加(&A)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithMnemonic(QString::fromUtf8(c.text), c.letter), QString::fromUtf8(c.marked));
    }
}

TEST(LangText, ErrorMessagesFallBackToTheInternalErrorText) {
    ApplyLanguage(kLanguageEnglish);
    // The server's message is kept and the code appended in parentheses; an empty message is
    // replaced by the internal error text of the current language.
    EXPECT_EQ(ErrorMessageText("wrong password", 20003), "wrong password(20003)");
    EXPECT_EQ(ErrorMessageText("", 12029), "Internal error(12029)");
    // Percent sequences in the message stay literal, so it is never used as a format.
    EXPECT_EQ(ErrorMessageText("50%1 %2 off", 5), "50%1 %2 off(5)");
    ApplyLanguage(kLanguageChinese);
    EXPECT_EQ(ErrorMessageText("", 0), QString::fromUtf8("服务器内部错误(0)"));
}

// Every format text takes the same arguments in both languages: LangFormat passes them
// unchecked.
TEST(LangText, FormatTextsTakeTheSameArgumentsInBothLanguages) {
    // Collects the character after each %, skipping it so %% counts once: （%d）：%s gives ds.
    const auto specifiers = [](const QString& text) {
        QString found;
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == u'%') {
                found += text[i + 1];
                ++i;
            }
        }
        return found;
    };
    // The range runs past both ends of the table so that gaps and out-of-range numbers are checked
    // to be empty in both columns together.
    for (int number = -1; number <= 200; ++number) {
        const QString chinese = GetLangText(number, kLanguageChinese);
        const QString english = GetLangText(number, kLanguageEnglish);
        EXPECT_EQ(chinese.isEmpty(), english.isEmpty()) << number;
        EXPECT_EQ(specifiers(chinese), specifiers(english)) << number;
    }
}
