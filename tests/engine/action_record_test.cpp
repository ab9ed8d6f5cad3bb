// Action records and the capability query against the local stand-in for the service: the
// query forms, which records reach the statistics endpoint, and what start-up asks.
#include "base/engine_context.h"
#include "base/platform_error.h"
#include "engine/send_action_record_worker.h"
#include "net/action_record.h"
#include "net/capability_query.h"
#include "net/statistics_config.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

#include "engine/runtime_context.h"
#include "service_server.h"
#include "support/test_deadline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using parvex_service::Fault;
using parvex_service::FaultKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The account id holds a blank, which the reports must encode like any other text.
constexpr const char* kUserScenario = R"({"storage": {"uid": "u-7", "account_id": "a 9"}})";

// Parses the scenario text and starts a server built from it. Both steps check with EXPECT rather
// than ASSERT, so a bad scenario or a failed start marks the test failed with the parse error or
// the server's last error, yet the server is still returned and the test goes on.
std::unique_ptr<parvex_service::ServiceServer> StartServer(const std::string& json) {
    parvex_service::Scenario scenario;
    std::string error;
    EXPECT_TRUE(parvex_service::ParseScenario(json, scenario, error)) << error;
    auto server = std::make_unique<parvex_service::ServiceServer>(std::move(scenario));
    EXPECT_TRUE(server->Start(0, false)) << server->LastError();
    return server;
}

// Targets of the requests the server saw for one path.
std::vector<std::string> TargetsOf(const parvex_service::ServiceServer& server,
                                   const std::string& path) {
    // Each request has a path without the query and a target with it, which is why the
    // expectations compare full targets such as "/st.gif?state=...". Targets keep the order of
    // server.Requests().
    std::vector<std::string> targets;
    for (const auto& request : server.Requests()) {
        if (request.path == path) {
            targets.push_back(request.target);
        }
    }
    return targets;
}

// Each kind maps to its own state word. Success forms carry size and speed, and failure forms
// carry er_state and er_code in their place. A download's code 9 and text "x" are left out, so a
// success form ignores those fields. The sync kind and the out-of-range kinds -1 and 6 give no
// query at all.
TEST(ActionQueryTest, EachKindHasItsFormAndTextsAreEncoded) {
    struct Case {
        ActionRecord record;
        std::optional<std::string> query;
    };
    // In the encoded case a blank becomes %20, "&" %26, "=" %3d and "#" %23. "中" goes out as its
    // UTF-8 bytes in lowercase hex, while "/" is kept in both the path and er_code.
    const Case cases[] = {
        {{kActionSmallUpload, "/a.txt", 100, 7, 0, ""},
         "state=ulfile&path=/a.txt&size=100&speed=7"},
        {{kActionLargeUpload, "/b.iso", 5368709120, 1000000, 0, ""},
         "state=ul4m&path=/b.iso&size=5368709120&speed=1000000"},
        {{kActionDownload, "/Reports/a.bin", 1000, 500, 9, "x"},
         "state=dl&path=/Reports/a.bin&size=1000&speed=500"},
        {{kActionUploadFailed, "/c", 5, 5, 403, "forbidden"},
         "state=er_ul&path=/c&er_state=403&er_code=forbidden"},
        {{kActionDownloadFailed, "/d", 0, 0, -1, "12030"},
         "state=er_dl&path=/d&er_state=-1&er_code=12030"},
        // A blank, "&" or "#" taken as they are would break the URL or forge the query.
        {{kActionDownload, "/x y&size=0#1/中", 1, 1, 0, ""},
         "state=dl&path=/x%20y%26size%3d0%231/%e4%b8%ad&size=1&speed=1"},
        {{kActionDownloadFailed, "/d", 0, 0, 404, "file/folder not found"},
         "state=er_dl&path=/d&er_state=404&er_code=file/folder%20not%20found"},
        {{kActionSyncFinished, "/e", 1, 1, 0, ""}, std::nullopt},
        {{-1, "/f", 1, 1, 0, ""}, std::nullopt},
        {{6, "/g", 1, 1, 0, ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionQuery(c.record), c.query) << "kind " << c.record.kind;
    }
}

// The saved config is taken when the fixture is built, before the test body runs, and TearDown
// puts it back. A case that changes the process-wide statistics config therefore does not leak
// into later tests.
class StatisticsConfigTest : public ::testing::Test {
protected:
    void TearDown() override { SetStatisticsConfig(m_saved); }

    const StatisticsConfig m_saved = GetStatisticsConfig();
};

TEST_F(StatisticsConfigTest, OnlyAnAddressNamingTheConfiguredPublicHostIsPublic) {
    struct Case {
        std::string publicHost;
        std::string address;
        bool isPublic;
    };
    // An empty public host matches nothing, not even an empty address. A configured host matches
    // only an address naming it, with any port or path after it.
    const Case cases[] = {
        {"", "", false},
        {"", "https://svc.example", false},
        {"svc.example", "", false},
        {"svc.example", "https://other.example", false},
        {"svc.example", "https://svc.example", true},
        {"svc.example", "https://svc.example:8443/path", true},
    };
    for (const Case& c : cases) {
        // The second field, the statistics address, plays no part in the public check.
        SetStatisticsConfig({c.publicHost, "https://st.example"});
        EXPECT_EQ(IsPublicServiceAddress(c.address), c.isPublic)
            << "host '" << c.publicHost << "' address '" << c.address << "'";
    }
}

// A service that plays both the public installation and its statistics host, and a worker
// that the test owns (auto-delete off).
class StatisticsWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetEngineContext().settings.ResetToDefaults();
        m_server = StartServer(kUserScenario);
        const std::string base = m_server->BaseUrl();
        GetEngineContext().settings.SetOption(kOptionServiceAddress, base);
        SetStatisticsConfig({"127.0.0.1", base});
        m_worker = std::make_unique<CSendActionRecordWorker>();
        // With auto-delete off, m_worker stays the only owner, and TearDown destroys it through
        // reset.
        m_worker->SetAutoDelete(false);
    }
    void TearDown() override {
        // The worker is taken out of the runtime context first, so no later report is queued on
        // it. The server is stopped before the worker is destroyed. Settings and the statistics
        // config are restored last.
        GetRuntimeContext().statisticsWorker.store(nullptr);
        m_server->Stop(); // releases a request that hangs
        m_worker.reset();
        GetEngineContext().settings.ResetToDefaults();
        SetStatisticsConfig(m_saved);
    }

    // The worker is started before it is registered, because a registered worker whose thread is
    // not running drops records. An ASSERT failure here returns only from this helper.
    void StartAndRegister() {
        ASSERT_TRUE(m_worker->Start());
        GetRuntimeContext().statisticsWorker.store(m_worker.get());
    }
    // Waits until `count` statistics requests arrived and returns their targets.
    std::vector<std::string> WaitForReports(std::size_t count) {
        // Waits up to WaitUntil's default deadline. It then returns every /st.gif target seen,
        // which may be more than `count`, or fewer if the wait timed out.
        EXPECT_TRUE(testing_support::WaitUntil(
            [&] { return TargetsOf(*m_server, "/st.gif").size() >= count; }));
        return TargetsOf(*m_server, "/st.gif");
    }

    const StatisticsConfig m_saved = GetStatisticsConfig();
    std::unique_ptr<parvex_service::ServiceServer> m_server;
    std::unique_ptr<CSendActionRecordWorker> m_worker;
};

