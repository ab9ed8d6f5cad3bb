/*
 * Finds a task in the engine's container and walks or edits its sub-tasks. ForEachSubTask reads
 * each listed sub-task's full record, and ChangeSubTasks builds on it to change each record and
 * store it straight back.
 */
#include "engine/engine_task.h"

#include "engine/running_engine.h"
#include "engine/task_mgr.h"

EngineTask FindEngineTask(const std::string& taskId) {
    CTaskMgr* tasks = EngineTasks();
    // Both a missing container (the engine is not started) and an unknown id give the empty
    // result.
    std::shared_ptr<CTaskEntry> entry = tasks != nullptr ? tasks->FindTask(taskId) : nullptr;
    if (entry == nullptr) {
        return {};
    }
    return {tasks, std::move(entry)};
}

void ForEachSubTask(const CTaskEntry& entry, std::uint32_t stateMask,
                    const std::function<void(CSubTaskInfo& sub, bool localPathValid)>& visit) {
    // An offset of 0 and a max of -1 list every sub-task the state mask selects, for all transfer
    // methods.
    for (const std::string& path : entry.ListSubTasks(stateMask, kAllTransMethods, 0, -1)) {
        CSubTaskInfo sub;
        bool localPathValid = true;
        // A path that can no longer be found by the time it is read is skipped.
        if (entry.GetSubTask(path, sub, &localPathValid)) {
            visit(sub, localPathValid);
        }
    }
}

void ChangeSubTasks(CTaskEntry& entry, std::uint32_t stateMask,
                    const std::function<void(CSubTaskInfo& sub)>& change) {
    ForEachSubTask(entry, stateMask, [&entry, &change](CSubTaskInfo& sub, bool) {
        change(sub);
        // Stored right after its change, before the next sub-task is read.
        entry.StoreSubTask(sub);
    });
}
