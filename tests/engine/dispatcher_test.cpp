/*
 * Tests of the download dispatcher: the first two check the pure range helpers MissingRanges and
 * SplitOffset, and the rest build tasks in the runtime fixture. Those fixture tests call Pass()
 * one or more times, then read back task states, sub-task records and the ranges the fake transfer
 * workers were given. Settings, the engine clock and the fake workers are changed between passes
 * to steer admission, splitting, pausing, retries, stall detection and preparation. The order of
 * Pass(), Apply() and clock advances within a test matters, since each assertion describes the
 * state after a given number of passes.
 */
#include "base/message_texts.h"
#include "base/platform_error.h"
#include "engine/changer_errors.h"
#include "engine/changer_task_state.h"
#include "model/download_ranges.h"
#include "model/task_state.h"
#include "support/file_contents.h"
#include "support/runtime_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Range = FakeTransferWorkers::Range;
using Span = std::pair<std::uint64_t, std::uint64_t>;

// Each text digit marks one kMiB part as done. Missing parts, including every part beyond the
// text, join into one range per run, and the last range ends at the file size rather than at a
// part boundary: "0110" over 4 MiB+7 gives part 0 and then 3 MiB up to 4 MiB+7.
TEST(DownloadRangesTest, MissingPartsBecomeOneRangePerRun) {
    struct Case {
        const char* done;
        std::uint64_t size;
        std::vector<Span> expected;
    };
    const Case cases[] = {
        {"", 0, {}},
        {"", 1, {{0, 1}}},
        {"", 3 * kMiB, {{0, 3 * kMiB}}},
        {"11", 5 * kMiB / 2, {{2 * kMiB, 5 * kMiB / 2}}},
        {"101", 4 * kMiB, {{kMiB, 2 * kMiB}, {3 * kMiB, 4 * kMiB}}},
        {"0110", 4 * kMiB + 7, {{0, kMiB}, {3 * kMiB, 4 * kMiB + 7}}},
        {"11111", 5 * kMiB, {}},
    };
    for (const Case& c : cases) {
        PartBitmap done;
        done.FromText(c.done);
        EXPECT_EQ(MissingRanges(done, c.size, kMiB), c.expected) << c.done << " " << c.size;
    }
}

// The expectations fit counting the remaining parts with a partial last part included and
// splitting after half of them, rounded down. 0 to 25 MiB is 25 parts and splits at 12 MiB. 3 MiB
// to 14 MiB+5 is twelve parts, so it splits six parts on, at 9 MiB.
TEST(DownloadRangesTest, SplitsAfterHalfOfTheRemainingWholeParts) {
    EXPECT_EQ(SplitOffset(0, 50 * kMiB, kMiB), 25 * kMiB);
    EXPECT_EQ(SplitOffset(0, 25 * kMiB, kMiB), 12 * kMiB);
    EXPECT_EQ(SplitOffset(3 * kMiB, 14 * kMiB + 5, kMiB), 9 * kMiB);
}

// Fixture helpers that add a waiting folder task with sub-tasks and list task ids by state through
// the task store m_tasks.
class DispatcherTest : public RuntimeTest {
protected:
    // A Waiting folder task with the given files.
    std::string WaitingTask(const std::string& id,
                            const std::vector<std::pair<std::string, std::int64_t>>& items) {
        AddFolderTask(id, kStateWaiting);
        AddSubTasks(id, items);
        return id;
    }

    std::vector<std::string> TasksIn(std::uint32_t state) const {
        return m_tasks->ListTasks(state);
    }
};

// Takes ranges by value because it sorts them by start. The check passes only if each range starts
// at a kMiB multiple exactly where the previous one ended and the last one ends at size, so no
// range may overlap or leave a gap.
bool AlignedAndContiguous(std::vector<Range> ranges, std::uint64_t size) {
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    std::uint64_t next = 0;
    for (const Range& range : ranges) {
        if (range.start != next || range.start % kMiB != 0) {
            return false;
        }
        next = range.end;
    }
    return next == size;
}

