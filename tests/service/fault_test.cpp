/*
 * Exercises the fault rules of the fake delivery service that the fixture starts. Each test adds
 * Fault values to the running server, sends raw or httplib requests, and checks the status,
 * headers and bytes that come back. A fault matches requests by path prefix, and optionally by
 * method, for a count of matching requests; ClearFaults removes all of them. Tests that loop over
 * cases clear before each add, because an earlier fault still in place would match first. RawGet
 * and RawExchange return the reply as sent, so cut bodies, wrong lengths and bare line ends stay
 * visible to the checks.
 */
#include "service_fixture.h"

#include "support/wait_until.h"

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using parvex_service::Fault;
using parvex_service::FaultKind;
using parvex_service::FileContent;
using service_testing::RawGet;
using service_testing::RawResponse;
using service_testing::ServiceTest;

class FaultTest : public ServiceTest {
protected:
    // Every test here needs the running service, so Server() and Client() are usable from the
    // first line of each test body.
    void SetUp() override { StartService(); }

    // Fetches the 3000000-byte a.bin of link L1 with the link's token. The range header line
    // carries its own CR LF so it forms one complete header line; GetRange("bytes=0-99999") asks
    // for the first 100000 bytes.
    RawResponse GetRange(const std::string& range) {
        return RawGet(Server().Port(), WithToken("/v2/delivery/download/L1/a.bin"),
                      "Range: " + range + "\r\n");
    }
};

// Prefix of every download path, so a fault added with it matches GetRange's request.
const std::string kDownload = "/v2/delivery/download/";

TEST_F(FaultTest, TransmissionFaultsOnARangedDownload) {
    // Expected reply for bytes 0-99999 of the 3000000-byte file under one fault, with the two
    // headers compared as exact strings.
    struct Case {
        const char* name;
        Fault fault;
        int status;
        const char* contentLength;
        const char* contentRange;
        std::size_t bodyBytes; // bytes that arrive before the server closes
    };
    // Worked numbers: LyingLength 500 announces 100000 + 500 = 100500 bytes but sends 100000.
    // WrongRange(10, 0) moves only the header to 10-100009, while the body still starts at byte 0.
    // WrongRange(0, 1) gives a total of 3000001. With the range ignored, the whole file comes as a
    // 200, and the empty string stands for an absent Content-Range.
    const Case cases[] = {
        {"cut", Fault::CutAfter(kDownload, 1000), 206, "100000", "bytes 0-99999/3000000", 1000},
        {"cut before the body", Fault::CutAfter(kDownload, 0), 206, "100000",
         "bytes 0-99999/3000000", 0},
        {"lying length", Fault::LyingLength(kDownload, 500), 206, "100500", "bytes 0-99999/3000000",
         100000},
        {"empty 206", Fault::Make(kDownload, FaultKind::Empty206), 206, "0",
         "bytes 0-99999/3000000", 0},
        {"range ignored", Fault::Make(kDownload, FaultKind::IgnoreRange), 200, "3000000", "",
         3000000},
        {"range shifted", Fault::WrongRange(kDownload, 10, 0), 206, "100000",
         "bytes 10-100009/3000000", 100000},
        {"other total", Fault::WrongRange(kDownload, 0, 1), 206, "100000", "bytes 0-99999/3000001",
         100000},
        {"slow body", Fault::SlowBody(kDownload, 2, 25000), 206, "100000", "bytes 0-99999/3000000",
         100000},
        {"slow headers", Fault::Delay(kDownload, 20), 206, "100000", "bytes 0-99999/3000000",
         100000},
    };
    for (const Case& c : cases) {
        // Clearing first leaves this case's fault as the only one; otherwise the previous case's
        // fault would still match the download prefix ahead of it.
        Server().ClearFaults();
        Server().AddFault(c.fault);
        const RawResponse response = GetRange("bytes=0-99999");
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.Header("content-length"), c.contentLength) << c.name;
        EXPECT_EQ(response.Header("content-range"), c.contentRange) << c.name;
        // A wrong length stops the test here, so the content check below only runs once the byte
        // count is right.
        ASSERT_EQ(response.body.size(), c.bodyBytes) << c.name;
        // What arrives is always the right bytes of the range asked for.
        EXPECT_TRUE(response.body == FileContent("L1", "/Reports/a.bin", 0, c.bodyBytes)) << c.name;
    }
}

