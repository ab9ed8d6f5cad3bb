/*
 * Prepares a download task on a thread of its own: it finds the task's files and queues them as
 * sub-task entries, in CChangerPrepareTask batches, the last one marked final. Each task id has at
 * most one worker, held in a process-wide registry from creation until its job ends or it is
 * destroyed. StopPrepare only sets the stop flag, and Fail stays silent once the worker is
 * stopped. A single file is resolved from a delivery link (after checking the remaining count), a
 * named revision, a storage listing, a link's metadata or a probed size. A folder is walked
 * breadth first over storage listings or link pages; upload tasks are left alone.
 */
#include "pipeline/prepare_task_worker.h"

#include "base/ascii_text.h"
#include "base/engine_log.h"
#include "base/folder_walk_guard.h"
#include "base/json_fields.h"
#include "base/message_texts.h"
#include "base/platform_error.h"
#include "base/secret_mask.h"
#include "engine/changer_errors.h"
#include "engine/changer_prepare_task.h"
#include "engine/changer_task_fields.h"
#include "engine/running_engine.h"
#include "log/debug_trace.h"
#include "model/delivery_url.h"
#include "model/part_layout.h"
#include "net/download_request.h"
#include "net/service_calls.h"
#include "net/service_request.h"
#include "pipeline/pipeline_texts.h"
#include "pipeline/token_renewal.h"

#include <deque>
#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Maps a task id to its preparing worker and is guarded by the mutex. An entry goes when DoWork
// ends or when the worker is destroyed.
struct PrepareRegistry {
    std::mutex mutex;
    std::map<std::string, CPrepareTaskWorker*> workers;
};

PrepareRegistry& Registry() {
    // Never destroyed: a worker left running at exit may still unregister.
    static auto* registry = new PrepareRegistry;
    return *registry;
}

bool IsAddress(const std::string& path) {
    return AsciiLower(std::string_view(path).substr(0, 4)) == "http";
}

} // namespace

bool CPrepareTaskWorker::StartPrepare(const CTaskInfo& task) {
    // A task without an id has nothing to prepare, and the call counts as a success.
    if (task.task_id.empty()) {
        return true;
    }
    PrepareRegistry& registry = Registry();
    CPrepareTaskWorker* worker = nullptr;
    {
        std::lock_guard lock(registry.mutex);
        // A task already being prepared is not prepared twice, and the call still reports success.
        if (registry.workers.contains(task.task_id)) {
            return true;
        }
        // Registering under the lock before Start means a racing StartPrepare for the same task
        // sees the entry and starts no second worker.
        worker = new CPrepareTaskWorker(task);
        registry.workers.emplace(task.task_id, worker);
    }
    if (worker->Start()) {
        return true;
    }
    delete worker; // never ran: its destructor unregisters it
    return false;
}

void CPrepareTaskWorker::StopPrepare(const std::string& taskId) {
    PrepareRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (const auto it = registry.workers.find(taskId); it != registry.workers.end()) {
        // This only asks the worker to stop. It notices at its next Stopped() check, and calls
        // given &m_stop can end early.
        it->second->RequestStop();
    }
}

bool CPrepareTaskWorker::IsPreparing(const std::string& taskId) {
    PrepareRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    // True from StartPrepare until the end of DoWork erases the entry, so it is also true for a
    // stopped worker that is still unwinding.
    return registry.workers.contains(taskId);
}

CPrepareTaskWorker::CPrepareTaskWorker(const CTaskInfo& task) : m_task(task) {}

CPrepareTaskWorker::~CPrepareTaskWorker() {
    StopForDestruction();
    PrepareRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    // The entry is erased only when it is this worker's own: after DoWork erased it, a new worker
    // for the same task may have registered under the id.
    if (const auto it = registry.workers.find(m_task.task_id);
        it != registry.workers.end() && it->second == this) {
        registry.workers.erase(it);
    }
}

void CPrepareTaskWorker::RequestStop() {
    m_stop.store(true);
}

void CPrepareTaskWorker::DoWork() {
    DebugTrace("%s() thread %ld\r\n", "CPrepareTaskWorker::DoWork",
               static_cast<long>(::syscall(SYS_gettid)));
    // Upload tasks need no listing; their worker only leaves the registry.
    if (!m_task.is_upload) {
        if (m_task.is_folder) {
            PrepareFolder();
        } else {
            PrepareFile();
        }
    }
    PrepareRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    // The entry is erased after the job's last changes are queued, so IsPreparing turns false only
    // once they are, and a later StartPrepare can register afresh.
    registry.workers.erase(m_task.task_id);
}