// The admission budget follows the speed factor: "1" admits 10 tasks, "2" admits 5 and "0" admits
// 15, out of 16 one-file tasks. Each admitted task holds exactly one live range.
TEST_F(DispatcherTest, WaitingTasksAreAdmittedUpToTheBudget) {
    struct Case {
        const char* factor;
        std::size_t budget;
    };
    for (const Case c : {Case{"1", 10}, Case{"2", 5}, Case{"0", 15}}) {
        SCOPED_TRACE(c.factor);
        Settings().SetOption(kOptionSpeedFactor, c.factor);
        // The factor goes into the ids so each case adds new tasks instead of reusing ids from the
        // previous case.
        const std::string prefix = std::string("F") + c.factor + "-";
        for (int i = 0; i < 16; ++i) {
            WaitingTask(prefix + std::to_string(10 + i), {{"f.bin", 1000}});
        }
        Pass();
        EXPECT_EQ(TasksIn(kStateWorking).size(), c.budget);
        EXPECT_EQ(TasksIn(kStateWaiting).size(), 16 - c.budget);
        EXPECT_EQ(m_workers.LiveRanges().size(), c.budget);
        // Nothing more runs until a task leaves Working.
        Pass();
        EXPECT_EQ(TasksIn(kStateWorking).size(), c.budget);
        EXPECT_EQ(m_workers.LiveRanges().size(), c.budget);
        // Every listed task is deleted and applied, so the next case starts with no Working task
        // holding the budget.
        for (const std::string& id : m_tasks->ListTasks(0xFF)) {
            QueueNew<CChangerChangeTaskState>(id, CChangerChangeTaskState::kDelete);
        }
        Apply();
    }
}

// Pieces are halved at part boundaries. 50 MiB splits into 25 and 25, then 12 and 13, then 6, 6, 6
// and 7, giving eight pieces of at most 10 MiB. 200 MiB stops once ten workers run, so for that
// size the per-piece limit is not checked.
TEST_F(DispatcherTest, ALargeFileIsSplitIntoAlignedHalves) {
    struct Case {
        std::uint64_t size;
        std::size_t workers;
    };
    // 50 MiB ends when no piece is above 10 MiB; 200 MiB when ten workers run.
    for (const Case c : {Case{50 * kMiB, 8}, Case{200 * kMiB, 10}}) {
        const std::string id = "S" + std::to_string(c.size);
        WaitingTask(id, {{"big.bin", static_cast<std::int64_t>(c.size)}});
        Pass();
        std::vector<Range> ranges = m_workers.LiveRanges();
        // Ranges from the previous case's task are dropped, so only this size's pieces are
        // counted.
        std::erase_if(ranges, [&](const Range& r) { return r.taskId != id; });
        EXPECT_EQ(ranges.size(), c.workers) << c.size;
        EXPECT_TRUE(AlignedAndContiguous(ranges, c.size)) << c.size;
        for (const Range& range : ranges) {
            EXPECT_TRUE(ranges.size() == 10 || range.end - range.start <= 10 * kMiB);
        }
        EXPECT_EQ(StateOf(id), kStateWorking);
        EXPECT_EQ(SubTaskOf(id, "big.bin").state, kStateWorking);
        // Ending the workers keeps the next case's file from sharing live ranges with this one.
        m_workers.EndWorkers();
    }
}

// Both files record parts 0 and 1 done, with 2 MiB sent. a.bin is 2.5 MiB, so only part 2 is
// missing, giving the span 2097152 to 2621440. gone.bin has no temporary file, so its bitmap and
// sent bytes are reset and it is fetched from 0 to 3 MiB.
TEST_F(DispatcherTest, RangesStartAfterThePartsAlreadyDone) {
    WaitingTask("T1", {{"a.bin", 5 * kMiB / 2}, {"gone.bin", 3 * kMiB}});
    const std::shared_ptr<CTaskEntry> entry = m_tasks->FindTask("T1");
    for (const char* name : {"a.bin", "gone.bin"}) {
        CSubTaskInfo sub = SubTaskOf("T1", name);
        sub.trans_bitmap.FromText("110");
        sub.send_bytes = 2 * kMiB;
        entry->StoreSubTask(sub);
        entry->SetSubTaskBytes(sub.sub_task_path, 2 * kMiB);
    }
    // Only a.bin still has its temporary file; gone.bin's progress went with its file.
    std::filesystem::create_directories(m_dir.File("save/T1"));
    testing_support::WriteFile(SubTaskOf("T1", "a.bin").local_file.path + ".tovutmp", "x");

    Pass();
    std::vector<Span> spans;
    for (const Range& range : m_workers.Ranges()) {
        spans.emplace_back(range.start, range.end);
    }
    std::sort(spans.begin(), spans.end());
    EXPECT_THAT(spans, ElementsAre(Span{0, 3 * kMiB}, Span{2097152, 2621440}));
    EXPECT_FALSE(SubTaskOf("T1", "gone.bin").trans_bitmap.Any());
    EXPECT_EQ(SubTaskOf("T1", "gone.bin").send_bytes, 0u);
    EXPECT_EQ(TaskOf("T1").complete_bytes, 2 * kMiB) << "only a.bin's parts still count";
}

