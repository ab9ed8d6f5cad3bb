/*
 * Runs one HTTP or HTTPS exchange per object on libcurl, driving it on the calling thread's shared
 * multi handle. Begin checks the address, builds the easy handle and adds it to that multi handle.
 * Drive then pumps it in 100 ms slices, watching stop flags and a quiet time-out. The static
 * callbacks OnHeader, OnBody, OnUpload and OnSeek receive the object as their user pointer and
 * fill its status, headers, body or stream buffer. Send, SendForStream and SendWithoutReply differ
 * only in what Drive waits for and what happens to the body. Close returns the multi handle and
 * frees the libcurl objects.
 */
#include "net/http_client.h"

#include "base/ascii_text.h"
#include "base/engine_clock.h"
#include "base/engine_context.h"
#include "base/engine_log.h"
#include "base/message_texts.h"
#include "base/platform_error.h"
#include "base/rate_limiter.h"
#include "base/secret_mask.h"
#include "log/format_text.h"
#include "model/task_info.h"
#include "net/curl_share.h"
#include "net/http_options.h"
#include "net/transfer_keys.h"
#include "net/user_agent.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>
#include <type_traits>

// OnSeek is declared with std::int64_t but is registered as libcurl's seek callback, so the two
// offset types must match for the function pointer to fit.
static_assert(std::is_same_v<curl_off_t, std::int64_t>, "OnSeek takes libcurl's offset type");

namespace {

// Cap on the bytes one OnUpload call copies, even when libcurl offers a larger buffer.
constexpr std::size_t kUploadSlice = 16384;
// A reply read whole that grows past this is refused rather than filling the memory.
constexpr std::size_t kWholeReplyLimit = 64u << 20;
// Cap on the request or reply body bytes written to the log by LogExchange.
constexpr std::size_t kLoggedBodyLimit = 1024;
// Longest single curl_multi_poll wait in Drive, so stop flags and the quiet time-out are checked
// at least this often.
constexpr long kPollSliceMs = 100;
// Bound of the wait for a stream's last bytes that are read only to keep the connection.
constexpr std::uint64_t kFinishStreamMs = 2000;

// Numbers the logged exchanges so each request line can be paired with its reply line.
std::atomic<int> g_requestCounter{0};

// Monotonic milliseconds, so the quiet time-out and FinishStream's deadline are unaffected by
// changes to the wall clock.
std::uint64_t SteadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Only these statuses count as redirects in OnHeader; any other status, 300 and 304 included, is
// taken as the final reply.
bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Joins lines with "; ", for example {"a: 1", "b: 2"} becomes "a: 1; b: 2", keeping the logged
// header block on one line.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string block;
    for (const std::string& line : lines) {
        if (!block.empty()) {
            block += "; ";
        }
        block += line;
    }
    return block;
}

// The installed source of a task's bytes in flight, once any client exists.
void InstallInFlightSource() {
    // The function-local static makes the registration run once, even when several threads
    // construct clients at the same time.
    static const bool installed = [] {
        SetInFlightBytesSource([](const std::string& key) { return InFlightBytes(key); });
        return true;
    }();
    (void)installed;
}

} // namespace

namespace {

// The service hands out addresses with names as they are ("x y.txt"); a URL may not hold a
// blank, a control character or one of "<>\^`{|}, so those go out percent-encoded, the way the
// platform's own HTTP layer escaped them. A "#" would cut off whatever follows it (the token
// query appended to a service address), so it goes out encoded too. Everything else, "%"
// included, is left as it is.
std::string EscapeUnsafeUrlBytes(const std::string& url) {
    // Each unsafe byte becomes '%' plus two upper-case hex digits: a blank (0x20) gives "%20", so
    // "x y.txt" becomes "x%20y.txt".
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kUnsafe = "\"#<>\\^`{|}";
    std::string escaped;
    escaped.reserve(url.size());
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || kUnsafe.find(ch) != std::string_view::npos) {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        } else {
            escaped += ch;
        }
    }
    return escaped;
}

