/*
 * Checks the platform_error mappings from CURLcode and errno values to the program's error kinds,
 * and the English and Chinese texts for those kinds. Success maps to 0, which has no text. Values
 * the mappings do not name fall to a catch-all kind. For those catch-all values, ErrnoText and
 * CurlErrorText give the library's own message instead of the table text.
 */
#include "base/platform_error.h"
#include "log/wide_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <curl/curl.h>

using namespace platform_error;

TEST(PlatformError, CurlResultsMapToTheirKind) {
    struct Case {
        int curl;
        int expected;
    };
    // CURLE_OK maps to 0, meaning no error. Unnamed codes, negative and out-of-range ones
    // included, fall to kInternalError. Some known codes land there as well, such as
    // CURLE_FAILED_INIT, CURLE_WRITE_ERROR and CURLE_HTTP_RETURNED_ERROR.
    const Case cases[] = {
        {CURLE_OK, 0},
        {CURLE_COULDNT_RESOLVE_HOST, kNameNotResolved},
        {CURLE_COULDNT_RESOLVE_PROXY, kNameNotResolved},
        {CURLE_COULDNT_CONNECT, kCannotConnect},
        {CURLE_OPERATION_TIMEDOUT, kTimeout},
        {CURLE_RECV_ERROR, kConnectionAborted},
        {CURLE_SEND_ERROR, kConnectionAborted},
        {CURLE_PARTIAL_FILE, kConnectionAborted},
        {CURLE_GOT_NOTHING, kConnectionAborted},
        {CURLE_HTTP2, kConnectionAborted},
        {CURLE_HTTP2_STREAM, kConnectionAborted},
        {CURLE_HTTP3, kConnectionAborted},
        {CURLE_SSL_CONNECT_ERROR, kSecureFailure},
        {CURLE_PEER_FAILED_VERIFICATION, kSecureFailure},
        {CURLE_SSL_CERTPROBLEM, kSecureFailure},
        {CURLE_SSL_CIPHER, kSecureFailure},
        {CURLE_SSL_CACERT_BADFILE, kSecureFailure},
        {CURLE_SSL_ENGINE_NOTFOUND, kSecureFailure},
        {CURLE_SSL_ENGINE_SETFAILED, kSecureFailure},
        {CURLE_SSL_ENGINE_INITFAILED, kSecureFailure},
        {CURLE_SSL_ISSUER_ERROR, kSecureFailure},
        {CURLE_SSL_PINNEDPUBKEYNOTMATCH, kSecureFailure},
        {CURLE_SSL_INVALIDCERTSTATUS, kSecureFailure},
        {CURLE_SSL_CRL_BADFILE, kSecureFailure},
        {CURLE_SSL_SHUTDOWN_FAILED, kSecureFailure},
        {CURLE_USE_SSL_FAILED, kSecureFailure},
        {CURLE_SSL_CLIENTCERT, kSecureFailure},
        {CURLE_UNSUPPORTED_PROTOCOL, kUnrecognizedScheme},
        {CURLE_URL_MALFORMAT, kInvalidUrl},
        {CURLE_TOO_MANY_REDIRECTS, kRedirectFailed},
        {CURLE_ABORTED_BY_CALLBACK, kCancelled},
        {CURLE_WEIRD_SERVER_REPLY, kInvalidServerResponse},
        {CURLE_FAILED_INIT, kInternalError},
        {CURLE_WRITE_ERROR, kInternalError},
        {CURLE_HTTP_RETURNED_ERROR, kInternalError},
        {-1, kInternalError},
        {9999, kInternalError},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapCurlError(c.curl), c.expected) << "CURLcode " << c.curl;
    }
}

