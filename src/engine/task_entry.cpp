/*
 * Keeps one task's record and its sub-tasks in memory behind a single mutex, and stages every
 * change for the task's sub-task store. Sub-tasks sit in three maps: waiting ones as bare
 * summaries, active ones with their details as JSON, and completed ones as summaries without
 * details. StoreSubTask moves a summary between maps as its state changes, and GetSubTask rebuilds
 * a full record from whichever map holds it. Completed bytes are kept per path and as a running
 * total, and working time accrues only while the task is Working.
 */
#include "engine/task_entry.h"

#include "base/engine_clock.h"
#include "base/engine_context.h"
#include "base/engine_log.h"
#include "base/protect_text.h"
#include "base/secret_mask.h"
#include "engine/task_mgr_events.h"
#include "model/part_layout.h"
#include "model/sub_task_fill.h"
#include "store/task_db.h"

#include <algorithm>

namespace {

// An empty password stays empty, so a link without one gets no protected text.
std::string ProtectedForm(const std::string& password) {
    return password.empty() ? std::string() : ProtectText(password);
}

} // namespace

CTaskEntry::CTaskEntry(ITaskMgrEvents* events) : m_events(events) {}

CTaskInfo CTaskEntry::Info() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info;
}

// Not const, unlike Info: the reported-byte counter in the kept record is updated before the copy
// is taken.
CTaskInfo CTaskEntry::InfoWithReportedBytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info.UpdateReportedBytes();
    return m_info;
}

std::uint32_t CTaskEntry::State() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info.state;
}

std::string CTaskEntry::GroupId() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info.group_id;
}

bool CTaskEntry::IsUpload() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info.is_upload;
}

std::string CTaskEntry::LocalPath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info.local_file.path;
}

// The first call adopts the record, opens the task's sub-task store and protects the password, and
// notifies no one. Later calls replace the record but keep the entry's own counters, flush the
// store when the state changes, and notify the events receiver.
void CTaskEntry::SetInfo(const CTaskInfo& task) {
    bool first = false;
    bool stateChanges = false;
    bool passChanges = false; // the link was added again with another password
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the comparisons run under the lock; the flush and password protection below run
        // without holding it.
        first = !m_hasInfo;
        stateChanges = !first && m_info.state != task.state;
        passChanges = !first && m_info.pass != task.pass;
    }
    if (first) {
        m_subTaskDb.Init(task.task_id);
        std::string protectedPassword = ProtectedForm(task.pass);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_info = task;
        m_hasInfo = true;
        m_protectedPassword = std::move(protectedPassword);
        UpdateUsedTimeLocked();
        return;
    }
    if (stateChanges) {
        // Staged sub-task writes reach the store before the new state is taken over and reported.
        FlushSubTasks();
    }
    std::optional<std::string> protectedPassword;
    if (passChanges) {
        protectedPassword = ProtectedForm(task.pass);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (protectedPassword) {
            m_protectedPassword = std::move(*protectedPassword);
        }
        // A record copied out earlier may carry counters that changed since: they stay the
        // entry's own.
        const CTaskInfo kept = m_info;
        m_info = task;
        m_info.sub_task_count = kept.sub_task_count;
        m_info.sub_folder_count = kept.sub_folder_count;
        m_info.complete_sub_folder_count = kept.complete_sub_folder_count;
        m_info.size = kept.size;
        m_info.send_bytes = kept.send_bytes;
        m_info.used_time = kept.used_time;
        m_info.complete_bytes = m_bytesTotal;
        // Completed bytes and the completed count come from the entry's own byte map and completed
        // map, not from the given record.
        m_info.complete_sub_task_count = static_cast<std::uint32_t>(m_completed.size());
        // The progress reported while Working never goes back; entering Working starts it anew.
        if (task.state == kStateWorking && kept.state == kStateWorking) {
            // Staying Working with 500 kept and 300 given keeps 500; coming from another state
            // takes the 300 as given.
            m_info.reported_bytes = std::max(kept.reported_bytes, task.reported_bytes);
        }
        UpdateUsedTimeLocked();
    }
    TellTaskChanged(m_events, task.group_id, task.task_id, task.state);
    // Only when the settings ask to delete finished tasks and an events receiver exists.
    if (task.state == kStateCompleted && GetEngineContext().settings.DeleteFinished() &&
        m_events != nullptr) {
        m_events->QueueDeleteTaskDb(task.task_id);
    }
}

