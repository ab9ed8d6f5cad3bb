/*
 * Checks the RSA password helpers and the link authentication calls built on them. LoadPublicKey
 * and EncryptPassword are tried on keys in several text shapes and on oversized key text.
 * AuthenticateLink runs against ScriptServer handlers that serve a public key, decrypt the posted
 * password with the matching RsaKeyPair, and answer with a token or an error object.
 * IsLinkLoginVerified is checked on its boolean reply. A posted body is password= followed by
 * percent-encoded Base64 ciphertext, which PercentDecode undoes.
 */
#include "net/link_auth.h"
#include "net/rsa_password.h"

#include "base/base64.h"
#include "base/engine_context.h"
#include "base/message_texts.h"
#include "net/http_options.h"
#include "support/net_fixture.h"
#include "support/rsa_key_pair.h"
#include "support/script_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Undoes %XX escapes; a percent sign without two characters after it is copied as it stands.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            // std::stoi throws on digits that are not hex; the bodies decoded here hold only
            // escapes made by the client.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(RsaPasswordTest, KeysInEveryShapeEncryptForThePrivateKey) {
    const RsaKeyPair pair;
    std::string crlf = pair.PublicPem();
    // Each search starts two past the replaced position, so the LF just put after its CR is not
    // found again.
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
        crlf.replace(at, 1, "\r\n");
    }
    const struct {
        const char* shape;
        std::string key;
    } cases[] = {
        {"multi-line PEM", pair.PublicPem()},
        {"bare body on one line", pair.PublicBody()},
        {"markers around one line",
         "-----BEGIN PUBLIC KEY-----" + pair.PublicBody() + "-----END PUBLIC KEY-----"},
        {"CR LF lines", crlf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        ASSERT_NE(LoadPublicKey(c.key), nullptr);
        const std::string encrypted = EncryptPassword(c.key, "pass wört");
        // 344 characters are the Base64 of 256 bytes: 85 full groups and one leftover byte, hence
        // the closing ==.
        EXPECT_EQ(encrypted.size(), 344u);
        EXPECT_THAT(encrypted, EndsWith("=="));
        EXPECT_EQ(pair.Decrypt(Base64Decode(encrypted)), "pass wört");
    }
    // With 256-byte blocks, 245 bytes is the largest plaintext that PKCS #1 v1.5 padding allows
    // (256 - 11); one more byte yields an empty result.
    EXPECT_EQ(EncryptPassword(pair.PublicPem(), std::string(246, 'x')), ""); // too long
    EXPECT_NE(EncryptPassword(pair.PublicPem(), std::string(245, 'x')), "");
    EXPECT_EQ(EncryptPassword("not a key", "p"), "");
    EXPECT_EQ(LoadPublicKey(""), nullptr);
}

