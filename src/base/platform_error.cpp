/*
 * Maps libcurl results and errno values to the engine's platform numbers and gives each number an
 * English or Chinese message. A number with a row in the table gets that row's text. A value that
 * lands on the catch-all number gets the library's own text instead: strerror_r for errno,
 * curl_easy_strerror for libcurl. That way unmapped failures still carry a specific description.
 */
#include "base/platform_error.h"

#include "base/bilingual_text.h"

#include <cerrno>
#include <cstring>
#include <curl/curl.h>

using namespace platform_error;

namespace {

// PlatformErrorText finds a number's row here; a number without a row, including 0, gives an empty
// string.
constexpr BilingualText kTexts[] = {
    {kFileNotFound, "The system cannot find the file specified.", "系统找不到指定的文件。"},
    {kPathNotFound, "The system cannot find the path specified.", "系统找不到指定的路径。"},
    {kAccessDenied, "Access is denied.", "拒绝访问。"},
    {kGeneralFailure, "The operation failed because of a system error.",
     "由于系统错误，操作失败。"},
    {kSharingViolation, "The file is being used by another process.", "文件正在被另一个进程使用。"},
    {kNameTooLong, "Filename is too long!", "文件名太长。"},
    {kDiskFull, "There is not enough space on the disk.", "磁盘空间不足。"},
    {kAlreadyExists, "The file already exists.", "文件已存在。"},
    {kCancelled, "The operation was cancelled.", "操作已取消。"},
    {kTimeout, "The operation timed out.", "操作超时。"},
    {kInternalError, "An internal error occurred in the network connection.",
     "网络连接发生内部错误。"},
    {kInvalidUrl, "The URL is invalid.", "URL 无效。"},
    {kUnrecognizedScheme, "The URL uses a protocol that is not supported.",
     "URL 使用了不支持的协议。"},
    {kNameNotResolved, "The server name could not be resolved.", "无法解析服务器名称。"},
    {kCannotConnect, "A connection with the server could not be established.",
     "无法与服务器建立连接。"},
    {kConnectionAborted, "The connection with the server was terminated abnormally.",
     "与服务器的连接异常终止。"},
    {kInvalidServerResponse, "The server response could not be parsed.", "无法解析服务器的响应。"},
    {kRedirectFailed, "The redirection failed: the server redirected too many times.",
     "重定向失败：服务器重定向次数过多。"},
    {kSecureFailure,
     "A secure connection to the server could not be established (certificate or TLS failure).",
     "无法与服务器建立安全连接（证书或 TLS 错误）。"},
};

// Both strerror_r variants, so the text comes out whichever one the C library declares.
[[maybe_unused]] const char* StrerrorResult(int result, const char* buffer) {
    // The int-returning strerror_r writes into the buffer and returns 0 on success. The
    // char*-returning variant may return a pointer other than the buffer. Overload resolution
    // picks the overload matching whichever return type the C library declares.
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* StrerrorResult(const char* result, const char*) {
    return result;
}

std::string SystemErrorText(int err) {
    char buffer[256] = {};
    const char* text = StrerrorResult(::strerror_r(err, buffer, sizeof(buffer)), buffer);
    // A failing int-returning strerror_r gives "Unknown error " with the number, e.g. "Unknown
    // error 9999".
    return text != nullptr ? std::string(text) : "Unknown error " + std::to_string(err);
}

} // namespace

// Any code not listed, including codes this switch does not name, becomes kInternalError, which
// CurlErrorText answers with libcurl's own text.
int MapCurlError(int curlCode) {
    switch (curlCode) {
    case CURLE_OK:
        return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kNameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return kTimeout;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
#if LIBCURL_VERSION_NUM >= 0x074200
    case CURLE_HTTP3:
#endif
        // Failures during a transfer all become 12030, the one code GetAbortText gives a retry
        // notice for.
        return kConnectionAborted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
#if LIBCURL_VERSION_NUM >= 0x074D00
    case CURLE_SSL_CLIENTCERT:
#endif
        return kSecureFailure;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return kUnrecognizedScheme;
    case CURLE_URL_MALFORMAT:
        return kInvalidUrl;
    case CURLE_TOO_MANY_REDIRECTS:
        return kRedirectFailed;
    case CURLE_ABORTED_BY_CALLBACK:
        return kCancelled;
    case CURLE_WEIRD_SERVER_REPLY:
        return kInvalidServerResponse;
    default:
        return kInternalError;
    }
}

// Several errno values share a number: EACCES, EPERM and EROFS all read as access denied. Unlisted
// values become kGeneralFailure, which ErrnoText answers with the C library's text.
int MapErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case ENOENT:
        return kFileNotFound;
    case ENOTDIR:
        return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return kAccessDenied;
    case EBUSY:
    case ETXTBSY:
        return kSharingViolation;
    case ENOSPC:
    case EDQUOT:
        return kDiskFull;
    case EEXIST:
        return kAlreadyExists;
    case ENAMETOOLONG:
        return kNameTooLong;
    case ECANCELED:
        return kCancelled;
    default:
        return kGeneralFailure;
    }
}

std::string PlatformErrorText(int code, bool english) {
    const BilingualText* row = FindBilingualText(kTexts, code);
    return row != nullptr ? row->In(english) : std::string();
}

std::string ErrnoText(int err, bool english) {
    const int code = MapErrno(err);
    // EIO maps to kGeneralFailure and so gets the C library's text, whatever `english` says.
    // ENOENT gets the row for 2. Errno 0 maps to 0, which has no row, so it gives empty text.
    return code == kGeneralFailure ? SystemErrorText(err) : PlatformErrorText(code, english);
}

std::string CurlErrorText(int curlCode, bool english) {
    const int code = MapCurlError(curlCode);
    // CURLE_OK maps to 0, which has no row, so the result is empty.
    if (code != kInternalError) {
        return PlatformErrorText(code, english);
    }
    // A number outside the enumeration is not a CURLcode; libcurl names CURL_LAST "unknown".
    const CURLcode result =
        curlCode >= 0 && curlCode < CURL_LAST ? static_cast<CURLcode>(curlCode) : CURL_LAST;
    return curl_easy_strerror(result);
}
