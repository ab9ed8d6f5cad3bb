/*
 * Checks SpeedMeter, which keeps per-key byte samples ending at the engine clock's current time.
 * It reports a key's speed as the bytes inside the last five seconds divided by five seconds. The
 * fixture pins the engine clock and releases it after each test, and a last test checks the real
 * engine clock.
 */
#include "base/engine_clock.h"
#include "base/speed_meter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class SpeedMeterTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t kNow = 1'700'000'000'000;
    void SetUp() override { SetEngineClockForTesting(kNow); }
    void TearDown() override { SetEngineClockForTesting(std::nullopt); }
    SpeedMeter m_meter;
};

TEST_F(SpeedMeterTest, WindowIsAlwaysFiveSeconds) {
    // One second's 1,000,000 bytes still divide by the full five seconds, giving 200,000.
    m_meter.RecordSample("T", kNow - 1000, 1'000'000);
    EXPECT_EQ(m_meter.GetSpeed("T"), 200'000u);
    EXPECT_EQ(m_meter.GetSpeed("other"), 0u);
}

TEST_F(SpeedMeterTest, StraddlingSampleCountsItsShareInsideTheWindow) {
    // Half of this two-second sample, from 5 s ago to 4 s ago, lies inside the window, so 1000
    // bytes / 5 = 200.
    SetEngineClockForTesting(kNow - 4000);
    m_meter.RecordSample("T", kNow - 6000, 2000); // 6 s ago to 4 s ago
    SetEngineClockForTesting(kNow);
    EXPECT_EQ(m_meter.GetSpeed("T"), 200u);
}

TEST_F(SpeedMeterTest, OldSamplesDropOut) {
    // This sample ends 7 s before kNow, outside the window, so only the later 1000 bytes count.
    SetEngineClockForTesting(kNow - 7000);
    m_meter.RecordSample("T", kNow - 8000, 5000);
    SetEngineClockForTesting(kNow - 1000);
    m_meter.RecordSample("T", kNow - 2000, 1000);
    SetEngineClockForTesting(kNow);
    EXPECT_EQ(m_meter.GetSpeed("T"), 200u) << "the sample that ended 7 s ago is gone";
    AdvanceEngineClockForTesting(10'000);
    EXPECT_EQ(m_meter.GetSpeed("T"), 0u);
    m_meter.Remove("T");
    EXPECT_EQ(m_meter.GetSpeed("T"), 0u);
}

TEST_F(SpeedMeterTest, EarlyClockDoesNotUnderflow) {
    // At 2000 ms the window would start before zero, yet the 500 bytes still divide by five
    // seconds, giving 100.
    SetEngineClockForTesting(2000);
    m_meter.RecordSample("T", 1000, 500);
    EXPECT_EQ(m_meter.GetSpeed("T"), 100u);
}

TEST_F(SpeedMeterTest, RecordAndReadFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each sample starts and ends at kNow. Two threads per key give 2 × 500 × 10 = 10000
        // bytes, and divided by five that is 2000.
        threads.emplace_back([this, t] {
            const std::string key = t % 2 == 0 ? "A" : "B";
            for (int i = 0; i < 500; ++i) {
                m_meter.RecordSample(key, kNow, 10);
                m_meter.GetSpeed(key);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(m_meter.GetSpeed("A"), 2u * 500 * 10 / 5);
}

TEST(EngineClock, NeverGoesBackAndFollowsTheWallClock) {
    // EngineNow must stay within two seconds of system_clock, and a thousand reads in a row must
    // never decrease.
    const std::uint64_t first = EngineNow();
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(wall), 2000.0);
    std::uint64_t last = first;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = EngineNow();
        ASSERT_GE(now, last);
        last = now;
    }
}

} // namespace