// The scheme of an absolute URL in lower case; empty when the text names none.
std::string UrlScheme(std::string_view url) {
    // A colon at position 0, or no colon at all, means no scheme, so relative text such as "/a/b"
    // yields an empty result.
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    const std::string_view scheme = url.substr(0, colon);
    // A letter first, then letters, digits, "+", "-" and ".".
    static constexpr std::string_view kSchemeChars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
    static constexpr std::string_view kLetters = kSchemeChars.substr(0, 52);
    if (kLetters.find(scheme.front()) == std::string_view::npos ||
        scheme.find_first_not_of(kSchemeChars) != std::string_view::npos) {
        return {};
    }
    return AsciiLower(scheme);
}

// Only HTTP and HTTPS are ever spoken: an address from the service may name any scheme, and
// libcurl would speak most of them (gopher:// writes arbitrary bytes to any port).
bool IsAllowedScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

} // namespace

// The URL is escaped once here, so Begin, the log and every later use see the escaped form.
CHttpClient::CHttpClient(std::string verb, std::string url, std::string transferKey)
    : m_verb(std::move(verb)), m_url(EscapeUnsafeUrlBytes(url)), m_key(std::move(transferKey)),
      m_errorBuffer(CURL_ERROR_SIZE + 1, '\0') {
    HttpUserAgent();
    InstallInFlightSource();
    if (!m_key.empty()) {
        // Hands the registry this client's cancel flag under its key, so a cancel by key sets
        // m_cancelled, which StopRequested and OnUpload read.
        RegisterKeyedTransfer(this, m_key, &m_cancelled);
    }
}

CHttpClient::~CHttpClient() {
    // Close runs before unregistering, so the transfer has left the multi handle before the key's
    // byte count is handed back with m_bytesSent.
    Close();
    if (!m_key.empty()) {
        UnregisterKeyedTransfer(this, m_key, m_bytesSent);
    }
}

void CHttpClient::SetBody(std::string body) {
    m_bodyStorage = std::move(body);
}

void CHttpClient::SetHeader(const std::string& name, const std::string& value) {
    m_requestHeaders[name] = value;
}

void CHttpClient::SetCookie(const std::string& name, const std::string& value) {
    m_cookies[name] = value;
}

void CHttpClient::SetFollowRedirects(bool follow) {
    m_redirectsDisabled = !follow;
}

void CHttpClient::SetAbortFlag(const std::atomic<bool>* flag) {
    m_abortFlag = flag;
}

void CHttpClient::SetRateLimiter(CRateLimiter* limiter) {
    m_limiter = limiter;
}

// Called only by ReadStream, once the bytes are already in the reader's buffer, so a slow limiter
// delays the next read rather than this one.
int CHttpClient::PayRead(std::size_t count) {
    if (m_limiter != nullptr && m_limiter->Enabled()) {
        // A stop ends the wait; the bytes are handed out all the same and the next read, or
        // the caller's own look at its stop flag, ends the stream.
        m_limiter->Acquire(count, [this] { return StopRequested(); });
        // The time spent waiting was this reader's, not the peer's silence: the quiet time-out
        // counts again from here.
        m_lastActivity = std::max(m_lastActivity, SteadyMs());
    }
    return static_cast<int>(count);
}

std::string CHttpClient::GetLocation() const {
    const auto it = m_responseHeaders.find("location");
    return it == m_responseHeaders.end() ? std::string() : it->second;
}

void CHttpClient::CancelByKey(const std::string& key) {
    CancelTransferKey(key);
}

std::uint64_t CHttpClient::GetInFlightBytes(const std::string& key) {
    return InFlightBytes(key);
}

// Any of four sources stops the exchange: the key cancel, the caller's abort flag, the thread's
// own abort flag and the HTTP shutdown.
bool CHttpClient::StopRequested() const {
    const std::atomic<bool>* threadFlag = ThreadAbortFlag();
    return m_cancelled.load() || (m_abortFlag != nullptr && m_abortFlag->load()) ||
           (threadFlag != nullptr && threadFlag->load()) || IsHttpShutdown();
}

