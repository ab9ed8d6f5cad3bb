#pragma once

#include <string>

class CSubTaskInfo;
class CTaskEntry;

// A downloaded file counts as complete only once it has its final name. Naming it is the
// transfer workers' (ITransferWorkers::FinishDownload); they report back here, and the report
// completes the sub-task.

// Starts the finishing step of a download sub-task whose parts are all done and recorded,
// unless one is running for it already. On the dispatcher's thread.
void StartFinishing(CTaskEntry& entry, const CSubTaskInfo& sub);
// Queues the outcome of a finishing step on the dispatcher: 0, or the platform code of the
// failure.
void QueueFileFinished(const std::string& taskId, const std::string& subTaskPath, int code);
