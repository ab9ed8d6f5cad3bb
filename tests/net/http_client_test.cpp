/*
 * Exercises CHttpClient against ScriptServer listeners that record each request and answer from a
 * scripted handler. The tests check request lines, headers, cookies, bodies, redirects, streamed
 * reads, error codes, logging, proxies, connection reuse and the allowed schemes. A client is
 * either sent whole with Send, or opened with SendForStream, read with ReadStream until it returns
 * 0 or -1, and then closed with CloseStream. The NetTest fixture supplies the captured log m_log,
 * QuietTimeFor and the HTTP timeout and shutdown switches used here. The last two tests call the
 * free header helpers ParseResponseHeaders, RequestHeaderLines and CookieLine directly.
 */
#include "net/http_client.h"

#include "base/engine_context.h"
#include "base/message_texts.h"
#include "base/platform_error.h"
#include "net/http_options.h"
#include "support/net_fixture.h"
#include "support/scoped_env.h"
#include "support/script_server.h"
#include "support/test_deadline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The one cancellation code expected from the abort flag, from the shutdown switch and from
// cancelling by key.
constexpr int kCancelled = platform_error::kCancelled;

// Builds a repeatable body of lowercase letters. The i / 1000 term shifts the sequence every
// thousand bytes, so a misplaced or repeated block fails the comparison instead of lining up with
// the 26-letter cycle. For example, i = 0 gives 'a', i = 1 gives 'h', and i = 1000 gives (7000 +
// 1) % 26 = 7, also 'h'.
std::string Pattern(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    }
    return body;
}

// Adds a streamed-read helper on top of NetTest.
class HttpClientTest : public NetTest {
protected:
    // Reads a whole streamed body.
    static int ReadAll(CHttpClient& client, std::string& body) {
        // Smaller than the pieces the connection hands over, so that some wait for the reader.
        char piece[5000];
        int rc = 0;
        // ReadStream returns the byte count of each piece, 0 at the end of the body and -1 on
        // failure. The loop stops on either, and the last value is returned so tests can tell a
        // complete body (0) from a broken one (-1).
        while ((rc = client.ReadStream(piece, sizeof piece)) > 0) {
            body.append(piece, static_cast<std::size_t>(rc));
        }
        return rc;
    }
};

// Header values that hold CR LF are split into separate lines and lose trailing line ends. A form
// body gets the urlencoded content type and its exact length: 13 bytes for "password=x%2b".
// Cookies join into one Cookie line in byte order of their names, so the upper-case name comes
// before language.
TEST_F(HttpClientTest, RequestCarriesTheDescribedHeaderLinesAndCookies) {
    ScriptServer server([](const ScriptServer::Request&, ScriptServer::Connection& c) {
        return c.Reply(200, "{}");
    });
    CHttpClient post("POST", server.Url("/v2/delivery/auth/CODE"));
    post.SetBody("password=x%2b");
    post.SetHeader("x-two", "first\r\nx-extra: second");
    post.SetHeader("x-trailing", "value\n");
    post.SetCookie("language", "en");
    post.SetCookie("X-VARNOK-SESS-ID", "sess");
    ASSERT_EQ(post.Send(), 0);
    // A POST with no body still sends content-length: 0.
    CHttpClient empty("POST", server.Url("/empty"));
    ASSERT_EQ(empty.Send(), 0);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine, "POST /v2/delivery/auth/CODE HTTP/1.1");
    EXPECT_EQ(requests[0].body, "password=x%2b");
    const std::vector<std::string>& lines = requests[0].headerLines;
    for (const char* expected :
         {"content-type:application/x-www-form-urlencoded", "content-length: 13", "x-two:first",
          "x-extra: second", "x-trailing:value", "Cookie: X-VARNOK-SESS-ID=sess;language=en"}) {
        EXPECT_THAT(lines, Contains(expected));
    }
    // The client supplies its own User-Agent with a fixed prefix, and adds no Accept header.
    EXPECT_THAT(requests[0].Header("User-Agent"), StartsWith("TovuClientWin_1.0.0.0_"));
    EXPECT_EQ(requests[0].Header("Accept"), "");
    EXPECT_THAT(requests[1].headerLines, Contains("content-length: 0"));
}

