/*
 * Builds and runs the service calls of the download side. Each call makes a client with
 * MakeServiceRequest (a path under a service address) or MakeUrlRequest (an absolute URL) and runs
 * it through CallService. Only on result 0 does it read its own fields from the JSON body into the
 * reply. GetWithContentLength drives the client's stream itself so that it stops after the
 * headers. ListFolderAll repeats ListFolder page by page, and CFolderPages and an item cap end
 * listings that never finish.
 */
#include "net/service_calls.h"

#include "base/engine_context.h"
#include "base/folder_walk_guard.h"
#include "base/json_fields.h"
#include "base/message_texts.h"
#include "base/platform_error.h"
#include "net/service_request.h"

#include <charconv>

namespace {

// This is ListFolderAll's page size; a nonzero limit below it is served by a single ListFolder
// call.
constexpr std::int64_t kFolderPage = 200;

// The address is read on every call, so a changed address applies from the next call on.
std::string ServiceBase() {
    return GetEngineContext().settings.ServiceAddress();
}

// Reads a successful reply's body as JSON; an unreadable body leaves the document empty.
rapidjson::Document ReplyDocument(const ServiceReply& reply) {
    rapidjson::Document document;
    if (!ParseReply(reply.body, document)) {
        // Resetting to null means a failed parse never hands the field readers a partly built
        // value.
        document.SetNull();
    }
    return document;
}

// The 200 form of a link resolution: any JSON object is the service's error.
int ReadResolveError(ServiceReply& reply) {
    rapidjson::Document document;
    if (const int result = ParseReplyBody(reply, document); result != 0) {
        return result;
    }
    // A 200 body that is JSON but not an object counts as success, with no target text set.
    if (!document.IsObject()) {
        return 0;
    }
    ReadErrorObject(document, "msg", reply);
    int code = 0;
    const char* begin = reply.errorCode.data();
    const char* end = begin + reply.errorCode.size();
    // Parsing must read at least one digit and give a positive number, or the result is
    // kOtherError. "", "abc", "0" and "-3" fail, while "42" returns 42. Trailing text is not
    // checked, so "42x" also returns 42.
    const auto [ptr, error] = std::from_chars(begin, end, code);
    if (error != std::errc() || ptr == begin || code <= 0) {
        // A code that is not a number still must not read as success.
        return service_code::kOtherError;
    }
    // For this one code, the local platform text replaces the service's "msg".
    if (code == platform_error::kConnectionAborted) {
        reply.errorMessage = GetErrorText(code);
    }
    return code;
}

} // namespace

int ResolveLinkAddress(const std::string& linkAddress, ServiceReply& reply) {
    auto client = MakeUrlRequest(linkAddress, "GET");
    // Not following the redirect keeps the 302 itself, whose Location is the resolved target.
    client->SetFollowRedirects(false);
    int result = CallService(*client, reply);
    // Status 0 means no HTTP response arrived, so the failure is returned unchanged.
    if (result != 0 && reply.status == 0) {
        return result; // no reply at all
    }
    if (reply.status == 302) {
        reply.resultText = client->GetLocation();
        // A 302 without a Location keeps CallService's own result.
        return reply.resultText.empty() ? result : 0;
    }
    if (reply.status == 200) {
        return ReadResolveError(reply);
    }
    return result;
}

int GetPublicKey(const std::string& baseUrl, ServiceReply& reply) {
    auto client = MakeServiceRequest(baseUrl, "GET", "system/get_publickey", {});
    const int result = CallService(*client, reply);
    if (result == 0) {
        reply.resultText = json_fields::ReadText(ReplyDocument(reply), "public_key");
    }
    return result;
}