// Every part on record: what is left depends on what an earlier run left on the disk.
TEST_F(DispatcherTest, AFileWithEveryPartRecordedIsOnlyNamedOrTakenAsNamed) {
    WaitingTask("T1", {{"temp.bin", 2 * kMiB},
                       {"named.bin", 2 * kMiB},
                       {"other.bin", 2 * kMiB},
                       {"gone.bin", 2 * kMiB}});
    const std::shared_ptr<CTaskEntry> entry = m_tasks->FindTask("T1");
    for (const char* name : {"temp.bin", "named.bin", "other.bin", "gone.bin"}) {
        CSubTaskInfo sub = SubTaskOf("T1", name);
        sub.trans_bitmap.FromText("11");
        entry->StoreSubTask(sub);
        entry->SetSubTaskBytes(sub.sub_task_path, 2 * kMiB);
    }
    std::filesystem::create_directories(m_dir.File("save/T1"));
    // Makes a file of exactly the given size without writing its bytes, so only the length is what
    // the dispatcher sees.
    const auto place = [&](const std::string& path, std::uint64_t size) {
        testing_support::WriteFile(path, "");
        std::filesystem::resize_file(path, size);
    };
    // Killed before the rename; killed after it; someone else's file at the name.
    place(SubTaskOf("T1", "temp.bin").local_file.path + ".tovutmp", 2 * kMiB);
    place(SubTaskOf("T1", "named.bin").local_file.path, 2 * kMiB);
    place(SubTaskOf("T1", "other.bin").local_file.path, 5);

    Pass();
    EXPECT_THAT(m_workers.Finished(), ElementsAre(SubPath("temp.bin")));
    EXPECT_EQ(SubTaskOf("T1", "temp.bin").state, kStateCompleted);
    EXPECT_EQ(SubTaskOf("T1", "named.bin").state, kStateCompleted);
    std::set<std::string> fetched;
    for (const Range& range : m_workers.Ranges()) {
        fetched.insert(range.path);
        EXPECT_EQ(range.start, 0u) << range.path << " is fetched whole";
    }
    EXPECT_EQ(fetched, (std::set<std::string>{SubPath("gone.bin"), SubPath("other.bin")}));
    EXPECT_FALSE(SubTaskOf("T1", "other.bin").trans_bitmap.Any());
    // Only temp.bin and named.bin count as completed; the two files still being fetched do not.
    EXPECT_EQ(TaskOf("T1").complete_sub_task_count, 2u);
}

// A zero-byte file still gets one range, from 0 to 0, and is not skipped.
TEST_F(DispatcherTest, EmptyFilesGetOneEmptyRange) {
    WaitingTask("T1", {{"empty.txt", 0}});
    Pass();
    const std::vector<Range> ranges = m_workers.Ranges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].start, 0u);
    EXPECT_EQ(ranges[0].end, 0u);
}

// A name with a parent step is refused with kInvalidNameFromServer, while the other file in the
// same task still gets its range.
TEST_F(DispatcherTest, ANameLeavingTheTaskFolderFailsWithoutARange) {
    WaitingTask("T1", {{"../escape.txt", 10}, {"ok.txt", 10}});
    Pass();
    const CSubTaskInfo bad = SubTaskOf("T1", "../escape.txt");
    EXPECT_EQ(bad.state, kStateError);
    EXPECT_EQ(bad.error_code, engine_code::kInvalidNameFromServer);
    const std::vector<Range> ranges = m_workers.Ranges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].path, SubPath("ok.txt"));
    // The second pass shows the errored sub-task stays out of the queue instead of being retried
    // each pass.
    Pass();
    EXPECT_EQ(m_workers.Ranges().size(), 1u) << "the refused name is not queued again";
}

