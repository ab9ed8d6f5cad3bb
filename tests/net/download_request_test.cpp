/*
 * Tests download URL building and ranged downloads against a scripted local HTTP server provided
 * by the NetTest fixture. DownloadUrlFor builds the URL for a box file, either from a link path
 * plus its metaurl query or from the service address and the storage router. OpenRange sends a
 * ranged GET, accepts only a reply that is exactly the asked range, keeps the reply's validator
 * and sets result. ReadSome then hands out the body, and CloseRange is called after every
 * OpenRange here, whether the open succeeded or not. ResolveDeliveryListing turns
 * converted-document and watermark entries of a listing into plain download URLs and sizes.
 */
#include "net/download_request.h"

#include "base/engine_context.h"
#include "base/message_texts.h"
#include "net/http_options.h"
#include "support/net_fixture.h"
#include "support/script_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

// Byte i is i*31 mod 251, with 251 prime, so no byte value repeats within 251 bytes. A reply taken
// from any offset that is not a multiple of 251 therefore differs from the expected slice.
std::string Content(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>(i * 31 % 251);
    }
    return body;
}

class DownloadRequestTest : public NetTest {
protected:
    // Reads through a 7000-byte buffer until ReadSome returns 0 or less. last keeps that final
    // return value, so callers can tell a clean end (0) from a negative one.
    static std::string ReadAll(DownloadRequest& request, int& last) {
        std::string received;
        char buffer[7000];
        while ((last = ReadSome(request, buffer, sizeof buffer)) > 0) {
            received.append(buffer, static_cast<std::size_t>(last));
        }
        return received;
    }
};

TEST(DownloadUrlTest, AbsoluteUrlsAndTheStorageRouter) {
    // Settings are shared engine state, so each test resets them and then sets the service address
    // that storage router URLs are built on.
    GetEngineContext().settings.ResetToDefaults();
    GetEngineContext().settings.SetOption(kOptionServiceAddress, "https://svc");
    BoxFileInfo link;
    link.metaurl = "https://svc/v2/delivery/metadata/C/d?token=T1&x=2";
    BoxFileInfo storage;
    storage.path = "/Team/a b.txt";
    storage.pathtype = "ent";
    BoxFileInfo full = storage;
    full.neid = "N";
    full.rev = "R";
    full.prefixneid = "P";
    full.from = "F";
    const auto withPath = [](BoxFileInfo box, std::string path) {
        box.path = std::move(path);
        return box;
    };
    // In delivery download paths, every '%', space, '?' and '#' is escaped, so an existing %41
    // becomes %2541. The /e/ and GetWatermarkFile paths keep their '?' but still escape '%'. The
    // metaurl's query is appended after a '?' to every link path except GetWatermarkFile, even
    // where the path already holds a query. A box with no metaurl keeps its path as given. A
    // storage box becomes a dl_router URL with path_type and only the storage fields that are set,
    // plus op_type=sync when sync is true.
    const struct {
        BoxFileInfo box;
        bool sync;
        std::string url;
    } cases[] = {
        {withPath(link, "HTTPS://svc/v2/delivery/download/C/a%b%c"), false,
         "HTTPS://svc/v2/delivery/download/C/a%25b%25c?token=T1&x=2"},
        {withPath(link, "https://svc/v2/delivery/download/C/d/y%41%42"), false,
         "https://svc/v2/delivery/download/C/d/y%2541%2542?token=T1&x=2"},
        {withPath(link, "https://svc/v2/delivery/download/C/d/y%41B"), false,
         "https://svc/v2/delivery/download/C/d/y%2541B?token=T1&x=2"},
        {withPath(link, "https://svc/v2/delivery/download/C/d e/a?b#c.txt"), false,
         "https://svc/v2/delivery/download/C/d%20e/a%3fb%23c.txt?token=T1&x=2"},
        {withPath(link, "https://svc/v2/delivery/download/C"), false,
         "https://svc/v2/delivery/download/C?token=T1&x=2"},
        {withPath(link, "https://svc/e/?source_path=/x"), false,
         "https://svc/e/?source_path=/x?token=T1&x=2"},
        {withPath(link, "https://svc/GetWatermarkFile?url=%2fa"), false,
         "https://svc/GetWatermarkFile?url=%252fa"},
        {withPath(BoxFileInfo{}, "http://other/file"), false, "http://other/file"},
        {storage, false, "https://svc/v2/dl_router/databox/Team/a%20b.txt?path_type=ent"},
        {full, true,
         "https://svc/v2/dl_router/databox/Team/a%20b.txt?path_type=ent&neid=N&rev=R&"
         "prefix_neid=P&from=F&op_type=sync"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadUrlFor(c.box, c.sync), c.url);
    }
    // A sync group is a 38-character text: '{', 36 characters and '}'. One character fewer, or any
    // other opening sign, fails.
    EXPECT_TRUE(IsSyncGroup("{" + std::string(36, 'a') + "}"));
    EXPECT_FALSE(IsSyncGroup("{" + std::string(35, 'a') + "}"));
    EXPECT_FALSE(IsSyncGroup("(" + std::string(36, 'a') + "}"));
}

