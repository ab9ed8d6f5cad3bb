/*
 * Gathers action records from any thread and sends them from the worker's own thread, one GET per
 * record to the statistics host, without reading the reply. ReportSuccess and ReportFailure reach
 * the running worker through the runtime context. Push appends under the mutex and wakes Take, and
 * DoWork loops on Take until a stop is asked for. DoWork fetches the user's ids once and appends
 * them to every query. On leaving, it marks the worker closed and drops whatever is still queued.
 */
#include "engine/send_action_record_worker.h"

#include "base/engine_context.h"
#include "engine/runtime_context.h"
#include "log/format_text.h"
#include "net/http_client.h"
#include "net/service_calls.h"
#include "net/service_request.h"
#include "net/statistics_config.h"

#include <chrono>
#include <utility>

namespace {

// The longest single wait in Take, so m_stop is checked again at least this often even without a
// notification.
constexpr std::chrono::milliseconds kIdleWait{50};

void PushToEngineWorker(ActionRecord record) {
    CSendActionRecordWorker* worker = GetRuntimeContext().statisticsWorker.load();
    if (worker != nullptr) {
        worker->Push(std::move(record));
    }
}

} // namespace

CSendActionRecordWorker::~CSendActionRecordWorker() {
    StopForDestruction();
}

void CSendActionRecordWorker::Push(ActionRecord record) {
    // Asked before the queue lock: RequestStop takes that lock under the thread-state lock.
    if (!IsRunning()) {
        // A worker whose thread is not running takes no records; each one is dropped here.
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // m_closed covers a record pushed after DoWork has drained the queue while the thread
        // still counts as running.
        if (m_closed || m_stop) {
            return;
        }
        m_queue.push_back(std::move(record));
    }
    m_wake.notify_one();
}

void CSendActionRecordWorker::RequestStop() {
    {
        // Under the lock so a DoWork about to wait cannot miss the wake-up.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

std::optional<ActionRecord> CSendActionRecordWorker::Take() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_queue.empty()) {
            ActionRecord record = std::move(m_queue.front());
            m_queue.pop_front();
            return record;
        }
        // Waits with the lock released; both a push and RequestStop notify under this mutex.
        m_wake.wait_for(lock, kIdleWait);
    }
    return std::nullopt;
}

void CSendActionRecordWorker::DoWork() {
    ServiceReply identity;
    // If the user info cannot be fetched, both ids are sent empty and records still go out.
    if (GetUserInfo(identity) != 0) {
        identity.resultText.clear();
        identity.secondResultText.clear();
    }
    // Encoded like the record's texts: the ids come from the service.
    const std::string suffix =
        FormatText("&aid=%s&uid=%s", PercentEncode(identity.secondResultText).c_str(),
                   PercentEncode(identity.resultText).c_str());
    const std::string statisticsUrl = GetStatisticsConfig().statisticsUrl;
    const std::string base = statisticsUrl + "/st.gif?";
    // Take returns nullopt only once a stop was asked for, so records still queued at that moment
    // are never sent.
    while (std::optional<ActionRecord> record = Take()) {
        const std::optional<std::string> query = ActionQuery(*record);
        // Without a statistics host there is nowhere to send: the record is dropped.
        if (!query || statisticsUrl.empty()) {
            // The record is still taken off the queue, so skipped records do not pile up.
            continue;
        }
        CHttpClient client("GET", base + *query + suffix);
        // The same stop flag aborts a request that is already in flight.
        client.SetAbortFlag(&m_stop);
        client.SendWithoutReply();
    }
    std::lock_guard lock(m_mutex);
    m_closed = true;
    // Records queued between the last Take and this point are discarded, and later pushes are
    // refused by m_closed.
    m_queue.clear();
}

void ReportSuccess(std::int32_t kind, const std::string& path, std::int64_t size,
                   std::int32_t speed) {
    PushToEngineWorker({kind, path, size, speed, 0, {}});
}

void ReportFailure(std::int32_t kind, const std::string& path, std::int32_t errorState,
                   const std::string& errorCode) {
    PushToEngineWorker({kind, path, 0, 0, errorState, errorCode});
}
