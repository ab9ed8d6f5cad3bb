/*
 * Checks ParseRateText, which reads a positive byte rate from text with an optional K, M or G
 * suffix in either case, each a power of 1024, and returns nothing for anything else.
 */
#include "base/rate_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(RateText, ReadsNumbersWithTheirUnit) {
    // A fraction is multiplied by the unit and then rounded down. 1.0009765625K is exactly 1025
    // bytes, a hair less gives 1024, and 2.5 gives 2. Surrounding spaces and leading zeros are
    // accepted.
    const std::pair<const char*, std::uint64_t> valid[] = {
        {"1", 1},
        {"1048576", 1048576},
        {"500K", 500 * 1024},
        {"500k", 500 * 1024},
        {"2M", 2 * 1048576},
        {"2m", 2 * 1048576},
        {"1.5M", 1572864},
        {"1G", 1073741824},
        {"1g", 1073741824},
        {"0.5K", 512},
        {"1.0009765625K", 1025},
        {"1.00097656249K", 1024}, // rounded down
        {"2.5", 2},
        {" 200M ", 200 * 1048576},
        {"007K", 7 * 1024},
        {"18446744073709551615", 18446744073709551615ull},
        {"17179869183G", 17179869183ull << 30},
    };
    // 17179869183 is 2^34 - 1, so times 2^30 it is the largest whole G value below 2^64. One more
    // overflows and is refused in the next test.
    for (const auto& [text, rate] : valid) {
        const std::optional<std::uint64_t> parsed = ParseRateText(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, rate) << text;
    }
}

TEST(RateText, RefusesZeroSignsJunkAndOverflow) {
    // Refused are zero or a value that rounds down to zero, any sign, a unit without digits, and a
    // point without digits on both sides. So are exponents, hex, commas, a space or extra letters
    // after the number, units other than K, M and G, and anything past 2^64 - 1.
    for (const char* text : {"",
                             " ",
                             "0",
                             "0K",
                             "0.0M",
                             "0.4",
                             "-1",
                             "-5M",
                             "+5",
                             "K",
                             "M",
                             ".5M",
                             "1.",
                             "1.M",
                             "1..5M",
                             "1.5.2",
                             "1e6",
                             "1E6",
                             "1KB",
                             "1KiB",
                             "1 K",
                             "1T",
                             "2MM",
                             "10%",
                             "abc",
                             "0x10",
                             "1,5M",
                             "18446744073709551616",
                             "17179869184G",
                             "99999999999999999999999K",
                             "nan",
                             "inf"}) {
        EXPECT_FALSE(ParseRateText(text).has_value()) << '"' << text << '"';
    }
}

} // namespace
