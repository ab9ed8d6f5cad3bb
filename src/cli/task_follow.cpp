#include "cli/task_follow.h"

#include <algorithm>

namespace {

// A report of the same failure may come again (another change of the record); a new failure
// brings a new wait, later than the one already known by more than the tracker's jitter.
constexpr std::chrono::milliseconds kSameFailureSlack{1500};

} // namespace

bool FollowedTask::Ended() const {
    switch (record.viewState) {
    case view_state::kCompleted:
    case view_state::kPaused:
        return known;
    case view_state::kError:
        return known && !retrying;
    default:
        return false;
    }
}

int FollowedTask::SecondsToRetry(Clock::time_point now) const {
    if (!retrying || now >= retryAt) {
        return 0;
    }
    // Rounded up: a wait of 0.3 s still shows 1.
    return static_cast<int>(
        std::chrono::ceil<std::chrono::seconds>(retryAt - now).count());
}

void CTaskFollow::Follow(const QString& taskId) {
    if (std::find(m_order.begin(), m_order.end(), taskId) == m_order.end()) {
        m_order.push_back(taskId);
    }
}

void CTaskFollow::Update(const QString& taskId, const CTaskViewInfo& record,
                         Clock::time_point now) {
    if (std::find(m_order.begin(), m_order.end(), taskId) == m_order.end()) {
        return; // another task of the engine
    }
    FollowedTask& task = m_tasks[taskId];
    const bool wasFailed = task.known && task.record.viewState == view_state::kError;
    task.record = record;
    task.known = true;
    if (record.viewState != view_state::kError) {
        task.retrying = false;
        return;
    }
    const bool retried = record.retrySeconds >= 0 &&
                         static_cast<std::uint64_t>(record.retrySeconds) < kNoRetrySeconds;
    const Clock::time_point retryAt =
        now + std::chrono::seconds(retried ? record.retrySeconds : 0);
    // Failed again between two reports: the engine retried and the new wait runs from now.
    const bool failedAgain = wasFailed && retried && retryAt > task.retryAt + kSameFailureSlack;
    if (!wasFailed || failedAgain) {
        ++task.failures;
    }
    task.retryAt = retryAt;
    task.retrying = retried && task.failures <= m_retries;
}

const FollowedTask* CTaskFollow::Find(const QString& taskId) const {
    const auto found = m_tasks.find(taskId);
    return found != m_tasks.end() ? &found->second : nullptr;
}

bool CTaskFollow::AllEnded() const {
    return std::all_of(m_order.begin(), m_order.end(), [this](const QString& id) {
        const FollowedTask* task = Find(id);
        return task != nullptr && task->Ended();
    });
}