TEST_F(HttpClientTest, ResponseHeadersCookiesAndRedirects) {
    ScriptServer server([&](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        if (r.requestLine.starts_with("GET /moved")) {
            // The extra spaces around the Location value and around each cookie pair check
            // trimming. The Path attribute of the Set-Cookie line is stored as a cookie too, as
            // the expected map below shows.
            return c.Reply(302, "", {"Location:  /final  ", "Set-Cookie: a=1; Path=/; b = 2 "});
        }
        return c.Reply(200, "done", {"X-Odd:  v "});
    });
    CHttpClient stay("GET", server.Url("/moved"));
    ASSERT_EQ(stay.Send(), 0);
    EXPECT_EQ(stay.GetStatus(), 302);
    EXPECT_EQ(stay.GetLocation(), "/final");
    // Cookies is a map, so its entries compare in key order, which puts Path before a and b.
    EXPECT_EQ(stay.Cookies(), (HeaderMap{{"Path", "/"}, {"a", "1"}, {"b", "2"}}));

    // With redirects followed, the relative Location is resolved against the same server, and the
    // final 200 reply replaces the 302.
    CHttpClient follow("GET", server.Url("/moved"));
    follow.SetFollowRedirects(true);
    ASSERT_EQ(follow.Send(), 0);
    EXPECT_EQ(follow.GetStatus(), 200);
    EXPECT_EQ(follow.GetBodyText(), "done");
    // Response header names are stored lower-cased, and their values trimmed.
    EXPECT_EQ(follow.ResponseHeaders().at("x-odd"), "v");
    EXPECT_EQ(server.Requests().back().requestLine, "GET /final HTTP/1.1");
}

TEST_F(HttpClientTest, StreamedBodyArrivesWholeAndOtherStatusesAreRead) {
    const std::string body = Pattern(5 << 20); // more than the client buffers at once
    ScriptServer server([&](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        if (r.requestLine.starts_with("GET /missing")) {
            return c.Reply(404, "{\"type\":\"error\",\"code\":\"x\"}");
        }
        // The Content-Range total, 5242880, equals 5 << 20, the size of body.
        return c.Reply(206, body, {"Content-Range: bytes 0-5242879/5242880"});
    });
    CHttpClient stream("GET", server.Url("/file"));
    // The trailing newline in the Range value must be dropped before sending, as the recorded
    // header checks.
    stream.SetHeader("Range", "bytes=0-5242880\n");
    ASSERT_EQ(stream.SendForStream(), 0);
    EXPECT_EQ(stream.GetStatus(), 206);
    std::string received;
    EXPECT_EQ(ReadAll(stream, received), 0);
    stream.CloseStream();
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing five megabytes of body.
    EXPECT_TRUE(received == body);
    EXPECT_EQ(server.Requests()[0].Header("Range"), "bytes=0-5242880");

    CHttpClient missing("GET", server.Url("/missing"));
    // A status other than 2xx makes SendForStream return the generic service code, but the status
    // and body are still read.
    EXPECT_EQ(missing.SendForStream(), service_code::kOtherError);
    EXPECT_EQ(missing.GetStatus(), 404);
    EXPECT_EQ(missing.GetBodyText(), "{\"type\":\"error\",\"code\":\"x\"}");
    char piece[16];
    EXPECT_EQ(missing.ReadStream(piece, sizeof piece), 0); // nothing stays open
}