// Seven one-file items and five workers leave five ranges launched and two queued. Pausing stops
// the five live workers and empties the queue, and a later pass launches nothing more for the
// task.
TEST_F(DispatcherTest, PausingATaskDropsItsQueuedRanges) {
    Settings().SetOption(kOptionSpeedFactor, "2"); // five workers
    WaitingTask("T1",
                {{"1", 10}, {"2", 10}, {"3", 10}, {"4", 10}, {"5", 10}, {"6", 10}, {"7", 10}});
    Pass();
    EXPECT_EQ(m_workers.Ranges().size(), 5u);
    EXPECT_EQ(m_dispatcher->QueuedRangeCount(), 2u);
    QueueNew<CChangerChangeTaskState>("T1", kStatePaused);
    Pass();
    EXPECT_EQ(StateOf("T1"), kStatePaused);
    EXPECT_TRUE(m_workers.LiveRanges().empty()) << "the pause stops the task's workers";
    Pass();
    EXPECT_EQ(m_workers.Ranges().size(), 5u) << "nothing of the paused task is launched";
    EXPECT_EQ(m_dispatcher->QueuedRangeCount(), 0u);
}

// While the upload W2 stays Waiting, three passes leave both errored tasks in Error. Once W2 is
// paused, E1, which has sub-tasks, returns to Waiting, and E2, which has none, goes to
// WaitPreparing. The pass after that prepares E2.
TEST_F(DispatcherTest, AnErroredTaskWaitsWhileAnotherTaskIsWaiting) {
    AddFolderTask("E1", kStateError);
    AddSubTasks("E1", {{"a", 10}});
    AddFolderTask("E2", kStateError); // no sub-tasks: prepared again
    // An upload waits for a side this program does not have: it stays Waiting.
    CTaskInfo upload;
    upload.task_id = "W2";
    upload.state = kStateWaiting;
    upload.is_upload = true;
    upload.group_id = kGroup;
    upload.box_file.path = "/Uploads";
    upload.local_file.path = m_dir.File("up");
    m_tasks->AddTask(upload, true, true);

    for (int i = 0; i < 3; ++i) {
        Pass();
    }
    EXPECT_EQ(StateOf("E1"), kStateError);
    EXPECT_EQ(StateOf("E2"), kStateError);

    QueueNew<CChangerChangeTaskState>("W2", kStatePaused);
    Pass(); // W2 leaves Waiting
    Pass(); // the retries are queued and applied
    EXPECT_EQ(StateOf("E1"), kStateWaiting);
    EXPECT_EQ(StateOf("E2"), kStateWaitPreparing);
    Pass();
    EXPECT_THAT(m_workers.Prepared(), ElementsAre("E2"));
}

