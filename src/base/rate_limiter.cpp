/*
 * Implements the shared token bucket. Acquire's slow path refills the bucket from elapsed time,
 * then either takes tokens or sleeps until its deficit is earned; SetRate and WakeAll wake
 * sleepers so they look again. Every bucket field changes only under m_mutex, and m_rate mirrors
 * m_bucketRate so that the fast path and Rate need no lock. Time and sleeping go through
 * IRateLimiterTime.
 */
#include "base/rate_limiter.h"

#include "base/engine_clock.h"

#include <algorithm>
#include <chrono>

namespace {

// CapacityFor divides by 1000 / kBurstMs, here 10, which is exact only when the burst divides a
// second.
static_assert(1000 % CRateLimiter::kBurstMs == 0, "the capacity is a whole fraction of a second");

// The engine clock, and real sleeps on the condition variable.
class CEngineClockTime final : public IRateLimiterTime {
public:
    std::uint64_t NowMs() override { return EngineNow(); }
    void Sleep(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
               std::uint64_t milliseconds) override {
        wake.wait_for(lock, std::chrono::milliseconds(milliseconds));
    }
};

IRateLimiterTime& EngineClockTime() {
    // Never destroyed: limiters that live as long as the process use it.
    static auto* time = new CEngineClockTime();
    return *time;
}

} // namespace

// Null picks the process-wide engine clock.
CRateLimiter::CRateLimiter(IRateLimiterTime* time)
    : m_time(time != nullptr ? time : &EngineClockTime()) {}

std::uint64_t CRateLimiter::CapacityFor(std::uint64_t rate) {
    // A tenth of a second of the rate, floored at kMinCapacity: 1048576 B/s gives 104857, 50000
    // B/s gives 16384.
    return rate == 0 ? 0 : std::max(kMinCapacity, rate / (1000 / kBurstMs));
}

std::uint64_t CRateLimiter::Capacity() const {
    return CapacityFor(Rate());
}

void CRateLimiter::RefillLocked(std::uint64_t now) {
    if (now <= m_lastRefillMs) {
        // Also a test clock set back: the bucket counts from there.
        m_lastRefillMs = now;
        return;
    }
    const auto capacity = static_cast<std::int64_t>(CapacityFor(m_bucketRate));
    // Earned thousandths of a byte: the rate times the elapsed milliseconds, plus the carried
    // remainder, in 128 bits so a long gap cannot overflow. At 300 B/s, 5 ms earns 1500: one
    // token, with 500 carried.
    const unsigned __int128 earned =
        static_cast<unsigned __int128>(m_bucketRate) * (now - m_lastRefillMs) + m_fraction;
    m_lastRefillMs = now;
    const __int128 tokens = static_cast<__int128>(m_tokens) + static_cast<__int128>(earned / 1000);
    if (tokens >= capacity) {
        m_tokens = capacity;
        m_fraction = 0;
    } else {
        m_tokens = static_cast<std::int64_t>(tokens);
        m_fraction = static_cast<std::uint64_t>(earned % 1000);
    }
}

void CRateLimiter::SetRate(std::uint64_t bytesPerSecond) {
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t now = m_time->NowMs();
        if (m_bucketRate != 0) {
            // Refilled at the old rate before the switch, so time already passed is not credited
            // at the new one.
            RefillLocked(now); // what was earned so far, at the old rate
        }
        if (bytesPerSecond == 0) {
            m_tokens = 0;
        } else if (m_bucketRate == 0) {
            m_tokens = static_cast<std::int64_t>(CapacityFor(bytesPerSecond));
        } else {
            // A lower rate shrinks a fuller bucket to its new capacity; a debt stays as it is.
            m_tokens = std::min(m_tokens, static_cast<std::int64_t>(CapacityFor(bytesPerSecond)));
        }
        m_fraction = 0;
        m_lastRefillMs = now;
        m_bucketRate = bytesPerSecond;
        m_rate.store(bytesPerSecond, std::memory_order_relaxed);
    }
    m_wake.notify_all();
}

std::int64_t CRateLimiter::Tokens() {
    std::lock_guard lock(m_mutex);
    if (m_bucketRate == 0) {
        return 0;
    }
    RefillLocked(m_time->NowMs());
    return m_tokens;
}

std::size_t CRateLimiter::Sleepers() const {
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

void CRateLimiter::WakeAll() {
    // Taking the lock orders the wake-up after a sleeper's last look at its stop request.
    { std::lock_guard lock(m_mutex); }
    m_wake.notify_all();
}

bool CRateLimiter::AcquireSlow(std::size_t bytes, const std::function<bool()>& stop) {
    if (bytes == 0) {
        return true;
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        const std::uint64_t rate = m_bucketRate;
        if (rate == 0) {
            return true;
        }
        RefillLocked(m_time->NowMs());
        // A request beyond the capacity waits only for a full bucket; then all of it is taken,
        // leaving the bucket negative.
        const auto need =
            static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, CapacityFor(rate)));
        if (m_tokens >= need) {
            // The debit is capped so that repeated huge requests cannot overflow the signed count.
            m_tokens -= static_cast<std::int64_t>(
                std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(INT64_MAX / 2)));
            return true;
        }
        if (stop && stop()) {
            return false;
        }
        // Until the deficit is earned, rounded up; woken earlier by a new rate or WakeAll.
        const auto deficit = static_cast<unsigned __int128>(need - m_tokens) * 1000;
        const unsigned __int128 already = m_fraction;
        const unsigned __int128 missing = deficit > already ? deficit - already : 0;
        const auto waitMs = static_cast<std::uint64_t>(
            std::min<unsigned __int128>((missing + rate - 1) / rate, kMaxSleepMs));
        ++m_sleepers;
        // At least 1 ms, so a deficit the remainder already covers does not spin; the rate is read
        // again after waking, since SetRate may have changed it.
        m_time->Sleep(m_wake, lock, std::max<std::uint64_t>(waitMs, 1));
        --m_sleepers;
    }
}
