/*
 * Keeps the engine's live tasks as shared entries in a map keyed by task id, with a second map of
 * ordering keys and the task store beside it. Adding, updating and removing take the container
 * lock only to touch the maps. The entry is then worked on, its record staged in the task store
 * and the change told through the events hook, all after the lock is released. Loading reads the
 * stored records, adjusts their states to the resume setting, adds them without staging them again
 * and then reads each one's sub-tasks. A background flusher writes staged sub-task records on
 * request, and CheckSave and FlushAll write whatever is left.
 */
#include "engine/task_mgr.h"

#include "base/engine_clock.h"
#include "base/engine_context.h"
#include "base/engine_log.h"
#include "base/secret_mask.h"
#include "engine/retry_time.h"
#include "engine/task_mgr_events.h"
#include "model/delivery_url.h"

#include <algorithm>
#include <optional>

namespace {

// Sub-task tables that could not be written are tried again at most this often.
constexpr std::uint64_t kCommitRetryIntervalMs = 1000;

// A loaded task resumes where it was (resume-on-load) or waits for the user.
void AdjustLoadedState(CTaskInfo& task, bool resumeOnLoad) {
    // With resume-on-load, a task caught mid-run goes back to the waiting state of its stage, and
    // an errored one gets the retry time its error code calls for; any other state is kept.
    if (resumeOnLoad) {
        if (task.state == kStateWorking) {
            task.SetState(kStateWaiting);
        } else if (task.state == kStatePreparing) {
            task.SetState(kStateWaitPreparing);
        } else if (task.state == kStateError) {
            task.retry_time = TaskRetryTime(task.error_code);
        }
        return;
    }
    // Without resume-on-load, a task that was queued, preparing or running is paused until the
    // user starts it again, and an errored one is marked due for retry now.
    switch (task.state) {
    case kStateWaitPreparing:
    case kStatePreparing:
    case kStateWorking:
    case kStateWaiting:
        task.SetState(kStatePaused);
        break;
    case kStateError:
        task.retry_time = kRetryTimeDueNow;
        break;
    default:
        break;
    }
}

// The folder part of a local path; empty when it has none.
std::string ParentFolder(const std::string& path) {
    // Example: "/a/b/c.txt" gives "/a/b", while "c.txt" gives an empty string. "/c.txt" also gives
    // an empty string, because the slash is at position 0.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A link item's metadata address.
bool IsLinkItemAddress(const std::string& address) {
    // An address counts as a link item when a delivery code can be taken from it.
    return !DeliveryCodeOf(address).empty();
}

// A store flusher's step: calls `step` on the task's entry while there is one.
CStoreFlusher::FlushTask OnEntry(const CTaskMgr* tasks, void (CTaskEntry::*step)()) {
    // The lambda keeps the manager pointer and looks the task up again on every call. A task
    // removed since the request is not found and is passed over. The pointer stays usable because
    // the destructor finishes the flusher before anything else.
    return [tasks, step](const std::string& taskId) {
        if (const std::shared_ptr<CTaskEntry> entry = tasks->FindTask(taskId)) {
            (entry.get()->*step)();
        }
    };
}

} // namespace

CTaskMgr::CTaskMgr(ITaskMgrEvents* events)
    : m_events(events), m_flusher(OnEntry(this, &CTaskEntry::FlushSubTasks),
                                  OnEntry(this, &CTaskEntry::CloseSubTaskStore)) {}

// The flusher is finished first, so no background flush runs alongside the final writes and none
// touches the members after them.
CTaskMgr::~CTaskMgr() {
    m_flusher.Finish();
    FlushAll();
}

void CTaskMgr::RequestSubTaskFlush(const std::string& taskId) {
    m_flusher.Request(taskId);
}

std::shared_ptr<CTaskEntry> CTaskMgr::FindTask(const std::string& taskId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_entries.find(taskId);
    return it == m_entries.end() ? nullptr : it->second;
}

bool CTaskMgr::GetTask(const std::string& taskId, CTaskInfo& out) const {
    const EntryPtr entry = FindTask(taskId);
    if (entry == nullptr) {
        return false;
    }
    out = entry->Info();
    return true;
}

std::shared_ptr<CTaskEntry> CTaskMgr::AddTask(const CTaskInfo& task, bool notify, bool save) {
    // This test only rejects early. The emplace below is the check that decides, since another
    // thread can add the same id in between.
    if (task.task_id.empty() || FindTask(task.task_id) != nullptr) {
        return nullptr;
    }
    auto entry = std::make_shared<CTaskEntry>(m_events);
    // The first SetInfo prepares the sub-task store, and it runs before the entry is visible to
    // any other thread.
    entry->SetInfo(task);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Another thread may have added the same id meanwhile.
        if (!m_entries.emplace(task.task_id, entry).second) {
            return nullptr;
        }
    }
    if (notify) {
        TellTaskChanged(m_events, task.group_id, task.task_id, task.state);
    }
    if (save) {
        entry->StageIn(m_taskDb);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The key is priority times add time; for example, priority 2 with add time 1000 gives 2000.
    // The lock is taken again here, so for a moment the entry exists without a key, and SortTasks
    // puts it last during that moment.
    m_order[task.task_id] = static_cast<std::uint64_t>(task.priority) * task.add_time;
    return entry;
}

std::shared_ptr<CTaskEntry> CTaskMgr::AddNewTask(CTaskInfo& task, bool notify) {
    if (task.task_id.empty()) {
        return nullptr;
    }
    // A failed add whose id is then not present is not a clash, and it ends the loop with null
    // rather than retrying.
    for (;;) {
        if (std::shared_ptr<CTaskEntry> entry = AddTask(task, notify, true)) {
            return entry;
        }
        if (FindTask(task.task_id) == nullptr) {
            return nullptr;
        }
        // The task is passed by reference, so the caller sees the add time and id that finally
        // succeeded.
        task.add_time += 1;
        task.task_id = task.MakeTaskId();
    }
}

void CTaskMgr::UpdateTask(const CTaskInfo& task) {
    // An unknown id is ignored: nothing is staged for a task that is not in the container.
    const EntryPtr entry = FindTask(task.task_id);
    if (entry == nullptr) {
        return;
    }
    entry->SetInfo(task);
    entry->StageIn(m_taskDb);
}

void CTaskMgr::RemoveTask(const std::string& taskId, bool keepInMemory) {
    EntryPtr entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find(taskId);
        if (it == m_entries.end()) {
            return;
        }
        entry = it->second;
        if (!keepInMemory) {
            m_entries.erase(it);
            m_order.erase(taskId);
        }
    }
    if (!keepInMemory) {
        entry->MarkRemoved(); // before the row goes, so no late save brings it back
    }
    // The folder and the row go in both cases; keepInMemory spares only the entry and the
    // notification.
    entry->DeleteStore();
    m_taskDb.Delete(taskId);
    if (keepInMemory) {
        return;
    }
    // The group id is read before this reference is dropped, and the removal is told last, with
    // kStateNone.
    const std::string groupId = entry->GroupId();
    entry.reset();
    TellTaskChanged(m_events, groupId, taskId, kStateNone);
}

