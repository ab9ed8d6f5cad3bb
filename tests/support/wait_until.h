#pragma once

#include "support/test_deadline.h"

#include <chrono>
#include <functional>

namespace testing_support {

// Polls `condition` until it holds or `deadline` passes; returns its last value.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = kWaitDeadline);

} // namespace testing_support
