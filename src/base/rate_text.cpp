/*
 * Parses a written rate into bytes per second with integer arithmetic only. The unit letter is
 * split off the end, the whole part is accumulated in 128 bits with an overflow check per digit,
 * and the fraction is scaled by the unit and rounded down.
 */
#include "base/rate_text.h"

#include "base/ascii_text.h"

#include <limits>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The unit letter's multiplier; 0 for none known.
std::uint64_t UnitScale(char unit) {
    switch (unit) {
    case 'K':
    case 'k':
        return std::uint64_t{1} << 10;
    case 'M':
    case 'm':
        return std::uint64_t{1} << 20;
    case 'G':
    case 'g':
        return std::uint64_t{1} << 30;
    default:
        return 0;
    }
}

} // namespace

std::optional<std::uint64_t> ParseRateText(std::string_view text) {
    text = TrimBlanks(text);
    std::uint64_t scale = 1;
    // A last character that is not a digit must be a unit; "5 K" still fails, because the blank
    // left before the unit is not a digit.
    if (!text.empty() && !IsDigit(text.back())) {
        scale = UnitScale(text.back());
        if (scale == 0) {
            return std::nullopt;
        }
        text.remove_suffix(1);
    }
    // Digits, then optionally a point and at least one more digit.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Refuses ".5", "1." and empty text; a second point stays in the fraction and fails its digit
    // check.
    if (whole.empty() || (point != std::string_view::npos && fraction.empty())) {
        return std::nullopt;
    }
    constexpr unsigned __int128 kMax = std::numeric_limits<std::uint64_t>::max();
    unsigned __int128 value = 0;
    for (const char c : whole) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > kMax) {
            return std::nullopt;
        }
    }
    // The whole part was checked against 64 bits, so scaling by at most 2^30 still fits in 128.
    value *= scale;
    // The fraction's digits beyond the 18th change nothing a byte could tell, but must be digits.
    unsigned __int128 numerator = 0;
    unsigned __int128 denominator = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i) {
        if (!IsDigit(fraction[i])) {
            return std::nullopt;
        }
        if (i < 18) {
            numerator = numerator * 10 + static_cast<unsigned>(fraction[i] - '0');
            denominator *= 10;
        }
    }
    // For "1.5M": 1 × 1048576 plus 5 × 1048576 / 10 = 524288 gives 1572864. "0.5" rounds down to 0
    // and is refused.
    value += numerator * scale / denominator;
    if (value == 0 || value > kMax) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
}
