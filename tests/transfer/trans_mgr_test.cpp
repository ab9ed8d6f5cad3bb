/*
 * Drives the transfer engine end to end through the manager that GetTransMgr returns, with fake
 * transfer workers in place of real ones. The fixture starts the engine, waits until it has
 * loaded, and drains earlier changed-id lists. Each test creates tasks by link or by JSON item and
 * feeds worker reports into the engine's change queue: preparation results through QueueNew, part
 * progress through QueueChange. It then waits for state strings read back out of GetTaskInfo's
 * JSON. Passes waits on the dispatcher's pass counter, so a test can assert that a state still
 * holds after the engine has had time to act.
 */
#include "base/message_texts.h"
#include "engine/changer_prepare_task.h"
#include "engine/changer_sub_task_progress.h"
#include "engine/id_list_text.h"
#include "engine/runtime_context.h"
#include "engine/worker_base.h"
#include "support/runtime_fixture.h"
#include "support/trans_mgr_text.h"
#include "support/wait_until.h"
#include "transfer/data_folder_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::WaitUntil;

constexpr const char* kGroup = "G1";
constexpr const char* kLink = "https://svc.test/v2/delivery/download/CODE/";

// The whole engine through its one door, with stand-in transfer workers whose preparation finds
// one file per task (unless told otherwise).
class TransMgrTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Bounds how long shutdown waits for a worker to stop.
        // AWorkerThatDoesNotStopKeepsTheEngineAlive lowers it to 200 ms so its worker overruns the
        // bound.
        CWorkerBase::SetTerminateTimeout(std::chrono::seconds(5));
        SetTransferWorkers(&m_workers);
        // Each preparation request is answered at once with a single file, f.bin, under the task's
        // box path. A test that clears m_prepareFinishes leaves its task in Preparing until it
        // calls FinishPreparation itself, with the files it chooses.
        m_workers.OnPrepare([this](const CTaskInfo& task) {
            if (m_prepareFinishes) {
                FinishPreparation(task.task_id, task.box_file.path, {"f.bin"});
            }
        });
        // 0 means the engine started; OneEnginePerDataFolder shows another return,
        // kDataFolderInUse.
        ASSERT_EQ(Mgr()->StartEngine(), 0);
        ASSERT_TRUE(WaitUntil([] { return Mgr()->IsLoaded(); }));
        // Taking the lists empties them, so the ordering test sees only the ids its own tasks
        // changed.
        for (const char* group : {kGroup, "G2"}) {
            TakeText(Mgr()->GetChangedTaskIdList(group)); // another test's changes
        }
    }
    void TearDown() override {
        // Shuts the engine down before the fake workers are detached, the reverse of SetUp's
        // order.
        Mgr()->ShutdownEngine();
        SetTransferWorkers(nullptr);
        StoreTest::TearDown();
    }

    static CTovuTransMgr* Mgr() { return GetTransMgr(); }

    // What a preparation worker reports when it has listed the task's item.
    static void FinishPreparation(const std::string& taskId, const std::string& base,
                                  const std::vector<std::string>& files) {
        // Each name becomes a waiting sub-task of 1000 bytes at base/name. An empty list queues a
        // preparation with no sub-tasks, which StartingATaskWithoutSubTasksPreparesItAgain relies
        // on.
        std::vector<SubTaskSummary> found;
        for (const std::string& name : files) {
            SubTaskSummary summary;
            summary.path = base + "/" + name;
            summary.size = 1000;
            summary.state = kStateWaiting;
            found.push_back(summary);
        }
        QueueNew<CChangerPrepareTask>(taskId, std::move(found), true);
    }

    // The download link is kLink plus the name, the save path is save/<name> in the test
    // directory, and the metadata link ends in the same name. Returns the 32-character task id, or
    // "(none)" when the engine refuses the task.
    std::string NewTask(const std::string& name, const std::string& group = kGroup) {
        const std::string url = kLink + name;
        const std::string local = m_dir.File("save/" + name);
        return TakeText(Mgr()->NewDeliveryDownloadTask(
            group.c_str(), url.c_str(), local.c_str(), true,
            ("https://svc.test/v2/delivery/metadata/CODE/" + name).c_str(), 0, ""));
    }

    // Returns the text between `"state":"` (9 characters) and the next quote. For example,
    // {"task_id":"X","state":"StateWorking"} gives StateWorking. Without the key it returns the
    // whole JSON, so a failed comparison shows what came back.
    static std::string State(const std::string& taskId) {
        const std::string json = TakeText(Mgr()->GetTaskInfo(taskId.c_str()));
        const std::size_t at = json.find("\"state\":\"");
        return at == std::string::npos ? json
                                       : json.substr(at + 9, json.find('"', at + 9) - at - 9);
    }
    static bool Reaches(const std::string& taskId, const std::string& state) {
        return WaitUntil([&] { return State(taskId) == state; });
    }
    // Lets the dispatcher run a few more passes.
    static void Passes(int count) {
        // With the counter at 40 and count 3, this waits until PassCount reaches 43.
        CDispatchTaskWorker* dispatcher = GetRuntimeContext().dispatcher.load();
        const std::uint64_t until = dispatcher->PassCount() + static_cast<std::uint64_t>(count);
        ASSERT_TRUE(WaitUntil([&] { return dispatcher->PassCount() >= until; }));
    }

    FakeTransferWorkers m_workers;
    // Read by the OnPrepare callback set in SetUp.
    std::atomic<bool> m_prepareFinishes{true};
};

