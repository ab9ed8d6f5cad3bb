#include "base/rate_limiter.h"

#include "base/engine_clock.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using testing_support::WaitUntil;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
constexpr std::size_t kPiece = 16384;

// Simulated time for one thread: a sleep moves the clock by what was asked and returns.
class CSimulatedTime final : public IRateLimiterTime {
public:
    std::uint64_t NowMs() override { return now; }
    void Sleep(std::condition_variable&, std::unique_lock<std::mutex>&,
               std::uint64_t milliseconds) override {
        sleeps.push_back(milliseconds);
        now += milliseconds;
    }
    std::uint64_t now = 1'000'000;
    std::vector<std::uint64_t> sleeps;
};

// Time that stands still unless a test moves it; a sleeper wakes only when notified (a new
// rate, WakeAll), so whatever wakes it is the limiter's doing, never a time-out.
class CFrozenTime final : public IRateLimiterTime {
public:
    std::uint64_t NowMs() override { return now.load(); }
    void Sleep(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
               std::uint64_t milliseconds) override {
        lastSleepMs.store(milliseconds);
        sleeps.fetch_add(1);
        wake.wait(lock);
    }
    std::atomic<std::uint64_t> now{1'000'000};
    std::atomic<std::uint64_t> lastSleepMs{0};
    std::atomic<int> sleeps{0};
};

// A reader on its own thread: one Acquire, its result kept.
class CReader {
public:
    CReader(CRateLimiter& limiter, std::size_t bytes, const std::atomic<bool>* stop = nullptr)
        : m_thread([this, &limiter, bytes, stop] {
              result.store(
                  limiter.Acquire(bytes, [stop] { return stop != nullptr && stop->load(); }) ? 1
                                                                                             : 0);
              done.store(true);
          }) {}
    ~CReader() { m_thread.join(); }
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};

private:
    std::thread m_thread;
};

// Without a time of its own the limiter reads the engine clock, which tests drive.
TEST(RateLimiter, ByDefaultTheBucketFillsOnTheEngineClock) {
    SetEngineClockForTesting(5'000'000);
    CRateLimiter limiter;
    limiter.SetRate(kMiB);
    EXPECT_EQ(limiter.Tokens(), static_cast<std::int64_t>(kMiB / 10));
    ASSERT_TRUE(limiter.Acquire(kMiB / 10));
    EXPECT_EQ(limiter.Tokens(), 0);
    AdvanceEngineClockForTesting(50);
    EXPECT_EQ(limiter.Tokens(), static_cast<std::int64_t>(kMiB * 50 / 1000));
    AdvanceEngineClockForTesting(50);
    ASSERT_TRUE(limiter.Acquire(kMiB * 100 / 1000)) << "a tenth of a second earned: no wait";
    EXPECT_EQ(limiter.Tokens(), 0);
    AdvanceEngineClockForTesting(10'000);
    EXPECT_EQ(limiter.Tokens(), static_cast<std::int64_t>(kMiB / 10)) << "capped";
    SetEngineClockForTesting(std::nullopt);
}

TEST(RateLimiter, OffTakesNothingAndNeverWaits) {
    CSimulatedTime time;
    CRateLimiter limiter(&time);
    EXPECT_FALSE(limiter.Enabled());
    EXPECT_EQ(limiter.Capacity(), 0u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(limiter.Acquire(kMiB));
    }
    EXPECT_TRUE(limiter.Acquire(kMiB, [] { return true; })) << "no limit: a stop changes nothing";
    EXPECT_TRUE(time.sleeps.empty());
    EXPECT_EQ(limiter.Tokens(), 0);
    EXPECT_EQ(limiter.Sleepers(), 0u);
}

TEST(RateLimiter, CapacityIsATenthOfASecondButAtLeastOnePiece) {
    CSimulatedTime time;
    CRateLimiter limiter(&time);
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {1, kPiece},       {1000, kPiece},          {100 * kKiB, kPiece},
        {kMiB, kMiB / 10}, {200 * kMiB, 20 * kMiB}, {1ull << 62, (1ull << 62) / 10},
    };
    for (const auto& [rate, capacity] : cases) {
        limiter.SetRate(rate);
        EXPECT_EQ(limiter.Capacity(), capacity) << rate;
    }
}

