/*
 * Tracks the engine's task list on a thread and adds download tasks for any caller. Run first
 * loads a snapshot, deleting completed tasks not added during this run, marks the tracker loaded
 * and tells every window, then polls changed ids and posts each record. AddDownloadTasks turns a
 * PlanLinkDownloads plan into local folders and engine tasks under m_addMutex, recording ids added
 * before the load so LoadSnapshot keeps them. The windows' lock orders the loaded flag against
 * AddWindow.
 */
#include "tracking/parvex_task_mgr.h"

#include "base/message_texts.h"
#include "bridge/engine_bridge.h"
#include "bridge/front_events.h"
#include "bridge/post_targets.h"
#include "intake/local_names.h"
#include "tracking/link_download_plan.h"

#include <QHash>

#include <algorithm>
#include <memory>

CParvexTaskMgr::CParvexTaskMgr(CEngineBridge* bridge, std::chrono::milliseconds pollInterval)
    : m_bridge(bridge), m_pollInterval(pollInterval) {}

CParvexTaskMgr::~CParvexTaskMgr() {
    StopForDestruction();
}

CEngineBridge* CParvexTaskMgr::Bridge() const {
    // Resolved on every call, so a null m_bridge follows whatever the process's bridge is at that
    // moment.
    return m_bridge != nullptr ? m_bridge : CEngineBridge::Instance();
}

void CParvexTaskMgr::AddWindow(QObject* receiver) {
    const auto lock = m_windows.Lock();
    post_targets::Target added;
    // AddLocked is true only for a new receiver; reading m_loaded under the lock LoadSnapshot
    // holds while setting it means either this call or the load's broadcast posts the loaded
    // event, never both.
    if (m_windows.AddLocked(receiver, added) && m_loaded.load()) {
        PostLoaded(added);
    }
}

void CParvexTaskMgr::GetAllTasks(std::map<QString, CTaskViewInfo>& tasks) const {
    // m_snapshot is written only before m_loaded is stored, so once the flag reads true it can be
    // copied without a lock.
    if (m_loaded.load()) {
        tasks = m_snapshot;
    }
}

std::vector<AddedTask> CParvexTaskMgr::AddDownloadTasks(const std::vector<LinkItem>& items,
                                                        const QString& saveFolder,
                                                        const QString& token,
                                                        const QString& password,
                                                        const LinkItem& allItems) {
    std::vector<AddedTask> added;
    CEngineBridge* bridge = Bridge();
    if (bridge == nullptr) {
        return added;
    }
    const std::vector<PlannedDownload> plan = PlanLinkDownloads(items, allItems, saveFolder);
    // Held across each NewDeliveryTask and the m_addedBeforeLoad insert, so AddedBeforeLoad on the
    // tracker thread cannot see a new task before its id is recorded.
    const std::lock_guard<std::mutex> lock(m_addMutex);
    added.reserve(plan.size());
    // Local folders that could not be made, with why: nothing is added below them.
    QHash<QString, int> failedFolders;
    for (const PlannedDownload& planned : plan) {
        AddedTask result;
        result.itemPath = planned.item.path;
        result.localPath = planned.localPath;
        result.errorCode = planned.errorCode;
        result.notListed = planned.notListed;
        // Refused, unlisted or pathless plans pass straight through as results with no task.
        if (planned.errorCode != 0 || planned.localPath.isEmpty()) {
            added.push_back(std::move(result));
            continue;
        }
        // The parent local folder: for "/save/a/b.txt" it is "/save/a".
        const QString parent = planned.localPath.left(planned.localPath.lastIndexOf(u'/'));
        // An item below a folder that could not be made takes that folder's path and error, and
        // its own path is marked failed too, so a whole subtree fails from its topmost folder;
        // this relies on the plan listing parents before their items.
        if (const auto failed = failedFolders.constFind(parent);
            failed != failedFolders.constEnd()) {
            result.localPath = parent;
            result.errorCode = *failed;
            failedFolders.insert(planned.localPath, *failed);
            added.push_back(std::move(result));
            continue;
        }
        // A folder made without error adds no result.
        if (planned.folderOnly) {
            // Made now, empty ones included, and so taken at once for a second add.
            if (const int code = MakeLocalFolder(planned.localPath); code != 0) {
                failedFolders.insert(planned.localPath, code);
                result.errorCode = code;
                added.push_back(std::move(result));
            }
            continue;
        }
        const LinkItem& item = planned.item;
        // With token "abc" the address is the metadata URL followed by "?token=abc"; an empty
        // token leaves the metadata URL alone.
        const QString address = token.isEmpty()
                                    ? item.metadataUrl
                                    : item.metadataUrl + QStringLiteral("?token=") + token;
        result.taskId = bridge->NewDeliveryTask(item.downloadUrl, result.localPath, item.isFolder,
                                                address, kFrontTaskPriority, password);
        if (!result.taskId.isEmpty()) {
            // Recorded only before the load, because after it completed tasks are no longer
            // deleted and the set is not consulted.
            if (!m_loaded.load()) {
                m_addedBeforeLoad.insert(result.taskId);
            }
            const CTaskViewInfo record = bridge->GetTaskView(result.taskId);
            // The engine may hand back the item's unfinished task, which keeps its own local
            // path.
            if (!record.targetPath.isEmpty()) {
                result.localPath = record.targetPath;
            }
            // The windows show the task now rather than after the next poll.
            if (record.viewState != view_state::kAbsent) {
                PostChanged(result.taskId, record);
            }
        }
        added.push_back(std::move(result));
    }
    return added;
}

