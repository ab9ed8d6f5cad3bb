/*
 * Builds HTTP clients for the service and turns its replies into result codes. Parameters are
 * joined into one "name=value&..." text that goes into the query for GET and into the body for any
 * other verb. CallService adds the cookies, sends, copies status and body into a ServiceReply and
 * hands it to CheckErrorReply. CheckErrorReply parses the body as JSON and, for an object whose
 * "type" is "error", stores its members and maps its code through MapServerError. The int returned
 * is 0, the client's nonzero send result, or a service code.
 */
#include "net/service_request.h"

#include "base/engine_context.h"
#include "base/json_fields.h"
#include "base/json_text.h"
#include "base/message_texts.h"
#include "log/format_text.h"

namespace {

// True for the bytes PercentEncode copies unchanged; "/" is among them, so a path keeps its
// separators.
bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' || c == '/' ||
           c == '_' || c == '~';
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

// Walks the std::map in key order, so the result does not depend on insertion order:
// {"b":"2","a":"1"} gives "a=1&b=2", and an empty map gives an empty text.
std::string JoinParams(const ServiceParams& params) {
    std::string joined;
    for (const auto& [name, value] : params) {
        if (!joined.empty()) {
            joined += '&';
        }
        joined += name + "=" + value;
    }
    return joined;
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char ch : text) {
        // The cast keeps bytes above 127 non-negative, so the shift and the mask below both give
        // table indexes in 0..15.
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            // The high nibble comes first, then the low one: a space (0x20) becomes "%20" and the
            // byte 0xE4 becomes "%e4".
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

std::string ServiceLanguage() {
    return PlatformTextsInEnglish() ? "en" : "zh";
}

std::unique_ptr<CHttpClient> MakeServiceRequest(const std::string& baseUrl, const std::string& verb,
                                                const std::string& path,
                                                const ServiceParams& params,
                                                const std::string& transferKey) {
    std::string url = FormatText("%s/v%d/%s", baseUrl.c_str(), kServiceApiVersion, path.c_str());
    const std::string joined = JoinParams(params);
    // Only GET puts the parameters into the URL, and an empty set adds no "?".
    if (verb == "GET" && !joined.empty()) {
        url += "?" + joined;
    }
    auto client = std::make_unique<CHttpClient>(verb, url, transferKey);
    // Every other verb gets the joined text as its body, even when that text is empty.
    if (verb != "GET") {
        client->SetBody(joined);
    }
    return client;
}

std::unique_ptr<CHttpClient> MakeUrlRequest(const std::string& url, const std::string& verb,
                                            const ServiceParams& params) {
    const std::string joined = JoinParams(params);
    std::string full = url;
    if (verb == "GET" && !joined.empty()) {
        full += (Contains(url, "?") ? "&" : "?") + joined;
    }
    auto client = std::make_unique<CHttpClient>(verb, full);
    if (verb != "GET") {
        client->SetBody(joined);
    }
    return client;
}

void AddServiceCookies(CHttpClient& client) {
    client.SetCookie("language", ServiceLanguage());
    // Without a stored session only the language cookie is sent.
    const std::string session = GetEngineContext().settings.SessionText();
    if (!session.empty()) {
        client.SetCookie("X-VARNOK-SESS-ID", session);
    }
}

int CallService(CHttpClient& client, ServiceReply& reply) {
    AddServiceCookies(client);
    // A nonzero send result means no reply arrived; it is returned as it is and reply is left
    // untouched.
    const int result = client.Send();
    if (result != 0) {
        return result;
    }
    // Status and body are stored before the reply is judged, so callers can still read them when
    // the result is nonzero.
    reply.status = client.GetStatus();
    reply.body = client.GetBodyText();
    return CheckErrorReply(reply);
}

bool ParseReply(const std::string& body, rapidjson::Document& document) {
    return ParseJsonText(body, document);
}

int ParseReplyBody(const ServiceReply& reply, rapidjson::Document& document) {
    // An empty body and one that fails to parse give the same code, so callers cannot tell the two
    // apart.
    if (reply.body.empty() || !ParseReply(reply.body, document)) {
        return service_code::kUnusableReply;
    }
    return 0;
}

void ReadErrorObject(const rapidjson::Value& object, const char* messageKey, ServiceReply& reply) {
    reply.errorType = "error";
    reply.errorState = json_fields::ReadInt32(object, "state");
    reply.errorCode = json_fields::ReadText(object, "code");
    reply.errorMessage = json_fields::ReadText(object, messageKey);
    reply.requestId = json_fields::ReadText(object, "request_id");
}

int CheckErrorReply(ServiceReply& reply) {
    rapidjson::Document document;
    if (const int result = ParseReplyBody(reply, document); result != 0) {
        return result;
    }
    // A JSON array or scalar counts as success, because only an object can carry the error marker.
    if (!document.IsObject()) {
        return 0;
    }
    const auto type = document.FindMember("type");
    // A missing or non-string "type", or any value other than exactly "error", ends here with 0
    // and leaves the error members of reply unset.
    if (type == document.MemberEnd() || !type->value.IsString() ||
        std::string_view(type->value.GetString(), type->value.GetStringLength()) != "error") {
        return 0;
    }
    ReadErrorObject(document, "message", reply);
    // Only the code text chooses the result; errorState, the message and the request id are stored
    // for callers.
    return MapServerError(reply.errorCode);
}

void SetReplyFacts(ReplyFacts* out, const ServiceReply& reply) {
    if (out != nullptr) {
        out->httpStatus = reply.status;
        // Only ReadErrorObject sets errorType to "error", so this records whether an error object
        // was read.
        out->errorObject = reply.errorType == "error";
    }
}

int MapServerError(std::string_view code) {
    // The checks run in order and the first match wins, so a code containing both "forbidden" and
    // "space limit" gives kForbidden. Exact comparisons are case-sensitive, while Contains matches
    // anywhere in the text.
    if (code == "Invalid session" || Contains(code, "token is not exist")) {
        return service_code::kSessionInvalid;
    }
    if (code == "target name exists" || code == "folder_already_existed") {
        return service_code::kNameExists;
    }
    if (code == "source not found" || code == "nameentry_not_exist" ||
        code == "file/folder not found") {
        return service_code::kNotFound;
    }
    if (Contains(code, "forbidden")) {
        return service_code::kForbidden;
    }
    if (code == "path_too_long") {
        return service_code::kPathTooLong;
    }
    if (Contains(code, "space limit")) {
        return service_code::kSpaceLimit;
    }
    if (Contains(code, "file is locked")) {
        return service_code::kFileLocked;
    }
    // Any code not listed above, including an empty one, gives kOtherError.
    return service_code::kOtherError;
}
