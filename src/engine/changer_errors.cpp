/*
 * Records failures of sub-tasks and of whole tasks. A sub-task error marks that sub-task Error and
 * stores it, then asks TaskFailure whether every sub-task has now either failed or completed. If
 * so, it queues one task error carrying the shared code, or the multi-error code when the codes
 * differ. The task error moves the task to Error, counts a fresh failure, sets its retry time from
 * the code and stops the task's workers. A task failed while preparing also loses its prepared
 * sub-tasks and any pending pause.
 */
#include "engine/changer_errors.h"

#include "base/engine_context.h"
#include "base/engine_log.h"
#include "base/message_texts.h"
#include "base/platform_error.h"
#include "base/secret_mask.h"
#include "engine/engine_task.h"
#include "engine/retry_time.h"
#include "engine/running_engine.h"
#include "engine/task_mgr.h"
#include "log/debug_trace.h"
#include "model/state_transitions.h"

namespace {

// A sub-task failing with this code also logs whether a session is set.
constexpr std::int32_t kInvalidSession = 20003;

// The session id is a credential: the log only tells whether there is one.
std::string MaskedSession() {
    return GetEngineContext().settings.SessionText().empty() ? std::string() : "***";
}

} // namespace

// Gives the task's error only once no sub-task is left to run, that is, once failed plus completed
// equals the task's sub-task count. For example, 10 sub-tasks with 3 failed and 7 completed yield
// an error, while 3 failed and 6 completed yield nothing because one is still pending. The first
// readable failed sub-task supplies the code and text. If all the codes are the same, the first
// text is kept.
std::optional<AggregatedError> TaskFailure(const CTaskEntry& entry) {
    const std::vector<std::string> failed =
        entry.ListSubTasks(kStateError, kAllTransMethods, 0, -1);
    if (failed.empty()) {
        return std::nullopt;
    }
    // Counted rather than walked: a folder task can have many thousands of completed sub-tasks.
    if (failed.size() + entry.CompletedCount() != entry.Info().sub_task_count) {
        return std::nullopt;
    }
    std::optional<AggregatedError> error;
    for (const std::string& path : failed) {
        CSubTaskInfo sub;
        // An unreadable sub-task is skipped; if none can be read, the result stays empty.
        if (!entry.GetSubTask(path, sub)) {
            continue;
        }
        if (!error.has_value()) {
            error = AggregatedError{sub.error_code, sub.error_info};
        } else if (sub.error_code != error->code) {
            error =
                AggregatedError{engine_code::kMultiErrors, GetErrorText(engine_code::kMultiErrors)};
            break;
        }
    }
    return error;
}

// The task error is queued as its own change rather than applied inside the current one.
void QueueTaskFailure(const CTaskEntry& entry) {
    if (std::optional<AggregatedError> error = TaskFailure(entry)) {
        QueueNew<CChangerTaskError>(entry.Info().task_id, error->code, std::move(error->text));
    }
}

void CChangerSubTaskError::DoChange() {
    // A cancelled sub-task is not a failure: nothing is logged and its state is untouched.
    if (m_code == platform_error::kCancelled) {
        return;
    }
    if (m_text.empty()) {
        m_text = GetErrorText(m_code);
    }
    EngineLogF(kEngineLogError, "SubTaskError: task:%s, subTask:%s, errorCode:%d, errorInfo:%s",
               m_taskId.c_str(), MaskSecrets(m_subTaskPath).c_str(), m_code,
               MaskSecrets(m_text).c_str());
    if (m_code == kInvalidSession) {
        EngineLogF(kEngineLogError, "Session:%s", MaskedSession().c_str());
    }

    const std::shared_ptr<CTaskEntry> entry = FindEngineTask(m_taskId).entry;
    CSubTaskInfo sub;
    // A sub-task that the transition rules keep out of Error, such as one already completed, stays
    // as it is.
    if (entry == nullptr || !entry->GetSubTask(m_subTaskPath, sub) ||
        !IsStateChangeAllowed(sub.state, kStateError)) {
        DebugTrace("%s(): sub-task gone or not allowed to fail\r\n",
                   "CChangerSubTaskError::DoChange");
        return;
    }
    sub.state = kStateError;
    sub.error_code = m_code;
    sub.error_info = m_text;
    if (m_code == engine_code::kLocalHashError) {
        // The file starts again from its first part.
        sub.trans_bitmap = PartBitmap();
        sub.hash_bitmap = PartBitmap();
        sub.send_bytes = 0;
        // The entry's byte count drops to zero as well, so the task's progress matches the cleared
        // bitmaps.
        entry->SetSubTaskBytes(m_subTaskPath, 0);
    }
    DebugTrace("error subTask: %s\r\n", m_subTaskPath.c_str());
    DebugTrace("error code: %d\r\n", m_code);
    DebugTrace("error info: %s\r\n", m_text.c_str());
    // Stored before QueueTaskFailure reads the sub-tasks, so this failure counts toward the
    // task's.
    entry->StoreSubTask(sub);
    QueueTaskFailure(*entry);
}

void CChangerTaskError::DoChange() {
    EngineLogF(kEngineLogError, "TaskError: task:%s, errorCode:%d, errorInfo:%s", m_taskId.c_str(),
               m_code, MaskSecrets(m_text).c_str());
    const auto [tasks, entry] = FindEngineTask(m_taskId);
    if (entry == nullptr) {
        return;
    }
    CTaskInfo task = entry->Info();
    if (!IsStateChangeAllowed(task.state, kStateError)) {
        return;
    }
    if (task.state == kStateWaitPreparing || task.state == kStatePreparing) {
        // The failed preparation's sub-tasks and any pause asked for during it are dropped;
        // the next preparation starts from nothing.
        entry->ResetSubTasks();
        entry->SetPendingState(kStateWaiting);
    }
    // The count rises only on entering Error, so a repeated error report for a task already in
    // Error does not count twice.
    if (task.state != kStateError) {
        ++task.fail_count;
    }
    task.SetState(kStateError);
    task.error_code = m_code;
    task.error_info = m_text;
    // The wait before the next attempt depends on the failure's code.
    task.retry_time = TaskRetryTime(m_code);
    tasks->UpdateTask(task);
    // The workers stop only after the Error state is written.
    StopTaskWorkers(m_taskId);
}
