/*
 * Checks how queued sub-task and task error changes reach the task store. Each test builds tasks
 * through the ChangerTest fixture, queues a CChangerSubTaskError or CChangerTaskError and runs
 * Apply(). It then reads states, error fields, byte counts, the fake workers and the log.
 * FailingTask gives every row two unfinished sub-tasks, so one failure never ends the task alone,
 * and the moment the last running one fails can be seen.
 */
#include "base/message_texts.h"
#include "engine/changer_errors.h"
#include "engine/retry_time.h"
#include "support/changer_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Contains;

class ErrorTest : public ChangerTest {
protected:
    // A Working task with files "a", "b" and "c", of which "c" is done.
    std::string FailingTask(char digit, std::uint32_t state = kStateWorking) {
        // HexId of the digit keeps each table row on its own task, so rows never see one another's
        // sub-tasks.
        const std::string id = HexId(digit);
        AddFolderTask(id, state);
        AddSubTasks(id, {{"a", kMiB}, {"b", 2 * kMiB}, {"c", kMiB}});
        SetSubTask(id, "a", kStateWorking);
        SetSubTask(id, "b", kStateWorking);
        SetSubTask(id, "c", kStateCompleted, "1");
        return id;
    }
};

TEST_F(ErrorTest, CancelledTransferLeavesTheSubTaskAlone) {
    const std::string id = FailingTask('1');
    // Code 1223 is expected to change nothing: the sub-task stays Working with error code 0 and no
    // SubTaskError line is logged.
    QueueNew<CChangerSubTaskError>(id, SubPath("a"), 1223, "cancelled");
    Apply();

    const CSubTaskInfo sub = SubTaskOf(id, "a");
    EXPECT_EQ(sub.state, kStateWorking);
    EXPECT_EQ(sub.error_code, 0);
    EXPECT_EQ(m_log.Count("SubTaskError"), 0u);
}

TEST_F(ErrorTest, TaskFailsOnceOnlyFailedSubTasksAreLeft) {
    // The mixed-code row compares the task's text with the English message, so the language is
    // fixed first.
    Settings().SetOption(kOptionLanguage, "en");
    struct Case {
        int codeA;
        const char* textA;
        int codeB;
        const char* textB;
        int code;
        const char* text;
    };
    // When both files fail with one code, the task keeps that code and the text of the last report
    // ("a"), e.g. 12002 with "timed out". With codes 5 and 12002 it gets 65535 and "multi errors!"
    // instead.
    const Case cases[] = {
        {12002, "timed out", 12002, "timed out again", 12002, "timed out"},
        {12002, "timed out", 5, "denied", 65535, "multi errors!"},
    };
    char digit = '1';
    for (const Case& c : cases) {
        const std::string id = FailingTask(digit++);
        QueueNew<CChangerSubTaskError>(id, SubPath("b"), c.codeB, c.textB);
        Apply();
        EXPECT_EQ(StateOf(id), kStateWorking) << c.code; // "a" is still running

        // After this, no sub-task is Working and "c" is Completed, so only failed ones are left
        // and the task turns to Error.
        QueueNew<CChangerSubTaskError>(id, SubPath("a"), c.codeA, c.textA);
        Apply();
        const CTaskInfo task = TaskOf(id);
        EXPECT_EQ(task.state, kStateError) << c.code;
        EXPECT_EQ(task.error_code, c.code);
        EXPECT_EQ(task.error_info, c.text);
    }
}

TEST_F(ErrorTest, LocalHashErrorStartsTheFileAgain) {
    const std::string id = FailingTask('1');
    auto progress = Progress(id, "b", kStateWorking, "1", 500);
    // Part 0 of "b" is marked both transferred and hashed, so the error has two bitmaps and the
    // sent bytes to undo.
    progress->hashedParts.FromText("1");
    QueueChange(std::move(progress));
    Apply();
    ASSERT_EQ(TaskOf(id).complete_bytes, kMiB);

    // The empty text makes the sub-task take the catalogue text for the code, and the kMiB
    // asserted above must drop to 0.
    QueueNew<CChangerSubTaskError>(id, SubPath("b"), engine_code::kLocalHashError, "");
    Apply();

    const CSubTaskInfo sub = SubTaskOf(id, "b");
    EXPECT_EQ(sub.state, kStateError);
    EXPECT_EQ(sub.error_info, GetErrorText(engine_code::kLocalHashError));
    EXPECT_FALSE(sub.trans_bitmap.Any());
    EXPECT_FALSE(sub.hash_bitmap.Any());
    EXPECT_EQ(sub.send_bytes, 0u);
    EXPECT_EQ(TaskOf(id).complete_bytes, 0u);
}

