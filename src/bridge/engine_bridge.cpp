/*
 * Wraps the transfer manager's C-style calls for the front end. Each wrapper converts its QString
 * arguments to UTF-8 and passes out-pointers for the code, message and reply facts. It then copies
 * every returned text into a QString and hands the buffer back through FreeString. Failures are
 * folded into a BridgeStatus by SetFailure. A single process-wide bridge is created lazily by
 * Instance and destroyed by Shutdown, which stops the pool before the engine. Id lists arrive as
 * one text with a fixed separator after each id and are split by SplitIdList.
 */
#include "bridge/engine_bridge.h"

#include "base/engine_settings.h"
#include "bridge/app_log.h"
#include "bridge/data_folders.h"
#include "bridge/language.h"
#include "bridge/settings.h"
#include "log/sync_my_log.h"
#include "model/reply_facts.h"
#include "transfer/tovu_trans_mgr.h"

#include <QByteArray>

#include <string>

namespace {

// Ends each id in the manager's id lists; SplitIdList matches it as literal Latin-1 text.
constexpr char kIdSeparator[] = "201906122104";

// Set by Instance on its first call and cleared by Shutdown before the bridge is deleted.
CEngineBridge* g_instance = nullptr;

// Engine lines keep their own text: a "%" in a URL must not be read as a format.
void ForwardEngineLog(int level, const char* text) {
    CSyncMyLog* log = GetAppLog();
    if (log == nullptr || text == nullptr) {
        return;
    }
    // Level 0 is information; every other level is written as an error line.
    if (level == 0) {
        log->InfoFormat("%s", text);
    } else {
        log->Error(text);
    }
}

QByteArray Utf8(const QString& text) {
    return text.toUtf8();
}

// A failed call's code, and its message unless the engine gave none.
void SetFailure(BridgeStatus& status, int code, const QString& message, const ReplyFacts& facts) {
    // The code, HTTP status and error-object flag are always overwritten. The message is replaced
    // only when the engine gave one, so a message the caller prepared survives.
    status.code = code;
    if (!message.isEmpty()) {
        status.message = message;
    }
    status.httpStatus = facts.httpStatus;
    status.serviceError = facts.errorObject;
}

} // namespace

CEngineBridge::CEngineBridge(CTovuTransMgr* mgr) : m_mgr(mgr) {}

CEngineBridge::~CEngineBridge() = default;

CEngineBridge* CEngineBridge::Instance() {
    if (g_instance == nullptr) {
        auto* bridge = new CEngineBridge(GetTransMgr());
        // The pool is cleared and started before the bridge becomes visible through g_instance.
        bridge->m_pool.Clear();
        bridge->m_pool.Start(0);
        g_instance = bridge;
    }
    return g_instance;
}

void CEngineBridge::SetCallerAbortFlag(const std::atomic<bool>* flag) {
    CTovuTransMgr::SetCallerAbortFlag(flag);
}

void CEngineBridge::Shutdown() {
    CEngineBridge* bridge = g_instance;
    if (bridge == nullptr) {
        return;
    }
    // Actions first: asked to stop before the engine cancels the requests they wait in, they
    // end without posting a cut-short result.
    bridge->m_pool.RequestStopAll();
    if (bridge->m_mgr != nullptr) {
        bridge->m_mgr->ShutdownEngine();
        // The bridge does not own the manager: it only drops its pointer after shutting the engine
        // down.
        bridge->m_mgr = nullptr;
    }
    // Cleared before the delete, so a later Instance() builds a fresh bridge over GetTransMgr().
    g_instance = nullptr;
    delete bridge;
}

int CEngineBridge::Start() {
    if (m_mgr == nullptr) {
        return 0;
    }
    // Every option, including the stored ones set by ApplyStoredOptions, reaches the manager
    // before StartEngine runs.
    m_mgr->SetOption(kOptionLanguage, GetLanguageCode().c_str());
    m_mgr->SetOption(kOptionDataFolder, GetAppDataFolder().c_str());
    m_mgr->SetLogHook(&ForwardEngineLog);
    ApplyStoredOptions();
    return m_mgr->StartEngine();
}

void CEngineBridge::SetEngineLanguage() {
    if (m_mgr != nullptr) {
        m_mgr->SetOption(kOptionLanguage, GetLanguageCode().c_str());
    }
}

void CEngineBridge::SetDownloadLimit(std::uint64_t bytesPerSecond) {
    if (m_mgr != nullptr) {
        // Sent as decimal text, for example 1048576 for 1 MiB/s; 0 goes through as "0".
        m_mgr->SetOption(kOptionDownloadLimit, std::to_string(bytesPerSecond).c_str());
    }
}

void CEngineBridge::ApplyStoredOptions() {
    if (m_mgr == nullptr) {
        return;
    }
    // Automatic retry counts as on when the setting is absent, and is sent as the text "true" or
    // "false".
    m_mgr->SetOption(kOptionAutoRetry, ReadFlagSetting(kSettingAutoRetry, true) ? "true" : "false");
    SetDownloadLimit(ReadDownloadLimit());
}

