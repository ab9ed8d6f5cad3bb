/*
 * Starts the finishing step of a download sub-task at most once per path, and turns that step's
 * outcome into a progress change queued on the dispatcher.
 */
#include "engine/file_finishing.h"

#include "engine/changer_sub_task_progress.h"
#include "engine/running_engine.h"
#include "engine/task_entry.h"
#include "engine/transfer_workers.h"

void StartFinishing(CTaskEntry& entry, const CSubTaskInfo& sub) {
    // BeginFinishing is false while the path is already being finished, so a repeated request
    // starts no second step.
    if (entry.BeginFinishing(sub.sub_task_path)) {
        TransferWorkers().FinishDownload(sub);
    }
}

void QueueFileFinished(const std::string& taskId, const std::string& subTaskPath, int code) {
    auto finished = std::make_unique<CChangerSubTaskProgress>(taskId, subTaskPath);
    finished->finishResult = code;
    QueueChange(std::move(finished));
}
