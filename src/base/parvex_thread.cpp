/*
 * Runs a derived class's Run on one std::thread at a time, with pause and stop state shared
 * through one mutex and one condition variable. Start launches ThreadBody, which calls Run. When
 * Run returns, ThreadBody clears m_running under the lock and signals m_changed. Every stop path
 * waits for that signal, then moves the std::thread out and joins it outside the lock. A stop
 * request also resumes a paused thread, so a Run blocked in WaitWhilePaused can reach its stop
 * check.
 */
#include "base/parvex_thread.h"

#include "base/engine_log.h"
#include "log/debug_trace.h"

#include <system_error>
#include <vector>

namespace {

// One bound for every instance in the process; atomic because tests may change it while other
// threads read it.
std::atomic<std::int64_t> g_terminateTimeoutMs{3000};

} // namespace

void JoinEndedThread(std::thread& thread) {
    if (!thread.joinable()) {
        return;
    }
    // Joining the calling thread itself throws std::system_error, so detaching is the only way to
    // leave the object unjoinable here.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

CParvexThread::~CParvexThread() {
    StopForDestruction();
}

void CParvexThread::SetTerminateTimeout(std::chrono::milliseconds timeout) {
    g_terminateTimeoutMs = timeout.count();
}

std::chrono::milliseconds CParvexThread::TerminateTimeout() {
    return std::chrono::milliseconds(g_terminateTimeoutMs.load());
}

void CParvexThread::KeepAliveForever(std::unique_ptr<CParvexThread> thread) {
    static std::mutex keptMutex;
    // Allocated and never freed, so the kept objects are not destroyed by static destruction at
    // exit.
    static auto* kept = new std::vector<CParvexThread*>;
    {
        // m_thread is detached under the object's lock because Start and StopAndJoin touch it
        // under the same lock.
        std::lock_guard lock(thread->m_mutex);
        if (thread->m_thread.joinable()) {
            thread->m_thread.detach();
        }
    }
    std::lock_guard lock(keptMutex);
    // release() gives the object to the vector, so it is not destroyed when the unique_ptr goes
    // out of scope.
    kept->push_back(thread.release());
}

bool CParvexThread::Start(std::int32_t param) {
    std::lock_guard lock(m_mutex);
    if (m_running) {
        return false;
    }
    // A previous run has ended: its body is past its last use of the lock, so this is quick.
    JoinEndedThread(m_thread);
    m_param = param;
    // Cleared before launch, so the new Run does not see a stop requested for an earlier run.
    m_stopRequested = false;
    m_finished = false;
    // Set while the lock is held: ThreadBody needs the same lock to clear it, so it cannot clear
    // it before Start returns.
    m_running = true;
    try {
        m_thread = std::thread(&CParvexThread::ThreadBody, this, param);
    } catch (const std::system_error& error) {
        m_running = false;
        DebugTrace("==========Create Thread Error!!!! error code: %d\n", error.code().value());
        return false;
    }
    return true;
}

void CParvexThread::ThreadBody(std::int32_t param) {
    try {
        Run(param);
    } catch (...) {
        LogEscapedException("CParvexThread::Run");
    }
    std::lock_guard lock(m_mutex);
    // Set under the lock and followed by notify_all, so a waiter in StopAndJoin or
    // StopForDestruction cannot miss the end of Run.
    m_running = false;
    m_finished = true;
    m_changed.notify_all();
}

void CParvexThread::Pause() {
    std::lock_guard lock(m_mutex);
    if (m_running) {
        m_paused = true;
    }
}

void CParvexThread::Resume() {
    std::lock_guard lock(m_mutex);
    if (m_running) {
        m_paused = false;
        m_changed.notify_all();
    }
}

bool CParvexThread::IsPaused() const {
    std::lock_guard lock(m_mutex);
    return m_running && m_paused;
}

bool CParvexThread::WaitWhilePaused() {
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wake-ups. A stop request alone does not release this wait;
    // StopAndJoin resumes the thread for that.
    m_changed.wait(lock, [this] { return !m_paused; });
    return true;
}

bool CParvexThread::IsFinished() const {
    return m_finished;
}

bool CParvexThread::IsRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

void CParvexThread::SetStop(bool stop) {
    std::lock_guard lock(m_mutex);
    m_stopRequested = stop;
    m_changed.notify_all();
}

bool CParvexThread::IsStopRequested() const {
    return m_stopRequested;
}

bool CParvexThread::StopAndWait(std::chrono::milliseconds timeout) {
    return StopAndJoin(timeout);
}

void CParvexThread::Terminate() {
    if (!StopAndJoin(TerminateTimeout())) {
        DebugTrace("thread did not stop within %lld ms; it is left running\n",
                   static_cast<long long>(TerminateTimeout().count()));
    }
}

bool CParvexThread::WaitForStop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // wait_for returns the predicate's last value: true on a stop request, false when the time
    // runs out without one.
    return m_changed.wait_for(lock, timeout, [this] { return m_stopRequested.load(); });
}

void CParvexThread::StopForDestruction() {
    if (StopAndJoin(TerminateTimeout())) {
        return;
    }
    DebugTrace("thread object destroyed while Run ignores the stop request; waiting for it\n");
    std::thread ended;
    {
        std::unique_lock lock(m_mutex);
        // Unbounded, because the object is about to be destroyed while Run still uses it.
        m_changed.wait(lock, [this] { return !m_running; });
        ended = std::move(m_thread);
    }
    JoinEndedThread(ended);
}

bool CParvexThread::StopAndJoin(std::chrono::milliseconds timeout) {
    {
        std::lock_guard lock(m_mutex);
        // An ended run whose thread was never joined still takes the path below; it finds
        // m_running false at once and is joined.
        if (!m_running && !m_thread.joinable()) {
            return true;
        }
    }
    // Virtual on purpose: a derived class may wake waits of its own. A paused Run must get past
    // WaitWhilePaused to see the request.
    SetStop(true);
    if (IsPaused()) {
        Resume();
    }
    std::thread ended;
    {
        std::unique_lock lock(m_mutex);
        // On time-out m_thread stays joinable in place, so a later call can still join it.
        if (!m_changed.wait_for(lock, timeout, [this] { return !m_running; })) {
            return false;
        }
        ended = std::move(m_thread);
    }
    // Joined outside the lock: ThreadBody may not yet have released the lock after clearing
    // m_running, and joining while holding it would deadlock.
    JoinEndedThread(ended);
    return true;
}
