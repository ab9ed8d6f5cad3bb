#include "engine/worker_threads.h"

#include "log/debug_trace.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Idle threads kept beyond this many end at once: enough for every part worker of a busy
// engine, few enough that their idle connections stay cheap.
constexpr std::size_t kMaxIdleThreads = 32;

// A thread waiting for its next job, which RunOnPooledThread puts here.
struct IdleThread {
    std::condition_variable jobArrived;
    std::function<void()> job;
};

struct PooledThreads {
    std::mutex mutex;
    // The most recently idle last: a job goes to the thread whose connections are the freshest.
    std::vector<IdleThread*> idle;
};

// Never destroyed: detached threads may still wait on it while the process ends.
PooledThreads& Pool() {
    static auto* pool = new PooledThreads;
    return *pool;
}

std::atomic<std::int64_t> g_idleLimitMs{60000};

void RunJob(std::function<void()>& job) {
    job();
    job = nullptr; // what the job captured goes before the thread waits again
}

void ThreadLoop(std::function<void()> job) {
    PooledThreads& pool = Pool();
    IdleThread self;
    RunJob(job);
    std::unique_lock lock(pool.mutex);
    while (pool.idle.size() < kMaxIdleThreads) {
        pool.idle.push_back(&self);
        if (!self.jobArrived.wait_for(lock, std::chrono::milliseconds(g_idleLimitMs.load()),
                                      [&self] { return self.job != nullptr; })) {
            // No job was handed over, so this thread is still listed.
            std::erase(pool.idle, &self);
            return;
        }
        job = std::move(self.job);
        self.job = nullptr;
        lock.unlock();
        RunJob(job);
        lock.lock();
    }
}

} // namespace

bool RunOnPooledThread(std::function<void()> job) {
    PooledThreads& pool = Pool();
    {
        std::lock_guard lock(pool.mutex);
        if (!pool.idle.empty()) {
            IdleThread* thread = pool.idle.back();
            pool.idle.pop_back();
            thread->job = std::move(job);
            thread->jobArrived.notify_one();
            return true;
        }
    }
    try {
        std::thread(ThreadLoop, std::move(job)).detach();
    } catch (const std::system_error& error) {
        DebugTrace("pooled thread could not be created, error code: %d\n", error.code().value());
        return false;
    }
    return true;
}

std::size_t IdlePooledThreads() {
    PooledThreads& pool = Pool();
    std::lock_guard lock(pool.mutex);
    return pool.idle.size();
}

void SetPooledThreadIdleLimit(std::chrono::milliseconds limit) {
    g_idleLimitMs = limit.count();
}