TEST_F(TransMgrTest, ANewTaskIsPreparedAndDownloaded) {
    const std::string id = NewTask("docs");
    // Task ids are 32 characters; TenOfElevenTasksRunAtOnce relies on this to cut the first id out
    // of a list.
    ASSERT_EQ(id.size(), 32u);
    ASSERT_TRUE(Reaches(id, "StateWorking"));
    ASSERT_EQ(m_workers.LiveRanges().size(), 1u);
    EXPECT_EQ(m_workers.LiveRanges()[0].path, std::string(kLink) + "docs/f.bin");
    // The one sub-task's id is its file's full link, followed by the list separator.
    EXPECT_EQ(TakeText(Mgr()->GetSubTaskIdList(id.c_str(), 0, -1)),
              std::string(kLink) + "docs/f.bin" + kIdListSeparator);

    // The part worker reports the file's only part.
    m_workers.EndWorkers();
    // Marking part 0 done finishes a file that has only one part, and with it the task's last
    // sub-task.
    auto done = std::make_unique<CChangerSubTaskProgress>(id, std::string(kLink) + "docs/f.bin");
    done->doneParts.Set(0);
    QueueChange(std::move(done));
    ASSERT_TRUE(Reaches(id, "StateCompleted"));
    EXPECT_THAT(m_workers.Finished(), ElementsAre(std::string(kLink) + "docs/f.bin"));

    // Completed never changes.
    Mgr()->StartTask(id.c_str());
    Mgr()->PauseTask(id.c_str());
    Passes(3);
    EXPECT_EQ(State(id), "StateCompleted");
}

TEST_F(TransMgrTest, PausingDuringPreparationEndsInPaused) {
    m_prepareFinishes = false;
    const std::string id = NewTask("docs");
    ASSERT_TRUE(Reaches(id, "StatePreparing"));
    // The pause is held while preparation runs: the state stays Preparing until the preparation
    // result arrives.
    Mgr()->PauseTask(id.c_str());
    Passes(2);
    EXPECT_EQ(State(id), "StatePreparing");
    // The result lists two files. The held pause then lands the task in Paused, and no range is
    // handed to a worker.
    FinishPreparation(id, std::string(kLink) + "docs", {"a", "b"});
    ASSERT_TRUE(Reaches(id, "StatePaused"));
    Passes(2);
    EXPECT_TRUE(m_workers.Ranges().empty());

    Mgr()->StartTask(id.c_str());
    EXPECT_TRUE(Reaches(id, "StateWorking"));
}

