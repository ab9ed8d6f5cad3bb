/*
 * Stores engine options given as text. SetOption maps an option type to a text member, a flag or a
 * parsed number, and ResetToDefaults puts every member back to its initial value. Texts change
 * under the settings lock; flags and numbers are single atomic stores, so readers on other threads
 * see each value whole.
 */
#include "base/engine_settings.h"

#include "base/ascii_text.h"

#include <charconv>

void CEngineSettings::SetOption(int type, std::string_view value) {
    std::string* text = nullptr;
    std::atomic<bool>* flag = nullptr;
    // Text and flag types only pick their target here and are stored after the switch; the two
    // numeric types parse and store in their own case and return.
    switch (type) {
    case kOptionServiceAddress:
        text = &m_serviceAddress;
        break;
    case kOptionSessionText:
        text = &m_sessionText;
        break;
    case kOptionDefaultDataServer:
        text = &m_defaultDataServer;
        break;
    case kOptionDataFolder:
        text = &m_dataFolder;
        break;
    case kOptionProxyServer:
        text = &m_proxyServer;
        break;
    case kOptionProxyUser:
        text = &m_proxyUser;
        break;
    case kOptionProxyPassword:
        text = &m_proxyPassword;
        break;
    case kOptionLanguage:
        text = &m_language;
        break;
    case kOptionDeleteFinished:
        flag = &m_deleteFinished;
        break;
    case kOptionLoadAtStart:
        flag = &m_loadAtStart;
        break;
    case kOptionAutoRetry:
        flag = &m_autoRetry;
        break;
    case kOptionResumeOnLoad:
        flag = &m_resumeOnLoad;
        break;
    case kOptionSpeedFactor: {
        const std::string_view digits = TrimBlanks(value);
        int level = -1;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), level);
        // The whole trimmed text must be digits: " 2 " gives level 2 and a factor of 0.5, while
        // "2x" or the empty text change nothing. A readable level outside 0 to 2, such as 3, is
        // ignored as well.
        if (error != std::errc() || end != digits.data() + digits.size()) {
            return;
        }
        static constexpr double kFactors[] = {1.5, 1.0, 0.5};
        if (level >= 0 && level <= 2) {
            m_speedFactor.store(kFactors[level]);
        }
        return;
    }
    case kOptionDownloadLimit: {
        const std::string_view digits = TrimBlanks(value);
        std::uint64_t limit = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), limit);
        // from_chars into an unsigned type refuses a leading '-' and digits beyond 2^64 - 1, so
        // "-5" or an overflowing number leaves the limit unchanged.
        if (error == std::errc() && end == digits.data() + digits.size()) {
            m_downloadLimit.store(limit);
        }
        return;
    }
    default:
        return;
    }
    if (text != nullptr) {
        std::lock_guard<std::mutex> lock(m_mutex);
        text->assign(value);
    } else if (flag != nullptr) {
        // Only "false" in any letter case, with no blanks, clears the flag: "FALSE" gives false,
        // while "0", " false" or the empty text give true.
        flag->store(!EqualsIgnoringAsciiCase(value, "false"));
    }
}

void CEngineSettings::ResetToDefaults() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::string* text :
             {&m_serviceAddress, &m_defaultDataServer, &m_sessionText, &m_dataFolder,
              &m_proxyServer, &m_proxyUser, &m_proxyPassword, &m_language}) {
            text->clear();
        }
    }
    // The flags follow one by one after the lock is released. IncrementalSync, which no option
    // type sets, is reset here too.
    m_deleteFinished.store(false);
    m_loadAtStart.store(true);
    m_autoRetry.store(true);
    m_incrementalSync.store(false);
    m_resumeOnLoad.store(true);
    m_speedFactor.store(1.0);
    m_downloadLimit.store(0);
}
