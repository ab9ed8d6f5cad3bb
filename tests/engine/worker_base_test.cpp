/*
 * Tests CWorkerBase's life cycle: starting, stopping, reaping auto-delete workers, the bound on
 * termination, and jobs that throw, together with CWorkerRegistry's per-task counting and
 * stopping. Every test runs twice, on a worker's own thread and on a pooled one, through g_pooled.
 * CProbeWorker's job blocks on a condition variable until the test releases it or, for kUntilStop,
 * until a stop is requested, so a test decides exactly when a job ends. Its destructor sets a flag
 * the tests watch for deletion. WorkerTest's tear-down terminates and reaps whatever a test left
 * behind.
 */
#include "engine/worker_base.h"
#include "engine/worker_registry.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

using namespace std::chrono_literals;
using testing_support::WaitUntil;

namespace {

// Whether the probes run on pooled threads: every test runs both ways.
std::atomic<bool> g_pooled{false};

enum class Job {
    kUntilStop,  // returns on RequestStop
    kIgnoreStop, // returns only when the test releases it
};

class CProbeWorker final : public CWorkerBase {
public:
    using Registry = CWorkerRegistry<CProbeWorker>;

    // A worker given a registry is counted from construction, before Start.
    CProbeWorker(Job job, std::string taskId, std::atomic<bool>* destroyed,
                 Registry* registry = nullptr)
        : m_job(job), m_taskId(std::move(taskId)), m_destroyed(destroyed), m_registry(registry) {
        if (m_registry != nullptr) {
            m_registry->Enter(this);
        }
    }

    // Release lets a kIgnoreStop job return so the stop can finish. Leaving the registry only here
    // keeps stopped workers counted until they are deleted.
    ~CProbeWorker() override {
        Release();
        StopForDestruction();
        if (m_registry != nullptr) {
            m_registry->Leave(this);
        }
        *m_destroyed = true;
    }

    std::string TaskId() const { return m_taskId; }

    // The flag is set under the lock and the notify follows it. DoWork's predicate re-reads the
    // flag, so a notify sent before the wait is not lost.
    void RequestStop() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopAsked = true;
        }
        m_changed.notify_all();
    }

    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

    bool StopAsked() const {
        std::lock_guard lock(m_mutex);
        return m_stopAsked;
    }

    // Written by DoWork: read it only once IsRunning() is false.
    int jobsDone = 0;
    std::string result;

protected:
    bool RunsOnPooledThread() const override { return g_pooled; }
    // Release always ends the wait, while a stop request ends it only for kUntilStop. A released
    // worker that runs again returns at once.
    void DoWork() override {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(
                lock, [this] { return m_released || (m_job == Job::kUntilStop && m_stopAsked); });
        }
        ++jobsDone;
        result = "done " + m_taskId;
    }

private:
    const Job m_job;
    const std::string m_taskId;
    std::atomic<bool>* const m_destroyed;
    Registry* const m_registry;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopAsked = false;
    bool m_released = false;
};

// Every test leaves no worker behind, even when it fails half-way.
class WorkerTest : public ::testing::TestWithParam<bool> {
protected:
    // Every probe's RunsOnPooledThread reads this global.
    void SetUp() override { g_pooled = GetParam(); }
    // The saved bound is restored first, since one test shortens it. Leftover workers are then
    // stopped and deleted before the next test, still writing into this fixture's flags.
    void TearDown() override {
        CWorkerBase::SetTerminateTimeout(m_savedBound);
        TerminateAllWorkers();
        ReapFinishedWorkers();
    }

    // Captured on construction, so counts are compared with the workers already alive before the
    // test.
    const std::size_t m_liveBefore = LiveWorkerCount();
    const std::chrono::milliseconds m_savedBound = CWorkerBase::TerminateTimeout();
    CProbeWorker::Registry m_registry;
    // Set by the workers' destructors; members so that a worker reaped in TearDown still has
    // somewhere to write.
    std::atomic<bool> m_destroyed[5] = {};
};

