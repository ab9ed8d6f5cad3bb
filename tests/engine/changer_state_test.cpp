/*
 * Checks the task-level changers and the state rules they keep. A table test drives
 * IsStateChangeAllowed directly. The other tests queue changers for tasks built through
 * ChangerTest, run Apply() and read the stored task and sub-tasks, the task database, the folders
 * under the fixture's directory and the fake workers. They cover state requests, preparations that
 * end after requests made meanwhile, token and link renewals, pause and delete, the orphan-folder
 * cleanup that waits for LoadAll, duplicate adds, the lock of a single protected file, and field
 * changers.
 */
#include "engine/changer_cleanup.h"
#include "engine/changer_new_tasks.h"
#include "engine/changer_prepare_task.h"
#include "engine/changer_task_fields.h"
#include "engine/changer_task_state.h"
#include "engine/changer_task_token.h"
#include "model/state_transitions.h"
#include "store/task_db.h"
#include "support/changer_fixture.h"
#include "support/file_contents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace {

// A folder last written long enough ago for the cleanup to take it.
void MakeOld(const std::string& folder) {
    // The time is set two minutes back; folders made without this keep a fresh time and are left
    // by the cleanup.
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() -
                                                 std::chrono::minutes(2));
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

// Distinct task ids for the rows of a table.
std::string CaseId(std::size_t row) {
    // Ids are 31 zeros and one hex digit, so row 10 ends in "A" and ids repeat after 16 rows;
    // every table here stays below that.
    return std::string(31, '0') + "0123456789ABCDEF"[row % 16];
}

TEST(StateTransitionsTest, OnlyTheEdgesOfTheTableAreAllowed) {
    struct Row {
        std::uint32_t from;
        std::uint32_t allowed;
    };
    // Each row's allowed value is a mask of target bits: None may move anywhere (0xFF), Completed
    // only to itself, and Stop only to Waiting.
    const Row rows[] = {
        {kStateNone, 0xFF},
        {kStateWaitPreparing, kStateWaitPreparing | kStatePreparing | kStateWaiting | kStateError},
        {kStatePreparing, kStatePreparing | kStateWaiting | kStateError},
        {kStateWorking, kStateWorking | kStatePaused | kStateError | kStateCompleted | kStateStop},
        {kStatePaused, kStatePaused | kStateWaiting | kStateCompleted | kStateStop},
        {kStateWaiting,
         kStateWorking | kStatePaused | kStateWaiting | kStateError | kStateCompleted | kStateStop},
        {kStateError,
         kStateWaitPreparing | kStateWaiting | kStateError | kStateCompleted | kStateStop},
        {kStateCompleted, kStateCompleted},
        {kStateStop, kStateWaiting},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(IsStateChangeAllowed(row.from, kStateNone)) << row.from;
        // The loop variable to takes each single state bit from 1 up to kStateStop by doubling, so
        // every bit of the mask is checked on its own; None as a target is refused from every row.
        for (std::uint32_t to = 1; to <= kStateStop; to <<= 1) {
            EXPECT_EQ(IsStateChangeAllowed(row.from, to), (row.allowed & to) != 0)
                << row.from << " -> " << to;
        }
    }
    // A target with two bits is refused, even though Waiting may go to each of them alone.
    EXPECT_FALSE(IsStateChangeAllowed(kStateWaiting, kStateWorking | kStatePaused));
}

class ChangeTaskStateTest : public ChangerTest {
protected:
    // Sub-task entries of a preparation for files (name, size).
    static std::vector<SubTaskSummary>
    Summaries(const std::vector<std::pair<std::string, std::uint64_t>>& files) {
        // Each file becomes an entry with the fixture's SubPath of its name and its size; no other
        // field is set.
        std::vector<SubTaskSummary> summaries;
        for (const auto& [name, size] : files) {
            SubTaskSummary summary;
            summary.path = SubPath(name);
            summary.size = size;
            summaries.push_back(summary);
        }
        return summaries;
    }
};