void CPrepareTaskWorker::OnDoWorkFailed() {
    // Entries gathered before the failure are dropped instead of being queued, and the task fails
    // with a general failure.
    m_pending.clear();
    Fail(platform_error::kGeneralFailure, std::string());
}

void CPrepareTaskWorker::FailEndless() {
    Fail(engine_code::kEndlessListing, std::string());
}

void CPrepareTaskWorker::Fail(int code, std::string message) {
    // A pause or stop during a call is not the call's failure.
    if (Stopped()) {
        return;
    }
    if (message.empty()) {
        // Without a message, an unusable reply gets its own text and any other code gets the
        // engine's text for that code.
        message = code == service_code::kUnusableReply ? UnusableReplyText() : GetErrorText(code);
    }
    QueueNew<CChangerTaskError>(m_task.task_id, code, std::move(message));
}

void CPrepareTaskWorker::FailWalk(int code, std::string message) {
    // A missing item, or an unrecognized scheme that came without a message, is reported as having
    // no download permission.
    if (code == service_code::kNotFound ||
        (code == platform_error::kUnrecognizedScheme && message.empty())) {
        message = NoDownloadPermissionText();
    }
    Fail(code, std::move(message));
}

bool CPrepareTaskWorker::CheckRemainingCount() {
    ServiceReply reply;
    // A failed call to the remaining-count address fails the task with the reply's message.
    int result = GetJson(m_task.box_file.remaincounturl, reply);
    if (result != 0) {
        Fail(result, reply.errorMessage);
        return false;
    }
    rapidjson::Document document;
    // An answer without the count would leave the task preparing for ever.
    result = ParseReplyBody(reply, document);
    if (result != 0 || !document.IsObject() || !json_fields::Has(document, "remain_download")) {
        Fail(service_code::kUnusableReply, std::string());
        return false;
    }
    // Only a count of exactly zero stops preparation with the download-limit failure; any other
    // value, a negative one included, lets it go on.
    if (json_fields::ReadInt64(document, "remain_download") == 0) {
        Fail(engine_code::kDownloadLimitReached, std::string());
        return false;
    }
    return true;
}

std::string CPrepareTaskWorker::WithRenewedToken(const std::string& url) const {
    // Until a token is renewed the address is used as given; after that, every page request
    // carries the renewed token.
    return m_renewedToken ? WithAddressToken(url, *m_renewedToken) : url;
}

int CPrepareTaskWorker::FetchLinkPageOnce(const std::string& url, std::int64_t offset,
                                          DeliveryListing& page) {
    const int result = GetJsonPage(WithRenewedToken(url), offset, page, &m_stop);
    // A fetched page is then resolved, and both steps watch the stop flag.
    return result != 0 ? result : ResolveDeliveryListing(page, &m_stop);
}

int CPrepareTaskWorker::FetchLinkPage(const std::string& url, std::int64_t offset,
                                      DeliveryListing& page) {
    const int result = FetchLinkPageOnce(url, offset, page);
    // Only an invalid session on an address whose token can be renewed gets a renewal and one
    // retry; every other result, success included, is returned unchanged.
    if (result != service_code::kSessionInvalid || !CanRenewToken(url)) {
        return result;
    }
    // The renewal starts from the address as last sent, so a later refusal in the same worker
    // renews again and replaces the earlier token.
    TokenRenewal renewal = RenewTaskToken(m_task.task_id, WithRenewedToken(url), m_stop);
    if (renewal.code != 0) {
        page.errorMessage = std::move(renewal.message);
        return renewal.code;
    }
    m_renewedToken = std::move(renewal.token);
    // The page is reset so that nothing of the refused reply remains in the retried one.
    page = DeliveryListing();
    return FetchLinkPageOnce(url, offset, page);
}