TEST_F(TransMgrTest, StartingATaskWithoutSubTasksPreparesItAgain) {
    m_prepareFinishes = false;
    const std::string id = NewTask("docs");
    ASSERT_TRUE(Reaches(id, "StatePreparing"));
    Mgr()->PauseTask(id.c_str());
    // The task ends preparation paused with no sub-tasks, and only one preparation has been
    // requested so far.
    FinishPreparation(id, std::string(kLink) + "docs", {}); // the folder was empty
    ASSERT_TRUE(Reaches(id, "StatePaused"));
    ASSERT_EQ(m_workers.Prepared().size(), 1u);

    // With nothing to download, starting the task requests a second preparation instead of moving
    // it to Working.
    Mgr()->StartTask(id.c_str());
    ASSERT_TRUE(WaitUntil([&] { return m_workers.Prepared().size() == 2; }))
        << "Waiting became WaitPreparing, and the dispatcher prepared the task again";
    EXPECT_TRUE(Reaches(id, "StatePreparing"));
}

TEST_F(TransMgrTest, TenOfElevenTasksRunAtOnce) {
    std::vector<std::string> ids;
    for (int i = 0; i < 11; ++i) {
        ids.push_back(NewTask("t" + std::to_string(i)));
    }
    // Ten is the most Working tasks the group reaches, so of eleven new tasks one stays Waiting.
    ASSERT_TRUE(WaitUntil([&] { return Mgr()->GetTaskCount(kGroup, kStateWorking) == 10; }));
    Passes(3);
    EXPECT_EQ(Mgr()->GetTaskCount(kGroup, kStateWorking), 10);
    EXPECT_EQ(Mgr()->GetTaskCount(kGroup, kStateWaiting), 1);

    // One leaves Working: the eleventh takes its place.
    const std::string working = TakeText(Mgr()->GetTaskIdList(kGroup, kStateWorking)).substr(0, 32);
    Mgr()->PauseTask(working.c_str());
    // The paused task frees a slot, and the Waiting task fills it, keeping the count at ten.
    EXPECT_TRUE(WaitUntil([&] { return Mgr()->GetTaskCount(kGroup, kStateWaiting) == 0; }));
    EXPECT_EQ(Mgr()->GetTaskCount(kGroup, kStateWorking), 10);
}

TEST_F(TransMgrTest, ASpeedFactorOfTwoHalvesTheBudget) {
    Mgr()->SetOption(kOptionSpeedFactor, "2");
    for (int i = 0; i < 11; ++i) {
        NewTask("t" + std::to_string(i));
    }
    // With a factor of 2 the limit of ten becomes five. Each task has one file, so five Working
    // tasks give five live ranges.
    ASSERT_TRUE(WaitUntil([&] { return Mgr()->GetTaskCount(kGroup, kStateWorking) == 5; }));
    Passes(3);
    EXPECT_EQ(Mgr()->GetTaskCount(kGroup, kStateWorking), 5);
    EXPECT_EQ(m_workers.LiveRanges().size(), 5u);
}

// Option 14 reaches the limiter every part download reads through, at once; an unreadable value
// changes nothing.
TEST_F(TransMgrTest, TheDownloadLimitOptionSetsTheEnginesLimiter) {
    const CRateLimiter& limiter = GetEngineContext().downloadLimiter;
    EXPECT_FALSE(limiter.Enabled());
    // 1048576 bytes is 1 MiB. The expected capacity is a tenth of the rate, rounded down: 1048576
    // / 10 = 104857.
    Mgr()->SetOption(kOptionDownloadLimit, "1048576");
    EXPECT_EQ(GetEngineContext().settings.DownloadLimit(), 1048576u);
    EXPECT_EQ(limiter.Rate(), 1048576u);
    EXPECT_EQ(limiter.Capacity(), 104857u);
    // "2M" is not a plain number, so the rate stays at the earlier 1048576.
    Mgr()->SetOption(kOptionDownloadLimit, "2M");
    EXPECT_EQ(limiter.Rate(), 1048576u);
    Mgr()->SetOption(kOptionDownloadLimit, "52428800");
    EXPECT_EQ(limiter.Rate(), 52428800u);
    // Zero turns the limiter off and is stored as zero.
    Mgr()->SetOption(kOptionDownloadLimit, "0");
    EXPECT_FALSE(limiter.Enabled());
    EXPECT_EQ(GetEngineContext().settings.DownloadLimit(), 0u);
}

