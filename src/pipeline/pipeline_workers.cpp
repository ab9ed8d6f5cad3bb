/*
 * Adapts the engine's transfer-worker interface to the pipeline. Preparation goes to
 * CPrepareTaskWorker. Part downloads, with their counting, stopping and splitting, go to
 * CDownloadPartWorker's process-wide list. Temporary files go to CTaskFile, and finishing goes to
 * CFinishFilesWorker's queue. InstallPipelineWorkers puts a single instance in place.
 */
#include "pipeline/pipeline_workers.h"

#include "base/engine_log.h"
#include "base/platform_error.h"
#include "base/secret_mask.h"
#include "engine/changer_errors.h"
#include "engine/running_engine.h"
#include "pipeline/download_part_worker.h"
#include "pipeline/finish_files_worker.h"
#include "pipeline/prepare_task_worker.h"
#include "pipeline/task_file.h"

bool CPipelineWorkers::StartPrepare(const CTaskInfo& task) {
    return CPrepareTaskWorker::StartPrepare(task);
}

bool CPipelineWorkers::IsPreparing(const std::string& taskId) const {
    return CPrepareTaskWorker::IsPreparing(taskId);
}

void CPipelineWorkers::StopPrepare(const std::string& taskId) {
    CPrepareTaskWorker::StopPrepare(taskId);
}

// A worker whose thread never started is deleted at once and is never seen by splitting, so
// deleting it is the whole cleanup. The sub-task is then failed with a general failure, so it does
// not wait on a range that nobody fetches.
void CPipelineWorkers::StartPartWorker(const RangeRequest& range) {
    auto* worker = new CDownloadPartWorker(range);
    if (worker->Start()) {
        return;
    }
    delete worker;
    // MaskSecrets hides secrets that the path may carry before it is logged.
    EngineLogF(kEngineLogError, "StartPartWorker: no thread for task:%s, subTask:%s",
               range.taskId.c_str(), MaskSecrets(range.subTaskPath).c_str());
    QueueNew<CChangerSubTaskError>(range.taskId, range.subTaskPath, platform_error::kGeneralFailure,
                                   std::string());
}

std::size_t CPipelineWorkers::CountPartWorkers(const std::string& taskId) const {
    return CDownloadPartWorker::CountPartWorkers(taskId);
}

void CPipelineWorkers::StopPartWorkers(const std::string& taskId) {
    CDownloadPartWorker::StopPartWorkers(taskId);
}

IRangeWorker* CPipelineWorkers::FindLargestRange() {
    return CDownloadPartWorker::FindLargestRange();
}

std::size_t CPipelineWorkers::CountSubTaskWorkers(const std::string& taskId,
                                                  const std::string& subTaskPath) const {
    return CDownloadPartWorker::CountSubTaskWorkers(taskId, subTaskPath);
}

void CPipelineWorkers::StopSubTaskWorkers(const std::string& taskId,
                                          const std::string& subTaskPath) {
    CDownloadPartWorker::StopSubTaskWorkers(taskId, subTaskPath);
}

void CPipelineWorkers::DeleteTempFile(const CSubTaskInfo& sub) {
    CTaskFile::DeleteTempFile(sub);
}

void CPipelineWorkers::FinishDownload(const CSubTaskInfo& sub) {
    CFinishFilesWorker::Post(sub);
}

// The first call installs the instance unless other transfer workers are already in place; a later
// call changes nothing.
void InstallPipelineWorkers() {
    // Never destroyed: workers may still use it while the process ends.
    static auto* pipeline = new CPipelineWorkers;
    if (!HasTransferWorkers()) {
        SetTransferWorkers(pipeline);
    }
}
