/*
 * Fetches file bytes over HTTP in ranges and builds the URLs they come from. A caller fills a
 * DownloadRequest and calls OpenRange, which builds the URL with DownloadUrlFor, sends the range
 * with the file's validator and refuses replies that are not exactly that range. The caller then
 * pulls bytes with ReadSome and ends with CloseRange, while GetRangeError turns a refused request
 * into a result code. Link listings pass through ResolveDeliveryListing first, which polls
 * conversions and swaps watermarked files for plain URLs.
 */
#include "net/download_request.h"

#include "base/ascii_text.h"
#include "base/engine_context.h"
#include "base/json_fields.h"
#include "base/message_texts.h"
#include "log/format_text.h"
#include "model/delivery_url.h"
#include "model/file_validator.h"
#include "model/part_layout.h"
#include "net/http_options.h"
#include "net/service_calls.h"
#include "net/service_request.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The conversion poll makes at most this many requests, pausing up to kConvertPause after each one
// that failed or did not report state 200.
constexpr int kConvertAttempts = 51;
constexpr std::chrono::milliseconds kConvertPause{100};

// Succeeds only when the whole text is a decimal number: "12a", " 12", "+12" and empty text all
// fail.
bool ParseInt64(std::string_view text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

// "bytes START-END/TOTAL" (TOTAL may be "*"): the start and the total (-1 when not named).
bool ParseContentRange(std::string_view text, std::int64_t& start, std::int64_t& total) {
    if (!text.starts_with("bytes ")) {
        return false;
    }
    text.remove_prefix(6);
    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash ||
        !ParseInt64(TrimBlanks(text.substr(0, dash)), start)) {
        return false;
    }
    const std::string_view totalText = TrimBlanks(text.substr(slash + 1));
    total = -1;
    return totalText == "*" || ParseInt64(totalText, total);
}

// The reply's strong ETag, else its Last-Modified date; empty when neither can be sent back.
std::string ReplyValidator(const HeaderMap& headers) {
    // Tried in this order, so a usable strong ETag wins; a weak one such as W/"x" is passed over
    // for a usable Last-Modified.
    for (const char* name : {"etag", "last-modified"}) {
        const auto it = headers.find(name);
        if (it == headers.end()) {
            continue;
        }
        const std::string_view value = TrimBlanks(it->second);
        if (IsUsableValidator(value) && !value.starts_with("W/")) {
            return std::string(value);
        }
    }
    return std::string();
}

// A 200 to an If-Range: the file is no longer the version the validator names.
bool FileChanged(const DownloadRequest& request) {
    // An empty reply validator differs from any If-Range, so a 200 without one also counts as a
    // change.
    return request.status == 200 && !request.ifRange.empty() &&
           request.validator != request.ifRange;
}

// Whether a whole-file reply names another length than the file's.
bool OtherSize(const DownloadRequest& request, const CHttpClient& client) {
    // True only when Content-Length parses and the task knows a nonzero size that differs; an
    // unknown size (0) or a missing header never counts as another size.
    const auto& headers = client.ResponseHeaders();
    const auto it = headers.find("content-length");
    std::int64_t length = -1;
    return it != headers.end() && ParseInt64(TrimBlanks(it->second), length) &&
           request.file.size > 0 && length != static_cast<std::int64_t>(request.file.size);
}

// Whether a 200 or 206 reply carries the asked range.
bool RangeMatches(const DownloadRequest& request, const CHttpClient& client) {
    if (request.status == 200) {
        return request.rangeStart == 0;
    }
    const auto& headers = client.ResponseHeaders();
    const auto it = headers.find("content-range");
    std::int64_t start = 0;
    std::int64_t total = -1;
    if (it == headers.end() || !ParseContentRange(it->second, start, total)) {
        return false;
    }
    const auto size = static_cast<std::int64_t>(request.file.size);
    // rangeStart 4096 with "bytes 4096-8191/10000" matches a file of 10000 bytes, and matches any
    // file when its size is 0 or the total is "*"; a reply starting at 0 fails.
    return start == request.rangeStart && (total < 0 || size <= 0 || total == size);
}

