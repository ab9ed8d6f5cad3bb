/*
 * Runs the service calls behind a share link's password and login checks, turning each outcome
 * into a code plus a token or message and optional reply facts. Authentication takes two calls in
 * order: the public key first, then the delivery post with the encrypted password.
 */
#include "net/link_auth.h"

#include "base/message_texts.h"
#include "net/rsa_password.h"
#include "net/service_calls.h"
#include "net/service_request.h"

int AuthenticateLink(const std::string& serviceAddress, const std::string& deliveryCode,
                     const std::string& password, std::string& token, std::string& message,
                     ReplyFacts* facts) {
    // The password leaves the machine encrypted or not at all: without a usable key the
    // authentication fails.
    std::string sent;
    // An empty password skips the key call and posts an empty password.
    if (!password.empty()) {
        ServiceReply keyReply;
        if (const int result = GetPublicKey(serviceAddress, keyReply); result != 0) {
            SetReplyFacts(facts, keyReply);
            // A failed key call passes on its own message, or the generic unusable-reply text when
            // it gave none with that code.
            message = keyReply.errorMessage.empty() && result == service_code::kUnusableReply
                          ? UnusableReplyText()
                          : keyReply.errorMessage;
            return result;
        }
        sent = EncryptPassword(keyReply.resultText, password);
        // EncryptPassword returns empty text when the key cannot be loaded, is too large or fails
        // to encrypt; facts are not set on this path.
        if (sent.empty()) {
            message = UnusableReplyText();
            return service_code::kUnusableReply;
        }
    }
    ServiceReply reply;
    const int result = AuthenticateDelivery(serviceAddress, deliveryCode, sent, reply);
    if (result == 0) {
        token = reply.resultText;
    } else {
        message = reply.errorMessage;
        SetReplyFacts(facts, reply);
    }
    return result;
}

bool IsLinkLoginVerified(const std::string& serviceAddress, const std::string& deliveryCode,
                         int* errorCode, ReplyFacts* facts) {
    ServiceReply reply;
    const int result = IsLoginVerify(serviceAddress, deliveryCode, reply);
    if (errorCode != nullptr) {
        *errorCode = result;
    }
    if (result != 0) {
        SetReplyFacts(facts, reply);
    }
    // A success with a false flag and a failed call both return false; errorCode tells them apart.
    return result == 0 && reply.resultFlag;
}