// Replies that break off, lie or never come end with their platform number in time.
TEST_F(HttpClientTest, BrokenRepliesFailWithTheirPlatformNumbers) {
    // Each branch writes a raw reply that is wrong in its own way, then returns false.
    ScriptServer server([](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        const std::string& line = r.requestLine;
        if (line.starts_with("GET /short")) {
            // Promises 100 bytes but delivers only the 9 of "only this".
            c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
            return false;
        }
        if (line.starts_with("GET /silent")) {
            // Never answers: waiting three times the test deadline outlasts the client's timeout.
            c.WaitForStop(3 * testing_support::kWaitDeadline);
            return false;
        }
        if (line.starts_with("GET /stall")) {
            // Sends complete headers and part of the body, then goes quiet, so the failure shows
            // during reading rather than in SendForStream.
            c.Write("HTTP/1.1 206 OK\r\nContent-Length: 100\r\n\r\nfirst bytes");
            c.WaitForStop(3 * testing_support::kWaitDeadline);
            return false;
        }
        // Any other path gets a status line the client cannot parse.
        c.Write("garbage\r\n\r\n");
        return false;
    });
    const struct {
        const char* path;
        bool stream;
        int code;
    } cases[] = {
        {"/short", false, platform_error::kConnectionAborted},
        {"/silent", false, platform_error::kTimeout},
        {"/silent", true, platform_error::kTimeout},
        {"/garbage", false, platform_error::kInvalidServerResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Only the timeout cases get the shortened quiet time of 300, so they end quickly.
        QuietTimeFor(c.code == platform_error::kTimeout, 300);
        CHttpClient client("GET", server.Url(c.path));
        // Both the return value and LastError must carry the same platform number.
        EXPECT_EQ(c.stream ? client.SendForStream() : client.Send(), c.code);
        EXPECT_EQ(client.LastError(), c.code);
    }
    for (const char* path : {"/short", "/stall"}) {
        SCOPED_TRACE(path);
        // The stalled reply's headers must still arrive within the quiet time.
        QuietTimeFor(std::string(path) == "/stall", 1000);
        CHttpClient client("GET", server.Url(path));
        // Both streams open, because their headers are complete; the break shows only as -1 from
        // ReadAll.
        ASSERT_EQ(client.SendForStream(), 0);
        std::string received;
        EXPECT_EQ(ReadAll(client, received), -1);
        EXPECT_EQ(client.LastError(), std::string(path) == "/short"
                                          ? platform_error::kConnectionAborted
                                          : platform_error::kTimeout);
        client.CloseStream();
    }

    // Port 1 on loopback is expected to refuse the connection.
    CHttpClient refused("GET", "http://127.0.0.1:1/");
    EXPECT_EQ(refused.Send(), platform_error::kCannotConnect);
    // The log is cleared, so the check below sees that a malformed URL fails before anything is
    // logged.
    m_log.Clear();
    CHttpClient malformed("GET", "http://[bad/");
    EXPECT_EQ(malformed.Send(), platform_error::kInvalidUrl);
    EXPECT_THAT(m_log.Lines(), IsEmpty());
}

TEST_F(HttpClientTest, AStopRequestEndsAWaitingRead) {
    SetHttpTimeoutsForTesting({2000, 30000, 30000});
    ScriptServer server([](const ScriptServer::Request&, ScriptServer::Connection& c) {
        c.Write("HTTP/1.1 206 OK\r\nContent-Length: 100\r\n\r\nfirst");
        c.WaitForStop(3 * testing_support::kWaitDeadline);
        return false;
    });
    // Runs once with the per-client abort flag and once with the process-wide shutdown switch.
    // Either must wake a ReadStream that is blocked waiting for data.
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "shutdown" : "abort flag");
        std::atomic<bool> abort{false};
        CHttpClient client("GET", server.Url("/f"));
        client.SetAbortFlag(&abort);
        ASSERT_EQ(client.SendForStream(), 0);
        char piece[100];
        // The first read returns the five bytes of "first" already sent; the next one has nothing
        // to read and blocks.
        ASSERT_EQ(client.ReadStream(piece, sizeof piece), 5);
        // The blocked read runs on another thread, so that this thread can trigger the stop.
        auto read =
            std::async(std::launch::async, [&] { return client.ReadStream(piece, sizeof piece); });
        if (shutdown) {
            SetHttpShutdown(true);
        } else {
            abort.store(true);
        }
        // The deadline keeps a read that ignores the stop from hanging the test.
        EXPECT_EQ(read.wait_for(testing_support::kWaitDeadline), std::future_status::ready);
        EXPECT_EQ(read.get(), -1);
        EXPECT_EQ(client.LastError(), kCancelled);
        client.CloseStream();
        // The shutdown switch is global, so it is reset for the next pass and for later tests.
        SetHttpShutdown(false);
    }
}

