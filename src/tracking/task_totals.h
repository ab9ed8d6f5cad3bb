#pragma once

#include "bridge/task_view_info.h"

#include <QString>

#include <array>
#include <cstdint>

// What the main window's status bar sums over the task list.
struct TaskTotals {
    std::uint64_t speed = 0; // bytes per second of the tasks transferring
    int running = 0;         // preparing or transferring
    int waiting = 0;         // queued for either

    bool operator==(const TaskTotals&) const = default;
};

// Counts one task's record in.
void AddToTotals(TaskTotals& totals, const CTaskViewInfo& record);

// The status bar's speed, running and waiting texts in the current language.
std::array<QString, 3> StatusTexts(const TaskTotals& totals);