// Dereferences m_mgr without a check, so every caller must already have checked that the manager
// exists.
QString CEngineBridge::Take(char* text) {
    if (text == nullptr) {
        return {};
    }
    QString copy = QString::fromUtf8(text);
    m_mgr->FreeString(text);
    return copy;
}

std::optional<QString> CEngineBridge::TakeReply(char* reply, int code, char* message,
                                                const ReplyFacts& facts, BridgeStatus& status) {
    // The message is taken first in both outcomes, so its buffer is always given back. On success
    // the message is dropped and the status is not touched.
    QString messageText = Take(message);
    if (reply == nullptr) {
        // A page's failure never keeps a message from before.
        status.message.clear();
        SetFailure(status, code, messageText, facts);
        return std::nullopt;
    }
    return Take(reply);
}

QStringList CEngineBridge::TakeIdList(char* text) {
    return SplitIdList(Take(text));
}

QString CEngineBridge::ResolveLinkAddress(const QString& linkAddress, BridgeStatus& status) {
    if (m_mgr == nullptr) {
        return {};
    }
    int code = 0;
    char* message = nullptr;
    ReplyFacts facts;
    char* resolved =
        m_mgr->ResolveLinkAddress(Utf8(linkAddress).constData(), &code, &message, &facts);
    // Failure is signalled by a null result; the code is read only in that case. No manager and
    // failure both give an empty QString.
    QString messageText = Take(message);
    if (resolved == nullptr) {
        SetFailure(status, code, messageText, facts);
        return {};
    }
    return Take(resolved);
}

QString CEngineBridge::AuthenticateLink(const QString& serviceAddress, const QString& deliveryCode,
                                        const QString& password, BridgeStatus& status) {
    if (m_mgr == nullptr) {
        return {};
    }
    char* token = nullptr;
    char* message = nullptr;
    ReplyFacts facts;
    const int code =
        m_mgr->AuthenticateLink(Utf8(serviceAddress).constData(), Utf8(deliveryCode).constData(),
                                Utf8(password).constData(), &token, &message, &facts);
    // Both texts are taken before the code is checked, so each buffer is freed whatever the
    // outcome. Failure is judged by the code, not by a null token.
    QString tokenText = Take(token);
    QString messageText = Take(message);
    if (code != 0) {
        SetFailure(status, code, messageText, facts);
        return {};
    }
    return tokenText;
}

bool CEngineBridge::IsLinkLoginVerified(const QString& serviceAddress, const QString& deliveryCode,
                                        BridgeStatus* status) {
    if (m_mgr == nullptr) {
        return false;
    }
    int code = 0;
    ReplyFacts facts;
    const bool verified = m_mgr->IsLinkLoginVerified(Utf8(serviceAddress).constData(),
                                                     Utf8(deliveryCode).constData(), &code, &facts);
    // The status changes only for a non-zero code. Its message is left as the caller had it,
    // because SetFailure is given an empty one.
    if (code != 0 && status != nullptr) {
        SetFailure(*status, code, QString(), facts);
    }
    return verified;
}

std::optional<QString> CEngineBridge::GetDeliveryMetadata(const QString& serviceAddress,
                                                          const QString& linkPath,
                                                          const QString& token, std::int64_t offset,
                                                          BridgeStatus& status,
                                                          const std::atomic<bool>* stop) {
    if (m_mgr == nullptr) {
        return std::nullopt;
    }
    int code = 0;
    char* message = nullptr;
    ReplyFacts facts;
    char* reply =
        m_mgr->GetDeliveryMetadata(Utf8(serviceAddress).constData(), Utf8(linkPath).constData(),
                                   Utf8(token).constData(), &code, &message, offset, stop, &facts);
    return TakeReply(reply, code, message, facts, status);
}

std::optional<QString> CEngineBridge::GetJsonPage(const QString& url, std::int64_t offset,
                                                  BridgeStatus& status,
                                                  const std::atomic<bool>* stop) {
    if (m_mgr == nullptr) {
        return std::nullopt;
    }
    int code = 0;
    char* message = nullptr;
    ReplyFacts facts;
    char* reply = m_mgr->GetJsonPage(Utf8(url).constData(), &code, &message, offset, stop, &facts);
    return TakeReply(reply, code, message, facts, status);
}