int AuthenticateDelivery(const std::string& baseUrl, const std::string& deliveryCode,
                         const std::string& password, ServiceReply& reply) {
    // When the password is Base64 text from EncryptPassword, percent-encoding keeps its '+' and
    // '=' from being read as form syntax.
    auto client = MakeServiceRequest(baseUrl, "POST", "delivery/auth/" + deliveryCode,
                                     {{"password", PercentEncode(password)}});
    const int result = CallService(*client, reply);
    if (result == 0) {
        reply.resultText = json_fields::ReadText(ReplyDocument(reply), "token");
    }
    return result;
}

int IsLoginVerify(const std::string& baseUrl, const std::string& deliveryCode,
                  ServiceReply& reply) {
    auto client =
        MakeServiceRequest(baseUrl, "GET", "delivery/is_login_verify/" + deliveryCode, {});
    const int result = CallService(*client, reply);
    if (result == 0) {
        reply.resultFlag = json_fields::ReadBool(ReplyDocument(reply), "isLoginVerify");
    }
    return result;
}

int GetJson(const std::string& url, ServiceReply& reply) {
    auto client = MakeUrlRequest(url, "GET");
    return CallService(*client, reply);
}

int GetJsonPage(const std::string& url, std::int64_t offset, ServiceReply& reply,
                const std::atomic<bool>* stop) {
    auto client = MakeUrlRequest(url, "GET", {{"offset", std::to_string(offset)}});
    client->SetAbortFlag(stop);
    return CallService(*client, reply);
}

int GetWithContentLength(const std::string& url, ServiceReply& reply, std::int64_t& size) {
    size = -1;
    auto client = MakeUrlRequest(url, "GET");
    AddServiceCookies(*client);
    // Only the headers are wanted: a streamed exchange ends before the body.
    const int result = client->SendForStream();
    // The status is stored even when the send fails.
    reply.status = client->GetStatus();
    if (result == 0) {
        const auto& headers = client->ResponseHeaders();
        const auto it = headers.find("content-length");
        if (it != headers.end()) {
            std::int64_t length = 0;
            const auto [ptr, error] =
                std::from_chars(it->second.data(), it->second.data() + it->second.size(), length);
            // The whole header value must be a number. "1024" gives 1024, while "12abc" leaves -1
            // and "-5" gives -5. Any negative size makes the call return kUnusableReply.
            if (error == std::errc() && ptr == it->second.data() + it->second.size()) {
                size = length;
            }
        }
        client->CloseStream();
        return size >= 0 ? 0 : service_code::kUnusableReply;
    }
    // kOtherError is the only failure whose body is read and mapped by CheckErrorReply. When the
    // mapping gives 0, kOtherError itself is returned.
    if (result == service_code::kOtherError) {
        reply.body = client->GetBodyText();
        const int mapped = CheckErrorReply(reply);
        return mapped != 0 ? mapped : result;
    }
    return result;
}

int ListFolder(const BoxFileInfo& box, std::int64_t limit, int offset, bool list, BoxListing& reply,
               const std::atomic<bool>* stop) {
    // The item's fields came from the service: encoded, they cannot add parameters.
    const ServiceParams params{
        {"from", PercentEncode(box.from)},          {"include_deleted", "false"},
        {"limit", std::to_string(limit)},           {"list", list ? "true" : "false"},
        {"neid", PercentEncode(box.neid)},          {"offset", std::to_string(offset)},
        {"path_type", PercentEncode(box.pathtype)}, {"prefix_neid", PercentEncode(box.prefixneid)},
    };
    auto client = MakeServiceRequest(ServiceBase(), "GET",
                                     "metadata/databox" + PercentEncode(box.path), params);
    client->SetAbortFlag(stop);
    const int result = CallService(*client, reply);
    if (result == 0) {
        ReadListing(ReplyDocument(reply), reply);
    }
    return result;
}

