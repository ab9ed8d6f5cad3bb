#pragma once

#include "bridge/task_view_info.h"
#include "cli/task_follow.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <map>

// One task as parvex-cli shows it: name, then percent, bytes, speed and remaining time while
// it runs, or its state word.
QString TaskLine(const CTaskViewInfo& record);
// The line of a followed task: TaskLine, or while it waits for the engine's retry its failure,
// the retry's number and the seconds left.
QString FollowedLine(const FollowedTask& task, int retries, FollowedTask::Clock::time_point now);
// A view state is where a task started again comes to rest: completed, failed or paused.
bool IsEndState(int viewState);

// The live display of the followed tasks. On a terminal it keeps one line per task and
// redraws the block in place; as plain text it prints a line when a task's state changes
// and, while it runs, at most every few seconds; as JSON lines it prints events: "state" on
// every change of the state word, "retry" for each retry awaited, "progress" at most twice a
// second per task.
class CProgressView {
public:
    enum class Mode { kTerminal, kPlain, kJson };

    CProgressView(std::FILE* out, Mode mode, int retries);

    // Tasks in the order they are shown; a task without a record yet shows its id.
    void Follow(const QString& taskId);
    // Keeps the record of a followed task; others are ignored.
    void Update(const QString& taskId, const CTaskViewInfo& record);
    const CTaskFollow& Tasks() const { return m_tasks; }
    // Whether every followed task has ended.
    bool AllEnded() const { return m_tasks.AllEnded(); }
    void Render();

private:
    using Clock = FollowedTask::Clock;
    struct Shown {
        QString word;
        int percent = -1;
        int failures = 0;
        std::uint64_t bytes = 0;
        Clock::time_point at;
    };

    QString LineFor(const QString& taskId, Clock::time_point now) const;
    void RenderTerminal(Clock::time_point now);
    void RenderPlain(Clock::time_point now);
    void RenderJson(Clock::time_point now);

    std::FILE* m_out;
    Mode m_mode;
    CTaskFollow m_tasks;
    std::map<QString, Shown> m_shown;
    int m_linesDrawn = 0;
};