void CPrepareTaskWorker::PrepareFile() {
    const BoxFileInfo& box = m_task.box_file;
    // A task with a remaining-count address is a delivery link: the count is checked first, then
    // its metadata gives the download address, size and revision.
    if (!box.remaincounturl.empty()) {
        if (!CheckRemainingCount() || Stopped()) {
            return;
        }
        DeliveryListing listing;
        if (const int result = FetchLinkPage(box.metaurl, 0, listing); result != 0) {
            Fail(result, listing.errorMessage);
            return;
        }
        const DeliveryMetadata& item = listing.item;
        if (item.downloadUrl.empty()) {
            // Without an address nothing could be fetched, and a task without files would
            // complete as if it had been downloaded.
            Fail(service_code::kUnusableReply, std::string());
            return;
        }
        // The task's file record takes the link's download address, size, identity and revision,
        // then the single sub-task entry is queued as the last one.
        BoxFileInfo learned = box;
        // A negative reported size is recorded as 0.
        learned.size = static_cast<std::uint64_t>(std::max<std::int64_t>(item.size, 0));
        learned.neid = item.neid;
        learned.rev = item.rev;
        learned.path = item.downloadUrl;
        QueueNew<CChangerTaskBoxFile>(m_task.task_id, learned);
        AddSubTaskEntry(true, item.downloadUrl, item.size, item.isFolder, item.rev);
        return;
    }
    // A named revision is looked up among at most kRevisionLimit revisions, and the entry takes
    // its size from the matching one.
    if (!box.rev.empty()) {
        RevisionListing revisions;
        if (const int result = ListRevisions(box, kRevisionLimit, revisions); result != 0) {
            Fail(result, revisions.errorMessage);
            return;
        }
        for (const RevisionItem& revision : revisions.revisions) {
            if (revision.rev == box.rev) {
                AddSubTaskEntry(true, box.path, revision.size, revision.isFolder, revision.rev);
                return;
            }
        }
        // The masked reply body goes to the log, and the task fails as not found with a fixed
        // text.
        EngineLogF(kEngineLogError,
                   "CPrepareTaskWorker get rev error: task:%s, file: %s, rev: %s, response: %s",
                   m_task.task_id.c_str(), m_task.local_file.path.c_str(), box.rev.c_str(),
                   MaskSecrets(revisions.body).c_str());
        Fail(service_code::kNotFound,
             EngineTextsInEnglish() ? "Cann't find the information of the special version file"
                                    : "未找到指定版本的文件信息");
        return;
    }
    // A path that is not an address names a storage item, whose listing gives its size, kind and
    // revision.
    if (!IsAddress(box.path)) {
        BoxListing listing;
        if (const int result = ListFolderAll(box, 0, 0, true, listing, &m_stop); result != 0) {
            Fail(result, listing.errorMessage);
            return;
        }
        AddSubTaskEntry(true, box.path, listing.item.size, listing.item.isFolder, listing.item.rev);
        return;
    }
    // For an address with a metadata address, the link's metadata gives the size; the entry has no
    // revision and is never a folder.
    if (!box.metaurl.empty()) {
        DeliveryListing listing;
        if (const int result = FetchLinkPage(box.metaurl, 0, listing); result != 0) {
            Fail(result, listing.errorMessage);
            return;
        }
        AddSubTaskEntry(true, box.path, listing.item.size, false, std::string());
        return;
    }
    // For a plain address the size is probed, and a negative result means no size could be had.
    std::int64_t size = ProbeRemoteSize(box.path);
    if (size < 0) {
        // No entry: a sub-task of unknown size would be fetched as an absurdly large file.
        Fail(engine_code::kNoFileSize, std::string());
        return;
    }
    // A size above kMaxItemSize is recorded as kRefusedItemSize instead.
    if (static_cast<std::uint64_t>(size) > kMaxItemSize) {
        size = static_cast<std::int64_t>(kRefusedItemSize);
    }
    AddSubTaskEntry(true, box.path, size, false, std::string());
}

void CPrepareTaskWorker::PrepareFolder() {
    const bool walked = IsAddress(m_task.box_file.path) ? WalkLinkFolder() : WalkStorageFolder();
    // A full walk that was not stopped ends with an empty-path call, which adds no entry and only
    // flushes the waiting entries with the last flag set; a failed or stopped walk sends no final
    // change.
    if (walked && !Stopped()) {
        AddSubTaskEntry(true, std::string(), 0, false, std::string());
    }
}