TEST_F(ChangeTaskStateTest, RequestsFollowTheTable) {
    struct Case {
        std::uint32_t from;
        bool withSubTasks;
        std::uint32_t request;
        std::uint32_t expected;
    };
    // A request outside the table is ignored, as Completed to Waiting or Working to WaitPreparing.
    // A request the table allows is applied, as Stop to Waiting when the task has sub-tasks.
    const Case cases[] = {
        {kStateCompleted, true, kStateWaiting, kStateCompleted},
        {kStateWaiting, true, kStateWorking, kStateWorking},
        {kStateWorking, true, kStateWaitPreparing, kStateWorking},
        {kStateStop, true, kStatePaused, kStateStop},
        {kStateStop, true, kStateWaiting, kStateWaiting},
        // Without sub-tasks a start prepares the task first, also from Paused and Stop.
        {kStateError, false, kStateWaiting, kStateWaitPreparing},
        {kStatePaused, false, kStateWaiting, kStateWaitPreparing},
        {kStateStop, false, kStateWaiting, kStateWaitPreparing},
        // A pause or stop during the preparation waits for its end.
        {kStatePreparing, false, kStatePaused, kStatePreparing},
        {kStateWaitPreparing, false, kStateStop, kStateWaitPreparing},
        {kStatePreparing, false, kStateError, kStateError},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string id = CaseId(i);
        AddFolderTask(id, c.from);
        if (c.withSubTasks) {
            AddSubTasks(id, {{"f", kMiB}});
        }
        QueueNew<CChangerChangeTaskState>(id, c.request);
        Apply();
        EXPECT_EQ(StateOf(id), c.expected) << "row " << i;
    }
    QueueNew<CChangerChangeTaskState>(HexId('F'), kStateWaiting); // unknown: nothing happens
    Apply();
}

TEST_F(ChangeTaskStateTest, PreparationEndsInTheStateAskedForMeanwhile) {
    struct Case {
        std::vector<std::uint32_t> requests;
        std::uint32_t expected;
    };
    // Requests queued while the task prepares are kept, and the last one wins when the final
    // result comes. No request ends in Waiting; Paused then Waiting also ends in Waiting.
    const Case cases[] = {
        {{}, kStateWaiting},
        {{kStatePaused}, kStatePaused},
        {{kStateStop}, kStateStop},
        {{kStatePaused, kStateWaiting}, kStateWaiting},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string id = CaseId(i);
        AddFolderTask(id, kStateWaitPreparing);
        QueueNew<CChangerChangeTaskState>(id, kStatePreparing);
        for (const std::uint32_t request : cases[i].requests) {
            QueueNew<CChangerChangeTaskState>(id, request);
        }
        // A non-final result (false) adds "a" but keeps Preparing; the final one (true) adds "b",
        // and the count reaches 2.
        QueueNew<CChangerPrepareTask>(id, Summaries({{"a", kMiB}}), false);
        Apply();
        EXPECT_EQ(StateOf(id), kStatePreparing) << "row " << i;

        QueueNew<CChangerPrepareTask>(id, Summaries({{"b", 2 * kMiB}}), true);
        Apply();
        EXPECT_EQ(StateOf(id), cases[i].expected) << "row " << i;
        EXPECT_EQ(TaskOf(id).sub_task_count, 2u) << "row " << i;
    }
}