TEST(PlatformError, ErrnoValuesMapToFileErrors) {
    struct Case {
        int err;
        int expected;
    };
    // errno 0 maps to 0, and unnamed values, even negative ones, give kGeneralFailure. A read-only
    // file system counts as access denied, and an exceeded disk quota counts as disk full.
    const Case cases[] = {
        {0, 0},
        {ENOENT, kFileNotFound},
        {ENOTDIR, kPathNotFound},
        {EACCES, kAccessDenied},
        {EPERM, kAccessDenied},
        {EROFS, kAccessDenied},
        {EBUSY, kSharingViolation},
        {ETXTBSY, kSharingViolation},
        {ENOSPC, kDiskFull},
        {EDQUOT, kDiskFull},
        {EEXIST, kAlreadyExists},
        {ENAMETOOLONG, kNameTooLong},
        {ECANCELED, kCancelled},
        {EIO, kGeneralFailure},
        {EINVAL, kGeneralFailure},
        {-5, kGeneralFailure},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapErrno(c.err), c.expected) << "errno " << c.err;
    }
}

TEST(PlatformError, EveryNumberTheMappingsGiveHasBothTexts) {
    // Gathers the named kinds plus whatever each mapping returns over its inputs, so any mapping
    // target that lacks texts fails here.
    std::vector<int> numbers = {kFileNotFound,
                                kPathNotFound,
                                kAccessDenied,
                                kGeneralFailure,
                                kSharingViolation,
                                kNameTooLong,
                                kDiskFull,
                                kAlreadyExists,
                                kCancelled,
                                kTimeout,
                                kInternalError,
                                kInvalidUrl,
                                kUnrecognizedScheme,
                                kNameNotResolved,
                                kCannotConnect,
                                kConnectionAborted,
                                kInvalidServerResponse,
                                kRedirectFailed,
                                kSecureFailure};
    // CURL_LAST is the sentinel after the last real code, so the inclusive bound also feeds one
    // value past the range, and it must land on a kind that has texts.
    for (int curl = 1; curl <= CURL_LAST; ++curl) {
        numbers.push_back(MapCurlError(curl));
    }
    for (int err = 1; err < 200; ++err) {
        numbers.push_back(MapErrno(err));
    }
    // Both loops start at 1 because 0, the success value, has no text, as the checks below show.
    for (int number : numbers) {
        const std::string english = PlatformErrorText(number, true);
        const std::string chinese = PlatformErrorText(number, false);
        EXPECT_FALSE(english.empty()) << number;
        EXPECT_FALSE(chinese.empty()) << number;
        // The two languages must differ, which catches a Chinese entry left as a copy of the
        // English.
        EXPECT_NE(english, chinese) << number;
        EXPECT_TRUE(IsValidUtf8(chinese)) << number;
    }
    EXPECT_EQ(PlatformErrorText(kNameTooLong, true), "Filename is too long!");
    EXPECT_EQ(PlatformErrorText(kNameTooLong, false), "文件名太长。");
    // 0, and a number that is no kind, give empty text in either language.
    EXPECT_EQ(PlatformErrorText(0, true), "");
    EXPECT_EQ(PlatformErrorText(12345, false), "");
}

// The catch-all kinds carry generic texts, so for EIO and CURLE_FAILED_INIT the library message is
// passed through in both languages. Values with their own kind use the table text.
TEST(PlatformError, CatchAllValuesKeepTheLibraryText) {
    EXPECT_EQ(ErrnoText(EIO, true), std::strerror(EIO));
    EXPECT_EQ(ErrnoText(EIO, false), std::strerror(EIO));
    EXPECT_EQ(ErrnoText(ENOENT, false), PlatformErrorText(kFileNotFound, false));
    EXPECT_EQ(ErrnoText(ENAMETOOLONG, true), "Filename is too long!");

    EXPECT_EQ(CurlErrorText(CURLE_FAILED_INIT, true), curl_easy_strerror(CURLE_FAILED_INIT));
    EXPECT_EQ(CurlErrorText(CURLE_WRITE_ERROR, false), curl_easy_strerror(CURLE_WRITE_ERROR));
    // An unknown code still yields some text.
    EXPECT_FALSE(CurlErrorText(9999, true).empty());
    EXPECT_EQ(CurlErrorText(CURLE_COULDNT_CONNECT, false),
              PlatformErrorText(kCannotConnect, false));
}
