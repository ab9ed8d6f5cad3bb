// Which failures of a link's opening are tried again, on which schedule, and how a stop ends a
// wait.
#include "intake/link_retry.h"

#include "base/engine_settings.h"
#include "base/message_texts.h"
#include "bridge/lang_text.h"
#include "bridge/language.h"
#include "support/wait_until.h"
#include "transfer/tovu_trans_mgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using testing_support::WaitUntil;

// Failure builds the status of one failed try: a code, the HTTP status (0 by default, for failures
// with no reply), and whether the service sent its own error object.
BridgeStatus Failure(int code, int httpStatus = 0, bool serviceError = false) {
    BridgeStatus status;
    status.code = code;
    status.httpStatus = httpStatus;
    status.serviceError = serviceError;
    return status;
}

} // namespace

// By the rows, transient means one of the three connection codes listed, or HTTP 500 to 599
// without a service error object. Code 12030 counts even when the service reports it. Any 5xx that
// carries the service's error object is final, as are 4xx, 200, 600 and every other code listed.
TEST(LinkRetry, TransientFailures) {
    struct Case {
        const char* what;
        BridgeStatus status;
        bool transient;
    } cases[] = {
        {"time-out", Failure(12002), true},
        {"no connection", Failure(12029), true},
        {"connection cut", Failure(12030), true},
        {"the service's own 12030 when resolving", Failure(12030, 200, true), true},
        {"500 with an empty body", Failure(20002, 500), true},
        {"502 with an HTML page", Failure(20002, 502), true},
        {"599", Failure(20002, 599), true},
        {"500 with an error object", Failure(service_code::kOtherError, 500, true), false},
        {"503 with a session error object", Failure(20003, 503, true), false},
        {"404", Failure(20002, 404), false},
        {"403 error object", Failure(20006, 403, true), false},
        {"wrong password", Failure(service_code::kOtherError, 401, true), false},
        {"200 that cannot be read", Failure(20002, 200), false},
        {"600", Failure(20002, 600), false},
        {"name not resolved", Failure(12007), false},
        {"refused scheme", Failure(12006), false},
        {"bad certificate", Failure(12175), false},
        {"invalid reply", Failure(12152), false},
        {"internal error", Failure(12004), false},
        {"too many redirects", Failure(12156), false},
        {"stopped", Failure(1223), false},
        {"no engine", Failure(0), false},
        {"endless listing", Failure(20111), false},
    };
    // `what` names the failing row, since the statuses print as raw structs.
    for (const Case& c : cases) {
        EXPECT_EQ(IsTransientFailure(c.status), c.transient) << c.what;
    }
}

// English is set both in the bridge and in the transfer manager, so the notice suffix below can be
// compared as English text.
TEST(LinkRetry, TriesAgainAfterEachWaitWhileTheFailureIsTransient) {
    ApplyLanguage(kLanguageEnglish);
    GetTransMgr()->SetOption(kOptionLanguage, "en");
    LinkRetryPolicy policy;
    // Three waits allow at most four tries, one plus one per wait. The persistent 503 row shows
    // this: it has nine failures ready, but only four tries are made.
    policy.waits = {milliseconds(1), milliseconds(2), milliseconds(3)};
    std::vector<QString> notices;
    policy.notify = [&notices](const QString& notice) { notices.push_back(notice); };

    struct Case {
        const char* what;
        std::vector<BridgeStatus> answers; // one per try; past the end: success
        const LinkRetryPolicy* policy;
        bool succeeds;
        std::size_t tries;
        int lastCode;
    } cases[] = {
        {"one 500, then success", {Failure(20002, 500)}, &policy, true, 2, 0},
        {"cut, time-out, no connection, then success",
         {Failure(12030), Failure(12002), Failure(12029)},
         &policy,
         true,
         4,
         0},
        {"a 5xx that persists", std::vector<BridgeStatus>(9, Failure(20002, 503)), &policy, false,
         4, 20002},
        {"transient, then a refusal",
         {Failure(12029), Failure(service_code::kOtherError, 401, true)},
         &policy,
         false,
         2,
         service_code::kOtherError},
        {"a 500 the service explained",
         {Failure(service_code::kOtherError, 500, true)},
         &policy,
         false,
         1,
         service_code::kOtherError},
        {"no policy: one try", {Failure(20002, 500)}, nullptr, false, 1, 20002},
    };
    for (const Case& c : cases) {
        notices.clear();
        std::size_t tries = 0;
        BridgeStatus status;
        // The lambda fills `attempt` and returns false while answers remain, then returns true
        // without touching `attempt`. Even so, the success rows expect code 0 in `status`, while a
        // row that stops on a final failure expects that failure's code.
        const bool succeeded = RequestWithRetry(c.policy, status, [&](BridgeStatus& attempt) {
            if (tries < c.answers.size()) {
                attempt = c.answers[tries++];
                return false;
            }
            ++tries;
            return true;
        });
        // A null policy means a single try with no waits, as the last row shows.
        EXPECT_EQ(succeeded, c.succeeds) << c.what;
        EXPECT_EQ(tries, c.tries) << c.what;
        EXPECT_EQ(status.code, c.lastCode) << c.what;
        // One notice before each further try, its wait rounded up to whole seconds.
        EXPECT_EQ(notices.size(), c.tries - 1) << c.what;
        // Waits of 1 to 3 ms each round up to one second, so every notice ends the same way.
        for (const QString& notice : notices) {
            EXPECT_TRUE(notice.endsWith(QLatin1String("; trying again in 1 s")))
                << notice.toStdString();
        }
    }
}

