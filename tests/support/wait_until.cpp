/*
 * Polls a condition every 5 milliseconds against the steady clock until it holds or the deadline
 * passes.
 */
#include "support/wait_until.h"

#include <thread>

namespace testing_support {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            // Asks once more at the deadline, so a condition that became true during the last
            // sleep still counts as met.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace testing_support