void CTaskEntry::UpdateUsedTime() {
    std::lock_guard<std::mutex> lock(m_mutex);
    UpdateUsedTimeLocked();
}

// Adds the gap between consecutive calls while Working: calls at 1000 and 4000 add 3000. The first
// call in Working only sets the mark, leaving Working clears it so the time outside Working is
// never counted, and a clock that went back adds nothing.
void CTaskEntry::UpdateUsedTimeLocked() {
    if (m_info.state != kStateWorking) {
        m_lastActivity = 0;
        return;
    }
    const std::uint64_t now = EngineNow();
    if (m_lastActivity != 0 && m_lastActivity < now) {
        m_info.used_time += now - m_lastActivity;
    }
    m_lastActivity = now;
}

namespace {

// pathValid comes from FillSubTaskInfo; the two flags tell which stored field was overwritten.
struct StoredCheck {
    bool pathValid = true;
    bool pathReplaced = false;
    bool bitmapReset = false;
};

// What stored details may not decide: the local path is derived again from the task's folder
// and the service path, and a download's part bitmap must fit the file (one that does not is
// reset, so its parts are fetched again).
StoredCheck RevalidateStored(const CTaskInfo& task, const SubTaskSummary& summary,
                             CSubTaskInfo& sub, const RelativePartTaken& taken) {
    StoredCheck check;
    CSubTaskInfo derived;
    // The derived record is used only for its local path and the validity result.
    check.pathValid = FillSubTaskInfo(task, summary, derived, taken);
    if (sub.local_file.path != derived.local_file.path) {
        sub.local_file.path = derived.local_file.path;
        check.pathReplaced = true;
    }
    // Uploads and empty bitmaps are left alone; only a bitmap whose bit count differs from the
    // file's part count is cleared.
    if (!sub.is_upload && sub.trans_bitmap.BitCount() != 0 &&
        sub.trans_bitmap.BitCount() != PartCount(sub.size, PartSizeFor(false))) {
        sub.trans_bitmap = PartBitmap();
        check.bitmapReset = true;
    }
    return check;
}

} // namespace

// An active sub-task with details is read from its JSON, with the summary's path, size, state and
// folder flag overriding it. Every other sub-task is rebuilt from its summary. localPathValid may
// be null. The result is false only for an unknown path.
bool CTaskEntry::GetSubTask(const std::string& path, CSubTaskInfo& out,
                            bool* localPathValid) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool valid = true;
    if (localPathValid == nullptr) {
        localPathValid = &valid;
    }
    *localPathValid = true;
    out.task_id = m_info.task_id;
    if (const auto it = m_active.find(path); it != m_active.end()) {
        const SubTaskSummary& summary = it->second;
        if (!summary.json.empty()) {
            // Parsed into a copy, so a failed parse leaves out holding only its task id before the
            // fallback below.
            CSubTaskInfo read = out;
            read.sub_task_path = summary.path;
            read.size = summary.size;
            read.state = summary.state;
            if (read.FromJson(summary.json)) {
                read.is_folder = summary.is_folder;
                // 1 is the value AddSubTask gives every new summary; with it, the stored details'
                // method and sync state are kept.
                if (summary.transmethod != 1) {
                    read.transmethod = summary.transmethod;
                }
                if (summary.rsyncstate != 1) {
                    read.rsyncstate = summary.rsyncstate;
                }
                *localPathValid = RevalidateStored(m_info, summary, read, SiblingTaken()).pathValid;
                out = std::move(read);
                return true;
            }
            // Unreadable details: start the sub-task again from its summary rather than hand
            // out a record without a local path.
            EngineLogF(kEngineLogError, "GetSubTask:unreadable sub_task_info:%s:%s",
                       m_info.task_id.c_str(), path.c_str());
        }
        *localPathValid = FillSubTaskInfo(m_info, summary, out, SiblingTaken());
        // Also reached when the summary has no details at all.
        return true;
    }
    for (const SubTaskMap* collection : {&m_waiting, &m_completed}) {
        if (const auto it = collection->find(path); it != collection->end()) {
            *localPathValid = FillSubTaskInfo(m_info, it->second, out, SiblingTaken());
            return true;
        }
    }
    return false;
}