// An HTTP failure is shown as "The service failed (HTTP n)". A connection failure shows its code,
// then either the system's description or the service's own message when one is set. Milliseconds
// become whole seconds: 2000 gives "2 s".
TEST(LinkRetry, NoticesNameTheFailureInBothLanguages) {
    GetTransMgr()->SetOption(kOptionLanguage, "en");
    ApplyLanguage(kLanguageEnglish);
    EXPECT_EQ(RetryNoticeText(Failure(20002, 502), milliseconds(2000)),
              "The service failed (HTTP 502); trying again in 2 s");
    EXPECT_EQ(RetryNoticeText(Failure(12029), milliseconds(1000)),
              "Could not reach the service (12029 A connection with the server could not be "
              "established.); trying again in 1 s");
    BridgeStatus said = Failure(12030, 200, true);
    // "%s" in the message comes out literally, so the message is inserted as text, not used as a
    // format.
    said.message = "cut 100%s";
    EXPECT_EQ(RetryNoticeText(said, milliseconds(4000)),
              "Could not reach the service (12030 cut 100%s); trying again in 4 s");
    ApplyLanguage(kLanguageChinese);
    EXPECT_EQ(RetryNoticeText(Failure(20002, 500), milliseconds(1000)),
              QString::fromUtf8("服务出错（HTTP 500），1 秒后重试"));
    // Restores English for the tests that run after this one in the same process.
    ApplyLanguage(kLanguageEnglish);
}

// Ctrl-C during a long wait ends it and the tries: nothing is sent again.
TEST(LinkRetry, AStopEndsAWaitAndTheTries) {
    // Shared with the thread, which a wait that ignores the stop would keep for minutes.
    struct Opening {
        // The flag the policy watches. It is set from this test's thread while the other thread is
        // waiting.
        std::atomic<bool> stop{false};
        // Set by the notice, which comes just before the first wait begins.
        std::atomic<bool> waiting{false};
        std::atomic<bool> ended{false};
        // Starts true, so a false afterwards proves that RequestWithRetry's result was stored.
        std::atomic<bool> succeeded{true};
        std::atomic<int> tries{0};
    };
    // The thread holds its own shared pointer, so the state stays alive if the thread is detached
    // below and outlives this test.
    const auto opening = std::make_shared<Opening>();
    std::thread thread([opening] {
        LinkRetryPolicy policy;
        // Ten-minute waits: only the stop can end them within the test's deadline.
        policy.waits = {std::chrono::minutes(10), std::chrono::minutes(10)};
        policy.stop = &opening->stop;
        policy.notify = [opening](const QString&) { opening->waiting = true; };
        BridgeStatus status;
        opening->succeeded = RequestWithRetry(&policy, status, [&](BridgeStatus& attempt) {
            ++opening->tries;
            attempt = Failure(12029);
            return false;
        });
        opening->ended = true;
    });
    // The stop is raised only after the notice, so it lands during a wait and not before the first
    // try.
    ASSERT_TRUE(WaitUntil([&] { return opening->waiting.load(); }));
    opening->stop = true;
    // If the thread has not ended, it is detached rather than joined, because joining would block
    // for the rest of the wait.
    if (!WaitUntil([&] { return opening->ended.load(); }, 3 * testing_support::kWaitDeadline)) {
        thread.detach();
        FAIL() << "the wait did not end on the stop request";
    }
    thread.join();
    EXPECT_FALSE(opening->succeeded);
    // One try only: the ended wait must not be followed by another send.
    EXPECT_EQ(opening->tries.load(), 1);

    // A stop already set when a request fails: no wait and no notice.
    LinkRetryPolicy policy = LinkRetryPolicy::Standard();
    // The flag is still true from above, so the first failure must end the tries immediately.
    policy.stop = &opening->stop;
    bool noticed = false;
    policy.notify = [&noticed](const QString&) { noticed = true; };
    BridgeStatus status;
    int tries = 0;
    EXPECT_FALSE(RequestWithRetry(&policy, status, [&](BridgeStatus& attempt) {
        ++tries;
        attempt = Failure(20002, 500);
        return false;
    }));
    EXPECT_EQ(tries, 1);
    EXPECT_FALSE(noticed);
    // The status keeps the failure of the single try.
    EXPECT_EQ(status.httpStatus, 500);
}