// A job that throws what a job may meet: memory running out, or anything else.
class CThrowingWorker final : public CWorkerBase {
public:
    CThrowingWorker(bool badAlloc, std::atomic<int>* failed)
        : m_badAlloc(badAlloc), m_failed(failed) {}
    ~CThrowingWorker() override { StopForDestruction(); }
    void RequestStop() override {}

protected:
    bool RunsOnPooledThread() const override { return g_pooled; }
    // Throws either std::bad_alloc or a plain int. Each failure must reach OnDoWorkFailed exactly
    // once.
    void DoWork() override {
        if (m_badAlloc) {
            throw std::bad_alloc();
        }
        throw 42;
    }
    void OnDoWorkFailed() override { ++*m_failed; }

private:
    const bool m_badAlloc;
    std::atomic<int>* m_failed;
};

} // namespace

TEST_P(WorkerTest, AJobThatThrowsFailsThroughItsWorkerAndTheProcessGoesOn) {
    std::atomic<int> failed{0};
    for (const bool badAlloc : {true, false}) {
        // Both workers are auto-delete, so the reap below deletes them.
        ASSERT_TRUE((new CThrowingWorker(badAlloc, &failed))->Start());
    }
    ASSERT_TRUE(WaitUntil([] { return FinishedWorkerCount() == 2; }));
    EXPECT_EQ(failed.load(), 2);
    ReapFinishedWorkers();
    EXPECT_EQ(LiveWorkerCount(), m_liveBefore);
}

// Auto-delete is on unless switched off. A finished worker waits in the finished list until a reap
// deletes it.
TEST_P(WorkerTest, AutoDeleteWorkerIsDeletedByTheNextReap) {
    std::atomic<bool>& destroyed = m_destroyed[0];
    auto* worker = new CProbeWorker(Job::kUntilStop, "t1", &destroyed);
    EXPECT_EQ(LiveWorkerCount(), m_liveBefore + 1);
    ASSERT_TRUE(worker->Start());
    worker->Release();

    ASSERT_TRUE(WaitUntil([] { return FinishedWorkerCount() == 1; }));
    EXPECT_FALSE(destroyed);
    ReapFinishedWorkers();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(FinishedWorkerCount(), 0u);
    EXPECT_EQ(LiveWorkerCount(), m_liveBefore);
}

TEST_P(WorkerTest, WorkerWithoutAutoDeleteOutlivesItsJobUntilItsOwnerDeletesIt) {
    std::atomic<bool>& destroyed = m_destroyed[0];
    auto worker = std::make_unique<CProbeWorker>(Job::kIgnoreStop, "t7", &destroyed);
    worker->SetAutoDelete(false);
    ASSERT_TRUE(worker->Start());
    // A second Start is refused while the job runs.
    EXPECT_FALSE(worker->Start());

    // A kIgnoreStop job outlasts the 20 ms wait, so StopAndWait reports failure, though the stop
    // was still requested.
    EXPECT_FALSE(worker->StopAndWait(20ms));
    EXPECT_TRUE(worker->StopAsked());
    EXPECT_TRUE(worker->IsRunning());
    worker->Release();
    ASSERT_TRUE(WaitUntil([&] { return !worker->IsRunning(); }));

    ReapFinishedWorkers();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(FinishedWorkerCount(), 0u);
    EXPECT_EQ(worker->result, "done t7");

    // StopAndWait joins an ended thread of its own, after which the worker can run again.
    EXPECT_TRUE(worker->StopAndWait(0ms));
    ASSERT_TRUE(worker->Start());
    ASSERT_TRUE(WaitUntil([&] { return !worker->IsRunning(); }));
    EXPECT_EQ(worker->jobsDone, 2);

    worker.reset();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(LiveWorkerCount(), m_liveBefore);
}