TEST_F(ChangeTaskStateTest, RestartedPreparationCountsOnlyWhatItFinds) {
    const std::string id = HexId('1');
    AddFolderTask(id, kStateWaitPreparing);
    AddSubTasks(id, {{"a", kMiB}, {"gone", 5 * kMiB}}); // left by an interrupted preparation

    QueueNew<CChangerChangeTaskState>(id, kStatePreparing);
    // The final result names "a" and "b", so the task counts 2 files and 1 + 2 = 3 MiB; "gone" and
    // its 5 MiB are not counted.
    QueueNew<CChangerPrepareTask>(id, Summaries({{"a", kMiB}, {"b", 2 * kMiB}}), true);
    Apply();

    const CTaskInfo task = TaskOf(id);
    EXPECT_EQ(task.state, kStateWaiting);
    EXPECT_EQ(task.sub_task_count, 2u);
    EXPECT_EQ(task.size, 3 * kMiB);
    // On the disk at once: a run stopped now must not prepare the task again, replacing the
    // sub-tasks its downloads are about to record.
    CTaskDB stored;
    // A separate CTaskDB reads the task back from disk, so the Waiting state and count checked
    // below come from what Apply() stored.
    stored.Init();
    std::vector<CTaskInfo> loaded;
    ASSERT_TRUE(stored.Load(loaded));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].state, kStateWaiting);
    EXPECT_EQ(loaded[0].sub_task_count, 2u);
}

TEST_F(ChangeTaskStateTest, LeftoverPreparationResultsAreIgnored) {
    const std::string id = HexId('1');
    AddFolderTask(id, kStateError);
    // The task is in Error, not preparing, so the result adds no sub-tasks and leaves the state.
    QueueNew<CChangerPrepareTask>(id, Summaries({{"a", kMiB}}), true);
    Apply();
    EXPECT_EQ(StateOf(id), kStateError);
    EXPECT_EQ(TaskOf(id).sub_task_count, 0u);
}

TEST_F(ChangeTaskStateTest, ResumeReturnsWorkingAndFailedSubTasksToWaiting) {
    const std::string id = HexId('1');
    AddFolderTask(id, kStatePaused);
    AddSubTasks(id, {{"working", kMiB}, {"failed", kMiB}, {"done", kMiB}, {"new", kMiB}});
    SetSubTask(id, "working", kStateWorking);
    SetSubTask(id, "failed", kStateError);
    SetSubTask(id, "done", kStateCompleted, "1");

    // Resuming sends Working and Error files to Waiting, while the Completed file keeps its state.
    QueueNew<CChangerChangeTaskState>(id, kStateWaiting);
    Apply();

    EXPECT_EQ(StateOf(id), kStateWaiting);
    EXPECT_EQ(SubTaskOf(id, "working").state, kStateWaiting);
    EXPECT_EQ(SubTaskOf(id, "failed").state, kStateWaiting);
    EXPECT_EQ(SubTaskOf(id, "done").state, kStateCompleted);
    EXPECT_EQ(SubTaskOf(id, "new").state, kStateWaiting);
}

TEST_F(ChangeTaskStateTest, ResumingATaskWhoseFilesAllArrivedCompletesIt) {
    char digit = '1';
    // From Stop, Paused or Error, resuming a task whose only file is Completed ends it Completed,
    // not Waiting.
    for (const std::uint32_t from : {kStateStop, kStatePaused, kStateError}) {
        const std::string id = HexId(digit++);
        AddFolderTask(id, from);
        AddSubTasks(id, {{"f", kMiB}});
        SetSubTask(id, "f", kStateCompleted, "1");

        QueueNew<CChangerChangeTaskState>(id, kStateWaiting);
        Apply();
        EXPECT_EQ(StateOf(id), kStateCompleted) << from;
    }
}

TEST_F(ChangeTaskStateTest, APreparationRefreshesOnlyTheItemOfItsTask) {
    const std::string id = HexId('1');
    AddFolderTask(id, kStatePreparing);
    CTaskInfo before = TaskOf(id);
    // Only size, neid and rev of the item change, so any other field that moved would show in the
    // comparison below.
    BoxFileInfo box = before.box_file;
    box.size = 12345;
    box.neid = "n1";
    box.rev = "r1";

    QueueNew<CChangerTaskBoxFile>(id, box);
    Apply();
    CTaskInfo after = TaskOf(id);
    EXPECT_EQ(after.box_file, box);
    // Putting the old item back into the copy lets one equality check cover every other field.
    after.box_file = before.box_file;
    EXPECT_EQ(after, before) << "nothing else changes";
}

