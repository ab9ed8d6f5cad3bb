/*
 * Keeps the process-wide HTTP settings. TLS options and time-outs are guarded by one mutex, the
 * shutdown flag is an atomic, and each thread has its own abort-flag pointer. TLS options come
 * from the environment on the first read, unless SetTlsOptions ran before it.
 */
#include "net/http_options.h"

#include "base/engine_context.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

std::mutex g_mutex;
std::optional<TlsOptions> g_tls;
HttpTimeouts g_timeouts;
std::atomic<bool> g_shutdown{false};

TlsOptions TlsFromEnvironment() {
    TlsOptions options;
    if (const char* caFile = std::getenv("PARVEX_CA_FILE")) {
        options.caFile = caFile;
    }
    if (const char* insecure = std::getenv("PARVEX_INSECURE_TLS")) {
        // Only the exact text "1" turns verification off; any other value leaves it on.
        options.insecure = std::string(insecure) == "1";
    }
    return options;
}

} // namespace

TlsOptions GetTlsOptions() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The environment is read at most once, and never after SetTlsOptions has run.
    if (!g_tls) {
        g_tls = TlsFromEnvironment();
    }
    return *g_tls;
}

void SetTlsOptions(TlsOptions options) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_tls = std::move(options);
}

HttpTimeouts GetHttpTimeouts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_timeouts;
}

void SetHttpTimeoutsForTesting(HttpTimeouts timeouts) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_timeouts = timeouts;
}

void SetHttpShutdown(bool shutdown) {
    g_shutdown.store(shutdown);
    if (shutdown) {
        // Readers waiting for the download limit's tokens end now, not at their next slice.
        GetEngineContext().downloadLimiter.WakeAll();
    }
}

bool IsHttpShutdown() {
    return g_shutdown.load();
}

namespace {
// Each thread has its own pointer, which stays null until SetThreadAbortFlag runs on that thread.
thread_local const std::atomic<bool>* t_abortFlag = nullptr;
} // namespace

void SetThreadAbortFlag(const std::atomic<bool>* flag) {
    t_abortFlag = flag;
}

const std::atomic<bool>* ThreadAbortFlag() {
    return t_abortFlag;
}
