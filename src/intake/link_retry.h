#pragma once

#include "bridge/engine_bridge.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

// Whether a failed request of a link's opening may succeed when sent again: the connection could
// not be made, timed out or was cut (12029, 12002, 12030), or the service answered 5xx without
// its error object. A refused scheme or certificate, a name that does not resolve, a stop, a
// 4xx or a refusal the service stated stay as they are.
bool IsTransientFailure(const BridgeStatus& status);

// How the requests that open a link meet a transient failure. The default tries once (the add
// dialog's user clicks OK again).
struct LinkRetryPolicy {
    std::vector<std::chrono::milliseconds> waits;      // before each further try, in order
    const std::atomic<bool>* stop = nullptr;           // set: a wait ends at once, no try follows
    std::function<void(const QString& notice)> notify; // told before each wait

    // Three more tries after 1 s, 2 s and 4 s.
    static LinkRetryPolicy Standard();
};

// Runs `request` (true on success, else it fills the status it is given) again after each wait
// of the policy while its failure is transient; without a policy, once. A final failure is
// stored in `status`; a success, after failures too, leaves it as it was.
bool RequestWithRetry(const LinkRetryPolicy* policy, BridgeStatus& status,
                      const std::function<bool(BridgeStatus&)>& request);

// Waits `wait`, in slices, ending early once `stop` (may be null) is set; false then.
bool WaitUnlessStopped(std::chrono::milliseconds wait, const std::atomic<bool>* stop);

// The notice before a wait of `wait` after `failure`, in the current language.
QString RetryNoticeText(const BridgeStatus& failure, std::chrono::milliseconds wait);
