/*
 * Computes when a failed task is next retried, in seconds on the engine clock. A set of codes
 * waits a year, a parts retry waits 2 seconds and any other code waits 30, and only the delays
 * shorter than a year are capped by the test limit.
 */
#include "engine/retry_time.h"

#include "base/engine_clock.h"
#include "base/engine_context.h"
#include "base/message_texts.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::uint64_t kOneYear = 31536000;

std::uint64_t RetryDelay(std::int32_t errorCode) {
    if ((errorCode >= 20004 && errorCode <= 20007) ||
        errorCode == engine_code::kInvalidNameFromServer ||
        errorCode == engine_code::kWrongRangeFromServer ||
        errorCode == engine_code::kEndlessListing || errorCode == engine_code::kLinkReopenRefused) {
        return kOneYear;
    }
    if (errorCode == engine_code::kNeedRetryParts) {
        return 2;
    }
    return 30;
}

std::uint64_t RetryDelayLimit() {
    // Tests of the front ends, which run the engine in another process, shorten the waits of
    // the retried codes; the year of the others stays.
    static const std::uint64_t limit = [] {
        const char* value = std::getenv("PARVEX_TEST_RETRY_SECONDS");
        char* end = nullptr;
        const unsigned long long seconds =
            value != nullptr ? std::strtoull(value, &end, 10) : kOneYear;
        // The whole value must be decimal digits below a year. "45" gives 45, while "45s", an
        // empty value or an unset variable gives a year.
        return value != nullptr && end != value && *end == '\0' && seconds < kOneYear ? seconds
                                                                                      : kOneYear;
    }();
    return limit;
}

} // namespace

std::uint64_t TaskRetryTime(std::int32_t errorCode) {
    // With auto-retry off, the task is due at once instead of being scheduled.
    if (!GetEngineContext().settings.AutoRetry()) {
        return kRetryTimeDueNow;
    }
    const std::uint64_t delay = RetryDelay(errorCode);
    // The engine time is divided by 1000 to get seconds. With a limit of 5, a delay of 30 becomes
    // 5, while a year stays a year.
    return EngineNow() / 1000 + (delay < kOneYear ? std::min(delay, RetryDelayLimit()) : delay);
}