// The storage fields are the service's texts: one holding "&", "=", "#" or "%" must not add a
// parameter, end the query early or change another's value.
TEST(DownloadUrlTest, StorageFieldsCannotAddParameters) {
    GetEngineContext().settings.ResetToDefaults();
    GetEngineContext().settings.SetOption(kOptionServiceAddress, "https://svc");
    BoxFileInfo file;
    file.path = "/Team/f";
    file.pathtype = "ent&op_type=sync";
    file.neid = "1#x";
    file.rev = "r=2&rev=3";
    file.prefixneid = "p%26q";
    file.from = "a+b c";
    // Each storage value is percent-encoded with lower-case hex, '+' included. A '%26' already in
    // a value therefore becomes %2526 and cannot turn into '&'.
    EXPECT_EQ(DownloadUrlFor(file, false),
              "https://svc/v2/dl_router/databox/Team/f?path_type=ent%26op_type%3dsync&neid=1%23x&"
              "rev=r%3d2%26rev%3d3&prefix_neid=p%2526q&from=a%2bb%20c");
}

// A range is handed out only when the reply is that range.
TEST_F(DownloadRequestTest, OnlyTheAskedRangeIsHandedOut) {
    const std::string file = Content(3 << 20);
    // The server picks its reply by path: a matching 206, a 206 with an unknown total, a
    // whole-file 200, and 206 replies with a wrong start, a wrong total or no Content-Range. Any
    // other path gets a 403 with an error body.
    ScriptServer server([&](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        const std::string& line = r.requestLine;
        const std::string piece = file.substr(1048576, 1048577);
        if (line.find("/good") != std::string::npos) {
            return c.Reply(206, piece, {"Content-Range: bytes 1048576-2097152/3145728"});
        }
        if (line.find("/star") != std::string::npos) {
            return c.Reply(206, piece, {"Content-Range: bytes 1048576-2097152/*"});
        }
        if (line.find("/whole") != std::string::npos) {
            return c.Reply(200, file);
        }
        if (line.find("/elsewhere") != std::string::npos) {
            return c.Reply(206, piece, {"Content-Range: bytes 0-1048576/3145728"});
        }
        if (line.find("/othersize") != std::string::npos) {
            return c.Reply(206, piece, {"Content-Range: bytes 1048576-2097152/9999999"});
        }
        if (line.find("/norange") != std::string::npos) {
            return c.Reply(206, piece);
        }
        if (line.find("/empty") != std::string::npos) {
            return c.Reply(206, "", {"Content-Range: bytes 1048576-1048576/3145728"});
        }
        return c.Reply(403, "{\"type\":\"error\",\"code\":\"forbidden\",\"message\":\"no\"}");
    });
    // A 200 is accepted only when the asked range starts at 0. Every mismatched reply gives 20109,
    // which the last check shows is the wrong-range text. The 403 gives service_code::kOtherError.
    const struct {
        const char* path;
        std::int64_t start;
        bool opens;
        int result;
    } cases[] = {
        {"/good", 1048576, true, 0},
        {"/star", 1048576, true, 0},
        {"/whole", 0, true, 0},
        {"/whole", 1048576, false, 20109},
        {"/elsewhere", 1048576, false, 20109},
        {"/othersize", 1048576, false, 20109},
        {"/norange", 1048576, false, 20109},
        {"/empty", 1048576, true, 0},
        {"/denied", 1048576, false, service_code::kOtherError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " from " + std::to_string(c.start));
        DownloadRequest request;
        request.file.path = server.Url(c.path);
        request.file.size = file.size();
        request.rangeStart = c.start;
        // rangeEnd is inclusive: a start of 1048576 asks for bytes 1048576 to 2097152, which is
        // 1048577 bytes, the size of the scripted piece.
        request.rangeEnd = c.start + 1048576;
        EXPECT_EQ(OpenRange(request, false), c.opens);
        EXPECT_EQ(request.result, c.result);
        if (c.opens) {
            int last = 0;
            const std::string received = ReadAll(request, last);
            EXPECT_EQ(last, 0);
            // /empty opens but yields no bytes, /whole from 0 yields the whole file, and every
            // other opened case yields the 1048577-byte piece.
            const std::size_t expected = std::string(c.path) == "/empty" ? 0
                                         : c.start == 0                  ? file.size()
                                                                         : 1048577;
            EXPECT_TRUE(received == file.substr(static_cast<std::size_t>(c.start), expected));
        }
        // CloseRange is called after failed opens as well as successful ones.
        CloseRange(request);
    }
    // requests[0] comes from /good, the first case sent. The range goes both into Range and into
    // x-varnokws-range, and a language cookie is sent with it.
    const auto requests = server.Requests();
    EXPECT_EQ(requests[0].Header("Range"), "bytes=1048576-2097152");
    EXPECT_EQ(requests[0].Header("x-varnokws-range"), "bytes=1048576-2097152");
    EXPECT_EQ(requests[0].Header("Cookie"), "language=en");

    DownloadRequest denied;
    denied.file.path = server.Url("/denied");
    ASSERT_FALSE(OpenRange(denied, false));
    ServiceReply reply;
    // After a refused open, GetRangeError reads the error body: its message fills
    // reply.errorMessage and the code becomes 20006, whereas request.result held kOtherError.
    EXPECT_EQ(GetRangeError(denied, reply), 20006);
    EXPECT_EQ(reply.errorMessage, "no");
    EXPECT_EQ(GetErrorText(20109, "en"), "The server returned the wrong range");
}