int CHttpClient::Begin(SendKind kind, bool rawBody) {
    m_kind = kind;
    // A refused scheme or a URL that cannot be split ends here, before anything is sent.
    const std::string scheme = UrlScheme(m_url);
    if (!scheme.empty() && !IsAllowedScheme(scheme)) {
        m_lastError = platform_error::kUnrecognizedScheme;
        m_lastErrorText = PlatformErrorText(m_lastError, PlatformTextsInEnglish());
        return m_lastError;
    }
    // Remembered so that OnHeader can refuse a redirect from HTTPS down to plain HTTP.
    m_https = scheme == "https";
    // The URL handle is used only to test that the address parses; it is freed at once, and the
    // easy handle gets the string itself.
    CURLU* parsed = curl_url();
    const CURLUcode urlCode = curl_url_set(parsed, CURLUPART_URL, m_url.c_str(), 0);
    curl_url_cleanup(parsed);
    if (urlCode != CURLUE_OK) {
        m_lastError = platform_error::kInvalidUrl;
        m_lastErrorText = PlatformErrorText(m_lastError, PlatformTextsInEnglish());
        return m_lastError;
    }
    // A headers-only exchange sends no body, so it gets no content type; otherwise rawBody picks
    // octet-stream over a form body.
    if (kind != SendKind::kHeadersOnly && m_verb == "POST") {
        const char* type =
            rawBody ? "application/octet-stream" : "application/x-www-form-urlencoded";
        m_requestHeaders["content-type"] =
            FormatText("%s\r\ncontent-length: %d", type, static_cast<int>(m_bodyStorage.size()));
    }

    m_easy = curl_easy_init();
    // The thread's multi handle carries its connection cache; it must be released in Close, which
    // Send and SendWithoutReply call on every path.
    m_thread = AcquireThreadMulti();
    const HttpTimeouts timeouts = GetHttpTimeouts();
    const TlsOptions tls = GetTlsOptions();
    curl_easy_setopt(m_easy, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(m_easy, CURLOPT_SHARE, SharedCurlHandle());
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_USERAGENT, HttpUserAgent().c_str());
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connectMs));
    // m_redirectsDisabled starts out true, so redirects are followed only after
    // SetFollowRedirects(true).
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, m_redirectsDisabled ? 0L : 1L);
    curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Once the address is HTTPS, libcurl itself also refuses a redirect to plain HTTP, alongside
    // the check in OnHeader.
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, m_https ? "https" : "http,https");
    curl_easy_setopt(m_easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // The insecure setting turns off the certificate check and the host-name check together.
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, tls.insecure ? 0L : 1L);
    curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, tls.insecure ? 0L : 2L);
    if (!tls.caFile.empty()) {
        curl_easy_setopt(m_easy, CURLOPT_CAINFO, tls.caFile.c_str());
    }
    // The buffer was sized CURL_ERROR_SIZE + 1 and zero-filled in the constructor, so Fail can
    // test its first byte for an empty message.
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer.data());
    // A proxy's answer to CONNECT is not the reply.
    curl_easy_setopt(m_easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &CHttpClient::OnHeader);
    // Callbacks receive this pointer, so the client must stay at one address while the transfer
    // runs; copying is deleted for that reason.
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CHttpClient::OnBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    if (m_verb == "GET") {
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
    } else if (m_verb == "POST") {
        curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
        // The body is not handed to libcurl; OnUpload streams it from m_bodyStorage, and OnSeek
        // lets libcurl rewind it when it must send it again.
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(m_bodyStorage.size()));
        curl_easy_setopt(m_easy, CURLOPT_READFUNCTION, &CHttpClient::OnUpload);
        curl_easy_setopt(m_easy, CURLOPT_READDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_SEEKFUNCTION, &CHttpClient::OnSeek);
        curl_easy_setopt(m_easy, CURLOPT_SEEKDATA, this);
    } else if (m_verb == "HEAD") {
        curl_easy_setopt(m_easy, CURLOPT_NOBODY, 1L);
    } else {
        // Any other verb is sent as a custom request line; m_verb lives as long as the handle, so
        // its character pointer stays valid.
        curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, m_verb.c_str());
    }

    for (const std::string& line : RequestHeaderLines(m_requestHeaders)) {
        m_headerList = curl_slist_append(m_headerList, line.c_str());
    }
    const std::string cookies = CookieLine(m_cookies);
    if (!cookies.empty()) {
        m_headerList = curl_slist_append(m_headerList, cookies.c_str());
    }
    // No headers of libcurl's own beyond what the exchange needs.
    m_headerList = curl_slist_append(m_headerList, "Expect:");
    // An empty value removes the header libcurl would otherwise add, so the list ends with these
    // two after the caller's headers and the cookie line.
    m_headerList = curl_slist_append(m_headerList, "Accept:");
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headerList);

    // A named proxy from the settings; otherwise libcurl applies this system's proxy
    // configuration (the proxy environment variables and no_proxy).
    const CEngineSettings& settings = GetEngineContext().settings;
    const std::string proxy = settings.ProxyServer();
    if (!proxy.empty()) {
        CURLcode rc = curl_easy_setopt(m_easy, CURLOPT_PROXY, proxy.c_str());
        const std::string user = settings.ProxyUser();
        if (rc == CURLE_OK && !user.empty()) {
            rc = curl_easy_setopt(m_easy, CURLOPT_PROXYUSERNAME, user.c_str());
            if (rc == CURLE_OK) {
                const std::string password = settings.ProxyPassword();
                rc = curl_easy_setopt(m_easy, CURLOPT_PROXYPASSWORD, password.c_str());
            }
        }
        // A proxy option that fails is only logged, and the exchange goes ahead with whatever
        // proxy setting libcurl kept.
        if (rc != CURLE_OK) {
            EngineLogF(kEngineLogError, "CHttpClient::SetProxy error[ %ld ]",
                       static_cast<long>(MapCurlError(rc)));
        }
    }

    // A raw body's reply is allowed its own, separate quiet period; every other exchange uses the
    // transfer time-out.
    m_quietLimitMs = rawBody ? timeouts.rawBodyReplyMs : timeouts.transferMs;
    // Until the request is out, the wait covers connecting as well.
    m_lastActivity = SteadyMs() + timeouts.connectMs;
    m_sliceStart = EngineNow();
    // Nothing is sent here; the transfer only moves when Drive calls curl_multi_perform.
    curl_multi_add_handle(m_thread->multi, m_easy);
    return 0;
}