// The entries are copied under the lock, so callers can use them afterwards without holding it.
std::vector<CTaskMgr::EntryPtr> CTaskMgr::Entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<EntryPtr> entries;
    entries.reserve(m_entries.size());
    for (const auto& [id, entry] : m_entries) {
        entries.push_back(entry);
    }
    return entries;
}

std::shared_ptr<CTaskEntry> CTaskMgr::GetSameTask(const CTaskInfo& task) const {
    for (const EntryPtr& entry : Entries()) {
        const CTaskInfo existing = entry->Info();
        // A completed task never counts as a repeat. A matching upload is logged at error level
        // with both records' secrets masked.
        if (existing.state == kStateCompleted) {
            continue;
        }
        if (existing.is_upload) {
            if (existing.box_file == task.box_file) {
                const std::string oldJson = MaskSecrets(existing.ToJson());
                const std::string newJson = MaskSecrets(task.ToJson());
                EngineLogF(kEngineLogError, "GetSameTask:oldTask:%s;newTask:%s", oldJson.c_str(),
                           newJson.c_str());
                return entry;
            }
        } else if (existing.local_file.path == task.local_file.path) {
            return entry;
        }
    }
    return nullptr;
}

std::shared_ptr<CTaskEntry> CTaskMgr::GetSameLinkItemTask(const CTaskInfo& task) const {
    // The access token is blanked, so two links that differ only in their token compare equal.
    // Uploads, non-link addresses and local paths without a folder part never match.
    const std::string address = WithAddressToken(task.box_file.metaurl, std::string());
    const std::string folder = ParentFolder(task.local_file.path);
    if (task.is_upload || !IsLinkItemAddress(address) || folder.empty()) {
        return nullptr;
    }
    for (const EntryPtr& entry : Entries()) {
        const CTaskInfo existing = entry->Info();
        if (existing.state != kStateCompleted && !existing.is_upload &&
            existing.group_id == task.group_id &&
            WithAddressToken(existing.box_file.metaurl, std::string()) == address &&
            ParentFolder(existing.local_file.path) == folder) {
            return entry;
        }
    }
    return nullptr;
}