TEST_F(ChangeTaskStateTest, ARenewedTokenReachesTheTaskAndItsSubTasksButNeverReplacesANewerOne) {
    const std::string id = HexId('1');
    CTaskInfo task = AddFolderTask(id, kStateError);
    const std::string address = task.box_file.metaurl;
    // The stored address carries the token OLD that the renewal names.
    task.box_file.metaurl = address + "?token=OLD";
    m_tasks->UpdateTask(task);
    AddSubTasks(id, {{"worked.bin", 10}, {"waiting.bin", 20}});
    CSubTaskInfo worked = SubTaskOf(id, "worked.bin");
    worked.state = kStateError;
    m_tasks->FindTask(id)->StoreSubTask(worked); // kept with its details, the old token in them

    // Renewing OLD to NEW rewrites the address of the task and of each sub-task, including the
    // Error one with its stored details.
    QueueNew<CChangerTaskToken>(id, "OLD", "NEW");
    Apply();
    EXPECT_EQ(TaskOf(id).box_file.metaurl, address + "?token=NEW");
    for (const char* name : {"worked.bin", "waiting.bin"}) {
        EXPECT_EQ(SubTaskOf(id, name).box_file.metaurl, address + "?token=NEW") << name;
    }
    EXPECT_EQ(SubTaskOf(id, "worked.bin").state, kStateError) << "only the address changes";
    EXPECT_EQ(StateOf(id), kStateError);

    // A renewal of a token replaced meanwhile (the link was added again) changes nothing.
    QueueNew<CChangerTaskToken>(id, "OLD", "LATE");
    Apply();
    EXPECT_EQ(SubTaskOf(id, "worked.bin").box_file.metaurl, address + "?token=NEW");
}

TEST_F(ChangeTaskStateTest, ALinkAddedAgainGivesItsTokenAndPasswordAndStartsTheTaskUnlessItRuns) {
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
    };
    // Error, Paused and Stop tasks restart in Waiting, while Working and Preparing keep their
    // state; every row takes the new token and password.
    const Case cases[] = {{kStateError, kStateWaiting},
                          {kStatePaused, kStateWaiting},
                          {kStateStop, kStateWaiting},
                          {kStateWorking, kStateWorking},
                          {kStatePreparing, kStatePreparing}};
    for (std::size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        const std::string id = CaseId(row);
        AddFolderTask(id, c.from);
        AddSubTasks(id, {{"f.bin", 10}});
        QueueNew<CChangerRenewLinkTask>(id, "ADDED", "pw");
        Apply();
        const CTaskInfo task = TaskOf(id);
        EXPECT_EQ(task.state, c.to) << c.from;
        EXPECT_TRUE(task.box_file.metaurl.ends_with("/Root?token=ADDED")) << task.box_file.metaurl;
        EXPECT_EQ(task.pass, "pw") << c.from;
    }
}

TEST_F(ChangeTaskStateTest, PauseStopsTheTaskWorkers) {
    const std::string id = HexId('1');
    AddFolderTask(id, kStateWorking);
    // The second task's worker shows that the pause stops only the paused task's ranges.
    m_workers.StartPartWorker(RangeRequest{id, SubPath("f"), kMiB, {}, 0, kMiB, {}});
    m_workers.StartPartWorker(RangeRequest{HexId('2'), SubPath("f"), kMiB, {}, 0, kMiB, {}});

    QueueNew<CChangerChangeTaskState>(id, kStatePaused);
    Apply();

    EXPECT_EQ(StateOf(id), kStatePaused);
    EXPECT_THAT(m_workers.StoppedPrepare(), ElementsAre(id));
    ASSERT_EQ(m_workers.LiveRanges().size(), 1u);
    EXPECT_EQ(m_workers.LiveRanges()[0].taskId, HexId('2'));
}

