#include "tracking/speed_limit.h"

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
    bool ok = false;
    // The C locale's decimal point whatever the user's locale; no exponents or hex.
    const QString trimmed = number.trimmed();
    for (const QChar c : trimmed) {
        if (!c.isDigit() && c != u'.') {
            return std::nullopt;
        }
    }
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0) {
        return std::nullopt;
    }
    const double bytes = std::round(value * kUnitBytes[unit]);
    if (bytes < 1 || bytes > kMostBytes) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(bytes);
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
