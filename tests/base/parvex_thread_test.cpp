/*
 * Tests CParvexThread's start, pause, stop and finish states, and how CThreadPool stops, deletes
 * or gives up threads. CProbeThread lets a test hold Run at a gate, see when Run reached
 * WaitWhilePaused and what it returned, and count destructions through a shared counter. WaitUntil
 * lets each test wait for a state the worker thread sets before checking it.
 */
#include "base/parvex_thread.h"
#include "base/thread_pool.h"

#include "support/test_deadline.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;
using testing_support::WaitUntil;

namespace {

// Run records its parameter, blocks at a gate the test opens (deaf to stop requests there),
// then passes WaitWhilePaused and either returns or waits for a stop request.
class CProbeThread final : public CParvexThread {
public:
    explicit CProbeThread(bool gateOpen, bool returnAtOnce = false,
                          std::atomic<int>* destroyed = nullptr)
        : m_returnAtOnce(returnAtOnce), m_destroyed(destroyed), m_gateOpen(gateOpen) {}

    // Opening the gate and resuming let Run leave both of its blocking points, so
    // StopForDestruction can end the thread while the mutex and condition Run uses still exist;
    // members are destroyed only after this body.
    ~CProbeThread() override {
        // Let a failed test end instead of hanging here.
        SetGate(true);
        Resume();
        StopForDestruction();
        if (m_destroyed != nullptr) {
            ++*m_destroyed;
        }
    }

    // The flag changes under the mutex, and the notify follows after the lock is released, waking
    // Run to recheck it.
    void SetGate(bool open) {
        {
            std::lock_guard lock(m_mutex);
            m_gateOpen = open;
        }
        m_gateChanged.notify_all();
    }

    std::atomic<int> runs{0};
    std::atomic<std::int32_t> param{-1};
    std::atomic<bool> atPause{false};
    // -1 until WaitWhilePaused has returned, then its result.
    std::atomic<int> pauseResult{-1};

protected:
    void Run(std::int32_t p) override {
        param = p;
        ++runs;
        {
            std::unique_lock lock(m_mutex);
            // Waits on the gate alone, so a stop request cannot end this wait.
            m_gateChanged.wait(lock, [this] { return m_gateOpen; });
        }
        atPause = true;
        pauseResult = WaitWhilePaused() ? 1 : 0;
        if (m_returnAtOnce) {
            return;
        }
        // Returns only once WaitForStop reports a stop request; the hour-long timeout just makes
        // the loop wait again.
        while (!WaitForStop(1h)) {
        }
    }

private:
    const bool m_returnAtOnce;
    // Optional; when set, it is raised once by the destructor.
    std::atomic<int>* const m_destroyed;
    std::mutex m_mutex;
    std::condition_variable m_gateChanged;
    bool m_gateOpen;
};

} // namespace

TEST(ParvexThread, StartWhileRunningReturnsFalseAndChangesNothing) {
    CProbeThread thread(/*gateOpen=*/false);
    EXPECT_FALSE(thread.IsRunning());
    // StopAndWait succeeds at once when no thread was started, even with a zero wait.
    EXPECT_TRUE(thread.StopAndWait(0ms)); // no thread yet

    ASSERT_TRUE(thread.Start(7));
    EXPECT_TRUE(thread.IsRunning()); // already true when Start returns
    ASSERT_TRUE(WaitUntil([&] { return thread.runs == 1; }));
    thread.SetStop(true);

    // The thread is still held at the gate, so this Start is refused: `param` stays 7 and `runs`
    // stays 1.
    EXPECT_FALSE(thread.Start(9));
    EXPECT_TRUE(thread.IsStopRequested()); // not cleared by the refused Start
    EXPECT_TRUE(thread.IsRunning());
    thread.SetGate(true);
    ASSERT_TRUE(WaitUntil([&] { return thread.IsFinished(); }));
    EXPECT_EQ(thread.runs, 1);
    EXPECT_EQ(thread.param, 7);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ParvexThread, StartsAgainAfterRunReturned) {
    CProbeThread thread(/*gateOpen=*/true, /*returnAtOnce=*/true);
    ASSERT_TRUE(thread.Start(1));
    ASSERT_TRUE(WaitUntil([&] { return thread.IsFinished(); }));
    EXPECT_FALSE(thread.IsRunning());

    // The gate is closed and a stop is requested before the restart, so the checks below show that
    // Start cleared both the stop request and the finished state.
    thread.SetGate(false);
    thread.SetStop(true);
    ASSERT_TRUE(thread.Start(2));
    EXPECT_FALSE(thread.IsFinished());
    EXPECT_FALSE(thread.IsStopRequested());
    ASSERT_TRUE(WaitUntil([&] { return thread.runs == 2; }));
    EXPECT_EQ(thread.param, 2);
    thread.SetGate(true);
    ASSERT_TRUE(WaitUntil([&] { return thread.IsFinished(); }));
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ParvexThread, PauseBlocksWaitWhilePausedUntilResume) {
    CProbeThread thread(/*gateOpen=*/false);
    thread.Pause(); // no thread: ignored
    EXPECT_FALSE(thread.IsPaused());

    ASSERT_TRUE(thread.Start(0));
    EXPECT_FALSE(thread.IsPaused());
    thread.Pause();
    EXPECT_TRUE(thread.IsPaused());
    thread.SetGate(true);
    ASSERT_TRUE(WaitUntil([&] { return thread.atPause.load(); }));
    // Still -1 shows that WaitWhilePaused is blocked by the pause.
    EXPECT_EQ(thread.pauseResult, -1);

    thread.Resume();
    EXPECT_FALSE(thread.IsPaused());
    ASSERT_TRUE(WaitUntil([&] { return thread.pauseResult == 1; }));
    EXPECT_TRUE(thread.IsRunning()); // the probe now waits for a stop request
    EXPECT_TRUE(thread.StopAndWait(testing_support::kWaitDeadline));
}

