#pragma once

#include "support/sanitized_build.h"

#include <chrono>

namespace testing_support {

// How long a test waits for something that should happen before it gives up: far beyond what a
// passing run needs, so only a hang reaches it. Waits spanning whole downloads or processes
// take a multiple of it.
inline constexpr std::chrono::milliseconds kWaitDeadline =
    std::chrono::seconds(10) * (kSanitizedBuild ? 4 : 1);

} // namespace testing_support