// One reader taking 16 KiB pieces for ten simulated seconds gets the rate, plus at most the
// first full bucket and a piece.
TEST(RateLimiter, ReadersGetTheRateOverASimulatedInterval) {
    for (const std::uint64_t rate : {kMiB, 10 * kMiB, 50 * kMiB, 200 * kMiB, 100 * kKiB + 7}) {
        CSimulatedTime time;
        CRateLimiter limiter(&time);
        limiter.SetRate(rate);
        const std::uint64_t start = time.now;
        std::uint64_t bytes = 0;
        while (time.now - start < 10'000) {
            ASSERT_TRUE(limiter.Acquire(kPiece));
            bytes += kPiece;
        }
        const std::uint64_t elapsed = time.now - start;
        EXPECT_GE(bytes + kPiece, rate * elapsed / 1000) << rate;
        EXPECT_LE(bytes, rate * elapsed / 1000 + limiter.Capacity() + kPiece) << rate;
        for (const std::uint64_t sleep : time.sleeps) {
            ASSERT_GE(sleep, 1u);
            ASSERT_LE(sleep, CRateLimiter::kMaxSleepMs);
        }
    }
}

// A rate far below a piece per second still moves, in sleeps of at most the slice.
TEST(RateLimiter, ATinyRateStillProgressesInBoundedSlices) {
    CSimulatedTime time;
    CRateLimiter limiter(&time);
    limiter.SetRate(1000);
    ASSERT_TRUE(limiter.Acquire(kPiece)); // the first full bucket
    EXPECT_TRUE(time.sleeps.empty());
    const std::uint64_t start = time.now;
    ASSERT_TRUE(limiter.Acquire(kPiece));
    EXPECT_GE(time.now - start, kPiece); // 16.384 s at 1000 bytes a second
    EXPECT_LE(time.now - start, kPiece + CRateLimiter::kMaxSleepMs);
    for (const std::uint64_t sleep : time.sleeps) {
        EXPECT_LE(sleep, CRateLimiter::kMaxSleepMs);
    }
}

TEST(RateLimiter, ABurstAfterAnIdleSpellIsCappedAtTheCapacity) {
    CSimulatedTime time;
    CRateLimiter limiter(&time);
    limiter.SetRate(kMiB);
    const auto capacity = static_cast<std::int64_t>(limiter.Capacity());
    EXPECT_EQ(limiter.Tokens(), capacity) << "a new limit starts with a full bucket";
    ASSERT_TRUE(limiter.Acquire(static_cast<std::size_t>(capacity)));
    EXPECT_EQ(limiter.Tokens(), 0);
    time.now += 60'000; // a minute without reading earns no more than the bucket holds
    EXPECT_EQ(limiter.Tokens(), capacity);
    std::uint64_t burst = 0;
    while (time.sleeps.empty()) {
        ASSERT_TRUE(limiter.Acquire(kKiB));
        burst += kKiB;
    }
    EXPECT_EQ(burst - kKiB, static_cast<std::uint64_t>(capacity) / kKiB * kKiB)
        << "the last piece was the first that had to wait";

    // A request beyond the capacity passes with a full bucket and leaves it in debt.
    time.now += 60'000;
    ASSERT_TRUE(limiter.Acquire(4 * kMiB));
    EXPECT_EQ(limiter.Tokens(), capacity - static_cast<std::int64_t>(4 * kMiB));
    const std::uint64_t before = time.now;
    ASSERT_TRUE(limiter.Acquire(kKiB));
    EXPECT_GE(time.now - before, 3'900u) << "the debt is waited out first";
}

TEST(RateLimiter, AFasterLimitWhileAReaderWaitsShortensItsWait) {
    CFrozenTime time;
    CRateLimiter limiter(&time);
    limiter.SetRate(kPiece); // 16 KiB/s: the bucket holds one piece
    ASSERT_TRUE(limiter.Acquire(kPiece));
    CReader reader(limiter, kPiece);
    ASSERT_TRUE(WaitUntil([&] { return limiter.Sleepers() == 1; }));
    EXPECT_EQ(time.lastSleepMs.load(), CRateLimiter::kMaxSleepMs) << "a second's deficit, sliced";

    const int sleeps = time.sleeps.load();
    limiter.SetRate(100 * kMiB);
    ASSERT_TRUE(WaitUntil([&] { return time.sleeps.load() > sleeps; }))
        << "woken by the new rate, it measures its deficit again";
    EXPECT_EQ(time.lastSleepMs.load(), 1u) << "16 KiB at 100 MiB/s: a millisecond";
    EXPECT_FALSE(reader.done.load());
    time.now += 1;
    limiter.WakeAll(); // stands for the end of that millisecond's sleep
    ASSERT_TRUE(WaitUntil([&] { return reader.done.load(); }));
    EXPECT_EQ(reader.result.load(), 1);
}

TEST(RateLimiter, ASlowerLimitWhileAReaderWaitsLengthensItsWait) {
    CFrozenTime time;
    CRateLimiter limiter(&time);
    limiter.SetRate(10 * kMiB);
    ASSERT_TRUE(limiter.Acquire(limiter.Capacity()));
    CReader reader(limiter, kPiece);
    ASSERT_TRUE(WaitUntil([&] { return limiter.Sleepers() == 1; }));
    EXPECT_EQ(time.lastSleepMs.load(), 2u) << "16 KiB at 10 MiB/s";

    const int sleeps = time.sleeps.load();
    limiter.SetRate(kPiece);
    ASSERT_TRUE(WaitUntil([&] { return time.sleeps.load() > sleeps; }));
    EXPECT_EQ(time.lastSleepMs.load(), CRateLimiter::kMaxSleepMs);
    time.now += 2; // what would have been enough at the old rate
    limiter.WakeAll();
    ASSERT_TRUE(WaitUntil([&] { return time.sleeps.load() > sleeps + 1; }));
    EXPECT_FALSE(reader.done.load()) << "the new rate counts from its change";
    time.now += 1000;
    limiter.WakeAll();
    ASSERT_TRUE(WaitUntil([&] { return reader.done.load(); }));
    EXPECT_EQ(reader.result.load(), 1);
}

TEST(RateLimiter, SwitchingTheLimitOffReleasesEverySleeperAtOnce) {
    CFrozenTime time;
    CRateLimiter limiter(&time);
    limiter.SetRate(1000);
    ASSERT_TRUE(limiter.Acquire(kPiece));
    std::vector<std::unique_ptr<CReader>> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(std::make_unique<CReader>(limiter, kPiece));
    }
    ASSERT_TRUE(WaitUntil([&] { return limiter.Sleepers() == 4; }));
    limiter.SetRate(0);
    for (const auto& reader : readers) {
        ASSERT_TRUE(WaitUntil([&] { return reader->done.load(); }));
        EXPECT_EQ(reader->result.load(), 1);
    }
    EXPECT_EQ(limiter.Sleepers(), 0u);
    EXPECT_EQ(time.now.load(), 1'000'000u) << "no time had to pass";
}

