#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A transfer rate as a person writes it: a positive number, whole or with a decimal point, and
// an optional unit letter: none for bytes per second, K or k for KiB/s, M or m for MiB/s, G or
// g for GiB/s ("500K", "2M", "1.5M", "1048576"). Blanks around it are ignored. Bytes per
// second, rounded down; nullopt for no number, a sign, an exponent, another unit, trailing
// text, a rate below one byte per second (0 included) or one beyond 64 bits.
std::optional<std::uint64_t> ParseRateText(std::string_view text);