QString CEngineBridge::NewDeliveryTask(const QString& downloadUrl, const QString& localPath,
                                       bool isFolder, const QString& taskAddress, int priority,
                                       const QString& password) {
    if (m_mgr == nullptr) {
        return {};
    }
    // A remaining-count address is derived only for a file without a download URL. A folder, or a
    // file with a URL, passes an empty text.
    const QString remainCountUrl =
        downloadUrl.isEmpty() && !isFolder ? RemainCountAddress(taskAddress) : QString();
    // A null id from the manager becomes an empty QString through Take.
    return Take(m_mgr->NewDeliveryDownloadTask(
        kFrontGroupId, Utf8(downloadUrl).constData(), Utf8(localPath).constData(), isFolder,
        Utf8(taskAddress).constData(), priority, Utf8(remainCountUrl).constData(),
        Utf8(password).constData()));
}

bool CEngineBridge::StartTask(const QString& taskId) {
    if (m_mgr == nullptr) {
        return false;
    }
    m_mgr->StartTask(Utf8(taskId).constData());
    return !taskId.isEmpty();
}

bool CEngineBridge::PauseTask(const QString& taskId) {
    if (m_mgr == nullptr) {
        return false;
    }
    m_mgr->PauseTask(Utf8(taskId).constData());
    return !taskId.isEmpty();
}

bool CEngineBridge::DeleteTask(const QString& taskId, bool keepDownloadedPart) {
    if (m_mgr == nullptr) {
        return false;
    }
    if (keepDownloadedPart) {
        m_mgr->DeleteTaskKeepingFiles(Utf8(taskId).constData());
    } else {
        m_mgr->DeleteTask(Utf8(taskId).constData());
    }
    return !taskId.isEmpty();
}

bool CEngineBridge::IsTaskListLoaded() {
    return m_mgr != nullptr && m_mgr->IsLoaded();
}

QStringList CEngineBridge::GetTaskIds() {
    if (m_mgr == nullptr) {
        return {};
    }
    return TakeIdList(m_mgr->GetTaskIdList(kFrontGroupId, 255));
}

QStringList CEngineBridge::GetChangedTaskIds() {
    if (m_mgr == nullptr) {
        return {};
    }
    return TakeIdList(m_mgr->GetChangedTaskIdList(kFrontGroupId));
}

QStringList CEngineBridge::GetSubTaskIds(const QString& taskId) {
    if (m_mgr == nullptr) {
        return {};
    }
    return TakeIdList(m_mgr->GetSubTaskIdList(Utf8(taskId).constData(), 0, -1));
}

QStringList CEngineBridge::GetChangedSubTaskIds(const QString& taskId) {
    if (m_mgr == nullptr) {
        return {};
    }
    return TakeIdList(m_mgr->GetChangedSubTaskIdList(Utf8(taskId).constData()));
}

CTaskViewInfo CEngineBridge::GetTaskView(const QString& taskId) {
    if (m_mgr == nullptr) {
        return {};
    }
    char* text = m_mgr->GetTaskInfo(Utf8(taskId).constData());
    if (text == nullptr) {
        return {};
    }
    // The second argument tells DecodeTaskView it is decoding a task record rather than a sub-task
    // record. The text is freed only after decoding has read it.
    CTaskViewInfo view = DecodeTaskView(text, true);
    m_mgr->FreeString(text);
    return view;
}

CTaskViewInfo CEngineBridge::GetSubTaskView(const QString& taskId, const QString& subTaskPath) {
    if (m_mgr == nullptr) {
        return {};
    }
    char* text = m_mgr->GetSubTaskInfo(Utf8(taskId).constData(), Utf8(subTaskPath).constData());
    if (text == nullptr) {
        return {};
    }
    CTaskViewInfo view = DecodeTaskView(text, false);
    m_mgr->FreeString(text);
    return view;
}

QStringList SplitIdList(const QString& text) {
    QStringList ids;
    // For example, "a201906122104b201906122104" splits into "a", "b" and a trailing empty piece,
    // which is dropped; an empty text gives an empty list.
    for (const QString& piece : text.split(QLatin1String(kIdSeparator))) {
        if (!piece.isEmpty()) {
            ids.append(piece);
        }
    }
    return ids;
}

QString RemainCountAddress(const QString& taskAddress) {
    const qsizetype colon = taskAddress.indexOf(u':');
    if (colon < 0) {
        return {};
    }
    // Starting at colon + 3 skips the "://" after the scheme.
    const qsizetype baseEnd = taskAddress.indexOf(u'/', colon + 3);
    const qsizetype metadata = taskAddress.indexOf(QLatin1String("metadata"));
    if (baseEnd < 0 || metadata < 0) {
        return {};
    }
    // 9 skips "metadata" and the '/' that follows it.
    const qsizetype codeStart = metadata + 9;
    const qsizetype codeEnd = taskAddress.indexOf(u'/', codeStart);
    if (codeEnd < 0 || codeStart > taskAddress.size()) {
        return {};
    }
    const QString base = taskAddress.left(baseEnd);
    const QString code = taskAddress.mid(codeStart, codeEnd - codeStart);
    if (base.isEmpty() || code.isEmpty()) {
        return {};
    }
    return QStringLiteral("%1/v2/delivery/get_remain_download_count/%2").arg(base, code);
}