template <typename Until>
int CHttpClient::Drive(Until until) {
    // The loop ends with 0 when `until` holds or the transfer has ended; a stop, a failed perform
    // or the quiet time-out return their own numbers first.
    while (!until() && !m_transferDone) {
        if (StopRequested()) {
            return platform_error::kCancelled;
        }
        int running = 0;
        if (curl_multi_perform(m_thread->multi, &running) != CURLM_OK) {
            return platform_error::kInternalError;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_thread->multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                // Results for every handle of this thread's multi handle are stored, since a
                // message read here may belong to another client driving the same handle.
                m_thread->finished[message->easy_handle] = message->data.result;
            }
        }
        // This transfer's end may also have been read while another exchange of the thread
        // drove the handle.
        if (const auto it = m_thread->finished.find(m_easy); it != m_thread->finished.end()) {
            m_transferDone = true;
            m_transferResult = it->second;
            m_thread->finished.erase(it);
        }
        if (until() || m_transferDone) {
            break;
        }
        if (!m_requestSent) {
            long sent = 0;
            if (curl_easy_getinfo(m_easy, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0) {
                m_requestSent = true;
                // Taking the minimum removes the connect allowance from Begin. For example, with
                // connectMs 10000 and the request out after 2 s, the quiet clock starts again from
                // now.
                m_lastActivity = std::min(m_lastActivity, SteadyMs());
            }
        }
        const std::uint64_t now = SteadyMs();
        // The first test skips the check while m_lastActivity still lies in the future, which also
        // keeps the unsigned subtraction from wrapping.
        if (now > m_lastActivity && now - m_lastActivity > m_quietLimitMs) {
            return platform_error::kTimeout;
        }
        // The poll returns as soon as a socket is ready, or after kPollSliceMs at most.
        curl_multi_poll(m_thread->multi, nullptr, 0, kPollSliceMs, nullptr);
    }
    return 0;
}