// The error is applied directly after the workers end. One immediate pass leaves the task in
// Error, and only after the clock moves 31,000 does the retry return it to Waiting.
TEST_F(DispatcherTest, ARetryWaitsForItsTime) {
    WaitingTask("T1", {{"a", 10}});
    Pass();
    m_workers.EndWorkers();
    QueueNew<CChangerTaskError>("T1", 12002, "time-out");
    Apply();
    ASSERT_EQ(StateOf("T1"), kStateError);
    Pass();
    EXPECT_EQ(StateOf("T1"), kStateError);
    AdvanceEngineClockForTesting(31'000);
    Pass();
    EXPECT_EQ(StateOf("T1"), kStateWaiting);
}

// Advancing the clock 1500 while Working adds 1500 to used_time and reports T1 as changed. After
// the workers end without finishing, 14,000 keeps it Working and 1000 more sends it back to
// Waiting. The next pass fetches the file again.
TEST_F(DispatcherTest, RunningTasksReportActivityAndStalledOnesRestart) {
    WaitingTask("T1", {{"a", 10}});
    Pass();
    ASSERT_EQ(StateOf("T1"), kStateWorking);
    // Earlier events are taken and dropped, so the later check sees only what this pass reports.
    m_events.TakeTasks(kGroup); // start afresh

    AdvanceEngineClockForTesting(1500);
    Pass();
    EXPECT_EQ(TaskOf("T1").used_time, 1500u);
    EXPECT_EQ(m_events.TakeTasks(kGroup), std::set<std::string>{"T1"});

    // The worker ends without finishing the file: nothing happens for 15 seconds.
    m_workers.EndWorkers();
    AdvanceEngineClockForTesting(14'000);
    Pass();
    EXPECT_EQ(StateOf("T1"), kStateWorking);
    AdvanceEngineClockForTesting(1000);
    Pass();
    EXPECT_EQ(StateOf("T1"), kStateWaiting);
    Pass();
    EXPECT_EQ(StateOf("T1"), kStateWorking);
    EXPECT_EQ(m_workers.LiveRanges().size(), 1u) << "the file is fetched again";
}

// The sub-task is stored as Completed directly, and a pass after a 1001 clock advance completes
// the task that holds it.
TEST_F(DispatcherTest, ATaskWhoseSubTasksAllCompletedIsCompleted) {
    WaitingTask("T1", {{"a", 10}});
    Pass();
    m_workers.EndWorkers();
    // Its file completed, but the task's own completion was missed.
    const std::shared_ptr<CTaskEntry> entry = m_tasks->FindTask("T1");
    CSubTaskInfo sub = SubTaskOf("T1", "a");
    sub.state = kStateCompleted;
    entry->StoreSubTask(sub);
    AdvanceEngineClockForTesting(1001);
    Pass();
    EXPECT_EQ(StateOf("T1"), kStateCompleted);
}

// BIG's five ranges fill every worker, so A's one range stays queued. A 20,000 advance, longer
// than the stall seen in the test above, neither sends A back to Waiting nor drops its queued
// range.
TEST_F(DispatcherTest, ATaskWhoseRangesWaitForAFreeWorkerIsNotStalled) {
    Settings().SetOption(kOptionSpeedFactor, "2"); // five workers
    WaitingTask("BIG", {{"big.bin", 200 * static_cast<std::int64_t>(kMiB)}});
    Pass();
    ASSERT_EQ(m_workers.LiveRanges().size(), 5u) << "the big file takes every worker";
    AddFolderTask("A", kStateWorking);
    AddSubTasks("A", {{"a.bin", 10}});
    Pass();
    ASSERT_EQ(m_dispatcher->QueuedRangeCount(), 1u);

    AdvanceEngineClockForTesting(20'000);
    Pass();
    EXPECT_EQ(StateOf("A"), kStateWorking);
    EXPECT_EQ(m_dispatcher->QueuedRangeCount(), 1u) << "its range keeps its place";
}

// A stays in WaitPreparing while the fake workers report it still preparing, and moves to
// Preparing once that clears. When the preparation cannot start, B goes to Error with
// platform_error::kGeneralFailure.
TEST_F(DispatcherTest, APreparationStartsOnlyWhenTheLastOneHasEnded) {
    AddFolderTask("A", kStateWaitPreparing);
    m_workers.SetStillPreparing("A", true);
    Pass();
    EXPECT_EQ(StateOf("A"), kStateWaitPreparing);
    m_workers.SetStillPreparing("A", false);
    Pass();
    EXPECT_EQ(StateOf("A"), kStatePreparing);
    EXPECT_THAT(m_workers.Prepared(), ElementsAre("A"));

    // No thread for the preparation: the task fails and is retried later.
    AddFolderTask("B", kStateWaitPreparing);
    m_workers.SetPrepareFails(true);
    Pass();
    EXPECT_EQ(StateOf("B"), kStateError);
    EXPECT_EQ(TaskOf("B").error_code, platform_error::kGeneralFailure);
}

// B is ten units older than A, so it is prepared first. A pass after that prepares neither again
// while they are in Preparing.
TEST_F(DispatcherTest, NewTasksArePreparedOldestFirst) {
    AddFolderTask("B", kStateWaitPreparing, kStart - 10);
    AddFolderTask("A", kStateWaitPreparing, kStart);
    Pass();
    EXPECT_THAT(m_workers.Prepared(), ElementsAre("B", "A"));
    EXPECT_EQ(StateOf("A"), kStatePreparing);
    Pass();
    EXPECT_EQ(m_workers.Prepared().size(), 2u) << "a task in Preparing is not prepared again";
}

} // namespace