TEST_F(TransMgrTest, AStalledTaskStartsAgainAfterFifteenSeconds) {
    const std::string id = NewTask("docs");
    ASSERT_TRUE(Reaches(id, "StateWorking"));
    Passes(2);              // every change of the launch applied: the last activity is now
    m_workers.EndWorkers(); // its only worker ended without finishing the file
    // 14 000 ms idle is still under the bound: no new range is handed out and the task stays
    // Working.
    AdvanceEngineClockForTesting(14'000);
    Passes(3);
    EXPECT_EQ(m_workers.Ranges().size(), 1u);
    EXPECT_EQ(State(id), "StateWorking");
    // One more second makes 14 000 + 1 000 = 15 000 ms, which restarts the stalled task.
    AdvanceEngineClockForTesting(1'000);
    ASSERT_TRUE(WaitUntil([&] { return m_workers.LiveRanges().size() == 1; }))
        << "paused, back to Waiting, and the file queued again";
    EXPECT_EQ(m_workers.Ranges().size(), 2u);
    EXPECT_TRUE(Reaches(id, "StateWorking"));
}

TEST_F(TransMgrTest, ChangedIdsAreGivenOnceInAscendingOrder) {
    m_prepareFinishes = false;
    const std::string a = NewTask("a");
    const std::string b = NewTask("b");
    // This task is in G2, so it must not appear in G1's list.
    NewTask("other", "G2");
    ASSERT_TRUE(Reaches(a, "StatePreparing"));
    ASSERT_TRUE(Reaches(b, "StatePreparing"));
    // The expected list is ascending string order, whatever order the two tasks were created in.
    const auto [first, second] = std::minmax(a, b);
    EXPECT_EQ(TakeText(Mgr()->GetChangedTaskIdList(kGroup)),
              first + kIdListSeparator + second + kIdListSeparator);
    // Taking the list empties it: a second read gives the empty string, not "(none)".
    EXPECT_EQ(TakeText(Mgr()->GetChangedTaskIdList(kGroup)), "");
}

TEST_F(TransMgrTest, ASecondTaskForTheSamePathIsTheFirstOne) {
    m_prepareFinishes = false;
    const std::string id = NewTask("docs");
    // The same path in the same group gives back the existing task instead of a second one.
    EXPECT_EQ(NewTask("docs"), id);
    // The same path in another group is refused.
    EXPECT_EQ(NewTask("docs", "G2"), "(none)");
    EXPECT_EQ(TakeText(Mgr()->GetTaskIdList(kGroup, 0xFF)), id + kIdListSeparator);
}

TEST_F(TransMgrTest, NewTaskReadsItsItemFromJson) {
    m_prepareFinishes = false;
    const std::string local = m_dir.File("save/r.pdf");
    const std::string id =
        TakeText(Mgr()->NewTask(kGroup,
                                R"({"path":"/Team/r.pdf","pathtype":"ent","neid":"7","size":2048,)"
                                R"("remain_download":"https://svc.test/remain"})",
                                local.c_str(), false, 0, ""));
    ASSERT_EQ(id.size(), 32u);
    const std::string json = TakeText(Mgr()->GetTaskInfo(id.c_str()));
    EXPECT_THAT(json, HasSubstr(R"("path":"/Team/r.pdf")"));
    EXPECT_THAT(json, HasSubstr(R"("neid":"7")"));
    // The item's remain_download value comes back in the task info under the key remaincounturl.
    EXPECT_THAT(json, HasSubstr(R"("remaincounturl":"https://svc.test/remain")"));
    // Text that is not JSON creates no task and gives "(none)".
    EXPECT_EQ(TakeText(Mgr()->NewTask(kGroup, "not json", m_dir.File("x").c_str(), false, 0, "")),
              "(none)");
    EXPECT_EQ(Mgr()->NewTaskAsync(kGroup, "[]", m_dir.File("y").c_str(), false, 0, ""), 1);
    Passes(2);
    // The asynchronous call with "[]" is given two passes, and the group still holds only the
    // first task.
    EXPECT_EQ(Mgr()->GetTaskCount(kGroup, 0xFF), 1) << "no task for an unreadable item";
}

TEST_F(TransMgrTest, UnknownIdsReadAsNothing) {
    // An unknown id is reported with StateNone, not as an error.
    EXPECT_EQ(TakeText(Mgr()->GetTaskInfo("NOPE")), R"({"task_id":"NOPE","state":"StateNone"})");
    EXPECT_EQ(TakeText(Mgr()->GetTaskIdList("nobody", 0xFF)), "(none)");
    EXPECT_EQ(TakeText(Mgr()->GetSubTaskIdList("NOPE", 0, -1)), "(none)");
    EXPECT_EQ(TakeText(Mgr()->GetSubTaskInfo("NOPE", "x")), "(none)");
    // Pausing and deleting an unknown id change nothing, and freeing a null string is accepted.
    Mgr()->PauseTask("NOPE");
    Mgr()->DeleteTask("NOPE");
    Passes(2);
    Mgr()->FreeString(nullptr);
}

TEST_F(TransMgrTest, DeletingATaskRemovesItAndItsFolder) {
    const std::string id = NewTask("docs");
    ASSERT_TRUE(Reaches(id, "StateWorking"));
    // The engine makes a folder named by the task id in the data folder; its removal is checked
    // after the delete.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(m_dir.File(id)); }))
        << "the task's folder in the data folder";
    Mgr()->DeleteTask(id.c_str());
    ASSERT_TRUE(Reaches(id, "StateNone"));
    EXPECT_TRUE(m_workers.LiveRanges().empty());
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(m_dir.File(id)); }));
    EXPECT_EQ(Mgr()->GetTaskCount(kGroup, 0xFF), 0);
}

TEST_F(TransMgrTest, TasksOutliveTheEngine) {
    const std::string id = NewTask("docs");
    ASSERT_TRUE(Reaches(id, "StateWorking"));
    Mgr()->PauseTask(id.c_str());
    ASSERT_TRUE(Reaches(id, "StatePaused"));
    Mgr()->ShutdownEngine();
    // After shutdown the engine holds no tasks, so a known id reads like an unknown one.
    EXPECT_EQ(TakeText(Mgr()->GetTaskInfo(id.c_str())),
              "{\"task_id\":\"" + id + "\",\"state\":\"StateNone\"}")
        << "no engine, no tasks";

    ASSERT_EQ(Mgr()->StartEngine(), 0);
    ASSERT_TRUE(WaitUntil([] { return Mgr()->IsLoaded(); }));
    // The restarted engine reloads the task from its store with its paused state and its sub-task
    // list.
    EXPECT_EQ(State(id), "StatePaused");
    EXPECT_EQ(TakeText(Mgr()->GetSubTaskIdList(id.c_str(), 0, -1)),
              std::string(kLink) + "docs/f.bin" + kIdListSeparator);
}

TEST_F(TransMgrTest, OneEnginePerDataFolder) {
    Mgr()->ShutdownEngine();
    CDataFolderLock other;
    // A second lock on the same data folder stands for another running copy of the program.
    ASSERT_TRUE(other.Acquire(m_dir.Path()));
    EXPECT_EQ(Mgr()->StartEngine(), engine_code::kDataFolderInUse);
    EXPECT_EQ(GetErrorText(engine_code::kDataFolderInUse, "en"),
              "Another copy of the program is already using this data folder");
    other.Release();
    // Once that lock is released, the engine starts.
    EXPECT_EQ(Mgr()->StartEngine(), 0);
}

TEST_F(TransMgrTest, LoadOperationsActOnlyWithoutLoadAtStart) {
    const std::string id = NewTask("docs");
    ASSERT_TRUE(Reaches(id, "StateWorking"));
    Mgr()->ShutdownEngine();
    // With load-at-start off, a restart leaves G1's stored task unloaded until it is asked for.
    Mgr()->SetOption(kOptionLoadAtStart, "false");
    ASSERT_EQ(Mgr()->StartEngine(), 0);
    Passes(2);
    EXPECT_EQ(Mgr()->GetTaskCount(kGroup, 0xFF), 0);
    // Loading another group does not bring in G1's task.
    Mgr()->LoadTaskFromDb("G2");
    Passes(2);
    EXPECT_EQ(Mgr()->GetTaskCount(kGroup, 0xFF), 0);
    Mgr()->LoadTaskFromDb(kGroup);
    EXPECT_TRUE(WaitUntil([&] { return Mgr()->GetTaskCount(kGroup, 0xFF) == 1; }));
}

// A worker that misses its stop bound: it took the task container before the shutdown and uses
// it afterwards.
class StubbornWorker final : public CWorkerBase {
public:
    // The worker is stopped on destruction, although RequestStop does nothing and so cannot end
    // DoWork early.
    ~StubbornWorker() override { StopForDestruction(); }
    void RequestStop() override {}
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            // The flag is set under the mutex, so the wait in DoWork cannot miss the notification.
            m_released = true;
        }
        m_wake.notify_all();
    }
    std::atomic<bool> done{false};
    std::atomic<bool> sawLoaded{false};

