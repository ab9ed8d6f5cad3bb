/*
 * Decides whether incremental synchronisation can be used by fetching the default data server's
 * capability list and requiring both the signature and the patch entries. A failed request is
 * logged with its code and counts as no support.
 */
#include "net/capability_query.h"

#include "base/engine_context.h"
#include "base/engine_log.h"
#include "net/service_calls.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool OffersIncrementalSync(const std::string& baseUrl) {
    ServiceReply reply;
    std::vector<std::string> capabilities;
    // Any nonzero code from GetSupport ends the check as unsupported, whatever the list may hold.
    if (const int result = GetSupport(baseUrl, reply, capabilities); result != 0) {
        EngineLogF(kEngineLogError, "GetIdtSupport: %d", result);
        return false;
    }
    const auto offers = [&capabilities](const char* name) {
        return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
    };
    return offers("files/signature") && offers("files/patch");
}

} // namespace

bool QueryIncrementalSync() {
    const std::string baseUrl = GetEngineContext().settings.DefaultDataServer();
    // Without a default data server start-up makes no network call.
    const bool supported = !baseUrl.empty() && OffersIncrementalSync(baseUrl);
    EngineLogF(kEngineLogInfo, "IsUseRSyncTransfer: %s", supported ? "true" : "false");
    return supported;
}
