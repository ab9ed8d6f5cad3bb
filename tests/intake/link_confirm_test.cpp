// The add dialog's confirm sequence against the local stand-in for the service: address checks,
// short-address resolution, authentication, login-only links and the remembered address.
#include "intake/link_confirm.h"

#include "base/engine_settings.h"
#include "base/message_texts.h"
#include "bridge/engine_bridge.h"
#include "bridge/language.h"
#include "bridge/settings.h"
#include "intake/link_retry.h"
#include "service_server.h"
#include "support/scenario_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "transfer/tovu_trans_mgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using parvex_service::Fault;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// Open1 needs nothing, Lock1 is a folder behind password pw1, and Login1 is for logged-in users
// only. The short addresses /s/abc and the capitalised /LINK/VIEW/Open1 both lead to Open1, while
// /s/old answers with error 20005 and its message.
constexpr char kScenario[] = R"({
  "links": [
    {"code": "Open1", "item": {"name": "open.txt", "size": 10}},
    {"code": "Lock1", "password": "pw1", "item": {"name": "Locked", "folder": true}},
    {"code": "Login1", "login_only": true, "item": {"name": "inner.txt", "size": 10}}
  ],
  "short_addresses": [
    {"path": "/s/abc", "code": "Open1"},
    {"path": "/LINK/VIEW/Open1", "code": "Open1"},
    {"path": "/s/old", "error": {"code": "20005", "msg": "link removed"}}
  ]
})";

// Default handed to ReadSetting, so a test can tell "nothing remembered" apart from any stored
// value, an empty one included.
constexpr char kUnset[] = "(unset)";

// The address an accepted confirm stores under kSettingDeliveryUrl, or kUnset.
std::string Remembered() {
    return ReadSetting(kSettingDeliveryUrl, kUnset);
}

class LinkConfirmTest : public ::testing::Test {
protected:
    // English on both the dialog texts and the engine, so expected messages match word for word.
    // Each test gets its own freshly started server, and the assert ends SetUp if it did not
    // start.
    void SetUp() override {
        ApplyLanguage(kLanguageEnglish);
        GetTransMgr()->SetOption(kOptionLanguage, "en");
        m_server = testing_support::StartScenarioServer(kScenario);
        ASSERT_TRUE(m_server);
        m_base = m_server->BaseUrl();
    }

    // "{base}" in `text` stands for the service's address.
    QString WithBase(std::string text) const {
        // Only the first "{base}" is replaced; text without one comes back unchanged, as
        // closedBase + "/s/abc" does below.
        const std::string mark = "{base}";
        if (const std::size_t at = text.find(mark); at != std::string::npos) {
            text.replace(at, mark.size(), m_base);
        }
        return QString::fromStdString(text);
    }

    std::unique_ptr<parvex_service::ServiceServer> m_server;
    std::string m_base;
    // Bridge over the process-wide manager that GetTransMgr returns.
    CEngineBridge m_bridge{GetTransMgr()};
};

} // namespace

// Read from the cases: the code is the path segment after "/link/view/", with any query or
// fragment dropped, and a trailing slash leaves it empty. Any path before the segment is dropped
// from the service address. Without the segment in the path, even when it appears in the query,
// the service address is empty and the host is taken as the code.
TEST(LinkAddressSplit, ServiceAddressAndDeliveryCode) {
    struct Case {
        const char* working;
        const char* serviceAddress;
        const char* deliveryCode;
    } cases[] = {
        {"https://host/link/view/CODE", "https://host", "CODE"},
        {"https://host:8443/link/view/CODE", "https://host:8443", "CODE"},
        {"https://host/link/view/CODE/", "https://host", ""},
        {"https://host/link/view/CODE?x=1", "https://host", "CODE"},
        {"https://host/link/view/CODE#top", "https://host", "CODE"},
        {"https://host/link/view/CODE?next=/a/b#c", "https://host", "CODE"},
        {"https://host?x=/link/view/CODE", "", "host"},
        {"https://host", "", "host"},
        {"https://host/a/link/view/CODE", "https://host", "CODE"},
    };
    // Each failure names the address it came from.
    for (const Case& c : cases) {
        const LinkParts parts = SplitLinkAddress(c.working);
        EXPECT_EQ(parts.serviceAddress, QString(c.serviceAddress)) << c.working;
        EXPECT_EQ(parts.deliveryCode, QString(c.deliveryCode)) << c.working;
    }
}