TEST_F(HttpClientTest, KeyedUploadsCountInFlightBytesAndCanBeCancelled) {
    ScriptServer server([](const ScriptServer::Request&, ScriptServer::Connection& c) {
        return c.Reply(200, "ok");
    });
    const std::string body = Pattern(40000);
    {
        // The third constructor argument is the key under which in-flight bytes are counted and
        // cancellation is looked up.
        CHttpClient upload("POST", server.Url("/up"), "TASK");
        upload.SetBody(body);
        // With true, the body goes out as application/octet-stream instead of as a form, as the
        // header check below shows.
        ASSERT_EQ(upload.Send(true), 0);
        // While the client lives, its key counts all 40000 body bytes. Once the client is
        // destroyed at the end of the block, the count is back to 0.
        EXPECT_EQ(CHttpClient::GetInFlightBytes("TASK"), 40000u);
        EXPECT_THAT(server.Requests()[0].headerLines,
                    Contains("content-type:application/octet-stream"));
        EXPECT_EQ(server.Requests()[0].body, body);
    }
    EXPECT_EQ(CHttpClient::GetInFlightBytes("TASK"), 0u);

    CHttpClient cancelled("POST", server.Url("/up"), "TASK2");
    cancelled.SetBody(body);
    // Cancelling the key before Send makes Send fail with the cancellation code, without counting
    // any bytes.
    CHttpClient::CancelByKey("TASK2");
    EXPECT_EQ(cancelled.Send(), kCancelled);
    EXPECT_EQ(CHttpClient::GetInFlightBytes("TASK2"), 0u);
}

TEST_F(HttpClientTest, ExchangesAreLoggedNumberedAndMasked) {
    ScriptServer server([](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        if (r.requestLine.find("missing") != std::string::npos) {
            return c.Reply(404, "{\"token\":\"abc\"}");
        }
        return c.Reply(200, "{\"token\":\"abc\"}");
    });
    CHttpClient ok("POST", server.Url("/auth?token=SECRET"));
    ok.SetBody("password=p%2b");
    ASSERT_EQ(ok.Send(), 0);
    CHttpClient missing("GET", server.Url("/missing"));
    ASSERT_EQ(missing.Send(), 0);

    // Each exchange writes a request line and a reply line: the 200 exchange goes to info, and the
    // 404 exchange goes to the errors.
    const auto info = m_log.Texts(kEngineLogInfo);
    ASSERT_EQ(info.size(), 2u);
    // The request number sits between the 14-character prefix "send  request " and the first
    // colon; the reply line must carry the same number.
    const std::string number = info[0].substr(14, info[0].find(':') - 14);
    // The value of the token query parameter, of the password form field and of the JSON token
    // member are each replaced by ***.
    EXPECT_EQ(info[0], "send  request " + number + ": POST " + server.Url("/auth?token=***") +
                           " [ password=*** ]");
    EXPECT_EQ(info[1], "server return " + number + ": [ 200 ] {\"token\":\"***\"}");
    const auto errors = m_log.Errors();
    ASSERT_EQ(errors.size(), 2u); // a status other than 200 is logged as an error
    EXPECT_THAT(errors[0], HasSubstr(": GET " + server.Url("/missing") + " "));
    EXPECT_THAT(errors[1], HasSubstr(": [ 404 ] {\"token\":\"***\"}"));
}

