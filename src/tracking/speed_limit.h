#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The download limit as the settings dialog shows it: a number and a unit.
namespace speed_limit {

inline constexpr int kUnitKiB = 0;
inline constexpr int kUnitMiB = 1;
// The units' names, in their index order; the same in every language.
inline constexpr const char* kUnitNames[] = {"KiB/s", "MiB/s"};

// Bytes per second of `number` (a positive decimal, "1.5", surrounding spaces allowed) in
// `unit`, rounded down; nullopt for an empty, zero, negative or unreadable number, or one beyond
// what a limit could mean (1 TiB/s).
std::optional<std::uint64_t> Parse(const QString& number, int unit);

struct Shown {
    QString number;
    int unit = kUnitMiB;
};
// A stored limit (bytes per second, above 0) in the largest unit that shows it exactly, else in
// KiB/s with up to three decimals.
Shown Show(std::uint64_t bytesPerSecond);

// "2 MiB/s", "512 KiB/s": the limit as one text.
QString Text(std::uint64_t bytesPerSecond);

} // namespace speed_limit
