/*
 * Keeps the process-wide statistics settings behind a mutex. They start from two environment
 * variables read on first use and can be replaced at any time. IsPublicServiceAddress tests a
 * service address against the configured public host.
 */
#include "net/statistics_config.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives an empty text.
    return value != nullptr ? value : "";
}

struct ConfigHolder {
    std::mutex mutex;
    StatisticsConfig config{EnvironmentText("PARVEX_PUBLIC_HOST"),
                            EnvironmentText("PARVEX_STATISTICS_URL")};
};

// The environment is read once, on first use.
ConfigHolder& Holder() {
    static ConfigHolder holder;
    return holder;
}

} // namespace

StatisticsConfig GetStatisticsConfig() {
    ConfigHolder& holder = Holder();
    std::lock_guard lock(holder.mutex);
    // A copy is returned, so callers keep a consistent pair even if SetStatisticsConfig runs
    // meanwhile.
    return holder.config;
}

void SetStatisticsConfig(StatisticsConfig config) {
    ConfigHolder& holder = Holder();
    std::lock_guard lock(holder.mutex);
    holder.config = std::move(config);
}

bool IsPublicServiceAddress(const std::string& serviceAddress) {
    const std::string host = GetStatisticsConfig().publicHost;
    // The test is a plain substring match, so host "a.b" also matches "xa.b.c"; an empty host
    // never matches.
    return !host.empty() && serviceAddress.find(host) != std::string::npos;
}
