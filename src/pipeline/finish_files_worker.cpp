#include "pipeline/finish_files_worker.h"

#include "base/engine_log.h"
#include "base/platform_error.h"
#include "engine/engine_task.h"
#include "engine/file_finishing.h"
#include "engine/task_entry.h"
#include "model/task_info.h"
#include "pipeline/folder_syncs.h"
#include "pipeline/task_file.h"
#include "pipeline/tovu_file.h"

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Files renamed between two rounds of folder syncs: the reports of a batch wait for its last
// sync, so a batch is kept short enough not to hold them back for long.
constexpr std::size_t kMaxBatch = 256;

struct FinishQueue {
    std::mutex mutex;
    std::deque<CSubTaskInfo> waiting;
    std::set<std::string> keys; // of the files waiting or in a running batch
    bool workerRunning = false;
};

FinishQueue& Queue() {
    // Never destroyed: a worker left running at exit may still take from it.
    static auto* queue = new FinishQueue;
    return *queue;
}

std::string KeyOf(const CSubTaskInfo& sub) {
    return sub.task_id + '\n' + sub.sub_task_path;
}

// Up to kMaxBatch waiting files; none when asked to stop.
std::vector<CSubTaskInfo> TakeBatch(FinishQueue& queue) {
    std::vector<CSubTaskInfo> batch;
    while (!queue.waiting.empty() && batch.size() < kMaxBatch) {
        batch.push_back(std::move(queue.waiting.front()));
        queue.waiting.pop_front();
    }
    return batch;
}

void FinishBatch(const std::vector<CSubTaskInfo>& batch) {
    // The parts that make these files whole were reported before they were queued: on record
    // before any temporary name goes, they tell a later run whose file is at the final name.
    std::set<std::string> tasks;
    for (const CSubTaskInfo& sub : batch) {
        tasks.insert(sub.task_id);
    }
    for (const std::string& taskId : tasks) {
        if (const std::shared_ptr<CTaskEntry> entry = FindEngineTask(taskId).entry) {
            entry->FlushSubTasks();
        }
    }
    CFolderSyncs folders;
    std::vector<int> codes;
    codes.reserve(batch.size());
    for (const CSubTaskInfo& sub : batch) {
        codes.push_back(FinishTaskFile(sub, folders));
    }
    if (!folders.SyncAll()) {
        EngineLogF(kEngineLogError, "CFinishFilesWorker: folder sync failed: %d", LastFileError());
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        QueueFileFinished(batch[i].task_id, batch[i].sub_task_path, codes[i]);
    }
}

// Finishes what waits, batch by batch, until nothing does or `stop` says so.
void FinishWaiting(const std::atomic<bool>* stop) {
    FinishQueue& queue = Queue();
    for (;;) {
        std::vector<CSubTaskInfo> batch;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.waiting.empty() || (stop != nullptr && stop->load())) {
                queue.workerRunning = false;
                return;
            }
            batch = TakeBatch(queue);
        }
        FinishBatch(batch);
        // Forgotten only once reported: a file posted again meanwhile needs no second rename.
        std::lock_guard lock(queue.mutex);
        for (const CSubTaskInfo& sub : batch) {
            queue.keys.erase(KeyOf(sub));
        }
    }
}

} // namespace

int FinishTaskFile(const CSubTaskInfo& sub, CFolderSyncs& folders) {
    CTaskFile file;
    if (!file.Attach(sub.task_id, sub.sub_task_path, TaskFileUse::kFinish)) {
        return file.InitError() != 0 ? file.InitError() : platform_error::kFileNotFound;
    }
    if (!file.FinishRename(folders)) {
        const int code = MapErrno(LastFileError());
        return code != 0 ? code : platform_error::kGeneralFailure;
    }
    return 0;
}

void CFinishFilesWorker::Post(const CSubTaskInfo& sub) {
    FinishQueue& queue = Queue();
    {
        std::lock_guard lock(queue.mutex);
        if (!queue.keys.insert(KeyOf(sub)).second) {
            return;
        }
        queue.waiting.push_back(sub);
        if (queue.workerRunning) {
            return;
        }
        queue.workerRunning = true;
    }
    auto* worker = new CFinishFilesWorker;
    if (!worker->Start()) {
        delete worker;
        // No thread to be had: the caller finishes what waits itself this once.
        FinishWaiting(nullptr);
    }
}

std::size_t CFinishFilesWorker::PendingCount() {
    FinishQueue& queue = Queue();
    std::lock_guard lock(queue.mutex);
    return queue.keys.size();
}

CFinishFilesWorker::~CFinishFilesWorker() {
    StopForDestruction();
}

void CFinishFilesWorker::RequestStop() {
    m_stop.store(true);
}

void CFinishFilesWorker::DoWork() {
    FinishWaiting(&m_stop);
}

void CFinishFilesWorker::OnDoWorkFailed() {
    // The next file starts a worker again.
    FinishQueue& queue = Queue();
    std::lock_guard lock(queue.mutex);
    queue.workerRunning = false;
}