bool CPrepareTaskWorker::WalkLinkFolder() {
    const std::string& taskUrl = m_task.box_file.metaurl;
    // The task address's query, '?' included, is appended to every child folder's metadata
    // address; an address without '?' adds nothing.
    const std::size_t query = taskUrl.find('?');
    const std::string tokenQuery =
        query == std::string::npos ? std::string() : taskUrl.substr(query);
    CFolderWalkGuard guard;
    // Folders are visited breadth first as (address, depth) pairs, and a refusal by the guard
    // fails the task as an endless listing.
    std::deque<std::pair<std::string, int>> folders{{taskUrl, 0}};
    while (!folders.empty()) {
        const auto [url, depth] = std::move(folders.front());
        folders.pop_front();
        if (!guard.EnterFolder(url, depth)) {
            FailEndless();
            return false;
        }
        CFolderPages pages;
        std::int64_t offset = 0;
        // A folder's pages are fetched by offset until a page has fewer than kLinkPageSize
        // children. For example, with a page size of 100, pages of 100, 100 and 40 children are
        // read at offsets 0, 100 and 200, and the walk stops after the third.
        for (bool first = true;; first = false) {
            if (Stopped()) {
                return false;
            }
            DeliveryListing page;
            if (const int result = FetchLinkPage(url, offset, page); result != 0) {
                FailWalk(result, page.errorMessage);
                return false;
            }
            // pages.Accept gets each page's first child path, or an empty one for an empty page.
            // Its refusal, or the guard refusing more items, fails the task as endless.
            if (!pages.Accept(page.children.empty() ? std::string() : page.children.front().path) ||
                !guard.AddItems(page.children.size())) {
                FailEndless();
                return false;
            }
            // The folder's own entry is added only once, from its first page.
            if (first) {
                AddSubTaskEntry(false, page.item.downloadUrl, page.item.size, true, page.item.rev);
            }
            for (const DeliveryMetadata& child : page.children) {
                // Subfolders are queued one level deeper instead of being walked at once, and
                // files become entries as they come.
                if (child.isFolder) {
                    folders.emplace_back(child.metadataUrl + tokenQuery, depth + 1);
                } else if (child.downloadUrl.empty()) {
                    // Left out, the task would complete without it.
                    Fail(service_code::kUnusableReply, std::string());
                    return false;
                } else {
                    AddSubTaskEntry(false, child.downloadUrl, child.size, false, child.rev);
                }
            }
            offset += static_cast<std::int64_t>(page.children.size());
            DebugTrace("==========Meta Count: %d\n", static_cast<int>(offset));
            // A folder whose child count is an exact multiple of the page size costs one more
            // fetch, which returns an empty page.
            if (page.children.size() < kLinkPageSize) {
                break;
            }
        }
    }
    return true;
}

bool CPrepareTaskWorker::WalkStorageFolder() {
    CFolderWalkGuard guard;
    // Each storage folder is listed whole by ListFolderAll. Its own entry is added, its files
    // become entries and its subfolders are queued one level deeper.
    std::deque<std::pair<std::string, int>> folders{{m_task.box_file.path, 0}};
    while (!folders.empty()) {
        if (Stopped()) {
            return false;
        }
        // Each listing uses a copy of the task's file record in which only the path differs.
        BoxFileInfo box = m_task.box_file;
        auto [path, depth] = std::move(folders.front());
        box.path = std::move(path);
        folders.pop_front();
        if (!guard.EnterFolder(box.path, depth)) {
            FailEndless();
            return false;
        }
        BoxListing listing;
        if (const int result = ListFolderAll(box, 0, 0, true, listing, &m_stop); result != 0) {
            FailWalk(result, listing.errorMessage);
            return false;
        }
        if (!guard.AddItems(listing.children.size())) {
            FailEndless();
            return false;
        }
        AddSubTaskEntry(false, listing.item.path, listing.item.size, listing.item.isFolder,
                        listing.item.rev);
        for (const BoxMetadata& child : listing.children) {
            if (child.isFolder) {
                folders.emplace_back(child.path, depth + 1);
            } else {
                AddSubTaskEntry(false, child.path, child.size, child.isFolder, child.rev);
            }
        }
    }
    return true;
}

// Entries gather in m_pending and are queued as one change once kEntriesPerChange are waiting, or
// when `last` is set. An empty path adds nothing and so only flushes, and a negative size is
// stored as 0.
void CPrepareTaskWorker::AddSubTaskEntry(bool last, const std::string& path, std::int64_t size,
                                         bool isFolder, const std::string& revision) {
    if (!path.empty()) {
        SubTaskSummary entry;
        entry.path = path;
        entry.state = kStateWaiting;
        entry.size = static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0));
        entry.is_folder = isFolder;
        entry.finger_mark = revision;
        m_pending.push_back(std::move(entry));
    }
    // Once stopped, nothing more is queued, the final change included. For example, with
    // kEntriesPerChange at 500, the 500th entry queues a change and the next entry starts a new
    // batch.
    if (Stopped() || (m_pending.size() < kEntriesPerChange && !last)) {
        return;
    }
    QueueNew<CChangerPrepareTask>(m_task.task_id, std::move(m_pending), last);
    // Clearing after the move leaves m_pending in a known empty state for the next batch.
    m_pending.clear();
}