TEST(ParvexThread, StopAndWaitResumesAPausedThread) {
    CProbeThread thread(/*gateOpen=*/false);
    ASSERT_TRUE(thread.Start(0));
    thread.Pause();
    thread.SetGate(true);
    ASSERT_TRUE(WaitUntil([&] { return thread.atPause.load(); }));

    // WaitWhilePaused returns true here as well, the same result Resume gave in the test above.
    EXPECT_TRUE(thread.StopAndWait(testing_support::kWaitDeadline));
    EXPECT_EQ(thread.pauseResult, 1);
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsPaused());
}

TEST(ParvexThread, StopAndWaitTimesOutWhileRunIgnoresTheStop) {
    CProbeThread thread(/*gateOpen=*/false);
    ASSERT_TRUE(thread.Start(0));
    ASSERT_TRUE(WaitUntil([&] { return thread.runs == 1; }));

    // Run is deaf to stops at the gate, so the 20 ms wait times out, leaving the stop requested
    // and the thread running.
    EXPECT_FALSE(thread.StopAndWait(20ms));
    EXPECT_TRUE(thread.IsStopRequested());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsFinished());

    thread.SetGate(true);
    EXPECT_TRUE(thread.StopAndWait(testing_support::kWaitDeadline));
    EXPECT_TRUE(thread.IsFinished());
}

TEST(ThreadPool, DeletesThreadsItFindsFinishedAndTheRestWithItself) {
    std::atomic<int> destroyed{0};
    {
        // The argument is the interval between the pool's passes, which delete the threads they
        // find finished; Start below begins those passes.
        CThreadPool pool(5ms);
        auto quick = std::make_unique<CProbeThread>(true, /*returnAtOnce=*/true, &destroyed);
        auto lasting = std::make_unique<CProbeThread>(true, /*returnAtOnce=*/false, &destroyed);
        CProbeThread* quickThread = quick.get();
        CProbeThread* lastingThread = lasting.get();
        pool.Add(std::move(quick));
        pool.Add(std::move(lasting));
        // A null thread is not counted: the pool still holds two.
        pool.Add(nullptr);
        EXPECT_EQ(pool.Count(), 2u);
        ASSERT_TRUE(pool.Start(0));
        ASSERT_TRUE(lastingThread->Start(0));
        ASSERT_TRUE(quickThread->Start(0));

        // The quick thread finishes and a pass deletes it; the lasting one waits for a stop and is
        // destroyed only with the pool at the end of the scope.
        ASSERT_TRUE(WaitUntil([&] { return pool.Count() == 1 && destroyed == 1; }));
        EXPECT_TRUE(lastingThread->IsRunning());
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(ThreadPool, RequestStopAllEndsWaitingThreadsWithoutWaitingForThem) {
    CThreadPool pool(1h); // no pass deletes anything meanwhile
    auto waiting = std::make_unique<CProbeThread>(true);
    CProbeThread* waitingThread = waiting.get();
    pool.Add(std::move(waiting));
    ASSERT_TRUE(waitingThread->Start(0));
    ASSERT_TRUE(WaitUntil([&] { return waitingThread->atPause.load(); }));

    // Sets each thread's stop request and returns without waiting for or deleting any of them.
    pool.RequestStopAll();
    EXPECT_TRUE(waitingThread->IsStopRequested());
    ASSERT_TRUE(WaitUntil([&] { return waitingThread->IsFinished(); }));
    EXPECT_EQ(pool.Count(), 1u); // still held: deleting is the pass's or Clear's job
}

TEST(ThreadPool, StopRequestCutsThePassIntervalShort) {
    CThreadPool pool(1h);
    ASSERT_TRUE(pool.Start(0));
    // This returns within the deadline despite the hour-long interval, so a stop request ends the
    // pass's wait early.
    EXPECT_TRUE(pool.StopAndWait(testing_support::kWaitDeadline));
    EXPECT_TRUE(pool.IsFinished());
}

TEST(ThreadPool, ThreadThatIgnoresTheStopIsKeptAlive) {
    // The terminate timeout is shared by all threads, so it is saved and restored; 20 ms makes
    // Clear give up on the deaf thread quickly.
    const auto savedBound = CParvexThread::TerminateTimeout();
    CParvexThread::SetTerminateTimeout(20ms);
    std::atomic<int> destroyed{0};
    CThreadPool pool;
    auto deaf = std::make_unique<CProbeThread>(/*gateOpen=*/false, false, &destroyed);
    CProbeThread* deafThread = deaf.get();
    pool.Add(std::move(deaf));
    ASSERT_TRUE(deafThread->Start(0));

    // The deaf thread does not stop within 20 ms, so Clear drops it from the pool without
    // destroying it: the count is 0 and `destroyed` stays 0.
    pool.Clear();
    CParvexThread::SetTerminateTimeout(savedBound);
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(deafThread->IsRunning());
    // The object stays usable: its thread can still finish on it.
    deafThread->SetGate(true);
    ASSERT_TRUE(WaitUntil([&] { return deafThread->IsFinished(); }));
    EXPECT_EQ(destroyed, 0);
}