TEST_F(ChangeTaskStateTest, DeleteRemovesTheTaskItsFilesAndOrphanFolders) {
    // Tasks are loaded first, since the cleanup leaves folders alone until LoadAll has run.
    m_tasks->LoadAll();
    const std::string id = HexId('1');
    const std::string other = HexId('2');
    AddFolderTask(id, kStateWorking);
    AddSubTasks(
        id, {{"working", kMiB}, {"failed", kMiB}, {"waiting", kMiB}, {"done", kMiB}, {"dir", -1}});
    SetSubTask(id, "working", kStateWorking);
    SetSubTask(id, "failed", kStateError);
    SetSubTask(id, "done", kStateCompleted, "1");
    AddFolderTask(other, kStateWaiting);
    m_workers.StartPartWorker(RangeRequest{id, SubPath("working"), kMiB, {}, 0, kMiB, {}});

    // The orphan is a 32-digit hex name the container does not know, made old, with a folder
    // inside it; the cleanup removes it whole.
    const std::string orphan = m_dir.File(HexId('3'));
    fs::create_directories(orphan + "/inner");
    MakeOld(orphan);
    const std::vector<std::string> kept = {
        m_dir.File(std::string(32, 'a')),       // not a name the engine makes
        m_dir.File(std::string(31, 'A') + "G"), // not hex
        m_dir.File(std::string(33, 'A')),       // too long
    };
    for (const std::string& folder : kept) {
        fs::create_directories(folder);
    }
    // A plain file with a task-like name is kept: only folders are taken.
    const std::string file = m_dir.File(HexId('4'));
    testing_support::WriteFile(file, "not a folder");
    ASSERT_TRUE(fs::exists(m_dir.File(id)));

    // Deleting stops the preparation and the range worker. It removes the temporary files of the
    // unfinished sub-tasks (working, failed, waiting), but not of the Completed one or "dir".
    QueueNew<CChangerChangeTaskState>(id, CChangerChangeTaskState::kDelete);
    Apply();

    EXPECT_EQ(m_tasks->FindTask(id), nullptr);
    EXPECT_FALSE(fs::exists(m_dir.File(id)));
    EXPECT_THAT(m_workers.StoppedPrepare(), ElementsAre(id));
    EXPECT_THAT(m_workers.LiveRanges(), IsEmpty());
    EXPECT_THAT(m_workers.DeletedTemp(),
                UnorderedElementsAre(SubPath("working"), SubPath("failed"), SubPath("waiting")));
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(m_dir.File(other)));
    for (const std::string& folder : kept) {
        EXPECT_TRUE(fs::exists(folder)) << folder;
    }
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(ChangeTaskStateTest, CleanupWaitsUntilTheTasksAreLoaded) {
    const std::string orphan = m_dir.File(HexId('3'));
    fs::create_directories(orphan);
    MakeOld(orphan);
    // A task being added elsewhere has its folder before the container knows it.
    const std::string fresh = m_dir.File(HexId('5'));
    // This folder is not made old, so it outlives the cleanup that removes the orphan.
    fs::create_directories(fresh);

    // Before LoadAll, the cleanup leaves even the old orphan in place.
    QueueNew<CChangerDeleteTmpFile>();
    Apply();
    EXPECT_TRUE(fs::exists(orphan));

    m_tasks->LoadAll();
    QueueNew<CChangerDeleteTmpFile>();
    Apply();
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(ChangeTaskStateTest, AddNewTaskSkipsTheSameTaskAndNamesANewOne) {
    const CTaskInfo existing = AddFolderTask(HexId('1'), kStateWaiting);
    CTaskInfo same = existing;
    // Clearing the id and moving add_time on do not make a new task: "same" matches the existing
    // one and is skipped.
    same.task_id.clear();
    same.add_time = kStart + 1;
    CTaskInfo fresh = same;
    // Only the save path differs, so fresh gets its own id from MakeTaskId and is added.
    fresh.local_file.path = m_dir.File("save/other");

    QueueNew<CChangerAddNewTask>(same);
    QueueNew<CChangerAddNewTask>(fresh);
    Apply();

    EXPECT_THAT(m_tasks->ListTasks(0xFF),
                UnorderedElementsAre(existing.task_id, fresh.MakeTaskId()));
    EXPECT_EQ(TaskOf(fresh.MakeTaskId()).local_file.path, fresh.local_file.path);
}

TEST_F(ChangeTaskStateTest, FinishedPreparationLocksASingleProtectedFile) {
    struct Case {
        const char* password;
        bool folder;
        std::size_t files;
        bool locked;
    };
    // Only a single-file task with a password that is not a folder gets new_box_path set to kBase
    // plus ".lock". An empty password, a folder or two files leave it empty.
    const Case cases[] = {
        {"secret", false, 1, true},
        {"", false, 1, false},
        {"secret", true, 1, false},
        {"secret", false, 2, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string id = CaseId(i);
        CTaskInfo task = AddFolderTask(id, kStatePreparing);
        task.pass = c.password;
        task.is_folder = c.folder;
        m_tasks->UpdateTask(task);
        std::vector<std::pair<std::string, std::uint64_t>> files = {{"a", kMiB}, {"b", kMiB}};
        // resize keeps the first c.files of the two files.
        files.resize(c.files);

        QueueNew<CChangerPrepareTask>(id, Summaries(files), true);
        Apply();

        EXPECT_EQ(TaskOf(id).new_box_path, c.locked ? std::string(kBase) + ".lock" : "")
            << "row " << i;
    }
}

TEST_F(ChangeTaskStateTest, FieldChangersReachTheTaskAndItsWorkingAndFailedSubTasks) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CTaskInfoChangerBase>(const std::string&)> make;
        std::function<std::string(const CTaskInfo&)> taskField;
        std::function<std::string(const CSubTaskInfo&)> subField;
        std::string taskValue;
        std::string subValue;
    };
    // Each row gives a changer, a reader for the task field and one for the sub-task field. In the
    // transmethod row, 3 also sets rsyncstate to 1 on the task and on the changed sub-tasks, and
    // moves those sub-tasks to Waiting.
    const Case cases[] = {
        {"sectrans",
         [](const std::string& id) { return std::make_unique<CChangerSecTransFlag>(id, true); },
         [](const CTaskInfo& t) { return std::to_string(t.is_sectrans); },
         [](const CSubTaskInfo& s) { return std::to_string(s.is_sectrans); }, "1", "1"},
        {"data server",
         [](const std::string& id) {
             return std::make_unique<CChangerDataServerHost>(id, "https://data.test");
         },
         [](const CTaskInfo& t) { return t.task_data_server; },
         [](const CSubTaskInfo& s) { return s.data_server; }, "https://data.test",
         "https://data.test"},
        {"transmethod",
         [](const std::string& id) { return std::make_unique<CChangerTaskTransMethod>(id, 3); },
         [](const CTaskInfo& t) {
             return std::to_string(t.transmethod) + "/" + std::to_string(t.rsyncstate);
         },
         [](const CSubTaskInfo& s) {
             return std::to_string(s.transmethod) + "/" + std::to_string(s.rsyncstate) + "/" +
                    std::string(TaskStateName(s.state));
         },
         "3/1", "3/1/StateWaiting"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string id = CaseId(i);
        AddFolderTask(id, kStateWorking);
        AddSubTasks(id, {{"working", kMiB}, {"failed", kMiB}, {"waiting", kMiB}});
        SetSubTask(id, "working", kStateWorking);
        SetSubTask(id, "failed", kStateError);
        // The Waiting sub-task is read before the change so the test can show it is left as it
        // was.
        const std::string untouched = c.subField(SubTaskOf(id, "waiting"));

        QueueChange(c.make(id));
        Apply();

        EXPECT_EQ(c.taskField(TaskOf(id)), c.taskValue) << c.name;
        EXPECT_EQ(c.subField(SubTaskOf(id, "working")), c.subValue) << c.name;
        EXPECT_EQ(c.subField(SubTaskOf(id, "failed")), c.subValue) << c.name;
        EXPECT_EQ(c.subField(SubTaskOf(id, "waiting")), untouched) << c.name;
    }
}

} // namespace