// Looks in active, then waiting. An unknown or already completed path leaves the maps unchanged,
// yet still notifies the events receiver and updates working time.
void CTaskEntry::StoreSubTask(const CSubTaskInfo& sub) {
    const std::string& path = sub.sub_task_path;
    std::string groupId;
    std::string taskId;
    std::uint32_t taskState = kStateNone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SubTaskMap* from = &m_active;
        auto it = m_active.find(path);
        if (it == m_active.end()) {
            from = &m_waiting;
            it = m_waiting.find(path);
        }
        if (it != from->end()) {
            SubTaskSummary& summary = it->second;
            summary.state = sub.state;
            summary.transmethod = sub.transmethod;
            summary.rsyncstate = sub.rsyncstate;
            SubTaskMap* to = &m_active;
            // A completed sub-task drops its details and keeps only the summary.
            if (sub.state == kStateCompleted) {
                summary.json.clear();
                to = &m_completed;
            } else {
                summary.json = sub.ToJson();
            }
            // Staged under the entry lock, so the store gets the changes in their order.
            m_subTaskDb.Save(summary);
            // A stored waiting sub-task moves to active, or straight to completed; a folder
            // reaching completed also raises the completed-folder count.
            if (to != from) {
                if (to == &m_completed && summary.is_folder) {
                    ++m_info.complete_sub_folder_count;
                }
                // Inserted before erase(it), because summary still refers to the element in the
                // source map.
                to->insert_or_assign(path, std::move(summary));
                from->erase(it);
            }
        }
        m_info.complete_sub_task_count = static_cast<std::uint32_t>(m_completed.size());
        groupId = m_info.group_id;
        taskId = m_info.task_id;
        taskState = m_info.state;
    }
    // Notifications run after the lock is released.
    TellTaskChanged(m_events, groupId, taskId, taskState);
    if (m_events != nullptr) {
        m_events->AddChangedSubTaskId(taskId, path);
    }
    UpdateUsedTime();
}

// Offers only active sub-tasks with readable details. A callback returning true has its edit
// written back and staged; one returning false leaves the sub-task as it was. It runs under the
// entry's non-recursive mutex, so the callback must not call into this entry.
void CTaskEntry::ChangeKeptSubTasks(const std::function<bool(CSubTaskInfo&)>& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [path, summary] : m_active) {
        if (summary.json.empty()) {
            continue;
        }
        CSubTaskInfo sub;
        sub.task_id = m_info.task_id;
        sub.sub_task_path = summary.path;
        sub.size = summary.size;
        sub.state = summary.state;
        if (!sub.FromJson(summary.json) || !change(sub)) {
            continue;
        }
        summary.json = sub.ToJson();
        m_subTaskDb.Save(summary);
    }
}

