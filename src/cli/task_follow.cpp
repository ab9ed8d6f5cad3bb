#include "cli/task_follow.h"

#include <algorithm>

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
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(retryAt - now).count());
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
    const bool failed = record.viewState == view_state::kError;
    if (record.failCount >= 0) {
        // The engine counts the failures, so those between two reports count too. Failures
        // before the first report are not this run's, unless the task is failed then.
        if (!task.known) {
            task.failCountSeen = record.failCount - (failed ? 1 : 0);
        }
        task.failures +=
            static_cast<int>(std::max<std::int64_t>(record.failCount - task.failCountSeen, 0));
        // A record read earlier may arrive after a newer one.
        task.failCountSeen = std::max(task.failCountSeen, record.failCount);
    } else if (failed && !(task.known && task.record.viewState == view_state::kError)) {
        ++task.failures;
    }
    task.record = record;
    task.known = true;
    const bool retried = failed && record.retrySeconds >= 0 &&
                         static_cast<std::uint64_t>(record.retrySeconds) < kNoRetrySeconds;
    task.retryAt = now + std::chrono::seconds(retried ? record.retrySeconds : 0);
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