// Waits, ending early on a stop request or the shutdown.
void PauseBetweenAttempts(const std::atomic<bool>* stop) {
    // Polls every 10 ms, so a stop is noticed within about 10 ms of the 100 ms pause.
    const auto deadline = std::chrono::steady_clock::now() + kConvertPause;
    while (std::chrono::steady_clock::now() < deadline) {
        if ((stop != nullptr && stop->load()) || IsHttpShutdown()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A size the service could not give (-1) leaves item.size as it was; a size above kMaxItemSize is
// replaced by kRefusedItemSize.
void ApplySize(const std::string& url, DeliveryMetadata& item) {
    ServiceReply reply;
    std::int64_t size = -1;
    GetWithContentLength(url, reply, size);
    if (size >= 0) {
        item.size = static_cast<std::uint64_t>(size) <= kMaxItemSize
                        ? size
                        : static_cast<std::int64_t>(kRefusedItemSize);
    }
}

// Resolves one item; false when it ends the walk (a watermarked folder).
bool ResolveItem(DeliveryMetadata& item, int& result, const std::atomic<bool>* stop) {
    // A converted document is polled until the service reports state 200, a stop or shutdown
    // comes, or the attempts run out. Each reply's downloadUrl and its size overwrite the previous
    // ones.
    if (!item.convertedUrl.empty()) {
        for (int attempt = 0; attempt < kConvertAttempts; ++attempt) {
            if ((stop != nullptr && stop->load()) || IsHttpShutdown()) {
                break;
            }
            ServiceReply reply;
            result = GetJson(item.convertedUrl, reply);
            if (result != 0) {
                PauseBetweenAttempts(stop);
                continue;
            }
            rapidjson::Document document;
            ParseReply(reply.body, document);
            const int state = json_fields::ReadInt32(document, "state");
            item.downloadUrl = json_fields::ReadText(document, "downloadUrl");
            if (!item.downloadUrl.empty()) {
                ApplySize(item.downloadUrl, item);
            }
            if (state == 200) {
                break;
            }
            PauseBetweenAttempts(stop);
        }
        // The walk continues whatever the polls gave; result holds the code of the last request
        // made.
        return true;
    }
    if (!item.watermarkUrl.empty()) {
        if (item.isFolder) {
            result = service_code::kWatermarkedFolder;
            return false;
        }
        // A watermarked file is fetched from its watermark URL, whose size replaces the listed one
        // when it can be read.
        item.downloadUrl = item.watermarkUrl;
        ApplySize(item.downloadUrl, item);
    }
    return true;
}

} // namespace

bool IsSyncGroup(const std::string& groupId) {
    // Only the length and the outer braces are checked, not the 36 characters between them.
    return groupId.size() == 38 && groupId.front() == '{' && groupId.back() == '}';
}

std::string DownloadUrlFor(const BoxFileInfo& file, bool syncTask) {
    if (AsciiLower(file.path.substr(0, 4)) == "http") {
        std::string url = file.path;
        // Names go out escaped, each "%", "?" and "#" with them, so that "y%41B" and "y%41%42"
        // name two files and "a?b" is not cut short.
        // The service's other addresses carry their own query, of which only the first "%" is
        // escaped, as the service expects.
        if (const std::size_t names = DeliveryItemPathStart(url); names != std::string::npos) {
            url = url.substr(0, names) + PercentEncode(std::string_view(url).substr(names));
        } else if (const std::size_t percent = url.find('%'); percent != std::string::npos) {
            url.replace(percent, 1, PercentEncode("%"));
        }
        // The token is metaurl's tail from "?token=" onward, e.g. "?token=abc", appended as it
        // stands.
        const std::size_t token = file.metaurl.find("?token=");
        if (url.find("/GetWatermarkFile?") == std::string::npos && token != std::string::npos) {
            url += file.metaurl.substr(token);
        }
        return url;
    }
    // The router address is the service address, the API version, the encoded storage path and
    // ?path_type= with the encoded type.
    std::string url =
        FormatText("%s/v%d/dl_router/databox", GetEngineContext().settings.ServiceAddress().c_str(),
                   kServiceApiVersion) +
        PercentEncode(file.path) + "?path_type=" + PercentEncode(file.pathtype);
    // The values came from the service: escaped, an "&", "#" or "=" in one stays inside it.
    const std::pair<const char*, const std::string*> optional[] = {
        {"&neid=", &file.neid},
        {"&rev=", &file.rev},
        {"&prefix_neid=", &file.prefixneid},
        {"&from=", &file.from},
    };
    for (const auto& [name, value] : optional) {
        if (!value->empty()) {
            url += name + PercentEncode(*value);
        }
    }
    if (syncTask) {
        url += "&op_type=sync";
    }
    return url;
}

bool OpenRange(DownloadRequest& request, bool syncTask) {
    // Assigning a new client destroys any earlier one the request held, so one request object can
    // be reopened for the next range.
    request.client = std::make_unique<CHttpClient>("GET", DownloadUrlFor(request.file, syncTask));
    request.replyText.clear();
    CHttpClient& client = *request.client;
    client.SetFollowRedirects(true);
    client.SetAbortFlag(request.abortFlag);
    client.SetRateLimiter(request.limiter);
    AddServiceCookies(client);
    // Both ends are sent as they stand. With rangeEnd exclusive, rangeStart 0 and rangeEnd 1048576
    // ask for 1048577 bytes, and CloseRange drops the extra byte.
    const std::string range =
        FormatText("bytes=%lld-%lld", static_cast<long long>(request.rangeStart),
                   static_cast<long long>(request.rangeEnd));
    client.SetHeader("Range", range + "\n");
    client.SetHeader("x-varnokws-range", range);
    if (!request.ifRange.empty()) {
        client.SetHeader("If-Range", request.ifRange);
    }
    request.result = client.SendForStream();
    request.status = client.GetStatus();
    // The error body stays in the request for GetRangeError.
    if (request.result != 0) {
        request.replyText = client.GetBodyText();
        return false;
    }
    // Read before FileChanged, which compares it with ifRange, and kept in the request so the
    // caller has the new validator along with kFileChangedOnServer.
    request.validator = ReplyValidator(client.ResponseHeaders());
    // Checked before RangeMatches because a 200 to a range that starts at 0 would pass that check
    // and hand out bytes of the changed file.
    if (FileChanged(request)) {
        // A file of another size is not the one the task listed.
        request.result = OtherSize(request, client) ? engine_code::kWrongRangeFromServer
                                                    : engine_code::kFileChangedOnServer;
        client.CloseStream();
        return false;
    }
    if (!RangeMatches(request, client)) {
        client.CloseStream();
        request.result = engine_code::kWrongRangeFromServer;
        return false;
    }
    return true;
}

int ReadSome(DownloadRequest& request, char* destination, std::size_t wanted) {
    // Without a client, for example before OpenRange, the read reports an ended body.
    if (request.client == nullptr) {
        return 0;
    }
    const int read = request.client->ReadStream(destination, wanted);
    if (read < 0) {
        request.result = request.client->LastError();
    }
    return read;
}

int GetRangeError(const DownloadRequest& request, ServiceReply& reply) {
    // CheckErrorReply decides the code from the status and body that OpenRange kept.
    reply.status = request.status;
    reply.body = request.replyText;
    return CheckErrorReply(reply);
}

void CloseRange(DownloadRequest& request, bool whole) {
    // More than a few bytes past the end (a range cut short by a split) cost less as a new
    // connection than as bytes read for nothing.
    constexpr std::size_t kDroppedLimit = 64 * 1024;
    if (request.client == nullptr) {
        return;
    }
    if (whole) {
        // Drains at most kDroppedLimit bytes so that the connection can serve the next request.
        request.client->FinishStream(kDroppedLimit);
    } else {
        request.client->CloseStream();
    }
}

int ResolveDeliveryListing(DeliveryListing& listing, const std::atomic<bool>* stop) {
    // An error reply ends the call before its body is parsed.
    int result = CheckErrorReply(listing);
    if (result != 0) {
        return result;
    }
    rapidjson::Document document;
    ParseReply(listing.body, document);
    ReadListing(document, listing);
    // A watermarked folder as the listed item stops here, leaving every child unresolved.
    if (!ResolveItem(listing.item, result, stop)) {
        return result;
    }
    // The first watermarked folder among the children stops the rest; the returned code is
    // whatever the last resolved item set.
    for (DeliveryMetadata& child : listing.children) {
        if (!ResolveItem(child, result, stop)) {
            break;
        }
    }
    return result;
}

// Only the headers are used: the stream is closed after Content-Length is read, and a missing,
// unparsable or negative length gives -1.
std::int64_t ProbeRemoteSize(const std::string& url) {
    CHttpClient client("GET", url);
    if (client.SendForStream() != 0) {
        return -1;
    }
    std::int64_t size = -1;
    const auto& headers = client.ResponseHeaders();
    if (const auto it = headers.find("content-length"); it != headers.end()) {
        if (!ParseInt64(it->second, size) || size < 0) {
            size = -1;
        }
    }
    client.CloseStream();
    return size;
}
