/*
 * Applies one sub-task's progress report to the task container. DoChange adds the sent bytes and
 * ends any finishing step. It drops reports for missing or completed sub-tasks, and it fails the
 * sub-task when finishing failed. Otherwise it checks the validator, applies the report's fields,
 * and lets DecideSubTaskProgress choose the next state and follow-up steps. Storing may then
 * complete the whole task, queue a task failure, or start the finishing of a download. TryMerge
 * folds same-state reports with nothing else in them into one before they are applied.
 */
#include "engine/changer_sub_task_progress.h"

#include "base/engine_context.h"
#include "base/engine_log.h"
#include "base/message_texts.h"
#include "base/secret_mask.h"
#include "engine/changer_errors.h"
#include "engine/engine_task.h"
#include "engine/file_finishing.h"
#include "engine/running_engine.h"
#include "engine/send_action_record_worker.h"
#include "engine/sub_task_progress_decision.h"
#include "engine/task_mgr.h"
#include "model/part_layout.h"
#include "model/state_transitions.h"
#include "net/action_record.h"

#include <algorithm>
#include <limits>

namespace {

// The rsync state that ApplyFields treats as finished.
constexpr std::int32_t kSyncFinishedState = 16;
// The value of transmethod and rsyncstate that leaves the sub-task's field unchanged, matching the
// header's defaults.
constexpr std::int32_t kNoChange = 1;
// A file of exactly this size still counts as a small upload.
constexpr std::uint64_t kSmallUploadLimit = 524288;

// The action kind for a success report: a download by direction alone, an upload by method first
// and then by size.
std::int32_t CompletedKind(const CSubTaskInfo& sub) {
    if (!sub.is_upload) {
        return kActionDownload;
    }
    if (sub.transmethod == kIncrementalSyncMethod) {
        return kActionSyncFinished;
    }
    return sub.size <= kSmallUploadLimit ? kActionSmallUpload : kActionLargeUpload;
}

// The speed is clamped to the largest int32 so that the cast cannot wrap.
std::int32_t TaskSpeed(const std::string& taskId) {
    const std::uint64_t speed = GetEngineContext().speedMeter.GetSpeed(taskId);
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(speed, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

bool CChangerSubTaskProgress::TryMerge(const CTaskInfoChangerBase& other) {
    const auto* progress = dynamic_cast<const CChangerSubTaskProgress*>(&other);
    // Only reports of the same changer type, task, sub-task and state can merge.
    if (progress == nullptr || progress->state != state ||
        progress->m_subTaskPath != m_subTaskPath || progress->m_taskId != m_taskId) {
        return false;
    }
    // Only reports that differ in parts and bytes collapse, so nothing else is lost. Undone
    // parts depend on the order of the reports, which a merge would change.
    if (undoParts.Any() || progress->undoParts.Any() || progress->newBoxPath != newBoxPath ||
        progress->transmethod != transmethod || progress->rsyncstate != rsyncstate ||
        progress->revision != revision || progress->completedBytes != completedBytes ||
        progress->validator != validator || progress->validatorLearned || validatorLearned ||
        finishResult.has_value() || progress->finishResult.has_value()) {
        return false;
    }
    // Parts unite and bytes add up. For example, parts {1,2} with 100 bytes merged with parts
    // {2,3} with 50 bytes give parts {1,2,3} and 150 bytes.
    hashedParts.Union(progress->hashedParts);
    doneParts.Union(progress->doneParts);
    sentBytes += progress->sentBytes;
    return true;
}

void CChangerSubTaskProgress::DoChange() {
    const auto [tasks, entry] = FindEngineTask(m_taskId);
    if (entry == nullptr) {
        return;
    }
    // Sent bytes count before the sub-task is looked up, so they are kept even when the report is
    // then dropped.
    if (sentBytes > 0) {
        entry->AddSentBytes(sentBytes);
    }
    // Finishing ends for any result, success or failure, even if the sub-task turns out to be
    // completed or gone.
    if (finishResult.has_value()) {
        entry->EndFinishing(m_subTaskPath);
    }
    CSubTaskInfo sub;
    // A completed sub-task is final: a late report must not finish its file a second time.
    if (!entry->GetSubTask(m_subTaskPath, sub) || sub.state == kStateCompleted) {
        return;
    }
    // A non-zero code fails the sub-task, while 0 or no result carries on.
    if (finishResult.value_or(0) != 0) {
        FailFinish(*finishResult);
        return;
    }
    // The copy is compared afterwards, so the store is skipped when nothing changed.
    const CSubTaskInfo before = sub;
    if (!TakeValidator(sub)) {
        return; // bytes of another version of the file
    }
    const std::uint32_t taskState = entry->State();
    SubTaskProgressFacts facts = ApplyFields(*entry, sub);
    facts.reportedState = state;
    facts.taskState = taskState;
    facts.subTaskState = before.state;
    facts.fileFinished = finishResult.has_value();
    const SubTaskProgressOutcome outcome = DecideSubTaskProgress(facts);
    // A nextState of 0 keeps the sub-task's current state.
    if (outcome.nextState != 0) {
        sub.state = outcome.nextState;
    }
    if (outcome.completes) {
        // On completion the entry's bytes become the full size, whatever the bitmap says.
        entry->SetSubTaskBytes(m_subTaskPath, sub.size);
    }
    if (outcome.reportSuccess) {
        ReportSuccess(CompletedKind(sub), sub.box_file.path, static_cast<std::int64_t>(sub.size),
                      TaskSpeed(m_taskId));
    }
    if (outcome.nextState != 0 || sub != before) {
        Store(*tasks, *entry, sub, outcome);
    }
    // After the store: the finishing step writes the staged record (every part done) before
    // the file loses its temporary name.
    if (outcome.finishDownload) {
        StartFinishing(*entry, sub);
    }
}

bool CChangerSubTaskProgress::TakeValidator(CSubTaskInfo& sub) const {
    if (!validator.has_value()) {
        return true;
    }
    // A learned validator fills only an empty one. A learned validator that differs from an
    // existing one still fails the comparison below and drops the report.
    if (validatorLearned && sub.validator.empty()) {
        sub.validator = *validator;
    }
    return *validator == sub.validator;
}

SubTaskProgressFacts CChangerSubTaskProgress::ApplyFields(CTaskEntry& entry,
                                                          CSubTaskInfo& sub) const {
    SubTaskProgressFacts facts;
    // Hashed parts only ever add to the hash bitmap.
    if (hashedParts.Any()) {
        sub.hash_bitmap.Union(hashedParts);
    }
    facts.partsChanged = doneParts.Any() || undoParts.Any();
    if (facts.partsChanged) {
        ApplyParts(entry, sub);
        facts.hasAllParts = sub.HasAllParts();
    }
    if (transmethod != kNoChange) {
        sub.transmethod = transmethod;
    }
    if (rsyncstate != kNoChange) {
        // True only on the change into the finished state; repeating the same state gives false.
        facts.syncFinished = rsyncstate == kSyncFinishedState && sub.rsyncstate != rsyncstate;
        sub.rsyncstate = rsyncstate;
    }
    if (!revision.empty()) {
        sub.box_file.rev = revision;
    }
    // This runs after ApplyParts, so a given byte count overrides the one derived from the bitmap.
    if (completedBytes > 0) {
        entry.SetSubTaskBytes(m_subTaskPath, completedBytes);
    }
    facts.incrementalSync = sub.transmethod == kIncrementalSyncMethod;
    facts.isUpload = sub.is_upload;
    facts.isFolder = sub.is_folder;
    return facts;
}

void CChangerSubTaskProgress::ApplyParts(CTaskEntry& entry, CSubTaskInfo& sub) const {
    // Sized to the file's parts once it is being fetched (admitted), never before.
    const std::uint64_t parts = PartCount(sub.size, PartSizeFor(sub.is_upload));
    // The bitmap is only ever grown, and only for items within kMaxItemSize. Undone parts are
    // removed after done ones are added, so a part present in both ends up undone.
    if (sub.size <= kMaxItemSize && sub.trans_bitmap.BitCount() < parts) {
        sub.trans_bitmap.Resize(static_cast<std::size_t>(parts));
    }
    sub.trans_bitmap.Union(doneParts);
    sub.trans_bitmap.Difference(undoParts);
    // The entry's bytes follow the bitmap's completed bytes.
    entry.SetSubTaskBytes(m_subTaskPath, sub.CompleteBytes());
}

void CChangerSubTaskProgress::FailFinish(int code) const {
    // The parts stay on record: a retry that finds the file whole only names it.
    QueueNew<CChangerSubTaskError>(m_taskId, m_subTaskPath, code, GetErrorText(code));
    EngineLogF(kEngineLogError, "SetDownloadFinish error: task:%s, subTask:%s", m_taskId.c_str(),
               MaskSecrets(m_subTaskPath).c_str());
}

void CChangerSubTaskProgress::Store(CTaskMgr& tasks, CTaskEntry& entry, const CSubTaskInfo& sub,
                                    const SubTaskProgressOutcome& outcome) const {
    entry.StoreSubTask(sub);
    // Reported parts are on the disk already: recorded at once, a crash fetches them no more.
    if (doneParts.Any() || outcome.nextState != 0) {
        tasks.RequestSubTaskFlush(m_taskId);
    }
    CTaskInfo task = entry.Info();
    // The task takes the method and sync state of the sub-task stored last.
    task.transmethod = sub.transmethod;
    task.rsyncstate = sub.rsyncstate;
    tasks.UpdateTask(task);
    CompleteTaskIfDone(tasks, entry);
    if (outcome.completes) {
        // Completing one sub-task can leave only failed ones. For example, with 5 sub-tasks, 4
        // failed and this one completed, a task error follows. When every sub-task is completed,
        // the task is already Completed here and no error is found.
        QueueTaskFailure(entry);
    }
}

void CChangerSubTaskProgress::CompleteTaskIfDone(CTaskMgr& tasks, CTaskEntry& entry) const {
    CTaskInfo task = entry.Info();
    // The task completes only when all its sub-tasks have, when it is not already Completed, and
    // when the transition is allowed.
    if (task.sub_task_count != task.complete_sub_task_count || task.state == kStateCompleted ||
        !IsStateChangeAllowed(task.state, kStateCompleted)) {
        return;
    }
    // A new box path is taken only by a task with a single sub-task.
    if (task.sub_task_count == 1 && !newBoxPath.empty()) {
        task.new_box_path = newBoxPath;
    }
    task.SetState(kStateCompleted);
    tasks.UpdateTask(task);
    // A task using incremental sync is kept after completion; any other is purged.
    if (task.transmethod != kIncrementalSyncMethod) {
        PurgeTask(m_taskId);
    }
}
