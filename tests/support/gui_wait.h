#pragma once

#include "support/wait_until.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace gui_testing {

// Polls `condition` with the posted events delivered in between, until it holds or the
// deadline passes.
inline bool WaitPumping(const std::function<bool()>& condition,
                        std::chrono::milliseconds deadline = 6 * testing_support::kWaitDeadline) {
    return testing_support::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return condition();
        },
        deadline);
}

} // namespace gui_testing