TEST_F(HttpClientTest, NamedProxyAndTheProxyEnvironmentAreUsed) {
    ScriptServer proxy([](const ScriptServer::Request&, ScriptServer::Connection& c) {
        return c.Reply(200, "via proxy");
    });
    {
        // ScopedEnv sets http_proxy, and unsets no_proxy so that no host is exempt, until the
        // block ends.
        testing_support::ScopedEnv env("http_proxy", proxy.Url(""));
        testing_support::ScopedEnv noProxy("no_proxy", std::nullopt);
        // A .invalid host cannot resolve, so the reply can only come from the proxy.
        CHttpClient client("GET", "http://service.invalid/v2/x");
        ASSERT_EQ(client.Send(), 0);
        EXPECT_EQ(client.GetBodyText(), "via proxy");
    }
    // Once the environment is restored, the proxy named in the engine settings is used, with its
    // user and password.
    GetEngineContext().settings.SetOption(kOptionProxyServer, proxy.Url(""));
    GetEngineContext().settings.SetOption(kOptionProxyUser, "user");
    GetEngineContext().settings.SetOption(kOptionProxyPassword, "pw");
    CHttpClient named("GET", "http://service.invalid/v2/y");
    ASSERT_EQ(named.Send(), 0);
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Through a plain HTTP proxy, the request line carries the absolute URL.
    EXPECT_EQ(requests[0].requestLine, "GET http://service.invalid/v2/x HTTP/1.1");
    EXPECT_EQ(requests[1].requestLine, "GET http://service.invalid/v2/y HTTP/1.1");
    // Basic credentials built from the configured user and password.
    EXPECT_EQ(requests[1].Header("Proxy-Authorization"), "Basic dXNlcjpwdw==");
    EXPECT_THAT(m_log.Errors(), IsEmpty());
}

TEST_F(HttpClientTest, ClientsToOneHostShareConnections) {
    ScriptServer server([](const ScriptServer::Request&, ScriptServer::Connection& c) {
        return c.Reply(200, "x");
    });
    // Three clients in turn must reuse one kept-alive connection.
    for (int i = 0; i < 3; ++i) {
        CHttpClient client("GET", server.Url("/again"));
        ASSERT_EQ(client.Send(), 0);
    }
    EXPECT_EQ(server.ConnectionCount(), 1);
}