template <typename Keep>
std::vector<std::string> CTaskMgr::ListWhere(std::uint32_t stateMask, Keep keep) const {
    // The pairs are copied under the lock, and each state is read afterwards, so a state can
    // change in between. Ids come out in map order, which is ascending.
    std::vector<std::pair<std::string, EntryPtr>> entries;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        entries.assign(m_entries.begin(), m_entries.end());
    }
    std::vector<std::string> ids;
    for (const auto& [id, entry] : entries) {
        if ((entry->State() & stateMask) != 0 && keep(*entry)) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::vector<std::string> CTaskMgr::ListTasks(std::uint32_t stateMask) const {
    return ListWhere(stateMask, [](const CTaskEntry&) { return true; });
}

std::vector<std::string> CTaskMgr::ListGroupTasks(const std::string& groupId,
                                                  std::uint32_t stateMask) const {
    return ListWhere(stateMask,
                     [&groupId](const CTaskEntry& entry) { return entry.GroupId() == groupId; });
}

std::vector<std::string> CTaskMgr::ListUploadTasks(std::uint32_t stateMask) const {
    return ListWhere(stateMask, [](const CTaskEntry& entry) { return entry.IsUpload(); });
}

std::vector<std::string> CTaskMgr::ListDownloadTasks(std::uint32_t stateMask) const {
    return ListWhere(stateMask, [](const CTaskEntry& entry) { return !entry.IsUpload(); });
}

void CTaskMgr::SortTasks(std::vector<std::string>& taskIds) const {
    // Keys are looked up once; an id without a key sorts after every keyed one, so the order
    // is total and the sort well defined.
    std::vector<std::pair<std::optional<std::uint64_t>, std::string>> keyed;
    keyed.reserve(taskIds.size());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::string& id : taskIds) {
            const auto it = m_order.find(id);
            keyed.emplace_back(it == m_order.end() ? std::nullopt : std::optional(it->second),
                               std::move(id));
        }
    }
    // Keyed ids come before unkeyed ones, then smaller keys first, then ids in order. Example: a
    // (key 5), b (no key) and c (key 3) sort as c, a, b.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first.has_value() != b.first.has_value()) {
            return a.first.has_value();
        }
        if (a.first != b.first) {
            return *a.first < *b.first;
        }
        return a.second < b.second;
    });
    // The ids were moved into keyed above, and they are moved back here in sorted order.
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        taskIds[i] = std::move(keyed[i].second);
    }
}

bool CTaskMgr::GetSubTaskOf(const std::string& taskId, const std::string& path,
                            CSubTaskInfo& out) const {
    const EntryPtr entry = FindTask(taskId);
    return entry != nullptr && entry->GetSubTask(path, out);
}

std::string CTaskMgr::GetDataServer(const std::string& taskId) const {
    const EntryPtr entry = FindTask(taskId);
    if (entry != nullptr) {
        // An empty data server of the task's own falls through to the default, and so does an
        // unknown task.
        std::string own = entry->Info().data_server;
        if (!own.empty()) {
            return own;
        }
    }
    return GetEngineContext().settings.DefaultDataServer();
}

void CTaskMgr::LoadAll() {
    Load(nullptr);
    // Only a full load sets the loaded flag; LoadGroup leaves it as it is.
    m_loaded.store(true);
}

void CTaskMgr::LoadGroup(const std::string& groupId) {
    Load(&groupId);
}

void CTaskMgr::Load(const std::string* groupId) {
    // Ids already in the container are refused by AddTask, so loading again adds only tasks not
    // yet present. Records are told as changed but not staged, since they came from the store.
    m_taskDb.Init();
    std::vector<CTaskInfo> stored;
    m_taskDb.Load(stored);
    const bool resumeOnLoad = GetEngineContext().settings.ResumeOnLoad();
    std::vector<EntryPtr> added;
    for (CTaskInfo& task : stored) {
        if (groupId != nullptr && task.group_id != *groupId) {
            continue;
        }
        AdjustLoadedState(task, resumeOnLoad);
        if (EntryPtr entry = AddTask(task, true, false)) {
            added.push_back(std::move(entry));
        }
    }
    // Sub-tasks are read only after every task has been added. A task waiting to prepare has none
    // read.
    for (const EntryPtr& entry : added) {
        if (entry->State() != kStateWaitPreparing) {
            entry->LoadSubTasks();
        }
    }
}

void CTaskMgr::CheckSave() {
    m_taskDb.CheckSave();
    const std::uint64_t now = EngineNow();
    const std::uint64_t last = m_lastCommitRetry.load();
    // Retries run at most once per interval. Example: with last at 5000, a now of 5800 returns,
    // while 6100 retries. A clock that went back (now below last) counts as elapsed, so retries
    // never stall.
    if (now >= last && now - last <= kCommitRetryIntervalMs) {
        return;
    }
    m_lastCommitRetry.store(now);
    for (const EntryPtr& entry : Entries()) {
        if (entry->CommitPending()) {
            entry->CommitSubTasks();
        }
    }
}

void CTaskMgr::FlushAll() {
    // The task store is written first, then the sub-task store of each entry.
    m_taskDb.DoSave();
    for (const EntryPtr& entry : Entries()) {
        entry->FlushSubTasks();
    }
}
