/*
 * Sends the requests that open a link again when they fail in passing. RequestWithRetry runs the
 * request. On a failure that IsTransientFailure accepts, while waits are left, it hands
 * RetryNoticeText to the policy's notify and waits through WaitUnlessStopped before the next try.
 * The policy's stop flag is checked before each wait and between 50 ms sleep slices.
 */
#include "intake/link_retry.h"

#include "base/message_texts.h"
#include "base/platform_error.h"
#include "bridge/lang_text.h"

#include <thread>

namespace {

// A stop request is seen within this while waiting.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

// A null pointer means there is no stop flag.
bool Stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load();
}

} // namespace

bool IsTransientFailure(const BridgeStatus& status) {
    switch (status.code) {
    case platform_error::kTimeout:
    case platform_error::kCannotConnect:
    case platform_error::kConnectionAborted:
        return true;
    default:
        break;
    }
    // A 5xx counts only when the reply carried no service error object.
    return status.httpStatus >= 500 && status.httpStatus <= 599 && !status.serviceError;
}

LinkRetryPolicy LinkRetryPolicy::Standard() {
    using std::chrono::seconds;
    LinkRetryPolicy policy;
    policy.waits = {seconds(1), seconds(2), seconds(4)};
    return policy;
}

bool RequestWithRetry(const LinkRetryPolicy* policy, BridgeStatus& status,
                      const std::function<bool(BridgeStatus&)>& request) {
    // Without a policy there are no retries. policy->stop is read only when `tried < retries`,
    // which needs a policy.
    const std::size_t retries = policy != nullptr ? policy->waits.size() : 0;
    for (std::size_t tried = 0;; ++tried) {
        // Each try fills a fresh status, so a success after earlier failures leaves the caller's
        // `status` untouched.
        BridgeStatus failure;
        if (request(failure)) {
            return true;
        }
        // With Standard's three waits, failed tries 0, 1 and 2 wait 1 s, 2 s and 4 s. The failure
        // at tried = 3 is stored and returned.
        if (tried >= retries || !IsTransientFailure(failure) || Stopped(policy->stop)) {
            status = failure;
            return false;
        }
        const std::chrono::milliseconds wait = policy->waits[tried];
        if (policy->notify) {
            policy->notify(RetryNoticeText(failure, wait));
        }
        if (!WaitUnlessStopped(wait, policy->stop)) {
            status = failure;
            return false;
        }
    }
}

bool WaitUnlessStopped(std::chrono::milliseconds wait, const std::atomic<bool>* stop) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        if (Stopped(stop)) {
            return false;
        }
        // Sleeps the remaining time or 50 ms, whichever is shorter. For example, a 120 ms wait
        // sleeps 50, 50, then 20.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, kWaitSlice));
    }
    // This last check makes a stop set during the final slice still return false.
    return !Stopped(stop);
}

QString RetryNoticeText(const BridgeStatus& failure, std::chrono::milliseconds wait) {
    // Whole seconds, rounded up.
    const int seconds = static_cast<int>((wait.count() + 999) / 1000);
    // Codes from 1 to 19999 get the unreachable text with their message, falling back to
    // GetErrorText when the message is empty. Any other code gets the service-failed text with the
    // HTTP status.
    if (failure.code > 0 && failure.code < 20000) {
        const QString message = failure.message.isEmpty()
                                    ? QString::fromStdString(GetErrorText(failure.code))
                                    : failure.message;
        return LangFormat(lang_text::kRetryUnreachable, failure.code, message.toUtf8().constData(),
                          seconds);
    }
    return LangFormat(lang_text::kRetryServiceFailed, failure.httpStatus, seconds);
}