// A reused connection that the server dropped is retried on a new one, body and all.
TEST_F(HttpClientTest, APostIsSentAgainOnAFreshConnection) {
    std::atomic<int> served{0};
    ScriptServer server([&](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        // fetch_add returns the earlier count, so only the first POST is dropped; later requests
        // echo their body.
        if (r.requestLine.starts_with("POST") && served.fetch_add(1) == 0) {
            return false; // the first POST finds the connection gone
        }
        return c.Reply(200, r.body.empty() ? "got" : r.body);
    });
    // The GET leaves an open connection that the POST then reuses.
    CHttpClient first("GET", server.Url("/warm"));
    ASSERT_EQ(first.Send(), 0);
    CHttpClient post("POST", server.Url("/again"), "KEY");
    post.SetBody("password=abc");
    ASSERT_EQ(post.Send(), 0);
    EXPECT_EQ(post.GetBodyText(), "password=abc");
    // The count is 12, the body length, and not 24: the resend does not count the body twice.
    EXPECT_EQ(CHttpClient::GetInFlightBytes("KEY"), 12u);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpokenRedirectsIncluded) {
    // A listener that must never see a connection: the refused schemes point at it.
    ScriptServer target([](const ScriptServer::Request&, ScriptServer::Connection& c) {
        return c.Reply(200, "{}");
    });
    // Takes the port from the end of target's URL, so that the refused URLs point at a live
    // listener.
    const std::string port = target.Url("").substr(target.Url("").rfind(':') + 1);
    ScriptServer server([&](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        if (r.requestLine.starts_with("GET /to-gopher")) {
            return c.Reply(302, "", {"Location: gopher://127.0.0.1:" + port + "/_SET%20x"});
        }
        if (r.requestLine.starts_with("GET /to-file")) {
            return c.Reply(301, "", {"Location: FILE:///etc/passwd"});
        }
        if (r.requestLine.starts_with("GET /to-relative")) {
            return c.Reply(302, "", {"Location: /final"});
        }
        return c.Reply(200, "{}");
    });
    // Each refused scheme is checked through both Send and SendForStream.
    for (const std::string& url :
         {"gopher://127.0.0.1:" + port + "/_SET%20x%201%0D%0A", std::string("file:///etc/passwd"),
          "ftp://127.0.0.1:" + port + "/x", "dict://127.0.0.1:" + port + "/x"}) {
        SCOPED_TRACE(url);
        CHttpClient client("GET", url);
        EXPECT_EQ(client.Send(), platform_error::kUnrecognizedScheme);
        CHttpClient stream("GET", url);
        EXPECT_EQ(stream.SendForStream(), platform_error::kUnrecognizedScheme);
    }
    // A followed redirect to another scheme, even one written in upper case, fails the same way.
    for (const char* path : {"/to-gopher", "/to-file"}) {
        SCOPED_TRACE(path);
        CHttpClient client("GET", server.Url(path));
        client.SetFollowRedirects(true);
        EXPECT_EQ(client.SendForStream(), platform_error::kUnrecognizedScheme);
    }
    CHttpClient relative("GET", server.Url("/to-relative"));
    relative.SetFollowRedirects(true);
    EXPECT_EQ(relative.Send(), 0);
    EXPECT_EQ(relative.GetStatus(), 200);
    // Not followed, a redirect's target is only read.
    CHttpClient unfollowed("GET", server.Url("/to-gopher"));
    EXPECT_EQ(unfollowed.Send(), 0);
    EXPECT_THAT(unfollowed.GetLocation(), StartsWith("gopher://"));
    // No path may have reached target.
    EXPECT_THAT(target.Requests(), IsEmpty());
}

// Each of the three line ends must split the header block alike. The status line adds no entry,
// and the Set-Cookie value is parsed into cookies.
TEST(HttpHeadersTest, ResponseLinesEndInCrLfLfOrCr) {
    for (const char* end : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(end)));
        const std::string e(end);
        const std::string raw = "HTTP/1.1 206 Partial" + e + "Content-Range: bytes 0-9/20" + e +
                                "Set-Cookie: s=1; Path=/" + e + "X-Last:  v " + e + e;
        HeaderMap headers;
        HeaderMap cookies;
        ParseResponseHeaders(raw, headers, cookies);
        EXPECT_EQ(headers["content-range"], "bytes 0-9/20");
        EXPECT_EQ(headers["x-last"], "v");
        EXPECT_EQ(cookies["s"], "1");
        EXPECT_EQ(headers.size(), 3u);
    }
}

TEST(HttpHeadersTest, LinesOfAHeaderMap) {
    // Text after a CR LF, LF or CR inside a value starts a new line as it stands, and trailing
    // line ends are dropped: "x\ry" gives "d:x" and "y".
    EXPECT_THAT(RequestHeaderLines({{"a", "1\r\nb: 2\r\n"}, {"c", "3\n"}, {"d", "x\ry"}}),
                ElementsAre("a:1", "b: 2", "c:3", "d:x", "y"));
    // An empty map yields an empty line, and names come out sorted whatever their order in the
    // braces.
    EXPECT_EQ(CookieLine({}), "");
    EXPECT_EQ(CookieLine({{"b", "2"}, {"a", "1"}}), "Cookie: a=1;b=2");
}

} // namespace