TEST_F(LinkConfirmTest, OutcomesOfTheConfirmSequence) {
    // Started on port 0 and stopped at once, which leaves a real address where nothing answers.
    // That case fails to connect before any request reaches m_server.
    parvex_service::ServiceServer closed{parvex_service::Scenario()};
    ASSERT_TRUE(closed.Start(0, false));
    const std::string closedBase = closed.BaseUrl();
    closed.Stop();

    // In the cases, whitespace-only addresses (full-width and no-break spaces too) count as empty,
    // and addresses without a scheme are refused before any request. A short address is resolved
    // first, so its own path is the first request. With a password, the public key is fetched
    // first; without one, the auth path is asked directly. A login-only link is cancelled after
    // its auth request.
    struct Case {
        std::string address; // "{base}": the service
        const char* password;
        ConfirmOutcome outcome;
        QString message;
        ConfirmFocus focus;
        int errorCode;
        const char* deliveryCode; // when accepted
        const char* firstTarget;  // of the first request; empty: no request at all
    } cases[] = {
        {"", "", ConfirmOutcome::kStayOpen, "Please input send link URL",
         ConfirmFocus::kLinkAddress, 0, "", ""},
        {" \t\n\u3000\u00a0", "", ConfirmOutcome::kStayOpen, "Please input send link URL",
         ConfirmFocus::kLinkAddress, 0, "", ""},
        {"://127.0.0.1/link/view/Open1", "", ConfirmOutcome::kStayOpen, "Invalid Link!",
         ConfirmFocus::kLinkAddress, 0, "", ""},
        {"127.0.0.1/link/view/Open1", "", ConfirmOutcome::kStayOpen, "Invalid Link!",
         ConfirmFocus::kLinkAddress, 0, "", ""},
        // The segment is case-sensitive: in capitals it is a short address for the service.
        {"{base}/LINK/VIEW/Open1", "", ConfirmOutcome::kAccepted, "", ConfirmFocus::kNone, 0,
         "Open1", "/LINK/VIEW/Open1"},
        {" \t{base}/s/abc \t", "", ConfirmOutcome::kAccepted, "", ConfirmFocus::kNone, 0, "Open1",
         "/s/abc"},
        {"{base}/s/old", "", ConfirmOutcome::kStayOpen, "link removed(20005)",
         ConfirmFocus::kLinkAddress, 20005, "", "/s/old"},
        {closedBase + "/s/abc", "", ConfirmOutcome::kStayOpen, "Internal error(12029)",
         ConfirmFocus::kLinkAddress, 12029, "", ""},
        {"{base}/link/view/Lock1", "wrong", ConfirmOutcome::kStayOpen,
         "The password is wrong(20001)", ConfirmFocus::kPassword, service_code::kOtherError, "",
         "/v2/system/get_publickey"},
        // An empty password is no wrong one: the link asks for it.
        {"{base}/link/view/Lock1", "", ConfirmOutcome::kStayOpen,
         "This link needs a password. Please enter it.", ConfirmFocus::kPassword,
         service_code::kOtherError, "", "/v2/delivery/auth/Lock1"},
        {"{base}/link/view/Gone1", "", ConfirmOutcome::kStayOpen,
         "The link Gone1 does not exist(20005)", ConfirmFocus::kPassword, 20005, "",
         "/v2/delivery/auth/Gone1"},
        {"{base}/link/view/Lock1", "pw1", ConfirmOutcome::kAccepted, "", ConfirmFocus::kNone, 0,
         "Lock1", "/v2/system/get_publickey"},
        {"{base}/link/view/Login1", "", ConfirmOutcome::kCancelled,
         "Cannot download the link from the Link Download Tool", ConfirmFocus::kNone, 0, "",
         "/v2/delivery/auth/Login1"},
        {"{base}/link/view/Open1?x=1", "", ConfirmOutcome::kAccepted, "", ConfirmFocus::kNone, 0,
         "Open1", "/v2/delivery/auth/Open1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A fresh home directory for each case, so the remembered address starts out unset every
        // time.
        TempDir home;
        ScopedEnv env("PARVEX_HOME", home.Path());
        // Drops the requests of earlier cases, so front() is this case's first request.
        m_server->ClearRequests();

        const LinkConfirmResult result = ConfirmLink(&m_bridge, WithBase(c.address), c.password);

        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.focus, c.focus);
        EXPECT_EQ(result.errorCode, c.errorCode);
        const auto requests = m_server->Requests();
        // An empty firstTarget means no request at all. A missing request is reported without
        // calling front() on an empty list.
        if (*c.firstTarget == '\0') {
            EXPECT_TRUE(requests.empty());
        } else if (!requests.empty()) {
            EXPECT_EQ(requests.front().target, c.firstTarget);
        } else {
            ADD_FAILURE() << "no request";
        }
        if (c.outcome == ConfirmOutcome::kAccepted) {
            EXPECT_EQ(result.serviceAddress.toStdString(), m_base);
            EXPECT_EQ(result.deliveryCode, QString(c.deliveryCode));
            // The token must be the one the server issued for that link; section keeps only the
            // text before any '?'.
            const std::string code = QString(c.deliveryCode).section(u'?', 0, 0).toStdString();
            EXPECT_EQ(result.accessToken.toStdString(), m_server->Token(code));
            // As typed, trimmed: not the resolved address.
            EXPECT_EQ(Remembered(), WithBase(c.address).trimmed().toStdString());
        } else {
            // Refused and cancelled confirms leave nothing remembered.
            EXPECT_EQ(Remembered(), kUnset);
        }
    }
}