// A reply's validator, the If-Range a request sends back, and what a 200 to it means.
TEST_F(DownloadRequestTest, IfRangeSendsTheValidatorBackAndA200ToItSaysTheFileChanged) {
    const std::string file = Content(3 << 20);
    const std::string date = "Wed, 01 May 2024 02:20:30 GMT";
    const std::string range = "Content-Range: bytes 1048576-2097152/3145728";
    const std::string modified = "Last-Modified: " + date;
    constexpr std::int64_t kMiddle = 1048576;
    // The validator kept is a strong ETag if there is one, otherwise Last-Modified. A weak ETag
    // counts as none, and a validator over 1 KiB or holding a control character is dropped. A 200
    // to an If-Range means the file changed (20112), and its validator replaces the old one. If
    // the 200's length differs from file.size, the result is 20109 instead. If the 200 carries the
    // same ETag that was sent, the server ignored the range, so only a start of 0 opens.
    const struct Case {
        const char* what;
        std::string ifRange;
        std::int64_t start;
        int status;
        std::vector<std::string> headers;
        bool opens;
        int result;
        std::string validator;
        std::size_t length = 0; // of a 200's body; 0: the whole file
    } cases[] = {
        {"a first reply gives its strong ETag",
         "",
         kMiddle,
         206,
         {range, "ETag: \"v1\"", modified},
         true,
         0,
         "\"v1\""},
        {"a weak ETag gives way to Last-Modified",
         "",
         kMiddle,
         206,
         {range, "ETag: W/\"v1\"", modified},
         true,
         0,
         date},
        {"a weak ETag alone is none", "", kMiddle, 206, {range, "ETag: W/\"v1\""}, true, 0, ""},
        {"a validator past 1 KiB is none",
         "",
         kMiddle,
         206,
         {range, "ETag: \"" + std::string(1100, 'a') + "\""},
         true,
         0,
         ""},
        {"a validator with a control character is none",
         "",
         kMiddle,
         206,
         {range, "ETag: \"a\x01z\""},
         true,
         0,
         ""},
        {"a matched ETag gets its range",
         "\"v1\"",
         kMiddle,
         206,
         {range, "ETag: \"v1\""},
         true,
         0,
         "\"v1\""},
        {"a matched date gets its range", date, kMiddle, 206, {range, modified}, true, 0, date},
        {"a 200 with another ETag: the file changed",
         "\"v1\"",
         kMiddle,
         200,
         {"ETag: \"v2\""},
         false,
         20112,
         "\"v2\""},
        {"a 200 from the first byte says so too",
         "\"v1\"",
         0,
         200,
         {"ETag: \"v2\""},
         false,
         20112,
         "\"v2\""},
        {"a 200 without a validator: changed, none left",
         "\"v1\"",
         kMiddle,
         200,
         {},
         false,
         20112,
         ""},
        {"a changed file of another size is the wrong range",
         "\"v1\"",
         kMiddle,
         200,
         {"ETag: \"v2\""},
         false,
         20109,
         "\"v2\"",
         1000},
        {"a 200 with the same ETag ignored the range: whole from 0",
         "\"v1\"",
         0,
         200,
         {"ETag: \"v1\""},
         true,
         0,
         "\"v1\""},
        {"a 200 with the same ETag ignored the range: wrong elsewhere",
         "\"v1\"",
         kMiddle,
         200,
         {"ETag: \"v1\""},
         false,
         20109,
         "\"v1\""},
    };
    ScriptServer server([&](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        const std::size_t at = r.requestLine.find("/c");
        // The reply is chosen by the number after "/c" in the request line, and the loop sets that
        // number to the case's index.
        const Case& reply = cases[std::stoul(r.requestLine.substr(at + 2))];
        // A 206 always sends the middle slice. A 200 sends the whole file, or only its first
        // length bytes when length is set.
        const std::string body =
            reply.status == 206 ? file.substr(1048576, 1048577)
                                : file.substr(0, reply.length != 0 ? reply.length : file.size());
        return c.Reply(reply.status, body, reply.headers);
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        DownloadRequest request;
        request.file.path = server.Url("/c" + std::to_string(i));
        request.file.size = file.size();
        request.rangeStart = c.start;
        request.rangeEnd = c.start + 1048576;
        // The If-Range sent must equal ifRange exactly; for cases with none set, Header must give
        // an empty text.
        request.ifRange = c.ifRange;
        EXPECT_EQ(OpenRange(request, false), c.opens);
        EXPECT_EQ(request.result, c.result);
        EXPECT_EQ(request.validator, c.validator);
        CloseRange(request);
        const auto requests = server.Requests();
        // Exactly one request is made per case, so OpenRange sends no second request after a 200
        // or a dropped validator.
        ASSERT_EQ(requests.size(), i + 1);
        EXPECT_EQ(requests.back().Header("If-Range"), c.ifRange);
    }
    EXPECT_EQ(GetErrorText(20112, "en"), "The file kept changing on the server while downloading");
}

TEST_F(DownloadRequestTest, ConvertedDocumentsAndWatermarksResolveToPlainDownloads) {
    int polls = 0;
    // The /eod/ path answers state 100 with no URL twice, then state 200 with a URL on this
    // server. Every other path returns 1234 bytes, which becomes the size of each resolved child.
    ScriptServer server([&](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        const std::string& line = r.requestLine;
        if (line.find("/eod/") != std::string::npos) {
            ++polls;
            return polls < 3 ? c.Reply(200, "{\"state\":100,\"downloadUrl\":\"\"}")
                             : c.Reply(200, "{\"state\":200,\"downloadUrl\":\"http://" +
                                                r.Header("Host") + "/eodfile/?source_path=/a\"}");
        }
        return c.Reply(200, std::string(1234, 'w'));
    });
    const std::string base = server.Url("");
    // The listing holds a converted document, a watermarked file, a watermarked folder, and one
    // more watermarked file after the folder.
    DeliveryListing listing;
    listing.body = "{\"path\":\"/Docs\",\"is_dir\":true,\"content\":["
                   "{\"path\":\"/Docs/a.docx\",\"bytes\":5,\"eodDownloadUrl\":\"" +
                   base +
                   "/eod/a\"},"
                   "{\"path\":\"/Docs/b.pdf\",\"bytes\":6,\"watermarkDownloadUrl\":\"" +
                   base +
                   "/GetWatermarkFile?url=b\"},"
                   "{\"path\":\"/Docs/w\",\"is_dir\":true,\"watermarkDownloadUrl\":\"" +
                   base +
                   "/GetWatermarkFile?url=w\"},"
                   "{\"path\":\"/Docs/late\",\"bytes\":7,\"watermarkDownloadUrl\":\"" +
                   base + "/GetWatermarkFile?url=late\"}]}";
    // 20103 comes back while all four children are still listed, and polling continued until the
    // third answer.
    EXPECT_EQ(ResolveDeliveryListing(listing), 20103);
    ASSERT_EQ(listing.children.size(), 4u);
    EXPECT_EQ(polls, 3);
    // Resolved children take the 1234 bytes of the reply over the bytes in the listing.
    EXPECT_EQ(listing.children[0].downloadUrl, base + "/eodfile/?source_path=/a");
    EXPECT_EQ(listing.children[0].size, 1234);
    EXPECT_EQ(listing.children[1].downloadUrl, base + "/GetWatermarkFile?url=b");
    EXPECT_EQ(listing.children[1].size, 1234);
    // The child after the watermarked folder keeps its listed size and gets no URL, so resolving
    // stops at that folder.
    EXPECT_EQ(listing.children[3].downloadUrl, ""); // after the watermarked folder
    EXPECT_EQ(listing.children[3].size, 7);

    // A single-entry listing fills item instead of children, and it takes its URL from
    // download_url.
    DeliveryListing plain;
    plain.body = "{\"path\":\"/f\",\"bytes\":9,\"download_url\":\"u\"}";
    EXPECT_EQ(ResolveDeliveryListing(plain), 0);
    EXPECT_EQ(plain.item.downloadUrl, "u");
    DeliveryListing refused;
    // An error body with the code nameentry_not_exist maps to 20005.
    refused.body = "{\"type\":\"error\",\"code\":\"nameentry_not_exist\"}";
    EXPECT_EQ(ResolveDeliveryListing(refused), 20005);

    // ProbeRemoteSize gives the size of the server's 1234-byte reply, and -1 for an address that
    // gives no reply.
    EXPECT_EQ(ProbeRemoteSize(base + "/size"), 1234);
    EXPECT_EQ(ProbeRemoteSize("http://127.0.0.1:1/x"), -1);
}

} // namespace
