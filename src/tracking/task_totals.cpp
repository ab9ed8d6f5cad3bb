/*
 * Sums the task list for the status bar: AddToTotals adds one record at a time to a TaskTotals,
 * which StatusTexts then formats.
 */
#include "tracking/task_totals.h"

#include "bridge/lang_text.h"
#include "tracking/task_texts.h"

void AddToTotals(TaskTotals& totals, const CTaskViewInfo& record) {
    const bool active =
        record.viewState == view_state::kWorking || record.viewState == view_state::kPreparing;
    if (!active) {
        return;
    }
    // A queued record counts only as waiting. A preparing record counts as running but adds no
    // speed.
    if (record.queued) {
        ++totals.waiting;
        return;
    }
    ++totals.running;
    if (record.viewState == view_state::kWorking) {
        totals.speed += record.speed;
    }
}

std::array<QString, 3> StatusTexts(const TaskTotals& totals) {
    return {LangFormat(lang_text::kStatusSpeed, SpeedText(totals.speed).toUtf8().constData()),
            LangFormat(lang_text::kStatusRunning, totals.running),
            LangFormat(lang_text::kStatusWaiting, totals.waiting)};
}
