#pragma once

#include "engine/task_changer.h"
#include "model/part_bitmap.h"

#include <cstdint>
#include <optional>
#include <string>

class CSubTaskInfo;
class CTaskEntry;
class CTaskMgr;
struct SubTaskProgressFacts;
struct SubTaskProgressOutcome;

// Progress of one sub-task: parts hashed, done or undone, bytes sent, a new state and the
// upload side's fields. It follows the sub-task to the completion (or failure) of its task.
// Reports for the same sub-task and state queued within one pass merge into one.
class CChangerSubTaskProgress final : public CTaskInfoChangerBase {
public:
    CChangerSubTaskProgress(std::string taskId, std::string subTaskPath)
        : m_taskId(std::move(taskId)), m_subTaskPath(std::move(subTaskPath)) {}

    bool TryMerge(const CTaskInfoChangerBase& other) override;
    void DoChange() override;

    PartBitmap hashedParts;
    PartBitmap doneParts;
    PartBitmap undoParts;
    std::uint64_t sentBytes = 0;
    std::uint32_t state = 0; // 0: no state change
    std::string newBoxPath;
    std::int32_t transmethod = 1; // 1: no change
    std::int32_t rsyncstate = 1;  // 1: no change
    std::string revision;
    std::uint64_t completedBytes = 0; // 0: not given
    // A part worker's: the file validator its parts were fetched under. A report whose
    // validator is not the sub-task's (the file changed on the service since) is dropped whole.
    std::optional<std::string> validator;
    // The validator came with the reply to a request that carried none: a sub-task that has
    // none takes it.
    bool validatorLearned = false;
    // The finishing step's report (file_finishing.h): 0 when the file has its final name, or
    // the platform code of the failure. Never merged with another report.
    std::optional<int> finishResult;

private:
    // Takes a learned validator; false when the report is of another version of the file.
    bool TakeValidator(CSubTaskInfo& sub) const;
    // Applies the report's parts and fields to `sub` (and its bytes to the entry); the facts
    // about them that decide the next state.
    SubTaskProgressFacts ApplyFields(CTaskEntry& entry, CSubTaskInfo& sub) const;
    void ApplyParts(CTaskEntry& entry, CSubTaskInfo& sub) const;
    // The file could not be given its name: the sub-task fails with the code.
    void FailFinish(int code) const;
    void Store(CTaskMgr& tasks, CTaskEntry& entry, const CSubTaskInfo& sub,
               const SubTaskProgressOutcome& outcome) const;
    void CompleteTaskIfDone(CTaskMgr& tasks, CTaskEntry& entry) const;

    std::string m_taskId;
    std::string m_subTaskPath;
};