// Walks completed, then active, then waiting. Completed and waiting sub-tasks are included whole
// when their state bit is in the mask, while active ones are tested one by one; every map is
// filtered by method. A negative max means the task's sub-task count.
std::vector<std::string> CTaskEntry::ListSubTasks(std::uint32_t stateMask, std::int32_t methodMask,
                                                  std::size_t skip, std::int64_t max) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t limit = max < 0 ? m_info.sub_task_count : static_cast<std::uint64_t>(max);
    std::vector<std::string> paths;
    std::size_t position = 0;
    // Walks one collection; false once the limit is reached.
    const auto walk = [&](const SubTaskMap& collection, bool testState) {
        for (const auto& [path, summary] : collection) {
            // Checked before each entry, so a limit of 0 lists nothing.
            if (paths.size() >= limit) {
                return false;
            }
            // position counts entries across all walked maps before any filter, so a skip of 2
            // passes over the first two entries even if the filters would drop them.
            if (position++ < skip) {
                continue;
            }
            if ((summary.transmethod & methodMask) == 0) {
                continue;
            }
            if (testState && (summary.state & stateMask) == 0) {
                continue;
            }
            paths.push_back(path);
        }
        return paths.size() < limit;
    };
    if ((stateMask & kStateCompleted) != 0 && !walk(m_completed, false)) {
        return paths;
    }
    if (!walk(m_active, true)) {
        return paths;
    }
    if ((stateMask & kStateWaiting) != 0) {
        walk(m_waiting, false);
    }
    return paths;
}

// A path already in any map is ignored, so adding it twice does not double the counts or the size.
void CTaskEntry::AddSubTask(const std::string& path, std::uint64_t size, bool isFolder,
                            const std::string& fingerMark) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_waiting.contains(path) || m_active.contains(path) || m_completed.contains(path)) {
        return;
    }
    // A new path changes the set of sibling names, so the cached set is rebuilt on its next use.
    m_relativeParts.reset();
    SubTaskSummary summary;
    summary.path = path;
    summary.state = kStateWaiting;
    summary.size = size;
    summary.is_folder = isFolder;
    summary.finger_mark = fingerMark;
    summary.transmethod = 1;
    summary.rsyncstate = 1;
    summary.add_time = EngineNow();
    m_waiting.emplace(path, std::move(summary));
    m_info.sub_task_count += 1;
    m_info.sub_folder_count += isFolder ? 1 : 0;
    m_info.size += size;
}

// The returned callable captures this and reads the maps and the cache without taking the lock;
// the callers shown hold the lock while using it.
RelativePartTaken CTaskEntry::SiblingTaken() const {
    return [this](const std::string& relative) {
        // Built on first use only: few names ever need it.
        if (!m_relativeParts) {
            m_relativeParts.emplace();
            for (const SubTaskMap* collection : {&m_waiting, &m_completed, &m_active}) {
                for (const auto& [path, summary] : *collection) {
                    if (std::optional<std::string> part = ServiceRelativePart(m_info, summary)) {
                        m_relativeParts->insert(std::move(*part));
                    }
                }
            }
        }
        return m_relativeParts->contains(relative);
    };
}

// Clears the maps and sub-task counters in memory only; the store, used_time and send_bytes are
// untouched.
void CTaskEntry::ResetSubTasks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_relativeParts.reset();
    m_waiting.clear();
    m_completed.clear();
    m_active.clear();
    m_subTaskBytes.clear();
    m_bytesTotal = 0;
    m_info.sub_task_count = 0;
    m_info.complete_sub_task_count = 0;
    m_info.sub_folder_count = 0;
    m_info.complete_sub_folder_count = 0;
    m_info.size = 0;
    m_info.complete_bytes = 0;
}

// After a failed full write the pending flag stays set, so the next FlushSubTasks tries the full
// write again.
bool CTaskEntry::CommitSubTasks() {
    bool written = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        written = m_subTaskDb.SaveAll(m_waiting, m_completed, m_active);
    }
    m_commitPending.store(!written);
    return written;
}

void CTaskEntry::FlushSubTasks() {
    // While a full write is still owed and fails again, the staged saves are not written either.
    if (m_commitPending.load() && !CommitSubTasks()) {
        return;
    }
    m_subTaskDb.DoSave();
}

void CTaskEntry::CloseSubTaskStore() {
    m_subTaskDb.CloseConnection();
}

