#include "engine/sub_task_progress_decision.h"

#include "model/task_state.h"

namespace {

bool WaitsOrWorks(std::uint32_t state) {
    return state == kStateWaiting || state == kStateWorking;
}

// The report's own state, unless it says Working when that no longer fits: one that arrives
// after a pause (and a resume) would leave the sub-task Working with no worker, and one after a
// failure would hide the error.
std::uint32_t AcceptedState(const SubTaskProgressFacts& facts) {
    if (facts.reportedState == kStateWorking &&
        (facts.taskState != kStateWorking || !WaitsOrWorks(facts.subTaskState))) {
        return 0;
    }
    return facts.reportedState;
}

} // namespace

SubTaskProgressOutcome DecideSubTaskProgress(const SubTaskProgressFacts& facts) {
    SubTaskProgressOutcome outcome;
    outcome.nextState = AcceptedState(facts);
    if (facts.partsChanged && facts.hasAllParts && !facts.isUpload) {
        // Without a reported state the sub-task's own one counts, so a file that has all its
        // parts is never left unfinished.
        const std::uint32_t next = outcome.nextState != 0 ? outcome.nextState : facts.subTaskState;
        if (WaitsOrWorks(next)) {
            outcome.nextState = kStateCompleted;
        }
    }
    if (facts.syncFinished && facts.incrementalSync) {
        outcome.nextState = kStateCompleted;
    }
    if (facts.fileFinished) {
        outcome.nextState = kStateCompleted;
    } else if (outcome.nextState == kStateCompleted && !facts.incrementalSync && !facts.isFolder &&
               !facts.isUpload) {
        // Named first: the state the report brought, short of Completed, holds meanwhile.
        const std::uint32_t accepted = AcceptedState(facts);
        outcome.nextState = accepted == kStateCompleted ? 0 : accepted;
        outcome.finishDownload = true;
    }
    outcome.completes = outcome.nextState == kStateCompleted;
    outcome.reportSuccess = outcome.completes && !facts.isFolder;
    return outcome;
}
