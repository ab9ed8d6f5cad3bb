#include "tracking/speed_limit.h"

#include "base/rate_text.h"

#include <cmath>

namespace speed_limit {

namespace {

constexpr double kUnitBytes[] = {1024.0, 1024.0 * 1024.0};
constexpr double kMostBytes = 1024.0 * 1024.0 * 1024.0 * 1024.0;

} // namespace

std::optional<std::uint64_t> Parse(const QString& number, int unit) {
    if (unit != kUnitKiB && unit != kUnitMiB) {
        return std::nullopt;
    }
    // The number is read like parvex-cli's --limit-rate with the chosen unit's letter; a
    // letter typed into the number itself makes it unreadable.
    const QString text = number.trimmed() + (unit == kUnitKiB ? u'K' : u'M');
    const std::optional<std::uint64_t> bytes = ParseRateText(text.toStdString());
    if (!bytes || static_cast<double>(*bytes) > kMostBytes) {
        return std::nullopt;
    }
    return bytes;
}

Shown Show(std::uint64_t bytesPerSecond) {
    const auto mib = static_cast<std::uint64_t>(kUnitBytes[kUnitMiB]);
    if (bytesPerSecond >= mib && bytesPerSecond % mib == 0) {
        return {QString::number(bytesPerSecond / mib), kUnitMiB};
    }
    const double kib = static_cast<double>(bytesPerSecond) / kUnitBytes[kUnitKiB];
    // Up to three decimals, without trailing zeros.
    return {QString::number(std::round(kib * 1000) / 1000, 'g', 15), kUnitKiB};
}

QString Text(std::uint64_t bytesPerSecond) {
    const Shown shown = Show(bytesPerSecond);
    return shown.number + u' ' + QString::fromLatin1(kUnitNames[shown.unit]);
}

} // namespace speed_limit