// Each spoiled reply is compared with the unfaulted listing of the same folder, which is fetched
// first.
TEST_F(FaultTest, ReplyFaultsReplaceOrSpoilTheAnswer) {
    const std::string metadata = "/v2/delivery/metadata/";
    const std::string target = WithToken("/v2/delivery/metadata/L1/sub%20dir");
    const std::string normal = RawGet(Server().Port(), target).body;
    // The baseline must be a JSON object, or the truncated case below would cut something other
    // than JSON.
    ASSERT_EQ(normal.front(), '{');
    struct Case {
        const char* name;
        Fault fault;
        int status;
        std::string body;
    };
    // The error object is given only up to its fourth member; what follows is not fixed here, so
    // only this prefix is checked.
    const Case cases[] = {
        {"status", Fault::HttpStatus(metadata, 500, "boom"), 500, "boom"},
        {"error object", Fault::Error(metadata, "forbidden here", "no access", 403), 403,
         R"({"type":"error","state":403,"code":"forbidden here","message":"no access",)"},
        {"not JSON", Fault::Make(metadata, FaultKind::NotJson), 200, "<html>"},
        {"empty body", Fault::Make(metadata, FaultKind::EmptyBody), 200, ""},
        {"truncated", Fault::Make(metadata, FaultKind::TruncatedJson), 200,
         normal.substr(0, normal.size() / 2)},
    };
    for (const Case& c : cases) {
        Server().ClearFaults();
        Server().AddFault(c.fault);
        const RawResponse response = RawGet(Server().Port(), target);
        EXPECT_EQ(response.status, c.status) << c.name;
        // Only a prefix is compared, so "boom" or the error object may carry more text after it.
        EXPECT_EQ(response.body.substr(0, c.body.size()), c.body) << c.name;
        // The name is wrapped in std::string because comparing two char pointers would compare
        // addresses. The truncated body must be exactly the first half of the normal one, for
        // example 150 bytes of a 301-byte reply by integer division.
        if (c.body.empty() || c.name == std::string("truncated")) {
            EXPECT_EQ(response.body, c.body) << c.name;
        }
    }
}

// A Rewrite replaces text in reply bodies for as many replies as its count. Here it alters one
// listing and then no further reply, and a rewrite on the download prefix leaves the file bytes
// alone.
TEST_F(FaultTest, RewriteChangesTextRepliesForItsCountButNeverFileContent) {
    const std::string target = WithToken("/v2/delivery/metadata/L1/sub%20dir");
    const std::string normal = RawGet(Server().Port(), target).body;
    // Count 1: only the next metadata reply is rewritten, and every occurrence in it, so both path
    // and download_url of the child change.
    Server().AddFault(Fault::Rewrite("/v2/delivery/metadata/", "/x y.txt", "/../x y.txt", 1));

    rapidjson::Document listing;
    listing.Parse(RawGet(Server().Port(), target).body.c_str());
    ASSERT_TRUE(listing.IsObject() && listing.HasMember("content"));
    // The first child of this folder is the one whose path contains "/x y.txt".
    const rapidjson::Value& child = listing["content"][0];
    EXPECT_EQ(std::string(child["path"].GetString()), "/Reports/sub dir/../x y.txt");
    EXPECT_EQ(std::string(child["download_url"].GetString()),
              Server().BaseUrl() + "/v2/delivery/download/L1/sub dir/../x y.txt");
    // A third request gets the unfaulted body again.
    EXPECT_EQ(RawGet(Server().Port(), target).body, normal) << "the count is used up";

    // Bytes of a file that happen to match are file content, not a reply text.
    const std::string head = FileContent("L1", "/Reports/a.bin", 0, 16);
    // This rewrite stays added while the download below runs; its search text is exactly the first
    // 16 bytes of the file.
    Server().AddFault(Fault::Rewrite(kDownload, head, std::string(16, 'x')));
    EXPECT_TRUE(GetRange("bytes=0-99999").body == FileContent("L1", "/Reports/a.bin", 0, 100000));
}