int CHttpClient::TransferCode() const {
    // The checks below run in order, because a refused redirect or an oversized body also ends the
    // transfer with a callback-caused libcurl error, and only these flags tell them apart.
    if (!m_transferDone || m_transferResult == CURLE_OK) {
        return 0;
    }
    if (m_tooLarge) {
        return platform_error::kInvalidServerResponse;
    }
    if (m_redirectRefused) {
        return platform_error::kUnrecognizedScheme;
    }
    if (m_transferResult == CURLE_ABORTED_BY_CALLBACK) {
        return platform_error::kCancelled;
    }
    // A request that went out and got an answer that is not HTTP. The drive loop may not have
    // seen the request go when its answer ended the transfer in the same step: ask the handle.
    long sent = 0;
    if (m_transferResult == CURLE_UNSUPPORTED_PROTOCOL &&
        (m_requestSent ||
         (curl_easy_getinfo(m_easy, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0))) {
        return platform_error::kInvalidServerResponse;
    }
    return MapCurlError(m_transferResult);
}

// A zero code clears m_lastError but leaves any earlier text, and appends nothing.
int CHttpClient::Fail(int code) {
    m_lastError = code;
    if (code == 0) {
        return 0;
    }
    m_lastErrorText = PlatformErrorText(code, PlatformTextsInEnglish());
    // The library's message is added only when the transfer itself ended with an error; a time-out
    // or stop from Drive leaves the transfer unfinished and gets no message.
    if (m_transferDone && m_transferResult != CURLE_OK && m_errorBuffer[0] != '\0') {
        // The library's reason, for a refused certificate in particular.
        m_lastErrorText += (m_lastErrorText.empty() ? "" : " ");
        m_lastErrorText += m_errorBuffer.data();
    }
    return code;
}

int CHttpClient::Send(bool rawBody) {
    // Begin has already recorded its own failure, so an early return skips Fail, Close and the
    // log.
    int result = Begin(SendKind::kWhole, rawBody);
    if (result != 0) {
        return result;
    }
    result = Drive([] { return false; });
    if (result == 0) {
        result = TransferCode();
    }
    Fail(result);
    // Close runs before the log; m_status, m_body and the headers outlive the easy handle.
    Close();
    LogExchange(result);
    return result;
}

int CHttpClient::SendForStream() {
    int result = Begin(SendKind::kStream, false);
    if (result != 0) {
        return result;
    }
    result = Drive([this] { return m_headersDone; });
    // Headers that never came mean the transfer ended first: its failure if any, otherwise an
    // invalid-response failure.
    if (result == 0 && !m_headersDone) {
        result = TransferCode();
        if (result == 0) {
            result = platform_error::kInvalidServerResponse; // ended without a reply
        }
    }
    if (result == 0 && m_status != 200 && m_status != 206) {
        // A status other than 200 or 206 leaves m_streaming false, so this second drive appends
        // the whole error body to m_body for the caller.
        result = Drive([] { return false; });
        if (result == 0) {
            result = TransferCode();
        }
        if (result == 0) {
            result = service_code::kOtherError;
        }
    }
    // kOtherError is a service outcome, not a platform failure, so LastError stays 0 for it.
    Fail(result == service_code::kOtherError ? 0 : result);
    // On success the handle stays open, so ReadStream can pull the body; the caller must end it
    // with CloseStream or FinishStream.
    if (result != 0) {
        Close();
    }
    LogExchange(result);
    return result;
}

void CHttpClient::SendWithoutReply() {
    if (Begin(SendKind::kHeadersOnly, false) != 0) {
        return;
    }
    // In a headers-only exchange OnBody discards whatever arrives; Close then drops the connection
    // with the rest of the reply unread.
    Fail(Drive([this] { return m_headersDone; }));
    Close();
}

int CHttpClient::ReadStream(char* destination, std::size_t length) {
    if (m_easy == nullptr || length == 0) {
        return 0;
    }
    if (m_limiter != nullptr && m_limiter->Enabled()) {
        // While a limiter is active, each read hands out at most kLimitedPiece bytes, so the bytes
        // paid for in one wait stay small.
        length = std::min(length, kLimitedPiece);
    }
    // Bytes held back by OnBody are handed out before the connection is touched, keeping the body
    // in order.
    if (m_streamOffset < m_stream.size()) {
        const std::size_t count = std::min(length, m_stream.size() - m_streamOffset);
        std::memcpy(destination, m_stream.data() + m_streamOffset, count);
        m_streamOffset += count;
        if (m_streamOffset == m_stream.size()) {
            m_stream.clear();
            m_streamOffset = 0;
        }
        return PayRead(count);
    }
    m_target = destination;
    // The room is clamped to INT_MAX because the count returns as an int.
    m_targetRoom = std::min<std::size_t>(length, INT_MAX);
    m_targetFilled = 0;
    if (m_paused) {
        // Hands the held piece over to the destination at once.
        m_paused = false;
        curl_easy_pause(m_easy, CURLPAUSE_CONT);
    }
    int result = 0;
    // Resuming can already fill the destination, in which case no drive is needed.
    if (m_targetFilled == 0) {
        result = Drive([this] { return m_targetFilled > 0; });
    }
    const std::size_t filled = m_targetFilled;
    // The destination is forgotten before returning, so a later OnBody call (from FinishStream,
    // say) buffers into m_stream instead of writing into caller memory.
    m_target = nullptr;
    m_targetRoom = 0;
    m_targetFilled = 0;
    if (filled > 0) {
        return PayRead(filled);
    }
    if (result == 0) {
        result = TransferCode();
    }
    if (result != 0) {
        Fail(result);
        return -1;
    }
    // Zero bytes with no failure means the body has ended.
    return 0;
}

void CHttpClient::CloseStream() {
    Close();
}

void CHttpClient::FinishStream(std::size_t limit) {
    if (m_easy != nullptr && m_streaming && !m_transferDone && limit > 0) {
        curl_off_t length = -1;
        curl_off_t arrived = 0;
        curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        curl_easy_getinfo(m_easy, CURLINFO_SIZE_DOWNLOAD_T, &arrived);
        // Without a length the rest is unknown: up to `limit` bytes are tried.
        std::size_t left = m_stream.size() - m_streamOffset;
        if (length >= 0) {
            left += length > arrived ? static_cast<std::size_t>(length - arrived) : 0;
        }
        const std::uint64_t deadline = SteadyMs() + kFinishStreamMs;
        std::size_t dropped = 0;
        // Drains only while the expected rest, and the bytes dropped so far, stay within `limit`,
        // and only until kFinishStreamMs has passed. Either bound being crossed ends the loop, and
        // Close then cuts the connection.
        while (left <= limit && dropped <= limit && !m_transferDone && SteadyMs() < deadline) {
            dropped += m_stream.size() - m_streamOffset;
            m_stream.clear();
            m_streamOffset = 0;
            if (m_paused) {
                m_paused = false;
                curl_easy_pause(m_easy, CURLPAUSE_CONT);
            }
            // Each drive stops as soon as a new piece has been buffered, so it can be dropped and
            // the count checked again.
            if (Drive([&] { return !m_stream.empty() || SteadyMs() >= deadline; }) != 0) {
                break;
            }
        }
    }
    Close();
}

void CHttpClient::Close() {
    if (m_thread != nullptr) {
        // The handle leaves the multi handle before it is cleaned up, and its stored result is
        // erased so that a later handle at the same address cannot pick it up.
        curl_multi_remove_handle(m_thread->multi, m_easy);
        m_thread->finished.erase(m_easy);
        ReleaseThreadMulti(m_thread);
        m_thread = nullptr;
    }
    if (m_easy != nullptr) {
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (m_headerList != nullptr) {
        // The header list is freed only after the easy handle that points at it is gone.
        curl_slist_free_all(m_headerList);
        m_headerList = nullptr;
    }
    m_stream.clear();
    m_streamOffset = 0;
    m_paused = false;
}

void CHttpClient::LogExchange(int result) {
    // fetch_add returns the previous value, so the first exchange logged is number 0.
    const int counter = g_requestCounter.fetch_add(1);
    const std::string url = MaskSecrets(m_url);
    std::string request;
    if (m_bodyStorage.empty()) {
        request =
            FormatText("send  request %d: %s %s %s", counter, m_verb.c_str(), url.c_str(), "");
    } else {
        const std::string body = MaskSecrets(m_bodyStorage.substr(0, kLoggedBodyLimit));
        request = FormatText("send  request %d: %s %s [ %s ]", counter, m_verb.c_str(), url.c_str(),
                             body.c_str());
    }
    const std::string headerBlock = JoinLines(RequestHeaderLines(m_requestHeaders));
    std::string shown;
    bool failed = result != 0;
    if (m_kind == SendKind::kStream) {
        // A streamed 200 logs the request headers, since its body went to the reader; any other
        // status logs the error body kept in m_body.
        shown = m_status == 200 ? headerBlock : m_body;
    } else {
        // Outside streaming, a completed exchange whose status is not 200 is still logged at the
        // error level.
        failed = failed || m_status != 200;
        // When the request header block mentions Range, it is logged in place of the reply body.
        shown = headerBlock.find("Range") != std::string::npos ? headerBlock
                                                               : m_body.substr(0, kLoggedBodyLimit);
    }
    const std::string response =
        FormatText("server return %d: [ %d ] %s", counter, m_status, MaskSecrets(shown).c_str());
    const int level = failed ? kEngineLogError : kEngineLogInfo;
    if (result != 0) {
        // Fail's text is preferred; GetErrorText is the fallback when none was recorded, as when
        // Begin failed.
        const std::string text = m_lastErrorText.empty() ? GetErrorText(result) : m_lastErrorText;
        EngineLogF(kEngineLogError, "[ eCode:%d ErrMsg:%s ]", result, text.c_str());
    }
    EngineLog(level, request);
    EngineLog(level, response);
}

std::size_t CHttpClient::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* client = static_cast<CHttpClient*>(self);
    const std::string_view line(data, size * count);
    // Each header line counts as activity for the quiet time-out in Drive.
    client->m_lastActivity = SteadyMs();
    if (line.starts_with("HTTP/")) {
        // A status line starts a new header block, so the headers of a redirect or a 100 Continue
        // reply are dropped from m_rawHeaders.
        client->m_rawHeaders.assign(line); // a new reply (after a redirect or a 100)
        return size * count;
    }
    client->m_rawHeaders.append(line);
    // Only the empty line that closes a block goes on to be parsed; every other line is just
    // collected.
    if (line != "\r\n" && line != "\n" && line != "\r") {
        return size * count;
    }
    long status = 0;
    curl_easy_getinfo(client->m_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status / 100 == 1 || status == 0) {
        return size * count; // informational, or a proxy's answer to CONNECT
    }
    HeaderMap headers;
    // Cookies are parsed into a copy and stored only with the final reply, so cookies set on a
    // followed redirect are not kept.
    HeaderMap cookies = client->m_cookies;
    ParseResponseHeaders(client->m_rawHeaders, headers, cookies);
    if (!client->m_redirectsDisabled && IsRedirect(status) && headers.contains("location")) {
        // Followed: the final reply comes next. Never to another scheme, and never from HTTPS
        // back to plain HTTP; a relative address keeps the scheme.
        const std::string scheme = UrlScheme(headers["location"]);
        if (!scheme.empty() &&
            (!IsAllowedScheme(scheme) || (client->m_https && scheme != "https"))) {
            client->m_redirectRefused = true;
            // Returning fewer bytes than given makes libcurl abort the transfer; TransferCode then
            // reports it through m_redirectRefused.
            return 0;
        }
        if (!scheme.empty()) {
            client->m_https = scheme == "https";
        }
        return size * count;
    }
    client->m_status = static_cast<int>(status);
    client->m_responseHeaders = std::move(headers);
    client->m_cookies = std::move(cookies);
    client->m_headersDone = true;
    // Only a streamed 200 or 206 routes the body to the reader; any other reply body is collected
    // in m_body.
    client->m_streaming = client->m_kind == SendKind::kStream && (status == 200 || status == 206);
    return size * count;
}

std::size_t CHttpClient::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* client = static_cast<CHttpClient*>(self);
    const std::size_t length = size * count;
    client->m_lastActivity = SteadyMs();
    if (client->m_kind == SendKind::kHeadersOnly) {
        return length;
    }
    if (client->m_streaming) {
        std::size_t taken = 0;
        if (client->m_target != nullptr) {
            // What fits in the reader's free room is copied straight to it. For example, with
            // 16384 bytes of room and a 20000-byte piece, 16384 are copied and 3616 wait in
            // m_stream.
            taken = std::min(length, client->m_targetRoom - client->m_targetFilled);
            std::memcpy(client->m_target + client->m_targetFilled, data, taken);
            client->m_targetFilled += taken;
        }
        if (taken == length) {
            return length;
        }
        // One piece waits for the reader; with one waiting already, the connection pauses and
        // offers this piece again once the reader has taken that.
        if (taken == 0 && client->m_stream.size() > client->m_streamOffset) {
            client->m_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        client->m_stream.insert(client->m_stream.end(), data + taken, data + length);
        return length;
    }
    // Returning 0 aborts the transfer; m_tooLarge makes TransferCode report an invalid reply, not
    // a write error.
    if (client->m_body.size() + length > kWholeReplyLimit) {
        client->m_tooLarge = true;
        return 0;
    }
    client->m_body.append(data, length);
    return length;
}

std::size_t CHttpClient::OnUpload(char* data, std::size_t size, std::size_t count, void* self) {
    auto* client = static_cast<CHttpClient*>(self);
    // Only the key cancel is checked here; the other stop flags are seen by Drive between slices.
    if (client->m_cancelled.load()) {
        return CURL_READFUNC_ABORT;
    }
    // After OnSeek, m_uploadOffset never exceeds the body size, so this subtraction does not wrap,
    // and 0 ends the body.
    const std::size_t left = client->m_bodyStorage.size() - client->m_uploadOffset;
    const std::size_t length = std::min({size * count, kUploadSlice, left});
    std::memcpy(data, client->m_bodyStorage.data() + client->m_uploadOffset, length);
    client->m_uploadOffset += length;
    client->m_lastActivity = SteadyMs();
    // A body sent again after a rewind counts once.
    const std::size_t fresh =
        client->m_uploadOffset > client->m_bytesSent
            ? client->m_uploadOffset - static_cast<std::size_t>(client->m_bytesSent)
            : 0;
    client->m_bytesSent += fresh;
    if (!client->m_key.empty() && fresh > 0) {
        GetEngineContext().speedMeter.RecordSample(client->m_key, client->m_sliceStart,
                                                   static_cast<std::uint32_t>(fresh), true);
        AddInFlightBytes(client->m_key, fresh);
    }
    // The next speed sample covers the time from this call on.
    client->m_sliceStart = EngineNow();
    return length;
}

int CHttpClient::OnSeek(void* self, std::int64_t offset, int origin) {
    auto* client = static_cast<CHttpClient*>(self);
    // Only rewinds measured from the start are accepted; an offset equal to the body size is
    // allowed and leaves nothing to send.
    if (origin != SEEK_SET || offset < 0 ||
        static_cast<std::size_t>(offset) > client->m_bodyStorage.size()) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    client->m_uploadOffset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}
