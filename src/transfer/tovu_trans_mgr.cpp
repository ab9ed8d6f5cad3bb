/*
 * Exposes the transfer engine through a C-style interface. Entry points turn nullable C strings
 * into std::string, work through the task manager published in the runtime context, and return
 * malloc'd texts that the caller frees with FreeString. StartEngine and ShutdownEngine, serialized
 * by one mutex, create and tear down that manager and the dispatcher. Between those calls, the
 * task calls load the manager and return null or 0 when no engine runs. Most state changes are
 * queued as changer objects through QueueNew instead of applied at once. Changed ids gather in
 * m_changed until the GetChanged lists take them.
 */
#include "transfer/tovu_trans_mgr.h"

#include "base/allocator_arenas.h"
#include "base/engine_context.h"
#include "base/engine_log.h"
#include "base/json_fields.h"
#include "base/json_text.h"
#include "base/message_texts.h"
#include "base/secret_mask.h"
#include "engine/changer_cleanup.h"
#include "engine/changer_new_tasks.h"
#include "engine/changer_task_state.h"
#include "engine/changer_task_token.h"
#include "engine/dispatch_task_worker.h"
#include "engine/id_list_text.h"
#include "engine/running_engine.h"
#include "engine/runtime_context.h"
#include "engine/send_action_record_worker.h"
#include "engine/task_mgr.h"
#include "log/debug_trace.h"
#include "model/box_file_json.h"
#include "model/delivery_url.h"
#include "net/capability_query.h"
#include "net/http_options.h"
#include "net/link_auth.h"
#include "net/service_calls.h"
#include "net/service_request.h"
#include "net/statistics_config.h"
#include "pipeline/pipeline_workers.h"
#include "transfer/data_folder_lock.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

using json_fields::ReadBool;
using json_fields::ReadText;

