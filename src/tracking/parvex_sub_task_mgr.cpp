/*
 * Runs on its own thread for one task. It waits while the task is still being prepared, posts
 * every existing sub-task that has a target path, then polls for changed sub-tasks until a stop is
 * requested. Each record goes to every registered receiver as its own heap copy, under the
 * receiver list's lock, which AddWindow also takes. A null bridge at construction falls back to
 * the process's bridge when the thread runs; with neither, the thread ends at once.
 */
#include "tracking/parvex_sub_task_mgr.h"

#include "bridge/engine_bridge.h"
#include "bridge/front_events.h"
#include "bridge/post_targets.h"

#include <algorithm>
#include <memory>

namespace {

// How often a task still being prepared is asked again: its sub-tasks do not exist yet.
constexpr std::chrono::milliseconds kPreparePollInterval{500};

} // namespace

CParvexSubTaskMgr::CParvexSubTaskMgr(QString taskId, CEngineBridge* bridge,
                                     std::chrono::milliseconds pollInterval)
    : m_taskId(std::move(taskId)), m_bridge(bridge), m_pollInterval(pollInterval) {}

CParvexSubTaskMgr::~CParvexSubTaskMgr() {
    StopForDestruction();
}

void CParvexSubTaskMgr::AddWindow(QObject* receiver) {
    const auto lock = m_windows.Lock();
    post_targets::Target added;
    // The added target is not used here: no catch-up event is sent, so a window registered after
    // the first pass gets only later changes.
    m_windows.AddLocked(receiver, added);
}

void CParvexSubTaskMgr::Run(std::int32_t) {
    CEngineBridge* bridge = m_bridge != nullptr ? m_bridge : CEngineBridge::Instance();
    if (bridge == nullptr) {
        return;
    }
    // Sub-task ids do not exist yet while the task is preparing; WaitForStop returning true means
    // a stop was requested, which ends the thread.
    while (bridge->GetTaskView(m_taskId).viewState == view_state::kPreparing) {
        if (WaitForStop(kPreparePollInterval)) {
            return;
        }
    }
    for (const QString& id : bridge->GetSubTaskIds(m_taskId)) {
        if (IsStopRequested()) {
            return;
        }
        const CTaskViewInfo record = bridge->GetSubTaskView(m_taskId, id);
        // The first pass skips sub-tasks without a target path, since the event is keyed by that
        // path; the change loop below does not filter on it.
        if (!record.targetPath.isEmpty() && record.viewState != view_state::kAbsent) {
            Post(record);
        }
    }
    while (!IsStopRequested()) {
        for (const QString& id : bridge->GetChangedSubTaskIds(m_taskId)) {
            if (IsStopRequested()) {
                return;
            }
            const CTaskViewInfo record = bridge->GetSubTaskView(m_taskId, id);
            if (record.viewState != view_state::kAbsent) {
                Post(record);
            }
        }
        // Its result is ignored here because the loop condition checks for a stop again.
        WaitForStop(m_pollInterval);
    }
}

void CParvexSubTaskMgr::Post(const CTaskViewInfo& record) {
    const auto lock = m_windows.Lock();
    m_windows.ForEachLocked([&](const post_targets::Target& target) {
        post_targets::Post(
            target, std::make_unique<CTaskChangedEvent>(kMsgSubTaskChanged, record.targetPath,
                                                        std::make_unique<CTaskViewInfo>(record)));
    });
}