// After the record's own query, aid and uid are appended from the user info answer, with the blank
// in "a 9" sent as %20. Two reports cause exactly one identity request.
TEST_F(StatisticsWorkerTest, EachReportIsOneGetCarryingTheUsersIdentity) {
    StartAndRegister();
    ReportSuccess(kActionDownload, "/Reports/a.bin", 1000, 500);
    ReportFailure(kActionDownloadFailed, "/Reports/b.bin", 404, "20005");

    EXPECT_THAT(
        WaitForReports(2),
        ElementsAre("/st.gif?state=dl&path=/Reports/a.bin&size=1000&speed=500&aid=a%209&uid=u-7",
                    "/st.gif?state=er_dl&path=/Reports/b.bin&er_state=404&er_code=20005"
                    "&aid=a%209&uid=u-7"));
    // A single user info request serves both reports.
    EXPECT_THAT(TargetsOf(*m_server, "/v2/user/info/get"), ElementsAre("/v2/user/info/get"));
}

// The first report finds the runtime context's worker pointer unset.
TEST_F(StatisticsWorkerTest, RecordsWithoutARunningWorkerAreDropped) {
    // No worker in the engine: nothing to queue on.
    ReportSuccess(kActionDownload, "/none", 1, 1);
    // A worker whose thread does not run yet drops what it is given.
    GetRuntimeContext().statisticsWorker.store(m_worker.get());
    // Registered but not started, so this record is dropped rather than kept for later.
    ReportSuccess(kActionDownload, "/early", 1, 1);
    ASSERT_TRUE(m_worker->Start());
    ReportSuccess(kActionDownload, "/marker", 1, 1);

    // The queue keeps its order, so a record kept earlier would have arrived first.
    EXPECT_THAT(WaitForReports(1),
                ElementsAre("/st.gif?state=dl&path=/marker&size=1&speed=1&aid=a%209&uid=u-7"));
}

// A sync record gives no query, so the worker sends nothing for it. The marker, queued after it,
// shows the worker went past the sync record.
TEST_F(StatisticsWorkerTest, ASyncRecordIsDroppedWithoutARequest) {
    StartAndRegister();
    ReportSuccess(kActionSyncFinished, "/synced", 10, 10);
    ReportSuccess(kActionSmallUpload, "/marker", 1, 1);

    EXPECT_THAT(WaitForReports(1),
                ElementsAre("/st.gif?state=ulfile&path=/marker&size=1&speed=1&aid=a%209&uid=u-7"));
}

