#pragma once

#include "bridge/task_view_info.h"

#include <QString>

#include <chrono>
#include <map>
#include <vector>

// One followed task: its latest record and what following it has seen.
struct FollowedTask {
    using Clock = std::chrono::steady_clock;

    CTaskViewInfo record;
    bool known = false;             // a record has arrived
    int failures = 0;               // times the task failed while followed
    std::int64_t failCountSeen = 0; // the engine's count of its failures, last reported
    // Failed, and the engine tries it again at `retryAt`: the task has not ended.
    bool retrying = false;
    Clock::time_point retryAt;

    // Completed, paused, or failed without a retry to wait for.
    bool Ended() const;
    // Whole seconds until the engine's retry, at least 0.
    int SecondsToRetry(Clock::time_point now) const;
};

// The tasks parvex-cli follows until each has ended. A failed task the engine retries by
// itself is followed through its retries until it has failed `retries` + 1 times; a failure
// the engine does not retry (its wait is a year) ends it at once.
class CTaskFollow {
public:
    using Clock = FollowedTask::Clock;

    explicit CTaskFollow(int retries) : m_retries(retries) {}

    int Retries() const { return m_retries; }
    // Tasks in the order they are shown.
    void Follow(const QString& taskId);
    const std::vector<QString>& Order() const { return m_order; }
    // A record the engine reported changed; records of other tasks are ignored.
    void Update(const QString& taskId, const CTaskViewInfo& record, Clock::time_point now);
    // The followed task, or null before its first record.
    const FollowedTask* Find(const QString& taskId) const;
    bool AllEnded() const;

private:
    int m_retries;
    std::vector<QString> m_order;
    std::map<QString, FollowedTask> m_tasks;
};
