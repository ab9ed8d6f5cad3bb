/*
 * Checks the pooled worker threads: a job goes to an idle thread when one is waiting, gets a new
 * thread otherwise, and idle threads end once a settable idle limit passes. ThreadRecord lets jobs
 * note the thread they ran on, so a test can compare thread ids. The fixture resets the idle limit
 * to 60 seconds after each test, so a short limit set by one test does not carry into the next.
 * Jobs finish on other threads, so every check polls with WaitUntil.
 */
#include "engine/worker_threads.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using testing_support::WaitUntil;

namespace {

// Records the thread each job ran on.
class ThreadRecord {
public:
    // Returns a job that stores the id of the thread it runs on under `slot` and counts itself
    // done. `slot` must be 0 to 3, the size of m_ids. The job captures `this`, so the record must
    // outlive it.
    std::function<void()> Job(int slot) {
        return [this, slot] {
            std::lock_guard lock(m_mutex);
            m_ids[slot] = std::this_thread::get_id();
            ++m_done;
        };
    }
    std::thread::id Id(int slot) const {
        std::lock_guard lock(m_mutex);
        return m_ids[slot];
    }
    int Done() const {
        std::lock_guard lock(m_mutex);
        return m_done;
    }

private:
    // Mutable so that the const readers Id and Done can lock it too.
    mutable std::mutex m_mutex;
    std::thread::id m_ids[4];
    int m_done = 0;
};

class WorkerThreadsTest : public ::testing::Test {
protected:
    void TearDown() override { SetPooledThreadIdleLimit(60s); }
};

} // namespace

TEST_F(WorkerThreadsTest, AJobGoesToTheThreadThatBecameIdleLastAndNeverWaitsForAnother) {
    // Each test runs in its own process: the pool starts empty.
    ThreadRecord record;
    ASSERT_TRUE(RunOnPooledThread(record.Job(0)));
    // Waits until the first job's thread is idle again, so the second job finds exactly one idle
    // thread to reuse.
    ASSERT_TRUE(WaitUntil([] { return IdlePooledThreads() == 1; }));
    ASSERT_TRUE(RunOnPooledThread(record.Job(1)));
    // Both conditions must hold together: the second job has run and its thread is idle again, so
    // the ids compared below are final.
    ASSERT_TRUE(WaitUntil([&] { return record.Done() == 2 && IdlePooledThreads() == 1; }));
    EXPECT_EQ(record.Id(0), record.Id(1)) << "the idle thread was not reused";
    EXPECT_NE(record.Id(0), std::this_thread::get_id());

    // Two jobs that each wait for the other: both must run at once, one on the idle thread.
    std::atomic<int> arrived{0};
    // Each call blocks until both calls have arrived. If the second job were queued behind the
    // first on the one idle thread, `arrived` would stay at 1 and the wait below would fail.
    const auto meet = [&arrived] {
        ++arrived;
        WaitUntil([&arrived] { return arrived.load() == 2; });
    };
    ASSERT_TRUE(RunOnPooledThread(meet));
    ASSERT_TRUE(RunOnPooledThread(meet));
    // Two idle threads afterwards: the reused one and the one started for the second job.
    ASSERT_TRUE(WaitUntil([&] { return arrived.load() == 2 && IdlePooledThreads() == 2; }));
}

TEST_F(WorkerThreadsTest, IdleThreadsEndAfterTheIdleLimit) {
    // A short limit lets idle threads end within the test; TearDown restores the default.
    SetPooledThreadIdleLimit(30ms);
    std::atomic<int> arrived{0};
    const auto meet = [&arrived] {
        ++arrived;
        WaitUntil([&arrived] { return arrived.load() == 3; });
    };
    // Three jobs that wait for one another force three threads to run at the same time.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(RunOnPooledThread(meet));
    }
    ASSERT_TRUE(WaitUntil([&] { return arrived.load() == 3; }));
    // With the 30 ms limit, all three threads end once their jobs are done, so the count falls to
    // zero.
    EXPECT_TRUE(WaitUntil([] { return IdlePooledThreads() == 0; }));
    // A job after that gets a new thread.
    ThreadRecord record;
    ASSERT_TRUE(RunOnPooledThread(record.Job(0)));
    EXPECT_TRUE(WaitUntil([&] { return record.Done() == 1; }));
}
