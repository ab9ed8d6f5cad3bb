/*
 * A worker thread that takes folder sub-tasks from a mutex-guarded queue, creates each folder with
 * its missing parents, and queues either a completed progress change or a sub-task error. Other
 * threads add folders, drop a task's queued ones, ask whether a task still has any, and request
 * the stop. While a folder is created, its task id stays in m_current until the next loop turn, so
 * HasTask counts that folder too. The loop sleeps until a folder is added or a stop is requested,
 * but never longer than 100 ms.
 */
#include "engine/create_folder_worker.h"

#include "base/message_texts.h"
#include "base/platform_error.h"
#include "engine/changer_errors.h"
#include "engine/changer_sub_task_progress.h"
#include "engine/running_engine.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr std::chrono::milliseconds kPollInterval{100};

} // namespace

CCreateFolderWorker::~CCreateFolderWorker() {
    StopForDestruction();
}

void CCreateFolderWorker::Add(const CSubTaskInfo& folder) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(folder);
    }
    m_wake.notify_one();
}

void CCreateFolderWorker::RemoveTask(const std::string& taskId) {
    std::lock_guard lock(m_mutex);
    // Only queued folders go; one already taken off the queue is still created and reported.
    std::erase_if(m_queue, [&taskId](const CSubTaskInfo& sub) { return sub.task_id == taskId; });
}

bool CCreateFolderWorker::HasTask(const std::string& taskId) const {
    std::lock_guard lock(m_mutex);
    return m_current == taskId ||
           std::any_of(m_queue.begin(), m_queue.end(),
                       [&taskId](const CSubTaskInfo& sub) { return sub.task_id == taskId; });
}

std::size_t CCreateFolderWorker::QueuedCount() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void CCreateFolderWorker::RequestStop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the worker cannot check the flag and then miss the notification
        // before it sleeps.
        m_stop.store(true);
    }
    m_wake.notify_one();
}

void CCreateFolderWorker::DoWork() {
    for (;;) {
        CSubTaskInfo folder;
        {
            std::unique_lock lock(m_mutex);
            // Cleared only here, after the previous folder's report was queued, so HasTask covers
            // a task until its report exists.
            m_current.clear(); // the previous folder has been reported
            m_wake.wait_for(lock, kPollInterval,
                            [this] { return m_stop.load() || !m_queue.empty(); });
            // The stop is checked before the queue, so folders still queued are dropped without a
            // report.
            if (m_stop.load()) {
                return;
            }
            if (m_queue.empty()) {
                continue;
            }
            folder = std::move(m_queue.front());
            m_queue.pop_front();
            m_current = folder.task_id;
        }
        std::error_code error;
        std::filesystem::create_directories(folder.local_file.path, error);
        // An existing path gives no error from create_directories, so is_directory decides whether
        // it is really a folder.
        if (!error && std::filesystem::is_directory(folder.local_file.path, error)) {
            auto done =
                std::make_unique<CChangerSubTaskProgress>(folder.task_id, folder.sub_task_path);
            done->state = kStateCompleted;
            QueueChange(std::move(done));
            continue;
        }
        // A file in the way is not a folder: the OS says "exists".
        const int err = error ? error.value() : EEXIST;
        // The code is mapped to the engine's own, and the text is always in English.
        QueueNew<CChangerSubTaskError>(folder.task_id, folder.sub_task_path, MapErrno(err),
                                       ErrnoText(err, PlatformTextsInEnglish()));
    }
}
