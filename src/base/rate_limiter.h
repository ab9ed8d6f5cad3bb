#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

// Where a rate limiter takes its time from and how its readers sleep. The default reads the
// engine clock (engine_clock.h, so tests may drive it) and sleeps on the condition variable
// with a real time-out; tests pass their own to simulate time.
class IRateLimiterTime {
public:
    virtual ~IRateLimiterTime() = default;
    // Milliseconds on any clock that never goes backwards.
    virtual std::uint64_t NowMs() = 0;
    // Sleeps on `wake` (with `lock` held on entry and on return) for at most `milliseconds`;
    // may return early (a notification, a spurious wake-up).
    virtual void Sleep(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                       std::uint64_t milliseconds) = 0;
};

// A token bucket shared by every reader it limits: together they read at most the rate, in
// bytes per second, with bursts of at most its capacity (a tenth of a second of the rate, never
// less than kMinCapacity, so that a piece always fits). Thread-safe.
//
// A reader that has no tokens sleeps on a condition variable until its deficit has been
// refilled, in slices of at most kMaxSleepMs, so that a stop request it is given is seen
// within that bound even when no one wakes it; a new rate and WakeAll wake it at once. With no
// rate set (0) Acquire returns at once after one atomic load: no lock, no system call.
class CRateLimiter {
public:
    static constexpr std::uint64_t kMinCapacity = 16384;
    static constexpr std::uint64_t kMaxSleepMs = 100;
    // The bucket holds this many milliseconds' worth of the rate.
    static constexpr std::uint64_t kBurstMs = 100;

    // Without `time`, the engine clock and real sleeps; a given one must outlive the limiter.
    explicit CRateLimiter(IRateLimiterTime* time = nullptr);
    CRateLimiter(const CRateLimiter&) = delete;
    CRateLimiter& operator=(const CRateLimiter&) = delete;

    // Bytes per second; 0 switches the limit off. Takes effect at once, for sleeping readers
    // too: they are woken to measure their deficit against the new rate (all of them pass at
    // once when the limit is switched off). Going from off to a rate starts with a full bucket.
    void SetRate(std::uint64_t bytesPerSecond);
    std::uint64_t Rate() const { return m_rate.load(std::memory_order_relaxed); }
    bool Enabled() const { return Rate() != 0; }
    // The bucket's size for the current rate (0 when off).
    std::uint64_t Capacity() const;
    // The tokens in the bucket now, refilled up to this moment; negative when a reader took
    // more than the bucket held (see Acquire). 0 when off.
    std::int64_t Tokens();
    // Readers sleeping in Acquire right now.
    std::size_t Sleepers() const;

    // Waits until `bytes` may be read and takes them: true. False, without taking anything,
    // once `stop` returns true (looked at before every sleep and after every wake-up; null:
    // never). A request larger than the capacity passes once the bucket is full and leaves the
    // bucket in debt, which later readers wait out.
    bool Acquire(std::size_t bytes, const std::function<bool()>& stop = {}) {
        if (m_rate.load(std::memory_order_relaxed) == 0) {
            return true;
        }
        return AcquireSlow(bytes, stop);
    }

    // Wakes every sleeping reader to look at its stop request again (a worker stopped, the
    // engine shut down).
    void WakeAll();

private:
    bool AcquireSlow(std::size_t bytes, const std::function<bool()>& stop);
    // Adds the tokens earned since the last refill at the current rate, up to the capacity.
    // Under m_mutex.
    void RefillLocked(std::uint64_t now);
    static std::uint64_t CapacityFor(std::uint64_t rate);

    IRateLimiterTime* m_time;
    std::atomic<std::uint64_t> m_rate{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // Under m_mutex: the rate the bucket was last refilled at, its tokens, the time of the last
    // refill and the thousandths of a byte earned then but not yet added.
    std::uint64_t m_bucketRate = 0;
    std::int64_t m_tokens = 0;
    std::uint64_t m_lastRefillMs = 0;
    std::uint64_t m_fraction = 0;
    std::size_t m_sleepers = 0;
};
