/*
 * Keeps the current interface language as an index in one atomic and applies it to Qt. At start-up
 * the stored code from the settings decides, or the locale's environment when there is none. A
 * run-time switch applies the index and writes its code back. Applying also sets Qt's default
 * locale and, on the application's thread, installs or removes Qt's Chinese translations.
 */
#include "bridge/language.h"

#include "bridge/settings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QTranslator>

#include <atomic>
#include <cstdlib>

namespace {

// Written on the window thread only; other threads read it.
std::atomic<int> g_languageIndex{kLanguageEnglish};

// Only A to Z are folded to lower case, so every other byte must match exactly; a difference in
// length gives false at once.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Qt's own texts (file dialogs, standard buttons, context menus of edit boxes) follow the
// chosen language. Installed on the application's thread only, as Qt requires.
void ApplyQtTranslations(bool chinese) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        return;
    }
    // These outlive each call. The QPointer turns null if the application deletes the translator
    // as its parent, and installed tracks whether it is in Qt's list, so each removal and
    // installation happens once.
    static QPointer<QTranslator> translator;
    static bool installed = false;
    if (!chinese) {
        if (translator && installed) {
            QCoreApplication::removeTranslator(translator);
        }
        installed = false;
        return;
    }
    if (!translator) {
        translator = new QTranslator(app);
        installed = false;
        // Without the translations installed Qt's texts stay English; ours are unaffected.
        if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"),
                              QStringLiteral("_"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            return;
        }
    }
    // After a failed load the translator stays, empty, so later calls skip installing it without
    // loading again.
    if (!installed && !translator->isEmpty()) {
        installed = QCoreApplication::installTranslator(translator);
    }
}

} // namespace

int LanguageIndexFromCode(std::string_view code) {
    return (EqualsIgnoreCase(code, "cn") || EqualsIgnoreCase(code, "zh")) ? kLanguageChinese
                                                                          : kLanguageEnglish;
}

void ApplyLanguage(int index) {
    // Any index other than 1, for example 5 or -1, becomes English before it is stored or used.
    const int effective = index == kLanguageChinese ? kLanguageChinese : kLanguageEnglish;
    g_languageIndex.store(effective);
    QLocale::setDefault(effective == kLanguageChinese
                            ? QLocale(QLocale::Chinese, QLocale::China)
                            : QLocale(QLocale::English, QLocale::UnitedStates));
    ApplyQtTranslations(effective == kLanguageChinese);
}

int GetLanguageIndex() {
    return g_languageIndex.load();
}

std::uint16_t GetLanguageId() {
    return GetLanguageIndex() == kLanguageChinese ? kLanguageIdChinese : kLanguageIdEnglish;
}

std::string GetLanguageCode() {
    return GetLanguageIndex() == kLanguageChinese ? "cn" : "en";
}

int LocaleLanguageIndex() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            // Only the first two bytes count: "zh_CN.UTF-8" gives Chinese, "C" or "en_US" English.
            // The first set variable decides even when it is not Chinese.
            return std::string_view(value).substr(0, 2) == "zh" ? kLanguageChinese
                                                                : kLanguageEnglish;
        }
    }
    return kLanguageEnglish;
}

void ApplyStartupLanguage() {
    const std::string stored = ReadSetting(kSettingLanguage, "");
    ApplyLanguage(stored.empty() ? LocaleLanguageIndex() : LanguageIndexFromCode(stored));
}

void SwitchLanguage(int index) {
    ApplyLanguage(index);
    WriteSetting(kSettingLanguage, GetLanguageCode());
}