// Three auto-delete workers, one owned worker that has been started, and one that was never
// started.
TEST_P(WorkerTest, TerminateAllWorkersStopsThemAndTheReapDeletesTheAutoDeleteOnes) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE((new CProbeWorker(Job::kUntilStop, "t", &m_destroyed[i]))->Start());
    }
    std::atomic<bool>& ownedDestroyed = m_destroyed[3];
    auto owned = std::make_unique<CProbeWorker>(Job::kUntilStop, "t", &ownedDestroyed);
    owned->SetAutoDelete(false);
    ASSERT_TRUE(owned->Start());
    // Never started: its creator still owns it, so shut-down leaves it alone.
    std::atomic<bool>& idleDestroyed = m_destroyed[4];
    auto idle = std::make_unique<CProbeWorker>(Job::kUntilStop, "t", &idleDestroyed);

    // 0 means every stopped worker ended within the bound. The auto-delete ones wait in the
    // finished list, and the two owned ones stay alive afterwards.
    EXPECT_EQ(TerminateAllWorkers(), 0u);
    EXPECT_FALSE(owned->IsRunning());
    EXPECT_TRUE(owned->StopAsked());
    EXPECT_FALSE(idle->StopAsked());
    EXPECT_EQ(FinishedWorkerCount(), 3u);

    ReapFinishedWorkers();
    EXPECT_TRUE(m_destroyed[0] && m_destroyed[1] && m_destroyed[2]);
    EXPECT_FALSE(ownedDestroyed);
    EXPECT_FALSE(idleDestroyed);
    EXPECT_EQ(LiveWorkerCount(), m_liveBefore + 2);
}

// With a 20 ms bound, the one worker whose job ignores the stop is counted as not stopped. It is
// not deleted while running, and a later reap deletes it once released.
TEST_P(WorkerTest, WorkerThatIgnoresTheStopIsLeftAliveUntilItsJobReturns) {
    CWorkerBase::SetTerminateTimeout(20ms);
    std::atomic<bool>& destroyed = m_destroyed[0];
    auto* worker = new CProbeWorker(Job::kIgnoreStop, "t", &destroyed);
    ASSERT_TRUE(worker->Start());

    EXPECT_EQ(TerminateAllWorkers(), 1u);
    ReapFinishedWorkers();
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(worker->IsRunning());
    EXPECT_EQ(LiveWorkerCount(), m_liveBefore + 1);

    worker->Release();
    ASSERT_TRUE(WaitUntil([] { return FinishedWorkerCount() == 1; }));
    ReapFinishedWorkers();
    EXPECT_TRUE(destroyed);
}

// An empty task id counts every registered worker.
TEST_P(WorkerTest, RegistryCountsAndStopsByTask) {
    const std::string tasks[] = {"a", "a", "b"};
    CProbeWorker* workers[3] = {};
    for (int i = 0; i < 3; ++i) {
        workers[i] = new CProbeWorker(Job::kUntilStop, tasks[i], &m_destroyed[i], &m_registry);
        ASSERT_TRUE(workers[i]->Start());
    }

    const struct {
        std::string taskId;
        std::size_t count;
    } counts[] = {{"a", 2}, {"b", 1}, {"", 3}, {"c", 0}};
    for (const auto& c : counts) {
        EXPECT_EQ(m_registry.CountForTask(c.taskId), c.count) << "task '" << c.taskId << "'";
    }

    // Returns the number of workers asked to stop. Worker "b" is left running.
    EXPECT_EQ(m_registry.StopForTask("a"), 2u);
    ASSERT_TRUE(WaitUntil([] { return FinishedWorkerCount() == 2; }));
    EXPECT_FALSE(workers[2]->StopAsked());
    EXPECT_TRUE(workers[2]->IsRunning());
    // Stopped workers stay registered until they are deleted.
    EXPECT_EQ(m_registry.CountForTask("a"), 2u);

    ReapFinishedWorkers();
    EXPECT_TRUE(m_destroyed[0] && m_destroyed[1]);
    EXPECT_FALSE(m_destroyed[2]);
    EXPECT_EQ(m_registry.CountForTask("a"), 0u);
    EXPECT_EQ(m_registry.CountForTask(""), 1u);
}

// Names each instance after its thread kind.
INSTANTIATE_TEST_SUITE_P(ThreadKinds, WorkerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "PooledThread" : "OwnThread";
                         });
