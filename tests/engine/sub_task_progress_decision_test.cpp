/*
 * Checks DecideSubTaskProgress, which turns one SubTaskProgressFacts record into an outcome of
 * next state, completion, finishing a download and reporting success. Small helpers start from a
 * running task with a waiting download sub-task and set one group of flags each. One table lists
 * every kind of report with its expected outcome. The loop also requires completes to be true
 * exactly when the next state is Completed.
 */
#include "engine/sub_task_progress_decision.h"
#include "model/task_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Facts with the task running and the sub-task a download that waits for its workers.
SubTaskProgressFacts Facts(std::uint32_t reported, std::uint32_t task = kStateWorking,
                           std::uint32_t sub = kStateWaiting) {
    // Every other flag keeps its default from SubTaskProgressFacts, so each case sets only what it
    // names.
    SubTaskProgressFacts facts;
    facts.reportedState = reported;
    facts.taskState = task;
    facts.subTaskState = sub;
    return facts;
}

// With changed false the case has all parts but no new ones, and the table expects no next state
// and no finish.
SubTaskProgressFacts WithAllParts(SubTaskProgressFacts facts, bool changed = true) {
    facts.partsChanged = changed;
    facts.hasAllParts = true;
    return facts;
}

SubTaskProgressFacts Finished(SubTaskProgressFacts facts) {
    facts.fileFinished = true;
    return facts;
}

SubTaskProgressFacts Upload(SubTaskProgressFacts facts) {
    facts.isUpload = true;
    return facts;
}

SubTaskProgressFacts Folder(SubTaskProgressFacts facts) {
    facts.isFolder = true;
    return facts;
}

SubTaskProgressFacts Sync(SubTaskProgressFacts facts, bool finished, bool incremental) {
    facts.syncFinished = finished;
    facts.incrementalSync = incremental;
    return facts;
}

// A nextState of 0 is expected where the table gives no new state, such as a start reported after
// the task paused or the sub-task failed.
struct Case {
    std::string name;
    SubTaskProgressFacts facts;
    std::uint32_t nextState;
    bool finishDownload;
    bool reportSuccess;
};

// All parts with a change finish a download, even after a late start, but not when the sub-task is
// paused, an error is reported or the item is an upload. A finished file completes with success
// even after a failure or a pause. A completed folder reports no success, and a completed download
// only asks for the finish.
TEST(SubTaskProgressDecisionTest, NextStateAndEffectsForEveryKindOfReport) {
    const std::vector<Case> cases = {
        {"nothing reported", Facts(0), 0, false, false},
        {"started while waiting", Facts(kStateWorking), kStateWorking, false, false},
        {"started while working", Facts(kStateWorking, kStateWorking, kStateWorking), kStateWorking,
         false, false},
        {"started after the task paused", Facts(kStateWorking, kStatePaused), 0, false, false},
        {"started after the sub-task failed", Facts(kStateWorking, kStateWorking, kStateError), 0,
         false, false},
        {"other states pass while paused", Facts(kStateError, kStatePaused), kStateError, false,
         false},
        // A download is named first; the finishing step's report completes it.
        {"last parts while working", WithAllParts(Facts(0, kStateWorking, kStateWorking)), 0, true,
         false},
        {"last parts with a start", WithAllParts(Facts(kStateWorking)), kStateWorking, true, false},
        {"last parts with a late start", WithAllParts(Facts(kStateWorking, kStatePaused)), 0, true,
         false},
        {"last parts of a paused sub-task", WithAllParts(Facts(0, kStatePaused, kStatePaused)), 0,
         false, false},
        {"last parts with an error", WithAllParts(Facts(kStateError)), kStateError, false, false},
        {"all parts, none reported", WithAllParts(Facts(0), false), 0, false, false},
        {"all parts of an upload", Upload(WithAllParts(Facts(kStateWorking))), kStateWorking, false,
         false},
        {"some parts",
         [] {
             SubTaskProgressFacts facts = Facts(kStateWorking);
             facts.partsChanged = true;
             return facts;
         }(),
         kStateWorking, false, false},
        {"incremental sync finished", Upload(Sync(Facts(0), true, true)), kStateCompleted, false,
         true},
        {"sync finished, not incremental", Upload(Sync(Facts(0), true, false)), 0, false, false},
        {"incremental sync going on", Upload(Sync(Facts(0), false, true)), 0, false, false},
        {"download completed", Facts(kStateCompleted), 0, true, false},
        {"file named", Finished(Facts(0, kStateWorking, kStateWorking)), kStateCompleted, false,
         true},
        {"file named after a late failure", Finished(Facts(0, kStateWorking, kStateError)),
         kStateCompleted, false, true},
        {"file named while paused", Finished(Facts(0, kStatePaused, kStateWaiting)),
         kStateCompleted, false, true},
        {"upload completed", Upload(Facts(kStateCompleted)), kStateCompleted, false, true},
        {"folder completed", Folder(Facts(kStateCompleted)), kStateCompleted, false, false},
        {"incremental download completed", Sync(Facts(kStateCompleted), false, true),
         kStateCompleted, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const SubTaskProgressOutcome outcome = DecideSubTaskProgress(test.facts);
        EXPECT_EQ(outcome.nextState, test.nextState);
        // completes is not listed per case; it is derived from nextState, so no case can expect
        // one without the other.
        EXPECT_EQ(outcome.completes, test.nextState == kStateCompleted);
        EXPECT_EQ(outcome.finishDownload, test.finishDownload);
        EXPECT_EQ(outcome.reportSuccess, test.reportSuccess);
    }
}

} // namespace