void CParvexTaskMgr::Run(std::int32_t) {
    if (IsStopRequested()) {
        return;
    }
    CEngineBridge* bridge = Bridge();
    if (bridge == nullptr || !LoadSnapshot(*bridge)) {
        return;
    }
    // Completed tasks stay in the engine until the next start: their detail windows list
    // their files from it.
    do {
        // The do-while reads changes once right after the load, before the first wait.
        for (const QString& id : bridge->GetChangedTaskIds()) {
            if (IsStopRequested()) {
                return;
            }
            const CTaskViewInfo record = bridge->GetTaskView(id);
            if (record.viewState == view_state::kAbsent) {
                // Once the engine reports a load-deleted task absent it needs no more filtering,
                // so the set shrinks back; absent records are never posted.
                m_deletedAtLoad.erase(id);
                continue;
            }
            // Loading reports every stored task as changed; one deleted by the load may still
            // be reported completed until its deletion has been applied.
            if (m_deletedAtLoad.count(id) != 0) {
                continue;
            }
            PostChanged(id, record);
        }
    } while (!WaitForStop(m_pollInterval));
}

bool CParvexTaskMgr::LoadSnapshot(CEngineBridge& bridge) {
    // Returns false only when a stop is requested during the wait or the listing, so Run ends
    // without m_loaded ever being set.
    while (!bridge.IsTaskListLoaded()) {
        if (WaitForStop(kLoadPollInterval)) {
            return false;
        }
    }
    for (const QString& id : bridge.GetTaskIds()) {
        if (IsStopRequested()) {
            return false;
        }
        CTaskViewInfo record = bridge.GetTaskView(id);
        // Completed tasks are dropped at start-up unless AddDownloadTasks made them during this
        // run; their ids are kept to hold back the change reports the load still produces.
        if (record.viewState == view_state::kCompleted && !AddedBeforeLoad(id)) {
            bridge.DeleteTask(id);
            m_deletedAtLoad.insert(id);
            continue;
        }
        // Deleted between the list and its record: nothing to show.
        if (record.viewState == view_state::kAbsent) {
            continue;
        }
        // insert_or_assign, so an id listed twice keeps its latest record.
        m_snapshot.insert_or_assign(id, std::move(record));
    }
    // Under the lock, so a window registering now gets the loaded event exactly once.
    const auto lock = m_windows.Lock();
    m_loaded.store(true);
    // PostLoaded is static, so it is passed as a plain function for each target.
    m_windows.ForEachLocked(&CParvexTaskMgr::PostLoaded);
    return true;
}

bool CParvexTaskMgr::AddedBeforeLoad(const QString& taskId) {
    const std::lock_guard<std::mutex> lock(m_addMutex);
    return m_addedBeforeLoad.count(taskId) != 0;
}

void CParvexTaskMgr::PostLoaded(const post_targets::Target& target) {
    post_targets::Post(target, std::make_unique<CFrontEvent>(kMsgTaskLoaded));
}

void CParvexTaskMgr::PostChanged(const QString& taskId, const CTaskViewInfo& record) {
    const auto lock = m_windows.Lock();
    m_windows.ForEachLocked([&](const post_targets::Target& target) {
        post_targets::Post(
            target, std::make_unique<CTaskChangedEvent>(kMsgTaskChanged, taskId,
                                                        std::make_unique<CTaskViewInfo>(record)));
    });
}
