/*
 * Restarts a sub-task whose file changed on the service while it was being fetched. The sub-task's
 * workers stop and its ranges restart, and its parts, hashes and bytes are cleared under the new
 * validator. Once the restarts exceed kMaxRestarts, the sub-task fails instead of returning to
 * Waiting.
 */
#include "engine/changer_sub_task_restart.h"

#include "base/engine_log.h"
#include "base/message_texts.h"
#include "base/secret_mask.h"
#include "engine/changer_errors.h"
#include "engine/engine_task.h"
#include "engine/running_engine.h"
#include "engine/task_entry.h"
#include "engine/task_mgr.h"
#include "engine/transfer_workers.h"

void CChangerSubTaskRestart::DoChange() {
    const auto [tasks, entry] = FindEngineTask(m_taskId);
    CSubTaskInfo sub;
    // A sub-task whose validator is no longer the old one has already been restarted, so a
    // duplicate report changes nothing.
    if (entry == nullptr || !entry->GetSubTask(m_subTaskPath, sub) ||
        sub.state == kStateCompleted || sub.validator != m_oldValidator) {
        return;
    }
    TransferWorkers().StopSubTaskWorkers(m_taskId, m_subTaskPath);
    const std::size_t restarts = RestartSubTaskRanges(m_taskId, m_subTaskPath);
    // The dropped parts are counted before the bitmaps are cleared.
    EngineLogF(kEngineLogInfo,
               "SubTaskRestart: the file changed on the server, task:%s, subTask:%s, "
               "parts dropped:%zu, restart:%zu",
               m_taskId.c_str(), MaskSecrets(m_subTaskPath).c_str(), sub.trans_bitmap.CountSet(),
               restarts);
    // Whatever follows, the recorded parts are of a version the service no longer has.
    sub.trans_bitmap = PartBitmap();
    sub.hash_bitmap = PartBitmap();
    sub.validator = m_newValidator;
    // When the restart count exceeds kMaxRestarts, a Working sub-task keeps its state and the
    // queued error below takes it to Error.
    const bool keepsChanging = restarts > kMaxRestarts;
    if (sub.state == kStateWorking && !keepsChanging) {
        sub.state = kStateWaiting;
    }
    entry->SetSubTaskBytes(m_subTaskPath, 0);
    entry->StoreSubTask(sub);
    tasks->UpdateTask(entry->Info());
    if (keepsChanging) {
        QueueNew<CChangerSubTaskError>(m_taskId, m_subTaskPath, engine_code::kFileChangedOnServer,
                                       std::string());
    }
}