// Rebuilds the maps from the store and derives the folder and byte counters from them. Each
// completed sub-task counts its full size, and each active one counts the bytes its details
// report. Active details whose local path or part bitmap fail revalidation are corrected and
// staged again. sub_task_count and size are not recomputed.
bool CTaskEntry::LoadSubTasks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_relativeParts.reset();
    m_waiting.clear();
    m_completed.clear();
    m_active.clear();
    const bool loaded = m_subTaskDb.Load(m_waiting, m_completed, m_active);
    m_info.complete_sub_task_count = static_cast<std::uint32_t>(m_completed.size());
    const auto folders = [](const SubTaskMap& collection) {
        return static_cast<std::uint32_t>(std::ranges::count_if(
            collection, [](const auto& entry) { return entry.second.is_folder; }));
    };
    m_info.complete_sub_folder_count = folders(m_completed);
    m_info.sub_folder_count =
        m_info.complete_sub_folder_count + folders(m_waiting) + folders(m_active);
    m_subTaskBytes.clear();
    m_bytesTotal = 0;
    for (const auto& [path, summary] : m_completed) {
        m_subTaskBytes[path] = summary.size;
        m_bytesTotal += summary.size;
    }
    for (auto& [path, summary] : m_active) {
        CSubTaskInfo sub;
        sub.sub_task_path = summary.path;
        sub.size = summary.size;
        sub.state = summary.state;
        const bool readable = sub.FromJson(summary.json);
        if (readable) {
            const StoredCheck check = RevalidateStored(m_info, summary, sub, SiblingTaken());
            if (check.pathReplaced || check.bitmapReset) {
                EngineLogF(kEngineLogError,
                           "LoadSubTasks: stored %s%s%s replaced: task:%s, subTask:%s",
                           check.pathReplaced ? "local path" : "",
                           check.pathReplaced && check.bitmapReset ? " and " : "",
                           check.bitmapReset ? "part bitmap" : "", m_info.task_id.c_str(),
                           MaskSecrets(path).c_str());
                summary.json = sub.ToJson();
                m_subTaskDb.Save(summary);
            }
        }
        // Unreadable details count as zero bytes.
        const std::uint64_t bytes = readable ? sub.CompleteBytes() : 0;
        m_subTaskBytes[path] = bytes;
        m_bytesTotal += bytes;
    }
    m_info.complete_bytes = m_bytesTotal;
    // Accrual restarts from now, so time before loading is not added to used_time.
    m_lastActivity = m_info.state == kStateWorking ? EngineNow() : 0;
    return loaded;
}

// True only for the first caller per path until EndFinishing removes it.
bool CTaskEntry::BeginFinishing(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finishing.insert(path).second;
}

void CTaskEntry::EndFinishing(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finishing.erase(path);
}

void CTaskEntry::SetSubTaskBytes(const std::string& path, std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] creates a zero entry for a new path. A total of 100 with 40 recorded for the path
    // and 70 now reported becomes 130.
    std::uint64_t& recorded = m_subTaskBytes[path];
    m_bytesTotal = m_bytesTotal - recorded + bytes;
    recorded = bytes;
    m_info.complete_bytes = m_bytesTotal;
    UpdateUsedTimeLocked();
}

void CTaskEntry::AddSentBytes(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info.send_bytes += bytes;
    UpdateUsedTimeLocked();
}

// A task marked removed is no longer written to the task store.
void CTaskEntry::StageIn(CTaskDB& store) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_removed) {
        store.Save(m_info);
    }
}

void CTaskEntry::MarkRemoved() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removed = true;
}

void CTaskEntry::DeleteStore() {
    m_subTaskDb.DeleteFolder();
    // Cleared so that a later FlushSubTasks does not try a full write of the deleted records.
    m_commitPending.store(false);
}

std::uint32_t CTaskEntry::PendingState() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pendingState;
}

void CTaskEntry::SetPendingState(std::uint32_t state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingState = state;
}

// 0 whenever the task is not Working.
std::uint64_t CTaskEntry::LastActivity() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastActivity;
}

std::size_t CTaskEntry::CompletedCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_completed.size();
}

std::string CTaskEntry::ProtectedPassword() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_protectedPassword;
}