// With a null bridge, every step that needs the service fails with code 0 in the current language.
// The focus shows which step failed: a "/link/view/" address fails at the password step, a short
// address fails while being resolved. An empty address fails its own check first, before any
// service step.
TEST(LinkConfirmWithoutEngine, FailsWithCodeZeroAtTheStepThatNeedsTheService) {
    TempDir home;
    ScopedEnv env("PARVEX_HOME", home.Path());
    struct Case {
        int language;
        const char* address;
        QString message;
        ConfirmFocus focus;
    } cases[] = {
        {kLanguageEnglish, "https://host/link/view/CODE", "Internal error(0)",
         ConfirmFocus::kPassword},
        {kLanguageEnglish, "https://host/s/abc", "Internal error(0)", ConfirmFocus::kLinkAddress},
        {kLanguageChinese, "https://host/link/view/CODE", QString::fromUtf8("服务器内部错误(0)"),
         ConfirmFocus::kPassword},
        {kLanguageChinese, "", QString::fromUtf8("请输入链接地址"), ConfirmFocus::kLinkAddress},
    };
    for (const Case& c : cases) {
        // Switches the texts that each case expects.
        ApplyLanguage(c.language);
        const LinkConfirmResult result = ConfirmLink(nullptr, c.address, "pw");
        EXPECT_EQ(result.outcome, ConfirmOutcome::kStayOpen) << c.address;
        EXPECT_EQ(result.message, c.message) << c.address;
        EXPECT_EQ(result.focus, c.focus) << c.address;
        EXPECT_EQ(result.errorCode, 0) << c.address;
    }
    // No case is accepted, so nothing is remembered across all of them.
    EXPECT_EQ(Remembered(), kUnset);
}

// Every request of the sequence is tried again after a passing failure when a policy asks for
// it; a stated refusal is not, and without a policy nothing is.
TEST_F(LinkConfirmTest, PassingFailuresAreTriedAgainUnderAPolicy) {
    // Three 1 ms waits allow up to three retries, four tries in all.
    LinkRetryPolicy retry;
    retry.waits = {std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                   std::chrono::milliseconds(1)};
    int notices = 0;
    // Called once for each retry, so the count should equal the requests made minus one.
    retry.notify = [&notices](const QString&) { ++notices; };
    // As the counts show, the last HttpStatus argument is how many requests fail, and 0 fails
    // every one: with 0, the three retries are used up after four requests. A Fault::Error reply
    // is a stated refusal and is never retried.
    struct Case {
        std::string address;
        const char* password;
        Fault fault;
        const LinkRetryPolicy* retry;
        ConfirmOutcome outcome;
        int requests; // to the fault's path
    } cases[] = {
        {"{base}/s/abc", "", Fault::HttpStatus("/s/abc", 502, "<html>busy</html>", 1), &retry,
         ConfirmOutcome::kAccepted, 2},
        {"{base}/link/view/Lock1", "pw1", Fault::HttpStatus("/v2/system/get_publickey", 503, "", 1),
         &retry, ConfirmOutcome::kAccepted, 2},
        {"{base}/link/view/Open1", "", Fault::HttpStatus("/v2/delivery/auth/Open1", 500, "", 2),
         &retry, ConfirmOutcome::kAccepted, 3},
        // A login check that failed in passing must not open a link for logged-in users only.
        {"{base}/link/view/Login1", "",
         Fault::HttpStatus("/v2/delivery/is_login_verify/Login1", 500, "", 1), &retry,
         ConfirmOutcome::kCancelled, 2},
        {"{base}/link/view/Open1", "",
         Fault::Error("/v2/delivery/auth/Open1", "busy", "Come back later", 500, 1), &retry,
         ConfirmOutcome::kStayOpen, 1},
        {"{base}/link/view/Open1", "", Fault::HttpStatus("/v2/delivery/auth/Open1", 500, "", 0),
         &retry, ConfirmOutcome::kStayOpen, 4},
        {"{base}/link/view/Open1", "", Fault::HttpStatus("/v2/delivery/auth/Open1", 500, "", 1),
         nullptr, ConfirmOutcome::kStayOpen, 1},
    };
    for (const Case& c : cases) {
        // Traces both the address and the path that fails.
        SCOPED_TRACE(c.address + " " + c.fault.pathPrefix);
        TempDir home;
        ScopedEnv env("PARVEX_HOME", home.Path());
        m_server->ClearRequests();
        // Removes the previous case's fault before adding this one's.
        m_server->ClearFaults();
        m_server->AddFault(c.fault);
        notices = 0;

        const LinkConfirmResult result =
            ConfirmLink(&m_bridge, WithBase(c.address), c.password, c.retry);

        EXPECT_EQ(result.outcome, c.outcome) << result.message.toStdString();
        int requests = 0;
        for (const auto& request : m_server->Requests()) {
            // Counts only requests to the failing path; the other requests of the sequence pass as
            // usual.
            requests += request.path == c.fault.pathPrefix ? 1 : 0;
        }
        EXPECT_EQ(requests, c.requests);
        // One notice per retry, and none without a policy.
        EXPECT_EQ(notices, c.retry != nullptr ? c.requests - 1 : 0);
    }
    // Leaves the server answering normally again.
    m_server->ClearFaults();
}
