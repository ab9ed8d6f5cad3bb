/*
 * Turns result codes into message text in English or Chinese. Codes 1 to 19,999 go to the platform
 * table. The engine's own codes come from the table below. The connection-abort retry notice is
 * looked up on its own. Each overload without a language reads the current setting from the engine
 * context and passes it on, so the language rules live only in the two ...TextsInEnglish
 * functions. Those rules differ: the setting "EN" gives English platform texts but Chinese engine
 * texts, and an empty setting gives Chinese engine texts whatever the locale.
 */
#include "base/message_texts.h"

#include "base/ascii_text.h"
#include "base/bilingual_text.h"
#include "base/engine_context.h"
#include "base/platform_error.h"

#include <cstdlib>

namespace {

// Codes with no row here give empty text (see GetErrorText), which includes every service_code
// value.
constexpr BilingualText kEngineTexts[] = {
    {engine_code::kNeedRetryParts, "need retry some parts", "某些数据包错误，需重传..."},
    {engine_code::kLocalHashError, "local hash error!", "本地hash文件错误"},
    {engine_code::kNoFileSize, "Unable to get the download file size!", "无法获取下载文件的大小!"},
    {engine_code::kDownloadLimitReached,
     "The number of downloads of this link has reached a limit!", "该链接的下载次数已达到限制!"},
    {engine_code::kInvalidNameFromServer, "Invalid file name from the server",
     "服务器返回的文件名无效"},
    {engine_code::kWrongRangeFromServer, "The server returned the wrong range",
     "服务器返回的数据范围错误"},
    {engine_code::kDataFolderInUse, "Another copy of the program is already using this data folder",
     "另一个程序实例正在使用此数据文件夹"},
    {engine_code::kEndlessListing,
     "The server's folder listing repeats itself or exceeds 1,000,000 items or 256 levels",
     "服务器返回的文件夹列表重复，或超过 1,000,000 项或 256 层"},
    {engine_code::kFileChangedOnServer, "The file kept changing on the server while downloading",
     "下载期间服务器上的文件不断变化"},
    {engine_code::kLinkReopenRefused,
     "The link's access expired and the link could not be opened again; add the link again",
     "链接访问已过期，且无法重新打开链接，请重新添加链接"},
    {engine_code::kMultiErrors, "multi errors!", "多重错误，正在重试..."},
};

// Upper end of the platform range in GetErrorText; anything from 20,000 up, and 0 or below, is
// looked up in kEngineTexts instead.
constexpr int kLastPlatformCode = 19999;

// The user's locale: the first of LC_ALL, LC_MESSAGES and LANG that is set.
bool LocaleIsChinesePrc() {
    // Only the first variable that is set and non-empty decides: LC_ALL="C" with
    // LANG="zh_CN.UTF-8" gives false, because LC_ALL wins.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            const std::string lower = AsciiLower(value);
            // rfind(..., 0) == 0 is a prefix test, so "zh_CN.UTF-8" and "ZH-CN" match after
            // lowering, while "zh_TW" does not.
            return lower.rfind("zh_cn", 0) == 0 || lower.rfind("zh-cn", 0) == 0;
        }
    }
    return false;
}

std::string CurrentLanguage() {
    return GetEngineContext().settings.Language();
}

} // namespace

// An empty setting defers to the locale. Any other value is English unless it is one of the three
// spellings, so "zh_CN" or "chinese" still gives English.
bool PlatformTextsInEnglish(std::string_view language) {
    if (language.empty()) {
        return !LocaleIsChinesePrc();
    }
    const std::string lower = AsciiLower(language);
    return lower != "zh" && lower != "cn" && lower != "zh-cn";
}

// Exact match: "EN", "en-US" and the empty setting all give Chinese engine texts.
bool EngineTextsInEnglish(std::string_view language) {
    return language == "en";
}

bool PlatformTextsInEnglish() {
    return PlatformTextsInEnglish(CurrentLanguage());
}

bool EngineTextsInEnglish() {
    return EngineTextsInEnglish(CurrentLanguage());
}

std::string GetErrorText(int code) {
    return GetErrorText(code, CurrentLanguage());
}

// Code 0 is outside the platform range and has no engine row, so it comes out empty.
std::string GetErrorText(int code, std::string_view language) {
    if (code >= 1 && code <= kLastPlatformCode) {
        return PlatformErrorText(code, PlatformTextsInEnglish(language));
    }
    const BilingualText* row = FindBilingualText(kEngineTexts, code);
    return row != nullptr ? row->In(EngineTextsInEnglish(language)) : std::string();
}

std::string GetAbortText(int code) {
    return GetAbortText(code, CurrentLanguage());
}

// Only 12030 has a notice, and its language follows the engine-text rule rather than the platform
// rule.
std::string GetAbortText(int code, std::string_view language) {
    if (code != platform_error::kConnectionAborted) {
        return {};
    }
    return EngineTextsInEnglish(language)
               ? "The network connecting is terminated. It will auto retry again later..."
               : "网络连接意外终止，稍后自动重试...";
}

// Unlike the engine texts, this message follows the platform rule, so an empty setting with an
// English locale gives English.
std::string UnusableReplyText() {
    return PlatformTextsInEnglish() ? "The service's reply could not be read"
                                    : "无法读取服务的回复";
}