// A hostile service may send a key text as long as a reply can be: it is refused before any
// work that grows with it (erasing markers one by one took hours on a few megabytes).
TEST(RsaPasswordTest, AKeyTextLongerThanAnyKeyIsRefusedUnread) {
    const RsaKeyPair pair;
    std::string markers;
    // Repeats the marker until the text reaches 8 MiB.
    while (markers.size() < (8u << 20)) {
        markers += "-----BEGIN PUBLIC KEY-----";
    }
    const struct {
        const char* shape;
        std::string key;
    } cases[] = {
        {"key padded past the bound", pair.PublicPem() + std::string(kLargestKeyText, '\n')},
        {"megabytes of markers", markers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        EXPECT_EQ(LoadPublicKey(c.key), nullptr);
        EXPECT_EQ(EncryptPassword(c.key, "p"), "");
    }
    // Padding by half the bound still loads, so the limit lies between the two padded lengths.
    EXPECT_NE(LoadPublicKey(pair.PublicPem() + std::string(kLargestKeyText / 2, '\n')), nullptr);
}

using LinkAuthTest = NetTest;

TEST_F(LinkAuthTest, ThePasswordTravelsEncryptedAndComesBackAsATokenOrAMessage) {
    const RsaKeyPair pair;
    ScriptServer server([&](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        if (r.requestLine.starts_with("GET /v2/system/get_publickey")) {
            return c.Reply(200, "{\"public_key\":\"" + pair.PublicBody() + "\"}");
        }
        // substr(9) skips "password=", which is nine characters.
        const std::string body = PercentDecode(r.body.substr(9));
        const std::string password = body.empty() ? "" : pair.Decrypt(Base64Decode(body));
        // Accepts the right password, a body of "clear", or an empty body; anything else gets an
        // error object with a message.
        if (password == "right" || body == "clear" || body.empty()) {
            return c.Reply(200, "{\"token\":\"TOK\"}");
        }
        return c.Reply(200, "{\"type\":\"error\",\"code\":\"password is wrong\","
                            "\"message\":\"wrong password\"}");
    });
    const std::string base = server.Url("");
    std::string token;
    std::string message;
    EXPECT_EQ(AuthenticateLink(base, "CODE", "right", token, message), 0);
    EXPECT_EQ(token, "TOK");
    const auto posted = server.Requests().back();
    EXPECT_EQ(posted.requestLine, "POST /v2/delivery/auth/CODE HTTP/1.1");
    const std::string base64 = PercentDecode(posted.body.substr(9));
    EXPECT_EQ(base64.size(), 344u);
    // Each + and = in the Base64 becomes a three-character %XX escape, two characters longer,
    // which the body length check adds back.
    const auto escaped = std::count(base64.begin(), base64.end(), '+') +
                         std::count(base64.begin(), base64.end(), '=');
    EXPECT_EQ(posted.body.size(), 9u + 344u + 2u * static_cast<std::size_t>(escaped));
    // The password is masked in the log exactly once.
    EXPECT_THAT(m_log.Count("password=***"), 1u);

    token.clear();
    EXPECT_EQ(AuthenticateLink(base, "CODE", "wrong", token, message), service_code::kOtherError);
    EXPECT_EQ(token, "");
    EXPECT_EQ(message, "wrong password");

    const std::size_t before = server.Requests().size();
    // An empty password is posted as it is, without fetching a key.
    EXPECT_EQ(AuthenticateLink(base, "CODE", "", token, message), 0);
    ASSERT_EQ(server.Requests().size(), before + 1); // no key request
    EXPECT_EQ(server.Requests().back().body, "password=");
}

TEST_F(LinkAuthTest, WithoutAUsableKeyThePasswordIsNeverSent) {
    // Each case gives the key reply, the expected result code and the expected message; in none
    // may a POST follow.
    struct Case {
        const char* what;
        int status;
        std::string body;
        int code;
        const char* message;
    } cases[] = {
        {"error object", 404,
         R"({"type":"error","code":"file/folder not found","message":"no key here"})", 20005,
         "no key here"},
        {"empty body", 200, "", 20002, "The service's reply could not be read"},
        {"no key member", 200, "{}", 20002, "The service's reply could not be read"},
        {"unreadable key", 200, R"({"public_key":"not a key"})", 20002,
         "The service's reply could not be read"},
        {"nested too deep", 200, std::string(5 << 20, '['), 20002,
         "The service's reply could not be read"},
    };
    // A new server for each case keeps the recorded requests apart.
    for (const Case& c : cases) {
        ScriptServer server([&](const ScriptServer::Request&, ScriptServer::Connection& conn) {
            return conn.Reply(c.status, c.body);
        });
        std::string token;
        std::string message;
        EXPECT_EQ(AuthenticateLink(server.Url(""), "CODE", "secret", token, message), c.code)
            << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(token, "") << c.what;
        for (const auto& request : server.Requests()) {
            EXPECT_FALSE(request.requestLine.starts_with("POST")) << c.what;
        }
    }
}

TEST_F(LinkAuthTest, PostedCiphertextIsPercentEncodedBase64) {
    const RsaKeyPair pair;
    // The padding is random, so a few encryptions show the different characters.
    ScriptServer server([&](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        if (r.requestLine.starts_with("GET /v2/system/get_publickey")) {
            return c.Reply(200, "{\"public_key\":\"" + pair.PublicBody() + "\"}");
        }
        return c.Reply(200, "{}");
    });
    std::string token;
    std::string message;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(AuthenticateLink(server.Url(""), "C", "pw", token, message), 0);
        EXPECT_EQ(token, ""); // a reply without "token"
        const std::string body = server.Requests().back().body;
        // No raw + or = may appear after the field name; position 8 is the = of password=.
        EXPECT_EQ(body.find('+'), std::string::npos);
        EXPECT_EQ(body.find('='), 8u); // only "password=" itself
        // The closing == of the Base64 arrives as %3d%3d, in lower-case hex.
        EXPECT_THAT(body, EndsWith("%3d%3d"));
        EXPECT_EQ(pair.Decrypt(Base64Decode(PercentDecode(body.substr(9)))), "pw");
    }
}

TEST_F(LinkAuthTest, LoginVerification) {
    ScriptServer server([](const ScriptServer::Request& r, ScriptServer::Connection& c) {
        // Only a JSON true counts: an error object carrying the flag, the string "true" and an
        // unreachable server all give false.
        if (r.requestLine.find("/ONLY") != std::string::npos) {
            return c.Reply(200, "{\"isLoginVerify\":true}");
        }
        if (r.requestLine.find("/BROKEN") != std::string::npos) {
            return c.Reply(200, "{\"type\":\"error\",\"code\":\"x\",\"isLoginVerify\":true}");
        }
        return c.Reply(200, "{\"isLoginVerify\":\"true\"}");
    });
    EXPECT_TRUE(IsLinkLoginVerified(server.Url(""), "ONLY"));
    EXPECT_FALSE(IsLinkLoginVerified(server.Url(""), "BROKEN"));
    EXPECT_FALSE(IsLinkLoginVerified(server.Url(""), "TEXT"));
    EXPECT_FALSE(IsLinkLoginVerified("http://127.0.0.1:1", "ONLY"));
    // The first recorded request shows the path the check uses.
    EXPECT_THAT(server.Requests()[0].requestLine,
                HasSubstr("GET /v2/delivery/is_login_verify/ONLY "));
}

} // namespace