protected:
    void DoWork() override {
        // The container pointer is taken before blocking. The shutdown therefore happens while the
        // worker holds it.
        CTaskMgr* tasks = EngineTasks();
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_released; });
        // Checked only after Release, which the test calls after ShutdownEngine has returned.
        sawLoaded = tasks != nullptr && tasks->IsLoaded();
        done = true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
};

TEST_F(TransMgrTest, AWorkerThatDoesNotStopKeepsTheEngineAlive) {
    // 200 ms is far shorter than the time the worker stays blocked, so shutdown gives up waiting
    // for it.
    CWorkerBase::SetTerminateTimeout(std::chrono::milliseconds(200));
    auto* worker = new StubbornWorker(); // auto-delete: the engine's bookkeeping owns it
    ASSERT_TRUE(worker->Start());
    Mgr()->ShutdownEngine();
    worker->Release();
    ASSERT_TRUE(WaitUntil([&] { return worker->done.load(); }));
    EXPECT_TRUE(worker->sawLoaded) << "the container it holds is still there";
    // While a worker from the old engine is still alive, a new engine cannot start on the same
    // data folder.
    EXPECT_EQ(Mgr()->StartEngine(), engine_code::kDataFolderInUse)
        << "the old engine's stores may still be written";
    // Its job has returned: it is deleted (and its thread joined) like any finished worker.
    ASSERT_TRUE(WaitUntil([] { return FinishedWorkerCount() > 0; }));
    // Deletes the finished worker and joins its thread, so nothing outlives the test.
    ReapFinishedWorkers();
}

// The value the in-flight source returns for every task.
std::atomic<std::uint64_t> g_inFlight{0};

TEST_F(TransMgrTest, ReportedProgressCountsBytesInFlightAndNeverGoesBack) {
    // From here, the task info adds these bytes to a task's reported complete bytes.
    SetInFlightBytesSource([](const std::string&) { return g_inFlight.load(); });
    const std::string id = NewTask("docs");
    ASSERT_TRUE(Reaches(id, "StateWorking"));
    Passes(2);
    const auto reported = [&] {
        const std::string json = TakeText(Mgr()->GetTaskInfo(id.c_str()));
        const std::size_t at = json.find("\"complete_bytes\":");
        // "complete_bytes": is 17 characters, so the value runs from there to the next comma or
        // closing brace.
        return json.substr(at + 17, json.find_first_of(",}", at) - at - 17);
    };
    g_inFlight = 600;
    EXPECT_EQ(reported(), "600");
    g_inFlight = 0; // the part was written; its progress report is not applied yet
    // The written part's report has not been applied yet, so the figure may not drop back: it
    // stays at 600.
    EXPECT_EQ(reported(), "600");
    // Removes the source so later tests do not read the global.
    SetInFlightBytesSource(nullptr);
}

} // namespace