// Trace of the expected statuses: the three is_login_verify GETs give 502 and 502 from the count-2
// fault, then 504 from the one after it. The remaining-count GET gets 200 because its fault
// matches only POST. The two auth POSTs give 500 and then 200, once the count of 1 is used.
TEST_F(FaultTest, FaultsMatchByPrefixAndMethodForTheirCount) {
    Server().AddFault(Fault::HttpStatus("/v2/delivery/auth/", 500, "", 1));
    Fault postOnly = Fault::HttpStatus("/v2/delivery/get_remain_download_count/", 503, "", 2);
    // Setting the method after construction limits the fault to POST requests of that prefix.
    postOnly.method = "POST";
    Server().AddFault(postOnly);
    // Added first, so it wins over the next one for its two requests.
    Server().AddFault(Fault::HttpStatus("/v2/delivery/is_login_verify/", 502, "", 2));
    Server().AddFault(Fault::HttpStatus("/v2/delivery/is_login_verify/", 504));

    auto client = Client();
    std::vector<int> statuses;
    for (const char* target :
         {"/v2/delivery/is_login_verify/L1", "/v2/delivery/is_login_verify/L1",
          "/v2/delivery/is_login_verify/L1", "/v2/delivery/get_remain_download_count/L1"}) {
        auto result = client->Get(target);
        // A transport failure ends the test, so every entry in statuses is a real HTTP status.
        ASSERT_TRUE(result) << target;
        statuses.push_back(result->status);
    }
    for (int i = 0; i < 2; ++i) {
        auto result = client->Post("/v2/delivery/auth/F1", "password=", "text/plain");
        ASSERT_TRUE(result);
        statuses.push_back(result->status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{502, 502, 504, 200, 500, 200}));
    // Faulted requests are recorded like any other.
    EXPECT_EQ(Server().Requests().size(), 6u);
}

// Whatever location a Redirect fault is given, including schemes other than HTTP, is sent back
// unchanged in the Location header with an empty body.
TEST_F(FaultTest, RedirectSendsItsLocationWhateverTheScheme) {
    const char* const locations[] = {"gopher://127.0.0.1:9/_SET%20x%201%0D%0A",
                                     "file:///etc/passwd", "http://127.0.0.1:9/elsewhere"};
    for (const char* location : locations) {
        // Only the current location's redirect may be in place; an earlier one would match first.
        Server().ClearFaults();
        Server().AddFault(Fault::Redirect(kDownload, location));
        const RawResponse response = GetRange("bytes=0-9");
        EXPECT_EQ(response.status, 302) << location;
        EXPECT_EQ(response.Header("location"), location);
        EXPECT_EQ(response.body, "") << location;
    }
    Server().ClearFaults();
    // The third argument sets the status; without it the redirect is a 302, as the loop shows.
    Server().AddFault(Fault::Redirect(kDownload, "https://127.0.0.1:9/x", 307));
    EXPECT_EQ(GetRange("bytes=0-9").status, 307);
}

// The paths of the children of "many" (250 files, pages of 100) on the page a metadata
// request at `offset` gets.
class PageFaultTest : public FaultTest {
protected:
    // A reply that is not a listing records a failure and returns an empty list, so the caller's
    // comparison fails rather than reading a missing member.
    std::vector<std::string> Page(std::uint64_t offset) {
        const std::string target =
            WithToken("/v2/delivery/metadata/L1/many?offset=" + std::to_string(offset));
        rapidjson::Document page;
        page.Parse(RawGet(Server().Port(), target).body.c_str());
        std::vector<std::string> names;
        if (!page.IsObject() || !page.HasMember("content") || !page["content"].IsArray()) {
            ADD_FAILURE() << "no listing at offset " << offset;
            return names;
        }
        for (const auto& child : page["content"].GetArray()) {
            names.emplace_back(child["path"].GetString());
        }
        return names;
    }
};

// Normally offset 250 of the 250 files is an empty page; with IgnoreOffset it too is the first
// hundred.
TEST_F(PageFaultTest, IgnoredOffsetAnswersTheFirstPageEveryTime) {
    const std::vector<std::string> first = Page(0);
    ASSERT_EQ(first.size(), 100u);
    // No count is given here, and all three requests below are changed by this one fault.
    Server().AddFault(Fault::Make("/v2/delivery/metadata/L1/many", FaultKind::IgnoreOffset));
    EXPECT_EQ(Page(100), first);
    EXPECT_EQ(Page(200), first);
    EXPECT_EQ(Page(250), first) << "even past the end";
}

// RepeatPage(prefix, 100, 1) answers offset 100 with the page at offset 0, once. Requests at
// offsets 0 and 200 do not match, so they get their normal pages and the count is still unused
// when offset 100 is asked.
TEST_F(PageFaultTest, RepeatedPageIsThePageBeforeItOnlyAtItsOffset) {
    const std::vector<std::string> first = Page(0);
    const std::vector<std::string> third = Page(200);
    // 250 files minus the 200 before this page leave 50.
    ASSERT_EQ(third.size(), 50u);
    Server().AddFault(Fault::RepeatPage("/v2/delivery/metadata/L1/many", 100, 1));
    EXPECT_EQ(Page(0), first) << "other offsets neither match nor use up the count";
    EXPECT_EQ(Page(200), third);
    EXPECT_EQ(Page(100), first);
    EXPECT_EQ(Page(100).front(), "/Reports/many/f100") << "the count is used up";
}

