/*
 * Tests CEngineSettings, whose options are set by numeric type as text and read back through typed
 * getters, and the engine log hook. Text options are stored as given; flags, the speed factor and
 * the download limit are parsed, with the fallbacks the case tables list; unknown types are
 * ignored. EngineLog and EngineLogF reach a global hook only while one is set.
 */
#include "base/engine_context.h"
#include "base/engine_log.h"
#include "base/engine_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(EngineSettings, TextOptions) {
    CEngineSettings settings;
    // Each option type is paired with its getter through a member-function pointer, so one loop
    // checks all eight.
    const std::pair<int, std::string (CEngineSettings::*)() const> texts[] = {
        {kOptionServiceAddress, &CEngineSettings::ServiceAddress},
        {kOptionSessionText, &CEngineSettings::SessionText},
        {kOptionDefaultDataServer, &CEngineSettings::DefaultDataServer},
        {kOptionDataFolder, &CEngineSettings::DataFolder},
        {kOptionProxyServer, &CEngineSettings::ProxyServer},
        {kOptionProxyUser, &CEngineSettings::ProxyUser},
        {kOptionProxyPassword, &CEngineSettings::ProxyPassword},
        {kOptionLanguage, &CEngineSettings::Language},
    };
    for (const auto& [type, read] : texts) {
        // The value holds the type number, so a getter reading another option fails, and Chinese
        // text checks that non-ASCII bytes survive.
        const std::string value = "value " + std::to_string(type) + " 中文";
        settings.SetOption(type, value);
        EXPECT_EQ((settings.*read)(), value) << type;
    }
    // An empty value is stored as it is rather than being refused.
    settings.SetOption(kOptionLanguage, "");
    EXPECT_EQ(settings.Language(), "");
}

TEST(EngineSettings, FlagsAreTrueUnlessFalse) {
    // Only "false" in any letter case gives false; "0", empty text, a leading space or a longer
    // word all give true.
    const std::pair<const char*, bool> values[] = {
        {"false", false}, {"FALSE", false}, {"False", false}, {"true", true},
        {"", true},       {"0", true},      {" false", true}, {"falsey", true},
    };
    const std::pair<int, bool (CEngineSettings::*)() const> flags[] = {
        {kOptionDeleteFinished, &CEngineSettings::DeleteFinished},
        {kOptionLoadAtStart, &CEngineSettings::LoadAtStart},
        {kOptionAutoRetry, &CEngineSettings::AutoRetry},
        {kOptionResumeOnLoad, &CEngineSettings::ResumeOnLoad},
    };
    for (const auto& [type, read] : flags) {
        for (const auto& [value, expected] : values) {
            // Fresh settings for each pair, so an earlier value cannot carry over.
            CEngineSettings settings;
            settings.SetOption(type, value);
            EXPECT_EQ((settings.*read)(), expected) << type << " " << value;
        }
    }
}

TEST(EngineSettings, DefaultsSpeedFactorAndUnknownTypes) {
    CEngineSettings settings;
    EXPECT_FALSE(settings.DeleteFinished());
    EXPECT_TRUE(settings.LoadAtStart());
    EXPECT_TRUE(settings.AutoRetry());
    EXPECT_TRUE(settings.ResumeOnLoad());
    EXPECT_FALSE(settings.IncrementalSync());
    EXPECT_EQ(settings.SpeedFactor(), 1.0);

    // "2" gives 0.5, "0" gives 1.5 and "1" gives 1.0, with surrounding spaces trimmed; any other
    // text, such as "3", "-1" or "2x", gives 1.0.
    const std::pair<const char*, double> factors[] = {
        {"2", 0.5},  {"0", 1.5},   {"1", 1.0}, {" 2 ", 0.5}, {"3", 1.0},
        {"-1", 1.0}, {"abc", 1.0}, {"", 1.0},  {"2x", 1.0},
    };
    for (const auto& [value, factor] : factors) {
        CEngineSettings fresh;
        fresh.SetOption(kOptionSpeedFactor, value);
        EXPECT_EQ(fresh.SpeedFactor(), factor) << value;
    }

    const std::pair<const char*, std::uint64_t> limits[] = {
        {"0", 0}, {"1048576", 1048576}, {" 500 ", 500}, {"-5", 7}, {"1.5", 7}, {"2M", 7}, {"", 7},
    };
    for (const auto& [value, limit] : limits) {
        CEngineSettings fresh;
        // Setting 7 first shows that a refused value keeps the previous limit: "-5", "1.5", "2M"
        // and "" all leave 7, while "0" and " 500 " are taken.
        fresh.SetOption(kOptionDownloadLimit, "7");
        fresh.SetOption(kOptionDownloadLimit, value);
        EXPECT_EQ(fresh.DownloadLimit(), limit) << value;
    }
    EXPECT_EQ(settings.DownloadLimit(), 0u) << "none by default";

    settings.SetOption(kOptionLanguage, "en");
    // Types 15, 0 and -1 are ignored and leave the other options untouched.
    settings.SetOption(15, "x");
    settings.SetOption(0, "x");
    settings.SetOption(-1, "x");
    EXPECT_EQ(settings.Language(), "en");
    EXPECT_EQ(settings.ServiceAddress(), "");

    settings.SetOption(kOptionLoadAtStart, "false");
    settings.SetOption(kOptionDownloadLimit, "100");
    // ResetToDefaults restores the default of every kind of option shown, text included.
    settings.ResetToDefaults();
    EXPECT_EQ(settings.DownloadLimit(), 0u);
    EXPECT_TRUE(settings.LoadAtStart());
    EXPECT_EQ(settings.Language(), "");
}

// Filled by Capture, a free function handed to SetEngineLogHook by address.
std::vector<std::pair<int, std::string>> g_lines;

void Capture(int level, const char* text) {
    g_lines.emplace_back(level, text);
}

TEST(EngineLog, GoesThroughTheHookOnlyWhenOneIsSet) {
    g_lines.clear();
    SetEngineLogHook(nullptr);
    EngineLog(kEngineLogInfo, "dropped");
    EngineLogF(kEngineLogError, "dropped %d", 1);
    EXPECT_TRUE(g_lines.empty());

    SetEngineLogHook(&Capture);
    EngineLog(kEngineLogInfo, "plain 中文");
    EngineLogF(kEngineLogError, "task %s code %d", "T", 12030);
    // After the hook is cleared the line "after" is dropped; EngineLogF gives the hook the already
    // formatted text.
    SetEngineLogHook(nullptr);
    EngineLog(kEngineLogInfo, "after");
    EXPECT_EQ(g_lines,
              (std::vector<std::pair<int, std::string>>{{kEngineLogInfo, "plain 中文"},
                                                        {kEngineLogError, "task T code 12030"}}));
}

} // namespace