TEST(RateLimiter, AStopEndsAWaitAtOnceWithoutTakingTokens) {
    CFrozenTime time;
    CRateLimiter limiter(&time);
    limiter.SetRate(1000);
    ASSERT_TRUE(limiter.Acquire(kPiece));
    std::atomic<bool> stop{false};
    CReader stopped(limiter, kPiece, &stop);
    CReader other(limiter, kPiece);
    ASSERT_TRUE(WaitUntil([&] { return limiter.Sleepers() == 2; }));
    stop.store(true);
    limiter.WakeAll();
    ASSERT_TRUE(WaitUntil([&] { return stopped.done.load(); }));
    EXPECT_EQ(stopped.result.load(), 0);
    EXPECT_FALSE(other.done.load()) << "a reader not stopped waits on";
    EXPECT_EQ(limiter.Tokens(), 0);

    // A reader already stopped does not sleep at all; one whose bytes are there takes them.
    const int sleeps = time.sleeps.load();
    EXPECT_FALSE(limiter.Acquire(kPiece, [] { return true; }));
    EXPECT_EQ(time.sleeps.load(), sleeps);
    time.now += 2 * kPiece; // 32 s: a full bucket of 16 KiB
    limiter.WakeAll();
    ASSERT_TRUE(WaitUntil([&] { return other.done.load(); }));
    EXPECT_EQ(other.result.load(), 1);
    time.now += 2 * kPiece;
    EXPECT_TRUE(limiter.Acquire(kPiece, [] { return true; }));
}

// Many readers on real threads share the bucket: every byte is accounted for, none is lost.
TEST(RateLimiter, ReadersOnManyThreadsShareOneBucket) {
    CFrozenTime time;
    CRateLimiter limiter(&time);
    limiter.SetRate(10 * kPiece); // capacity: one piece
    ASSERT_TRUE(limiter.Acquire(kPiece));
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i) {
        threads.emplace_back([&] {
            if (limiter.Acquire(kPiece)) {
                passed.fetch_add(1);
            }
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return limiter.Sleepers() == 10; }));
    for (int step = 1; passed.load() < 10 && step <= 100; ++step) {
        // Each tenth of a second earns one piece; exactly one more reader passes per step.
        const int before = passed.load();
        time.now += 100;
        limiter.WakeAll();
        ASSERT_TRUE(WaitUntil([&] { return passed.load() > before; }));
        EXPECT_EQ(passed.load(), before + 1);
        ASSERT_TRUE(WaitUntil([&] { return limiter.Sleepers() == 10u - passed.load(); }));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(passed.load(), 10);
}

} // namespace