TEST_F(FaultTest, HeaderLinesCanEndInBareLineFeedsOrCarriageReturns) {
    // Written by hand because the reply's line ends are the point. Connection: close lets
    // RawExchange read up to the server's close.
    const std::string request = "GET " + WithToken("/v2/delivery/download/L1/a.bin") +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-99\r\n"
                                "Connection: close\r\n\r\n";
    const std::string content = FileContent("L1", "/Reports/a.bin", 0, 100);
    struct Case {
        FaultKind kind;
        const char* lineEnd;
        char other;
    };
    // Each fault ends every header line with one character; the other character of CR LF must not
    // appear anywhere in the head.
    for (const Case& c :
         {Case{FaultKind::BareLfHeaders, "\n", '\r'}, Case{FaultKind::BareCrHeaders, "\r", '\n'}}) {
        Server().ClearFaults();
        Server().AddFault(Fault::Make(kDownload, c.kind, 1));
        const std::string reply = service_testing::RawExchange(Server().Port(), request);
        // Two line ends in a row end the head; headEnd + 2 is where the body begins.
        const std::string blank = std::string(c.lineEnd) + c.lineEnd;
        const std::size_t headEnd = reply.find(blank);
        ASSERT_NE(headEnd, std::string::npos) << reply.substr(0, 200);
        const std::string head = reply.substr(0, headEnd + 2);
        // rfind at position 0 returns 0 only when the head starts with the status line followed by
        // the chosen line end.
        EXPECT_EQ(head.rfind(std::string("HTTP/1.1 206 Partial Content") + c.lineEnd, 0), 0u)
            << head;
        // The line ends on both sides show Content-Range is a whole header line of its own.
        EXPECT_NE(
            head.find(std::string(c.lineEnd) + "Content-Range: bytes 0-99/3000000" + c.lineEnd),
            std::string::npos)
            << head;
        EXPECT_EQ(head.find(c.other), std::string::npos) << head;
        // The body must be exactly the 100 requested bytes, with no line end rewritten inside it.
        EXPECT_TRUE(reply.substr(headEnd + 2) == content) << "the body is untouched";
    }
    // The count is used up: the next reply has its CR LF again.
    EXPECT_EQ(GetRange("bytes=0-99").status, 206);
}

// A Hang fault holds the request until the faults are cleared; the client runs on another thread
// so this one can clear them.
TEST_F(FaultTest, HangingRequestIsReleasedByClearingTheFaults) {
    Server().AddFault(Fault::Make("/v2/delivery/get_remain", FaultKind::Hang));
    auto answer = std::async(std::launch::async, [this] {
        auto result = Client()->Get("/v2/delivery/get_remain_download_count/L1");
        return result ? result->status : -1;
    });
    // The server records the request before it hangs, so one recorded request means the hang has
    // begun.
    ASSERT_TRUE(testing_support::WaitUntil([this] { return Server().Requests().size() == 1; }));
    // A zero wait still reports timeout: no answer has come yet.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    Server().ClearFaults();
    EXPECT_EQ(answer.get(), 200);
}

// Stop must return even while a request hangs and a kept-alive connection sends nothing more.
TEST_F(FaultTest, StopReturnsPromptlyWhileRequestsHangAndConnectionsIdle) {
    Server().AddFault(Fault::Make("/v2/delivery/metadata/", FaultKind::Hang));
    auto hung = std::async(std::launch::async, [this] {
        auto result = Client()->Get(WithToken("/v2/delivery/metadata/L1").c_str());
        return result ? result->status : -1;
    });
    // A kept-alive connection that sent one request and now says nothing.
    httplib::Client idle(Server().BaseUrl());
    idle.set_keep_alive(true);
    ASSERT_TRUE(idle.Get("/v2/support"));
    // Two recorded requests: the hanging metadata call and the idle client's /v2/support.
    ASSERT_TRUE(testing_support::WaitUntil([this] { return Server().Requests().size() == 2; }));

    // Stop runs on its own thread so the test can limit how long it waits for it.
    auto stopped = std::async(std::launch::async, [this] { Server().Stop(); });
    // Far below the five seconds an idle connection would otherwise be kept.
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return stopped.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
        std::chrono::seconds(3)));
    // Rethrows anything Stop threw.
    stopped.get();
    // The hanging request ends with a connection error (-1) or some other status, never the normal
    // 200.
    EXPECT_NE(hung.get(), 200);
}

} // namespace
