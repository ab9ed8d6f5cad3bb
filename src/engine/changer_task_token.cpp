/*
 * Two changers that put a new access token into a task's address and into the addresses its kept
 * sub-tasks hold. The token renewal applies only while the task's address still carries the stale
 * token it was given, so a renewal already applied by another change does nothing. The link
 * renewal always applies the token, also sets the password and, if the task was errored, paused or
 * stopped, moves it to Waiting at once.
 */
#include "engine/changer_task_token.h"

#include "base/engine_log.h"
#include "engine/changer_task_state.h"
#include "engine/engine_task.h"
#include "engine/task_entry.h"
#include "engine/task_mgr.h"
#include "model/delivery_url.h"

namespace {

// Puts the token into the task's address (in `task`, written back by the caller) and into the
// addresses the entry's sub-tasks keep.
void PutToken(CTaskEntry& entry, CTaskInfo& task, const std::string& token) {
    task.box_file.metaurl = WithAddressToken(task.box_file.metaurl, token);
    entry.ChangeKeptSubTasks([&token](CSubTaskInfo& sub) {
        // Sub-tasks without an address, or already carrying the token, are left alone and reported
        // as unchanged with false.
        if (sub.box_file.metaurl.empty() || AddressToken(sub.box_file.metaurl) == token) {
            return false;
        }
        sub.box_file.metaurl = WithAddressToken(sub.box_file.metaurl, token);
        return true;
    });
}

} // namespace

void CChangerTaskToken::DoChange() {
    const auto [tasks, entry] = FindEngineTask(m_taskId);
    if (entry == nullptr) {
        return;
    }
    CTaskInfo task = entry->Info();
    // An empty address or a token other than the stale one means there is nothing to replace.
    if (task.box_file.metaurl.empty() || AddressToken(task.box_file.metaurl) != m_staleToken) {
        return;
    }
    PutToken(*entry, task, m_token);
    tasks->UpdateTask(task);
    EngineLogF(kEngineLogInfo, "CChangerTaskToken: task:%s: access token renewed",
               m_taskId.c_str());
}

void CChangerRenewLinkTask::DoChange() {
    const auto [tasks, entry] = FindEngineTask(m_taskId);
    if (entry == nullptr) {
        return;
    }
    CTaskInfo task = entry->Info();
    PutToken(*entry, task, m_token);
    task.pass = m_password;
    tasks->UpdateTask(task);
    EngineLogF(kEngineLogInfo, "CChangerRenewLinkTask: task:%s: added again, new access token",
               m_taskId.c_str());
    if ((task.state & (kStateError | kStatePaused | kStateStop)) != 0) {
        // Runs inline after the update rather than being queued, so the restart follows the new
        // token in the same change.
        CChangerChangeTaskState(m_taskId, kStateWaiting).DoChange();
    }
}