// A null pointer becomes an empty string, so the entry points here accept null for any text
// argument.
std::string Arg(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// A text the caller gives back with FreeString.
char* NewText(const std::string& text) {
    // malloc pairs with the std::free in FreeString, and an allocation failure gives the caller
    // null. Embedded NUL bytes are copied too, but a C reader stops at the first one.
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

// The id list of a taken set, logged with its size.
char* IdListText(const std::set<std::string>& ids, const char* logPrefix) {
    const std::string list = JoinIdList(ids);
    EngineLogF(kEngineLogInfo, "%s:size:%d:content:%s", logPrefix, static_cast<int>(ids.size()),
               list.c_str());
    return NewText(list);
}

void SetOut(char** out, const std::string& text) {
    if (out != nullptr) {
        *out = NewText(text);
    }
}

// The reply's error message, when it has one.
void SetMessage(char** out, const ServiceReply& reply) {
    // An empty message leaves null rather than an empty text, so any non-null result needs
    // FreeString.
    if (out != nullptr) {
        *out = reply.errorMessage.empty() ? nullptr : NewText(reply.errorMessage);
    }
}

void SetCode(int* out, int code) {
    if (out != nullptr) {
        *out = code;
    }
}

// nullopt (logged) when the text is not a JSON object.
std::optional<BoxFileInfo> ReadBoxFile(const char* json, bool& isFolder) {
    // Reset first, so a caller that reads isFolder after nullopt finds false.
    isFolder = false;
    rapidjson::Document document;
    const std::string text = Arg(json);
    if (!ParseJsonObject(text, document)) {
        // Masked before logging, as are the task texts logged elsewhere in this file.
        EngineLogF(kEngineLogError, "NewTask: unreadable box file: %s", MaskSecrets(text).c_str());
        return std::nullopt;
    }
    isFolder = ReadBool(document, "is_folder");
    return ReadBoxFileFields(document, "remain_download");
}

std::optional<CTaskInfo> NewTaskRecord(const char* groupId, const char* boxFileJson,
                                       const char* localPath, bool isUpload, int priority,
                                       const char* password) {
    bool isFolder = false;
    const std::optional<BoxFileInfo> box = ReadBoxFile(boxFileJson, isFolder);
    if (!box) {
        return std::nullopt;
    }
    CTaskInfo task = MakeTaskInfo(*box, Arg(localPath));
    task.is_upload = isUpload;
    // An upload decides between folder and file from the local path itself. The error_code
    // overload yields false for a missing path instead of throwing. A download trusts the
    // is_folder field of the JSON.
    if (isUpload) {
        std::error_code error;
        task.is_folder = std::filesystem::is_directory(task.local_file.path, error);
    } else {
        task.is_folder = isFolder;
    }
    task.priority = priority;
    task.group_id = Arg(groupId);
    task.pass = Arg(password);
    return task;
}

// Builds the record shared by URL and delivery downloads. Unlike NewTaskRecord, it sets no
// password; the delivery caller adds one.
CTaskInfo DownloadTaskRecord(const char* groupId, const BoxFileInfo& box, const char* localPath,
                             bool isFolder, int priority) {
    CTaskInfo task = MakeTaskInfo(box, Arg(localPath));
    task.is_folder = isFolder;
    task.is_upload = false;
    task.priority = priority;
    task.group_id = Arg(groupId);
    return task;
}

// Objects of the running engine, owned here from StartEngine to ShutdownEngine.
struct EngineObjects {
    CDataFolderLock folderLock;
    std::unique_ptr<CTaskMgr> tasks;
    std::unique_ptr<CDispatchTaskWorker> dispatcher;
    // Engines whose threads did not all stop: never destroyed.
    std::vector<std::shared_ptr<void>> keptAlive;
    // Locks moved out of folderLock after a timed-out shutdown stay held. flock conflicts between
    // separate opens even within one process, so a later StartEngine on the same folder gets
    // kDataFolderInUse.
    std::vector<std::unique_ptr<CDataFolderLock>> keptLocks;
};

EngineObjects& Objects() {
    // Allocated once and never deleted, so no destructor runs at exit while a thread that was kept
    // alive may still reach these objects.
    static EngineObjects* objects = new EngineObjects();
    return *objects;
}

// Serializes StartEngine and ShutdownEngine. The task calls do not take this lock; they load the
// atomics in RuntimeContext instead.
std::mutex g_lifecycleMutex;

// NewTaskAsync's result for a box file text that is not a JSON object: nothing was queued.
constexpr int kUnreadableItem = 1;

} // namespace

CTovuTransMgr* GetTransMgr() {
    // Never destroyed: engine threads that overran their stop bound may still report to it.
    static CTovuTransMgr* manager = [] {
        // The static initializer runs once, thread-safely, and publishes the manager as the task
        // event sink before any caller receives it. StartEngine stores its own this there again.
        auto* created = new CTovuTransMgr();
        GetRuntimeContext().taskEvents.store(created);
        return created;
    }();
    return manager;
}

CTovuTransMgr::~CTovuTransMgr() = default;

void CTovuTransMgr::SetCallerAbortFlag(const std::atomic<bool>* flag) {
    SetThreadAbortFlag(flag);
}

char* CTovuTransMgr::ResolveLinkAddress(const char* linkAddress, int* errorCode,
                                        char** errorMessage, ReplyFacts* facts) {
    ServiceReply reply;
    // The global ::ResolveLinkAddress does the work. Code 0 returns the result text; any other
    // code returns null, with the message and reply facts filled in.
    const int code = ::ResolveLinkAddress(Arg(linkAddress), reply);
    SetCode(errorCode, code);
    if (code != 0) {
        SetMessage(errorMessage, reply);
        SetReplyFacts(facts, reply);
        return nullptr;
    }
    return NewText(reply.resultText);
}

int CTovuTransMgr::AuthenticateLink(const char* serviceAddress, const char* deliveryCode,
                                    const char* password, char** token, char** errorMessage,
                                    ReplyFacts* facts) {
    std::string tokenText;
    std::string message;
    // facts goes straight to the lower call. The token is handed back only on success, and the
    // message only on failure and only when it is not empty.
    const int code = ::AuthenticateLink(Arg(serviceAddress), Arg(deliveryCode), Arg(password),
                                        tokenText, message, facts);
    if (code == 0) {
        SetOut(token, tokenText);
    } else if (errorMessage != nullptr) {
        *errorMessage = message.empty() ? nullptr : NewText(message);
    }
    return code;
}

bool CTovuTransMgr::IsLinkLoginVerified(const char* serviceAddress, const char* deliveryCode,
                                        int* errorCode, ReplyFacts* facts) {
    return ::IsLinkLoginVerified(Arg(serviceAddress), Arg(deliveryCode), errorCode, facts);
}

char* CTovuTransMgr::GetDeliveryMetadata(const char* serviceAddress, const char* linkPath,
                                         const char* accessToken, int* errorCode,
                                         char** errorMessage, std::int64_t offset,
                                         const std::atomic<bool>* stop, ReplyFacts* facts) {
    // For example, address A, path p and token t give A/v2/delivery/metadata/p?token=t, which is
    // fetched as a page starting at offset.
    const std::string url = Arg(serviceAddress) + "/v2/delivery/metadata/" + Arg(linkPath) +
                            "?token=" + Arg(accessToken);
    return GetJsonPage(url.c_str(), errorCode, errorMessage, offset, stop, facts);
}

char* CTovuTransMgr::GetJsonPage(const char* url, int* errorCode, char** errorMessage,
                                 std::int64_t offset, const std::atomic<bool>* stop,
                                 ReplyFacts* facts) {
    ServiceReply reply;
    // offset and stop pass through unchanged. On failure, the message and facts come from the
    // reply.
    const int code = ::GetJsonPage(Arg(url), offset, reply, stop);
    SetCode(errorCode, code);
    if (code != 0) {
        SetMessage(errorMessage, reply);
        SetReplyFacts(facts, reply);
        return nullptr;
    }
    return NewText(reply.body);
}

char* CTovuTransMgr::GetDownloadUrl(const char* url, int* errorCode, char** errorMessage) {
    ServiceReply reply;
    // CheckErrorReply turns an error reported inside a received reply into a code, and any nonzero
    // code returns null.
    if (::GetJson(Arg(url), reply) != 0) {
        SetMessage(errorMessage, reply);
        return nullptr;
    }
    const int code = CheckErrorReply(reply);
    SetCode(errorCode, code);
    if (code != 0) {
        return nullptr;
    }
    rapidjson::Document document;
    // A successful reply whose body is not a JSON object yields an empty text rather than null, so
    // null still means an error.
    if (!ParseJsonObject(reply.body, document)) {
        return NewText(std::string());
    }
    return NewText(ReadText(document, "downloadUrl"));
}

char* CTovuTransMgr::GetContentLength(const char* url, std::int64_t* size, int* errorCode,
                                      char** errorMessage) {
    ServiceReply reply;
    // size receives -1 unless GetWithContentLength sets a length, and it is written on failure as
    // well.
    std::int64_t length = -1;
    const int code = ::GetWithContentLength(Arg(url), reply, length);
    if (size != nullptr) {
        *size = length;
    }
    if (code != 0) {
        SetMessage(errorMessage, reply);
        return nullptr;
    }
    SetCode(errorCode, 0);
    return NewText(reply.body);
}

void CTovuTransMgr::SetOption(int type, const char* value) {
    EngineContext& context = GetEngineContext();
    context.settings.SetOption(type, Arg(value));
    if (type == kOptionDownloadLimit) {
        // At once, for the reads in progress too (an unreadable value changed nothing).
        context.downloadLimiter.SetRate(context.settings.DownloadLimit());
    }
}

int CTovuTransMgr::StartEngine() {
    std::lock_guard lifecycle(g_lifecycleMutex);
    EngineContext& context = GetEngineContext();
    RuntimeContext& runtime = GetRuntimeContext();
    EngineObjects& objects = Objects();
    // A second StartEngine while an engine runs does nothing and returns 0.
    if (objects.dispatcher != nullptr) {
        return 0;
    }
    // Acquire also returns true for an empty folder or for a lock file it cannot open, so only a
    // lock held through another open refuses the start. Nothing has been started at that point.
    if (!objects.folderLock.Acquire(context.settings.DataFolder())) {
        EngineLogF(kEngineLogError, "StartEngine: the data folder is in use: %s",
                   context.settings.DataFolder().c_str());
        return engine_code::kDataFolderInUse;
    }
    // Cleared so that requests work again after an earlier ShutdownEngine set it.
    SetHttpShutdown(false);
    BoundAllocatorArenas(); // before the engine's threads allocate
    InstallPipelineWorkers();
    // Asked once per start, before the dispatcher starts.
    context.settings.SetIncrementalSync(QueryIncrementalSync());
    runtime.taskEvents.store(this);
    // The task manager is published before the dispatcher is built and started, so the
    // dispatcher's work and the task calls both find it.
    objects.tasks = std::make_unique<CTaskMgr>(this);
    runtime.taskMgr.store(objects.tasks.get());
    objects.dispatcher = std::make_unique<CDispatchTaskWorker>(*objects.tasks);
    // Auto-delete stays off because objects.dispatcher owns the dispatcher and resets it at
    // shutdown.
    objects.dispatcher->SetAutoDelete(false);
    runtime.dispatcher.store(objects.dispatcher.get());
    objects.dispatcher->Start();
    // Created at most once per process and only for a public service address. ShutdownEngine never
    // stops or deletes it.
    if (runtime.statisticsWorker.load() == nullptr &&
        IsPublicServiceAddress(context.settings.ServiceAddress())) {
        auto* statistics = new CSendActionRecordWorker();
        statistics->SetAutoDelete(false);
        runtime.statisticsWorker.store(statistics);
        statistics->Start();
    }
    return 0;
}

void CTovuTransMgr::ShutdownEngine() {
    std::lock_guard lifecycle(g_lifecycleMutex);
    EngineContext& context = GetEngineContext();
    RuntimeContext& runtime = GetRuntimeContext();
    EngineObjects& objects = Objects();
    if (objects.dispatcher == nullptr) {
        return;
    }
    // The dispatcher first, so it launches nothing while the others stop; then every transfer
    // is cancelled and every worker asked to stop and joined within the bound.
    const bool dispatcherStopped = objects.dispatcher->StopAndWait(CWorkerBase::TerminateTimeout());
    SetHttpShutdown(true);
    // stillRunning counts the workers that outlived the bound.
    const std::size_t stillRunning = TerminateAllWorkers();
    ReapFinishedWorkers();
    const bool allStopped = dispatcherStopped && stillRunning == 0;
    if (allStopped) {
        // What the workers reported while they stopped (parts written, files finished) is
        // recorded before the stores are flushed.
        objects.dispatcher->ApplyQueuedChanges();
    }
    // The statistics worker, once created, lives as long as the process: a worker that
    // overran its stop bound may still report to it, and it is started only once.
    runtime.dispatcher.store(nullptr);
    // Both runtime pointers are cleared before any object is destroyed, so a task call made
    // afterwards loads null and returns early.
    runtime.taskMgr.store(nullptr);
    context.speedMeter.Clear();
    // The caller's log hook is dropped at every shutdown; after a restart it must be set again
    // with SetLogHook.
    SetEngineLogHook(nullptr);
    if (allStopped) {
        objects.dispatcher.reset();
        objects.tasks.reset(); // flushes the stores
        // Released only after the reset has flushed the stores, so another process cannot open the
        // folder's store before the stores are written.
        objects.folderLock.Release();
        return;
    }
    // A thread that missed its bound may still use the container or queue on the dispatcher:
    // both stay alive for the rest of the process, and so does the lock on the data folder,
    // since that thread may still write its stores.
    DebugTrace("ShutdownEngine: %zu worker(s) did not stop; the engine is kept alive\n",
               stillRunning + (dispatcherStopped ? 0 : 1));
    // The kept task manager is never destroyed, so its destructor never flushes; the stores are
    // flushed here instead.
    objects.tasks->FlushAll();
    // Moving out leaves dispatcher and tasks null, so a later StartEngine builds new ones.
    objects.keptAlive.push_back(std::move(objects.dispatcher));
    objects.keptAlive.push_back(std::move(objects.tasks));
    // The move constructor takes the descriptor and leaves folderLock at -1, so nothing unlocks
    // it. The moved lock lives on in keptLocks.
    objects.keptLocks.push_back(std::make_unique<CDataFolderLock>(std::move(objects.folderLock)));
}

void CTovuTransMgr::SetLogHook(void (*hook)(int level, const char* text)) {
    SetEngineLogHook(hook);
}

// Returns the new task's id, or the existing id when the same task is already in the same
// non-empty group. Returns null when no engine runs, when the same task exists under another or an
// empty group, or when adding fails.
char* CTovuTransMgr::AddNewTask(const CTaskInfo& task, const char* logPrefix) {
    EngineLogF(kEngineLogInfo, "%s%s", logPrefix, MaskSecrets(task.ToJson()).c_str());
    CTaskMgr* tasks = GetRuntimeContext().taskMgr.load();
    if (tasks == nullptr) {
        return nullptr;
    }
    if (const std::shared_ptr<CTaskEntry> same = tasks->GetSameTask(task)) {
        const CTaskInfo existing = same->Info();
        if (!existing.group_id.empty() && existing.group_id == task.group_id) {
            return NewText(existing.task_id);
        }
        return nullptr;
    }
    CTaskInfo added = task;
    // AddNewTask fills in added.task_id, which is read only after it succeeds.
    if (tasks->AddNewTask(added, true) == nullptr) {
        return nullptr;
    }
    return NewText(added.task_id);
}

char* CTovuTransMgr::NewTask(const char* groupId, const char* boxFileJson, const char* localPath,
                             bool isUpload, int priority, const char* password) {
    const std::optional<CTaskInfo> task =
        NewTaskRecord(groupId, boxFileJson, localPath, isUpload, priority, password);
    return task ? AddNewTask(*task, "CTovuTransMgr::NewTask:") : nullptr;
}

char* CTovuTransMgr::NewUrlDownloadTask(const char* groupId, const char* downloadUrl,
                                        const char* localPath, int priority) {
    BoxFileInfo box;
    // A plain URL download has no password and is never a folder.
    box.path = Arg(downloadUrl);
    return AddNewTask(DownloadTaskRecord(groupId, box, localPath, false, priority),
                      "CTovuTransMgr::NewUrlDownloadTask:");
}

char* CTovuTransMgr::NewDeliveryDownloadTask(const char* groupId, const char* downloadUrl,
                                             const char* localPath, bool isFolder,
                                             const char* metadataUrl, int priority,
                                             const char* remainCountUrl, const char* password) {
    BoxFileInfo box;
    box.path = Arg(downloadUrl);
    box.metaurl = Arg(metadataUrl);
    box.remaincounturl = Arg(remainCountUrl);
    CTaskInfo task = DownloadTaskRecord(groupId, box, localPath, isFolder, priority);
    task.pass = Arg(password);
    CTaskMgr* tasks = GetRuntimeContext().taskMgr.load();
    // The link added again, maybe because its task's token expired: that task goes on.
    if (const std::shared_ptr<CTaskEntry> same =
            tasks != nullptr ? tasks->GetSameLinkItemTask(task) : nullptr) {
        // The existing task is renewed by a queued CChangerRenewLinkTask, carrying AddressToken of
        // the new metadata URL and the password, and its id is returned without adding a second
        // task. With no engine running, control falls through to AddNewTask, which returns null.
        const std::string id = same->Info().task_id;
        EngineLogF(kEngineLogInfo, "CTovuTransMgr::NewDeliveryDownloadTask: renews %s", id.c_str());
        QueueNew<CChangerRenewLinkTask>(id, AddressToken(task.box_file.metaurl), task.pass);
        return NewText(id);
    }
    return AddNewTask(task, "CTovuTransMgr::NewDeliveryDownloadTask:");
}

int CTovuTransMgr::NewTaskAsync(const char* groupId, const char* boxFileJson, const char* localPath,
                                bool isUpload, int priority, const char* password) {
    std::optional<CTaskInfo> task =
        NewTaskRecord(groupId, boxFileJson, localPath, isUpload, priority, password);
    // Only an unreadable box file is reported. 0 means the change was queued, not that the task
    // was added.
    if (!task) {
        return kUnreadableItem;
    }
    task->task_id.clear(); // given when the change is applied
    EngineLogF(kEngineLogInfo, "CTovuTransMgr::NewTaskAsync:%s",
               MaskSecrets(task->ToJson()).c_str());
    QueueNew<CChangerAddNewTask>(std::move(*task));
    return 0;
}

char* CTovuTransMgr::GetChangedTaskIdList(const char* groupId) {
    // A text is returned even for an empty set, unlike GetTaskIdList, which returns null when no
    // task matches.
    return IdListText(m_changed.TakeTasks(Arg(groupId)), "CTovuTransMgr::GetChangedTaskIdList");
}

char* CTovuTransMgr::GetChangedSubTaskIdList(const char* taskId) {
    return IdListText(m_changed.TakeSubTasks(Arg(taskId)),
                      "CTovuTransMgr::GetChangedSubTaskIdList");
}

char* CTovuTransMgr::GetTaskInfo(const char* taskId) {
    const std::string id = Arg(taskId);
    CTaskInfo task;
    CTaskMgr* tasks = GetRuntimeContext().taskMgr.load();
    // Without an engine, or for an unknown id, the JSON holds just the id and CTaskInfo's
    // remaining defaults.
    const std::shared_ptr<CTaskEntry> entry = tasks != nullptr ? tasks->FindTask(id) : nullptr;
    if (entry != nullptr) {
        task = entry->InfoWithReportedBytes();
    } else {
        task.task_id = id;
    }
    // A record in kStateNone drops its id from the group's changed set.
    if (task.state == kStateNone) {
        DelChangedTaskIdFromSet(task.group_id, id);
    }
    return NewText(task.ToJson());
}

void CTovuTransMgr::QueueTaskState(const char* taskId, std::uint32_t state, const char* logPrefix) {
    const std::string id = Arg(taskId);
    EngineLogF(kEngineLogInfo, "%s%s", logPrefix, id.c_str());
    // Nothing changes at once: the change is queued and applied later, so a GetTaskInfo right
    // afterwards may still show the old state.
    QueueNew<CChangerChangeTaskState>(id, state);
}

void CTovuTransMgr::PauseTask(const char* taskId) {
    QueueTaskState(taskId, kStatePaused, "CTovuTransMgr::PauseTask:");
}

void CTovuTransMgr::StopTask(const char* taskId) {
    QueueTaskState(taskId, kStateStop, "CTovuTransMgr::StopTask:");
}

void CTovuTransMgr::StartTask(const char* taskId) {
    QueueTaskState(taskId, kStateWaiting, "CTovuTransMgr::StartTask:");
}

void CTovuTransMgr::DeleteTask(const char* taskId) {
    // Delete goes through the same state changer with kDelete. DeleteTaskKeepingFiles below also
    // passes TempFiles::kKeep.
    QueueTaskState(taskId, CChangerChangeTaskState::kDelete, "CTovuTransMgr::DeleteTask:");
}

void CTovuTransMgr::DeleteTaskKeepingFiles(const char* taskId) {
    const std::string id = Arg(taskId);
    EngineLogF(kEngineLogInfo, "CTovuTransMgr::DeleteTaskKeepingFiles:%s", id.c_str());
    QueueNew<CChangerChangeTaskState>(id, CChangerChangeTaskState::kDelete,
                                      CChangerChangeTaskState::TempFiles::kKeep);
}

char* CTovuTransMgr::GetTaskIdList(const char* groupId, std::uint32_t stateMask) {
    CTaskMgr* tasks = GetRuntimeContext().taskMgr.load();
    // Null means either that no engine runs or that no task in the group matches stateMask.
    // Matches are sorted by SortTasks before joining.
    if (tasks == nullptr) {
        return nullptr;
    }
    std::vector<std::string> ids = tasks->ListGroupTasks(Arg(groupId), stateMask);
    if (ids.empty()) {
        return nullptr;
    }
    tasks->SortTasks(ids);
    return NewText(JoinIdList(ids));
}

int CTovuTransMgr::GetTaskCount(const char* groupId, std::uint32_t stateMask) {
    CTaskMgr* tasks = GetRuntimeContext().taskMgr.load();
    // 0 when no engine runs. Otherwise it counts the same list that GetTaskIdList would join.
    return tasks == nullptr
               ? 0
               : static_cast<int>(tasks->ListGroupTasks(Arg(groupId), stateMask).size());
}

char* CTovuTransMgr::GetSubTaskIdList(const char* taskId, int skip, int max) {
    CTaskMgr* tasks = GetRuntimeContext().taskMgr.load();
    const std::shared_ptr<CTaskEntry> entry =
        tasks != nullptr ? tasks->FindTask(Arg(taskId)) : nullptr;
    if (entry == nullptr) {
        return nullptr;
    }
    constexpr std::uint32_t kAllStates = 0xFFFFFFFFu;
    // A negative skip counts as 0. max and the -1 pass through unchanged, and every state bit is
    // set so that state filters out no subtask.
    const std::vector<std::string> paths =
        entry->ListSubTasks(kAllStates, -1, static_cast<std::size_t>(std::max(skip, 0)), max);
    if (paths.empty()) {
        return nullptr;
    }
    return NewText(JoinIdList(paths));
}

char* CTovuTransMgr::GetSubTaskInfo(const char* taskId, const char* subTaskPath) {
    CTaskMgr* tasks = GetRuntimeContext().taskMgr.load();
    CSubTaskInfo sub;
    // Null when no engine runs or the task has no subtask at that path.
    if (tasks == nullptr || !tasks->GetSubTaskOf(Arg(taskId), Arg(subTaskPath), sub)) {
        return nullptr;
    }
    return NewText(sub.ToJson());
}

template <typename Operation>
void CTovuTransMgr::ForGroup(const char* groupId, const char* logPrefix, Operation operation) {
    const std::string group = Arg(groupId);
    EngineLogF(kEngineLogInfo, "%s%s", logPrefix, group.c_str());
    CTaskMgr* tasks = GetRuntimeContext().taskMgr.load();
    if (tasks == nullptr) {
        return;
    }
    constexpr std::uint32_t kEveryState = 255;
    // The id list is taken once before the loop. Each call queues its own change through the
    // member function, so the group changes only as the queue is applied.
    for (const std::string& id : tasks->ListGroupTasks(group, kEveryState)) {
        (this->*operation)(id.c_str());
    }
}

void CTovuTransMgr::StopGroup(const char* groupId) {
    ForGroup(groupId, "CTovuTransMgr::StopGroup:", &CTovuTransMgr::StopTask);
}

void CTovuTransMgr::PauseGroup(const char* groupId) {
    ForGroup(groupId, "CTovuTransMgr::PauseGroup:", &CTovuTransMgr::PauseTask);
}

void CTovuTransMgr::StartGroup(const char* groupId) {
    ForGroup(groupId, "CTovuTransMgr::StartGroup:", &CTovuTransMgr::StartTask);
}

void CTovuTransMgr::DeleteGroup(const char* groupId) {
    ForGroup(groupId, "CTovuTransMgr::DeleteGroup:", &CTovuTransMgr::DeleteTask);
}

void CTovuTransMgr::FreeString(char* text) {
    // Accepts any text from NewText, and null as well, since std::free of null does nothing.
    std::free(text);
}

void CTovuTransMgr::LoadTaskFromDb(const char* groupId) {
    // When the settings load tasks at start, these load requests do nothing.
    if (GetEngineContext().settings.LoadAtStart()) {
        return;
    }
    const std::string group = Arg(groupId);
    EngineLogF(kEngineLogInfo, "CTovuTransMgr::LoadTaskFromDb:%s", group.c_str());
    // false with a group loads that group only; LoadAllTaskFromDb passes true with an empty group.
    QueueNew<CChangerLoadTaskFromDb>(false, group);
}

void CTovuTransMgr::LoadAllTaskFromDb() {
    if (GetEngineContext().settings.LoadAtStart()) {
        return;
    }
    EngineLog(kEngineLogInfo, "CTovuTransMgr::LoadAllTaskFromDb");
    QueueNew<CChangerLoadTaskFromDb>(true, std::string());
}

bool CTovuTransMgr::IsLoaded() {
    CTaskMgr* tasks = GetRuntimeContext().taskMgr.load();
    // Also false when no engine runs.
    return tasks != nullptr && tasks->IsLoaded();
}

void CTovuTransMgr::AddChangedTaskId(const std::string& groupId, const std::string& taskId) {
    EngineLogF(kEngineLogInfo, "CTovuTransMgr::AddChangedTaskId:strGroupId:%s;strTaskId:%s",
               groupId.c_str(), taskId.c_str());
    // Each addition is logged, and the id waits in m_changed for GetChangedTaskIdList.
    m_changed.AddTask(groupId, taskId);
}

void CTovuTransMgr::AddChangedSubTaskId(const std::string& taskId, const std::string& path) {
    // Unlike task ids, subtask paths are not logged; GetChangedSubTaskIdList takes them per task.
    m_changed.AddSubTask(taskId, path);
}

void CTovuTransMgr::QueueDeleteTaskDb(const std::string& taskId) {
    // Only queued here; the database delete happens when the change is applied.
    QueueNew<CChangerDeleteTaskDb>(taskId);
}

void CTovuTransMgr::DelChangedTaskIdFromSet(const std::string& groupId, const std::string& taskId) {
    // Logged only when the id was present and removed.
    if (m_changed.RemoveTask(groupId, taskId)) {
        EngineLogF(kEngineLogInfo,
                   "CTovuTransMgr::DelChangedTaskIdFromSet:strGroupId:%s;strTaskId:%s",
                   groupId.c_str(), taskId.c_str());
    }
}