// One task error is sent to each start state. From Preparing, the three sub-tasks FailingTask
// added are dropped (0 and 0); from Working they are kept (3 and 1); Paused ignores the error.
// Every row that ends in Error also stops the task's preparation.
TEST_F(ErrorTest, TaskErrorFollowsTheTableAndDropsAFailedPreparation) {
    struct Case {
        std::uint32_t from;
        std::uint32_t state;
        std::uint32_t subTasks;
        std::uint32_t completed;
    };
    const Case cases[] = {
        {kStatePreparing, kStateError, 0, 0},
        {kStateWorking, kStateError, 3, 1},
        {kStatePaused, kStatePaused, 3, 1},
    };
    char digit = '1';
    for (const Case& c : cases) {
        const std::string id = FailingTask(digit++, c.from);
        QueueNew<CChangerTaskError>(id, engine_code::kDownloadLimitReached, "limit");
        Apply();

        const CTaskInfo task = TaskOf(id);
        EXPECT_EQ(task.state, c.state) << c.from;
        EXPECT_EQ(task.sub_task_count, c.subTasks) << c.from;
        EXPECT_EQ(task.complete_sub_task_count, c.completed) << c.from;
        if (c.state == kStateError) {
            EXPECT_EQ(task.error_code, engine_code::kDownloadLimitReached);
            EXPECT_EQ(task.error_info, "limit");
            EXPECT_THAT(m_workers.StoppedPrepare(), Contains(id));
        }
    }
}

TEST_F(ErrorTest, RetryTimeDependsOnTheCode) {
    // Retry times are compared against kStart divided by 1000; kYear is 365 × 86400 = 31536000.
    constexpr std::uint64_t kNow = kStart / 1000;
    constexpr std::uint64_t kYear = 31536000;
    struct Case {
        const char* autoRetry;
        int code;
        std::uint64_t retryTime;
    };
    // With auto-retry on, the wait is added to now: 2 for 20101, 30 for 12002 and 20003, and a
    // year for 20004, 20007 and 20113. With it off, 12002 gets kYear itself, not kNow + kYear.
    const Case cases[] = {
        {"true", 20004, kNow + kYear},
        {"true", 20007, kNow + kYear},
        {"true", 20101, kNow + 2},
        {"true", 12002, kNow + 30},
        {"false", 12002, kYear},
        // A link that refused to open again waits to be added again; an expired token alone is
        // renewed by the next attempt.
        {"true", 20113, kNow + kYear},
        {"true", 20003, kNow + 30},
    };
    char digit = '1';
    for (const Case& c : cases) {
        // The option is set before each error is applied, so every row sees its own auto-retry
        // value.
        Settings().SetOption(kOptionAutoRetry, c.autoRetry);
        const std::string id = HexId(digit++);
        AddFolderTask(id, kStateWorking);
        QueueNew<CChangerTaskError>(id, c.code, "");
        Apply();
        EXPECT_EQ(TaskOf(id).retry_time, c.retryTime) << c.code << " " << c.autoRetry;
    }
}

TEST_F(ErrorTest, InvalidSessionIsLoggedWithoutTheSessionId) {
    // The session text is set only so the test can show it never reaches the log; a masked
    // Session:*** line appears instead. Unlike code 1223, this code fails the sub-task.
    Settings().SetOption(kOptionSessionText, "SESSION-SECRET");
    const std::string id = FailingTask('1');
    QueueNew<CChangerSubTaskError>(id, SubPath("a"), 20003, "Invalid session");
    Apply();

    EXPECT_EQ(m_log.Count("SubTaskError: task:" + id + ", subTask:" + SubPath("a") +
                          ", errorCode:20003, errorInfo:Invalid session"),
              1u);
    EXPECT_EQ(m_log.Count("Session:***"), 1u);
    EXPECT_EQ(m_log.Count("SESSION-SECRET"), 0u);
    EXPECT_EQ(SubTaskOf(id, "a").state, kStateError);
}

} // namespace
