/*
 * Turns what was typed into the add dialog into a confirmed share link in two stages. CheckLink
 * makes the service requests through RequestWithRetry: it resolves a short address, authenticates,
 * and checks whether the link is for logged-in users only. It records the furthest step it reached
 * in a LinkCheck. FinishLinkConfirm then maps that step to a dialog outcome, a message in the
 * current language and a field to focus, and it writes a setting only on acceptance. ConfirmLink
 * chains the two.
 */
#include "intake/link_confirm.h"

#include "base/message_texts.h"
#include "bridge/engine_bridge.h"
#include "bridge/lang_text.h"
#include "bridge/settings.h"
#include "intake/link_retry.h"

namespace {

constexpr QLatin1String kSchemeMark("://");

// Every refusal keeps the dialog open; only the message, the focused field and the error code
// differ.
LinkConfirmResult Refused(const QString& message, ConfirmFocus focus, int errorCode = 0) {
    LinkConfirmResult result;
    result.outcome = ConfirmOutcome::kStayOpen;
    result.message = message;
    result.focus = focus;
    result.errorCode = errorCode;
    return result;
}

} // namespace

LinkParts SplitLinkAddress(const QString& fullAddress) {
    // The delivery code ends before a query or a fragment; what follows is ignored, or it would
    // become part of every address built from the code.
    qsizetype end = 0;
    while (end < fullAddress.size() && fullAddress[end] != u'?' && fullAddress[end] != u'#') {
        ++end;
    }
    const QString workingAddress = fullAddress.left(end);
    LinkParts parts;
    const qsizetype mark = workingAddress.indexOf(kSchemeMark);
    if (mark >= 0) {
        const qsizetype slash = workingAddress.indexOf(u'/', mark + kSchemeMark.size());
        if (slash >= 0) {
            parts.serviceAddress = workingAddress.left(slash);
        }
    }
    // With no "/" at all, lastIndexOf gives -1, so the whole working address becomes the delivery
    // code.
    parts.deliveryCode = workingAddress.mid(workingAddress.lastIndexOf(u'/') + 1);
    return parts;
}

LinkCheck CheckLink(CEngineBridge* bridge, const QString& linkAddress, const QString& password,
                    const LinkRetryPolicy* retry) {
    using Step = LinkCheck::Step;
    LinkCheck check;
    check.typed = linkAddress.trimmed();
    check.password = password;
    if (check.typed.isEmpty()) {
        check.step = Step::kEmpty;
        return check;
    }
    const auto failed = [&check](Step step, const BridgeStatus& status) {
        check.step = step;
        check.errorCode = status.code;
        check.errorMessage = status.message;
        return check;
    };

    QString working = check.typed;
    // An address holding "/link/view/" is used as typed; any other must first come back resolved
    // from the service.
    if (!working.contains(QLatin1String("/link/view/"))) {
        BridgeStatus status;
        working.clear();
        if (bridge != nullptr) {
            RequestWithRetry(retry, status, [&](BridgeStatus& attempt) {
                working = bridge->ResolveLinkAddress(check.typed, attempt);
                // An empty reply with code 0 counts as a finished attempt, so it is not asked
                // again, yet it still fails below as kResolveFailed with code 0.
                return !working.isEmpty() || attempt.code == 0;
            });
        }
        if (working.isEmpty()) {
            return failed(Step::kResolveFailed, status);
        }
    }
    // -1 means no "://", and 0 means it starts the address with no scheme name before it, as in
    // "://x".
    if (working.indexOf(kSchemeMark) <= 0) {
        check.step = Step::kNoScheme;
        return check;
    }

    const LinkParts parts = SplitLinkAddress(working);
    check.serviceAddress = parts.serviceAddress;
    check.deliveryCode = parts.deliveryCode;
    BridgeStatus status;
    if (bridge != nullptr) {
        RequestWithRetry(retry, status, [&](BridgeStatus& attempt) {
            check.accessToken = bridge->AuthenticateLink(parts.serviceAddress, parts.deliveryCode,
                                                         password, attempt);
            return !check.accessToken.isEmpty() || attempt.code == 0;
        });
    }
    if (check.accessToken.isEmpty()) {
        // No token and no error (no engine, or a reply without one) shows code 0.
        return failed(Step::kAuthFailed, status);
    }
    // loginStatus is never copied into the check, so a login check that fails leaves no error code
    // on an opened link; loginOnly stays false unless the service says otherwise.
    bool loginOnly = false;
    if (bridge != nullptr) {
        BridgeStatus loginStatus;
        RequestWithRetry(retry, loginStatus, [&](BridgeStatus& attempt) {
            loginOnly =
                bridge->IsLinkLoginVerified(parts.serviceAddress, parts.deliveryCode, &attempt);
            return attempt.code == 0;
        });
    }
    check.step = loginOnly ? Step::kLoginOnly : Step::kOpened;
    return check;
}

LinkConfirmResult FinishLinkConfirm(const LinkCheck& check) {
    using Step = LinkCheck::Step;
    // The first three steps refuse before any link parts exist, so their results carry no service
    // address, code or token.
    switch (check.step) {
    case Step::kEmpty:
        return Refused(GetLangText(lang_text::kEnterLinkAddress), ConfirmFocus::kLinkAddress);
    case Step::kResolveFailed:
        return Refused(ErrorMessageText(check.errorMessage, check.errorCode),
                       ConfirmFocus::kLinkAddress, check.errorCode);
    case Step::kNoScheme:
        return Refused(GetLangText(lang_text::kInvalidLink), ConfirmFocus::kLinkAddress);
    default:
        break;
    }
    LinkConfirmResult result;
    result.serviceAddress = check.serviceAddress;
    result.deliveryCode = check.deliveryCode;
    result.accessToken = check.accessToken;
    if (check.step == Step::kAuthFailed) {
        // A protected link refuses an empty password like a wrong one; the user just has not
        // typed it yet.
        result.passwordMissing =
            check.password.isEmpty() && check.errorCode == service_code::kOtherError;
        // Any other authentication failure shows the service's own message, worded from its code.
        result.message = result.passwordMissing
                             ? GetLangText(lang_text::kPasswordNeeded)
                             : ErrorMessageText(check.errorMessage, check.errorCode);
        result.focus = ConfirmFocus::kPassword;
        result.errorCode = check.errorCode;
        return result;
    }
    if (check.step == Step::kLoginOnly) {
        // The link did open, so the parts and token are still in the result even though the dialog
        // closes with Cancel.
        result.outcome = ConfirmOutcome::kCancelled;
        result.message = GetLangText(lang_text::kLoginOnlyLink);
        return result;
    }
    // Only acceptance stores anything, and it stores the trimmed typed address, not the resolved
    // one.
    WriteSetting(kSettingDeliveryUrl, check.typed.toStdString());
    result.outcome = ConfirmOutcome::kAccepted;
    result.password = check.password;
    return result;
}

LinkConfirmResult ConfirmLink(CEngineBridge* bridge, const QString& linkAddress,
                              const QString& password, const LinkRetryPolicy* retry) {
    return FinishLinkConfirm(CheckLink(bridge, linkAddress, password, retry));
}