int ListFolderAll(const BoxFileInfo& box, std::int64_t limit, int offset, bool list,
                  BoxListing& reply, const std::atomic<bool>* stop) {
    if (limit != 0 && limit < kFolderPage) {
        return ListFolder(box, limit, offset, list, reply, stop);
    }
    std::vector<BoxMetadata> collected;
    CFolderPages pages;
    int result = 0;
    for (;;) {
        BoxListing page;
        // Every page asks for 200 children in list mode, starting from the count collected so far:
        // offsets 0, 200, 400 and so on.
        result = ListFolder(box, kFolderPage, static_cast<int>(collected.size()), true, page, stop);
        // Each page's common reply and item overwrite the caller's, so afterwards the status and
        // error fields describe the last page requested.
        static_cast<ServiceReply&>(reply) = page;
        reply.item = page.item;
        if (result != 0) {
            break;
        }
        // CFolderPages judges each page by its first child's path, which is empty for an empty
        // page. A refusal, or a total past kMaxItems, ends the walk before the page is added.
        if (!pages.Accept(page.children.empty() ? std::string() : page.children.front().path) ||
            collected.size() + page.children.size() > CFolderWalkGuard::kMaxItems) {
            result = engine_code::kEndlessListing;
            reply.errorMessage = GetErrorText(result);
            break;
        }
        collected.insert(collected.end(), page.children.begin(), page.children.end());
        // A short page is the last one. A nonzero limit is checked only after whole pages: limit
        // 450 takes three pages of 200 and keeps all 600 children.
        if (static_cast<std::int64_t>(page.children.size()) < kFolderPage ||
            (limit != 0 && static_cast<std::int64_t>(collected.size()) >= limit)) {
            break;
        }
    }
    // Children are set on every exit, so a failed walk still returns what was gathered before the
    // failure.
    reply.children = std::move(collected);
    return result;
}

int ListRevisions(const BoxFileInfo& box, int revisionLimit, RevisionListing& reply) {
    ServiceParams params{
        {"from", PercentEncode(box.from)},
        {"neid", PercentEncode(box.neid)},
        {"path", PercentEncode(box.path)},
        {"path_type", PercentEncode(box.pathtype)},
        {"rev_limit", std::to_string(revisionLimit)},
    };
    // prefix_neid is sent only when present, whereas ListFolder always sends it.
    if (!box.prefixneid.empty()) {
        params["prefix_neid"] = PercentEncode(box.prefixneid);
    }
    auto client = MakeServiceRequest(ServiceBase(), "GET",
                                     "revisions/databox" + PercentEncode(box.path), params);
    const int result = CallService(*client, reply);
    if (result == 0) {
        const rapidjson::Document document = ReplyDocument(reply);
        reply.revisions.clear();
        // A body that is not an array leaves the list empty while the result stays 0.
        if (document.IsArray()) {
            for (const rapidjson::Value& element : document.GetArray()) {
                RevisionItem item;
                item.Read(element);
                reply.revisions.push_back(std::move(item));
            }
        }
    }
    return result;
}

int GetUserInfo(ServiceReply& reply) {
    auto client = MakeServiceRequest(ServiceBase(), "GET", "user/info/get", {});
    const int result = CallService(*client, reply);
    if (result == 0) {
        const rapidjson::Document document = ReplyDocument(reply);
        reply.resultText = json_fields::ReadText(document, "uid");
        reply.secondResultText = json_fields::ReadText(document, "account_id");
    }
    return result;
}

int GetSupport(const std::string& baseUrl, ServiceReply& reply,
               std::vector<std::string>& capabilities) {
    // The list is cleared first, so every early return leaves it empty.
    capabilities.clear();
    auto client = MakeServiceRequest(baseUrl, "GET", "support", {});
    const int result = CallService(*client, reply);
    if (result != 0) {
        return result;
    }
    const rapidjson::Document document = ReplyDocument(reply);
    if (!document.IsObject()) {
        return result;
    }
    const auto support = document.FindMember("support");
    if (support == document.MemberEnd() || !support->value.IsArray()) {
        return result;
    }
    for (const rapidjson::Value& entry : support->value.GetArray()) {
        if (entry.IsString()) {
            capabilities.emplace_back(entry.GetString(), entry.GetStringLength());
        }
    }
    return result;
}