// A 401 on the identity request does not stop the report: aid and uid go out empty.
TEST_F(StatisticsWorkerTest, AFailedIdentityRequestStillSendsWithEmptyIds) {
    m_server->AddFault(Fault::Error("/v2/user/info/get", "Invalid session", "expired", 401));
    StartAndRegister();
    ReportSuccess(kActionDownload, "/a", 2, 3);

    EXPECT_THAT(WaitForReports(1),
                ElementsAre("/st.gif?state=dl&path=/a&size=2&speed=3&aid=&uid="));
}

// The hang fault makes the server take /st.gif and never answer. WaitForReports(1) first makes
// sure the send is in flight, then StopAndWait must end it within kWaitDeadline.
TEST_F(StatisticsWorkerTest, AStopEndsASendThatGetsNoAnswer) {
    m_server->AddFault(Fault::Make("/st.gif", FaultKind::Hang));
    StartAndRegister();
    ReportSuccess(kActionDownload, "/a", 2, 3);
    ASSERT_THAT(WaitForReports(1), ::testing::SizeIs(1));

    // The unanswered GET would otherwise hold the thread for the whole receive time-out.
    EXPECT_TRUE(m_worker->StopAndWait(testing_support::kWaitDeadline));
    EXPECT_FALSE(m_worker->IsRunning());
}

class CapabilityQueryTest : public ::testing::Test {
protected:
    void SetUp() override { GetEngineContext().settings.ResetToDefaults(); }
    void TearDown() override { GetEngineContext().settings.ResetToDefaults(); }

    // The query's own lines of a level (the HTTP client logs its exchanges too).
    std::vector<std::string> QueryLines(int level) const {
        std::vector<std::string> lines;
        for (const std::string& text : m_log.Texts(level)) {
            if (text.starts_with("IsUseRSyncTransfer") || text.starts_with("GetIdtSupport")) {
                lines.push_back(text);
            }
        }
        return lines;
    }

    LogCapture m_log;
};

// Only the service address is set, not the default data server. The query then answers false
// without sending any request, logs one info line and logs no error.
TEST_F(CapabilityQueryTest, WithoutADefaultDataServerNothingIsAsked) {
    const auto server = StartServer(kUserScenario);
    GetEngineContext().settings.SetOption(kOptionServiceAddress, server->BaseUrl());

    EXPECT_FALSE(QueryIncrementalSync());
    EXPECT_THAT(server->Requests(), IsEmpty());
    EXPECT_THAT(QueryLines(kEngineLogInfo), ElementsAre("IsUseRSyncTransfer: false"));
    EXPECT_THAT(QueryLines(kEngineLogError), IsEmpty());
}

// Both entries must appear exactly, in any order; "files/signatures" does not count as
// "files/signature". Each case gets a fresh server and a cleared log, and exactly one /v2/support
// request per query.
TEST_F(CapabilityQueryTest, BothSignatureAndPatchAreNeeded) {
    struct Case {
        const char* support;
        bool expected;
    };
    const Case cases[] = {
        {R"(["files/signature", "files/patch"])", true},
        {R"(["files/patch", "other", "files/signature"])", true},
        {R"(["files/signature"])", false},
        {R"(["files/patch", "files/signatures"])", false},
        {"[]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.support);
        m_log.Clear();
        const auto server =
            StartServer(std::string(R"({"options": {"support": )") + c.support + "}}");
        GetEngineContext().settings.SetOption(kOptionDefaultDataServer, server->BaseUrl());

        EXPECT_EQ(QueryIncrementalSync(), c.expected);
        EXPECT_THAT(TargetsOf(*server, "/v2/support"), ElementsAre("/v2/support"));
        EXPECT_THAT(QueryLines(kEngineLogInfo), ElementsAre(std::string("IsUseRSyncTransfer: ") +
                                                            (c.expected ? "true" : "false")));
    }
}

// A stopped server gives kCannotConnect, a 401 error gives 20003 and a body that is not JSON gives
// 20002. Each failure logs one error line with its code and then the same false info line as a
// plain "no".
TEST_F(CapabilityQueryTest, AFailedQueryIsLoggedWithItsCodeAndMeansNo) {
    struct Case {
        std::optional<Fault> fault; // nullopt: the service is down
        int code;
    };
    const Case cases[] = {
        {std::nullopt, platform_error::kCannotConnect},
        {Fault::Error("/v2/support", "Invalid session", "expired", 401), 20003},
        {Fault::Make("/v2/support", FaultKind::NotJson), 20002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        m_log.Clear();
        const auto server = StartServer(kUserScenario);
        GetEngineContext().settings.SetOption(kOptionDefaultDataServer, server->BaseUrl());
        if (c.fault) {
            server->AddFault(*c.fault);
        } else {
            // Stopped before the query, so the connection itself fails.
            server->Stop();
        }

        EXPECT_FALSE(QueryIncrementalSync());
        EXPECT_THAT(QueryLines(kEngineLogError),
                    ElementsAre("GetIdtSupport: " + std::to_string(c.code)));
        EXPECT_THAT(QueryLines(kEngineLogInfo), ElementsAre("IsUseRSyncTransfer: false"));
    }
}

} // namespace
