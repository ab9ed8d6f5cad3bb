/*
 * Applies queued additions of new tasks and loads of stored tasks. Both do nothing when the engine
 * has no task container.
 */
#include "engine/changer_new_tasks.h"

#include "base/engine_log.h"
#include "engine/running_engine.h"
#include "engine/task_mgr.h"

void CChangerAddNewTask::DoChange() {
    CTaskMgr* tasks = EngineTasks();
    // A duplicate is dropped before any id is made, so the task already held is neither replaced
    // nor given a second entry.
    if (tasks == nullptr || tasks->GetSameTask(m_task) != nullptr) {
        return;
    }
    if (m_task.task_id.empty()) {
        m_task.task_id = m_task.MakeTaskId();
    }
    tasks->AddNewTask(m_task, false);
}

void CChangerLoadTaskFromDb::DoChange() {
    CTaskMgr* tasks = EngineTasks();
    if (tasks == nullptr) {
        return;
    }
    // When m_all is set, m_groupId is ignored.
    if (m_all) {
        EngineLog(kEngineLogInfo, "CChangerLoadTaskFromDb::DoChange:all");
        tasks->LoadAll();
        return;
    }
    EngineLogF(kEngineLogInfo, "CChangerLoadTaskFromDb::DoChange:%s", m_groupId.c_str());
    tasks->LoadGroup(m_groupId);
}
