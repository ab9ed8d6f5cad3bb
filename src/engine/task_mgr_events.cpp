/*
 * Tells the events hook, when there is one, that a task changed, and logs the id with the state's
 * name.
 */
#include "engine/task_mgr_events.h"

#include "base/engine_log.h"
#include "model/task_state.h"

void TellTaskChanged(ITaskMgrEvents* events, const std::string& groupId, const std::string& taskId,
                     std::uint32_t state) {
    // With null events nothing is notified, but the change is still logged.
    if (events != nullptr) {
        events->AddChangedTaskId(groupId, taskId);
    }
    EngineLogF(kEngineLogInfo, "AddChangedTaskId:id:%s;state:%s", taskId.c_str(),
               std::string(TaskStateName(state)).c_str());
}
