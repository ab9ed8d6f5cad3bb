// The download limit as typed into the settings dialog and shown back.
#include "tracking/speed_limit.h"

#include <gtest/gtest.h>

namespace {

using namespace speed_limit;

// The number is multiplied by the unit and rounded: 1.5 MiB is 1.5 × 1048576 = 1572864 bytes.
// 0.001 KiB is 1.024, which rounds to 1, while 0.0001 KiB is 0.1024, which rounds to 0 and is
// refused. 1048576 MiB, which is 2^40 bytes, is the largest value accepted. Exponents, hex,
// commas, suffixes, infinity and an unknown unit are refused.
TEST(SpeedLimit, PositiveNumbersBecomeBytesPerSecondAndEverythingElseIsRefused) {
    struct Case {
        const char* number;
        int unit;
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {"2", kUnitMiB, 2u << 20},
        {" 512 ", kUnitKiB, 512u << 10},
        {"1.5", kUnitMiB, 1572864u},
        {"0.001", kUnitKiB, 1u},
        {"1048576", kUnitMiB, std::uint64_t{1} << 40},
        {"1048577", kUnitMiB, std::nullopt}, // beyond any limit that means something
        {"0", kUnitMiB, std::nullopt},
        {"0.0001", kUnitKiB, std::nullopt}, // rounds to nothing
        {"", kUnitKiB, std::nullopt},
        {"-3", kUnitKiB, std::nullopt},
        {"abc", kUnitKiB, std::nullopt},
        {"1e3", kUnitKiB, std::nullopt},
        {"0x10", kUnitKiB, std::nullopt},
        {"1,5", kUnitKiB, std::nullopt},
        {"2M", kUnitMiB, std::nullopt}, // the unit is chosen beside the number
        {"inf", kUnitKiB, std::nullopt},
        {"3", 7, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(QString::fromUtf8(c.number), c.unit), c.bytes) << c.number;
    }
}

// Text uses MiB only for whole MiB, so 1572864 shows as 1536 KiB. 1000 bytes is 0.9765625 KiB,
// shown to three decimals as 0.977.
TEST(SpeedLimit, StoredLimitsShowInTheUnitThatKeepsThemAndReadBackTheSame) {
    EXPECT_EQ(Text(2u << 20), "2 MiB/s");
    EXPECT_EQ(Text(512u << 10), "512 KiB/s");
    EXPECT_EQ(Text(1572864u), "1536 KiB/s");
    EXPECT_EQ(Text(1000), "0.977 KiB/s");
    // Parsing the number and unit that Show gives for each value returns exactly the same number
    // of bytes.
    for (const std::uint64_t bytes : {std::uint64_t{1} << 20, std::uint64_t{3} << 10,
                                      std::uint64_t{1536} << 10, std::uint64_t{5} << 30}) {
        const Shown shown = Show(bytes);
        EXPECT_EQ(Parse(shown.number, shown.unit), bytes) << bytes;
    }
}

} // namespace
