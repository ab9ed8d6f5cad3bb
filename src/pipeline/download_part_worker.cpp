/*
 * Downloads one byte range of a sub-task's file on its own thread, in parts of m_partSize bytes,
 * writing each part at its offset and queueing progress changes only for parts known to be synced
 * to disk. Every live worker is kept in a shared registry, so the engine can count and stop the
 * workers of a task or sub-task, and FindLargestRange can pick the worker with the most left for
 * SplitAt to cut, handing the upper half to a new copy. m_splitMutex guards m_end, m_leaving and
 * m_validator against such splits while the worker's thread advances m_current. On failure the
 * worker classifies the answer, may renew a refused token once, and then either starts a retry
 * copy for the rest of the range or queues a sub-task error.
 */
#include "pipeline/download_part_worker.h"

#include "base/engine_clock.h"
#include "base/engine_context.h"
#include "base/engine_log.h"
#include "base/message_texts.h"
#include "base/platform_error.h"
#include "base/secret_mask.h"
#include "engine/changer_errors.h"
#include "engine/changer_sub_task_progress.h"
#include "engine/changer_sub_task_restart.h"
#include "engine/dispatch_task_worker.h"
#include "engine/engine_task.h"
#include "engine/running_engine.h"
#include "engine/runtime_context.h"
#include "engine/send_action_record_worker.h"
#include "engine/task_entry.h"
#include "engine/worker_registry.h"
#include "log/debug_trace.h"
#include "log/format_text.h"
#include "model/delivery_url.h"
#include "model/part_bitmap.h"
#include "net/action_record.h"
#include "net/download_request.h"
#include "net/http_options.h"
#include "net/service_request.h"
#include "pipeline/part_buffer.h"
#include "pipeline/pipeline_texts.h"
#include "pipeline/task_file.h"
#include "pipeline/token_renewal.h"
#include "pipeline/tovu_file.h"

#include <algorithm>
#include <vector>

namespace {

// Used when a failure carries no text of its own and is not a not-found.
constexpr const char* kDownloadErrorText = "Download Error, 可能是密码错误或者超过下载次数";

CWorkerRegistry<CDownloadPartWorker>& Registry() {
    // Never destroyed: workers left running at exit may still leave it.
    static auto* registry = new CWorkerRegistry<CDownloadPartWorker>;
    return *registry;
}

// Source of the worker numbers shown in trace lines; each new worker, copies included, takes the
// next one, starting at 1.
std::atomic<int> g_workerNumbers{0};

// A failure without an answer body: the platform's code and its text.
void ClassifyPlatformFailure(int code, int status, std::string& message) {
    // The platform's own text wins; the fallback shows both the HTTP status and the code, so
    // status 0 and code 7 give a text with "[0]" and "[7]".
    message = GetErrorText(code);
    if (message.empty()) {
        message =
            EngineTextsInEnglish()
                ? FormatText("Con not connect server errorcode[%d] connecterror[%d]", status, code)
                : FormatText("无法与服务器建立链接[%d] 错误码[%d]", status, code);
    }
}

// The code and message of a refused request or a broken stream, from its status and answer.
// errorState/errorCode: the error object's members for the statistics report.
int ClassifyFailure(const DownloadRequest& request, std::string& message, int& errorState,
                    std::string& errorCode) {
    // An empty answer means no body was read, so the platform result and the status describe the
    // failure.
    if (request.replyText.empty()) {
        ClassifyPlatformFailure(request.result, request.status, message);
        return request.result;
    }
    ServiceReply reply;
    reply.status = request.status;
    reply.body = request.replyText;
    rapidjson::Document document;
    int code = service_code::kOtherError;
    // Any JSON object is read as an error object, because ReadErrorObject sets errorType to
    // "error" itself; its code is then mapped, and its state and code are kept for the report. A
    // body that is not JSON keeps kOtherError and an empty message.
    if (ParseReply(reply.body, document) && document.IsObject()) {
        ReadErrorObject(document, "message", reply);
        if (reply.errorType == "error") {
            code = MapServerError(reply.errorCode);
            errorState = reply.errorState;
            errorCode = reply.errorCode;
        }
    }
    message = reply.errorMessage;
    // Without a message from the answer, only a status above 500 gets a text: 502 gives the
    // "[502]" connect text, while 500 or 404 leave the message empty for HandleFailure's fallback.
    if (message.empty() && request.status > 500) {
        message = EngineTextsInEnglish() ? FormatText("Con not connect server[%d]", request.status)
                                         : FormatText("无法与服务器建立链接[%d]", request.status);
    }
    return code;
}

// A renewed token goes into the copy's meta URL; without one the box info is copied unchanged.
BoxFileInfo WithToken(BoxFileInfo box, const std::string* token) {
    if (token != nullptr) {
        box.metaurl = WithAddressToken(box.metaurl, *token);
    }
    return box;
}

void WakeDispatcher() {
    if (CDispatchTaskWorker* dispatcher = GetRuntimeContext().dispatcher.load()) {
        dispatcher->Wake();
    }
}

} // namespace

// A fresh worker starts at the range's first byte with m_retriesLeft at its member default. It is
// registered before any thread starts, so counts and stops see it at once.
CDownloadPartWorker::CDownloadPartWorker(const RangeRequest& range)
    : m_taskId(range.taskId), m_subTaskPath(range.subTaskPath), m_boxFile(range.boxFile),
      m_partSize(range.partSize), m_start(range.start), m_end(range.end), m_current(range.start),
      m_number(++g_workerNumbers), m_validator(range.validator) {
    Register();
}

// The copy continues the same sub-task for [start, end). A token marks it as renewed so that a
// second refusal is not renewed again, and an earlier renewal carries over. The validator is read
// through Validator() because the original's thread may be setting it under the lock.
CDownloadPartWorker::CDownloadPartWorker(const CDownloadPartWorker& other, std::uint64_t start,
                                         std::uint64_t end, int retriesLeft,
                                         const std::string* token)
    : m_taskId(other.m_taskId), m_subTaskPath(other.m_subTaskPath),
      m_boxFile(WithToken(other.m_boxFile, token)), m_partSize(other.m_partSize), m_start(start),
      m_end(end), m_current(start), m_number(++g_workerNumbers), m_retriesLeft(retriesLeft),
      m_tokenRenewed(token != nullptr || other.m_tokenRenewed.load()),
      m_validator(other.Validator()) {
    Register();
}

CDownloadPartWorker::~CDownloadPartWorker() {
    StopForDestruction();
    Registry().Leave(this);
}

void CDownloadPartWorker::Register() {
    Registry().Enter(this);
}

void CDownloadPartWorker::RequestStop() {
    // Only a flag: the thread checks it between reads and between parts, and OpenRequest hands its
    // address to the request as the abort flag.
    m_stop.store(true);
    // A read waiting for the download limit's tokens sees the stop now.
    GetEngineContext().downloadLimiter.WakeAll();
}

std::size_t CDownloadPartWorker::CountPartWorkers(const std::string& taskId) {
    return Registry().CountForTask(taskId);
}

void CDownloadPartWorker::StopPartWorkers(const std::string& taskId) {
    Registry().StopForTask(taskId);
}

std::size_t CDownloadPartWorker::CountSubTaskWorkers(const std::string& taskId,
                                                     const std::string& subTaskPath) {
    std::size_t count = 0;
    // The count can be stale as soon as the walk ends, because workers leave the registry on their
    // own threads.
    Registry().ForEach([&](const CDownloadPartWorker* worker) {
        if (worker->m_taskId == taskId && worker->m_subTaskPath == subTaskPath) {
            ++count;
        }
    });
    return count;
}

void CDownloadPartWorker::StopSubTaskWorkers(const std::string& taskId,
                                             const std::string& subTaskPath) {
    Registry().ForEach([&](CDownloadPartWorker* worker) {
        if (worker->m_taskId == taskId && worker->m_subTaskPath == subTaskPath) {
            worker->RequestStop();
        }
    });
}

std::string CDownloadPartWorker::Validator() const {
    std::lock_guard lock(m_splitMutex);
    return m_validator;
}

// Stopped or leaving workers and those with nothing left are skipped, and a tie keeps the first
// one found; with 300 and 500 bytes left, the second worker is chosen.
IRangeWorker* CDownloadPartWorker::FindLargestRange() {
    CDownloadPartWorker* largest = nullptr;
    std::uint64_t largestLeft = 0;
    Registry().ForEach([&](CDownloadPartWorker* worker) {
        if (worker->m_stop.load()) {
            return;
        }
        // Taking the lock keeps m_end and m_leaving consistent with a SplitAt that may be running
        // on that worker.
        std::lock_guard lock(worker->m_splitMutex);
        const std::uint64_t current = worker->m_current.load();
        const std::uint64_t end = worker->m_end.load();
        if (worker->m_leaving || end <= current) {
            return;
        }
        if (largest == nullptr || end - current > largestLeft) {
            largest = worker;
            largestLeft = end - current;
        }
    });
    return largest;
}

bool CDownloadPartWorker::SplitAt(std::uint64_t split) {
    std::uint64_t oldEnd = 0;
    {
        std::lock_guard lock(m_splitMutex);
        // The split must fall strictly inside the unread rest: with current 100 and end 400, both
        // 100 and 400 are refused, while 250 leaves [100, 250) to this worker.
        if (m_leaving || m_stop.load() || split <= m_current.load() || split >= m_end.load()) {
            return false;
        }
        // m_end shrinks under the lock before the copy exists, so this thread never reads past the
        // split.
        oldEnd = m_end.exchange(split);
    }
    // The upper half gets the full kRetries rather than the retries this worker has left.
    auto* copy = new CDownloadPartWorker(*this, split, oldEnd, kRetries);
    if (copy->Start()) {
        return true;
    }
    delete copy;
    // No thread for the second half: this worker keeps it, unless it already decided to leave.
    std::lock_guard lock(m_splitMutex);
    // While this worker is still reading, it takes [split, oldEnd) back and reports that no split
    // happened.
    if (!m_leaving) {
        m_end.store(oldEnd);
        return false;
    }
    // The worker has already ended its loop and will not read the restored end, so the sub-task is
    // failed with an empty message. True is returned because the upper half has been taken from
    // this worker.
    QueueNew<CChangerSubTaskError>(m_taskId, m_subTaskPath, platform_error::kGeneralFailure,
                                   std::string());
    return true;
}

// failed forces leaving. Once set, m_leaving stays set until DoWork clears it, so SplitAt refuses
// this worker from then on.
bool CDownloadPartWorker::LeaveIfDone(bool failed) {
    std::lock_guard lock(m_splitMutex);
    if (failed || m_stop.load() || m_current.load() >= m_end.load()) {
        m_leaving = true;
    }
    return m_leaving;
}

void CDownloadPartWorker::OnDoWorkFailed() {
    {
        std::lock_guard lock(m_splitMutex);
        // Set before the error is queued, so no split hands more work to a worker that will not
        // read it.
        m_leaving = true;
    }
    QueueNew<CChangerSubTaskError>(m_taskId, m_subTaskPath, platform_error::kGeneralFailure,
                                   GetErrorText(platform_error::kGeneralFailure));
}

void CDownloadPartWorker::DoWork() {
    {
        std::lock_guard lock(m_splitMutex);
        // Cleared at the start of a run, so splits are accepted while this run reads.
        m_leaving = false;
    }
    DebugTrace("CDownloadPartWorker::DoWork( %d ) start\r\n", m_number);
    DebugTrace("%d start: %lld end:%lld \r\n", m_number,
               static_cast<long long>(m_start / m_partSize),
               static_cast<long long>(m_end.load() / m_partSize));
    // The range [0, 0) stands for an empty file: nothing is requested, and the sub-task is only
    // attached and marked complete.
    if (m_start == 0 && m_end.load() == 0) {
        DownloadEmptyFile();
    } else {
        Failure failure;
        // A failure seen after a stop is dropped, because stopping is no download error.
        if (!DownloadRange(failure) && !m_stop.load()) {
            HandleFailure(std::move(failure));
        } else {
            DebugTrace("==========CDownloadPartWorker::DoWork( %d ) finished \r\n", m_number);
            DebugTrace("==============%d finished start: %lld end:%lld \r\n", m_number,
                       static_cast<long long>(m_start / m_partSize),
                       static_cast<long long>(m_end.load() / m_partSize));
        }
    }
    // The slot is free now: the dispatcher need not wait for its next pass to fill it.
    Registry().Leave(this);
    WakeDispatcher();
}

void CDownloadPartWorker::DownloadEmptyFile() {
    CTaskFile file;
    if (!file.Attach(m_taskId, m_subTaskPath)) {
        return; // the failure is handed on by the attach
    }
    auto done = std::make_unique<CChangerSubTaskProgress>(m_taskId, m_subTaskPath);
    done->state = kStateCompleted;
    QueueChange(std::move(done));
}

bool CDownloadPartWorker::DownloadRange(Failure& failure) {
    DownloadRequest request;
    const Step opened = OpenRequest(request, failure);
    if (opened != Step::kGoOn) {
        // kEnd means a restart was queued or the file is already finished, which counts as
        // success; kFailed leaves failure filled in.
        return opened == Step::kEnd;
    }
    CTaskFile file;
    const Step attached = AttachFile(file, request, failure);
    if (attached != Step::kGoOn) {
        return attached == Step::kEnd;
    }
    const bool read = ReadRange(request, file, failure);
    // Marked as leaving before the final report, so no split can extend a range whose reading has
    // stopped.
    LeaveIfDone(true);
    // Whatever ended the reading, the parts written so far are kept.
    const bool reported = ReportWritten(file, true, failure);
    // A range read to its end leaves its connection to the next range or file.
    CloseRange(request, read && !m_stop.load() && m_current.load() >= m_end.load());
    // The read and the forced sync must both succeed; a sync failure after a good read still fails
    // the run.
    return read && reported;
}

CDownloadPartWorker::Step CDownloadPartWorker::OpenRequest(DownloadRequest& request,
                                                           Failure& failure) {
    request.file = m_boxFile;
    // The request spans the range as first given; a later split only lowers m_end, which FetchPart
    // honours part by part.
    request.rangeStart = static_cast<std::int64_t>(m_start);
    request.rangeEnd = static_cast<std::int64_t>(m_end.load());
    request.abortFlag = &m_stop;
    request.limiter = &GetEngineContext().downloadLimiter;
    request.ifRange = m_validator; // only this thread writes it
    const std::shared_ptr<CTaskEntry> entry = FindEngineTask(m_taskId).entry;
    // A task that can no longer be found counts as not belonging to a sync group.
    const bool syncTask = entry != nullptr && IsSyncGroup(entry->GroupId());
    if (!OpenRange(request, syncTask)) {
        LeaveIfDone(true);
        // Sending the known validator lets OpenRange return kFileChangedOnServer, which restarts
        // the sub-task instead of failing it.
        if (request.result == engine_code::kFileChangedOnServer) {
            // Not a failure: the whole sub-task starts again with the new version.
            QueueNew<CChangerSubTaskRestart>(m_taskId, m_subTaskPath, request.ifRange,
                                             request.validator);
            return Step::kEnd;
        }
        int errorState = 0;
        std::string errorCode;
        // errorState and errorCode are only needed for the statistics report, which this path does
        // not send.
        failure.code = ClassifyFailure(request, failure.message, errorState, errorCode);
        return Step::kFailed;
    }
    m_tokenRenewed.store(false); // the token was accepted: a later refusal may renew it again
    // Runs only after a successful open, so a validator is learned only from an accepted reply.
    AdoptReplyValidator(request);
    return Step::kGoOn;
}

CDownloadPartWorker::Step CDownloadPartWorker::AttachFile(CTaskFile& file, DownloadRequest& request,
                                                          Failure& failure) {
    if (file.Attach(m_taskId, m_subTaskPath)) {
        return Step::kGoOn;
    }
    LeaveIfDone(true);
    // The opened range is closed before returning, since nothing will read from it.
    CloseRange(request);
    if (file.Finished()) {
        return Step::kEnd; // nothing left to write here
    }
    // Handed on by the attach; another attempt would meet the same file.
    failure.code = file.InitError();
    failure.noRetry = true;
    failure.reported = true;
    return Step::kFailed;
}

bool CDownloadPartWorker::ReadRange(DownloadRequest& request, CTaskFile& file, Failure& failure) {
    // One buffer for every part; a small file needs no more than its own size.
    CPartBuffer buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(m_partSize, m_end.load() - m_start)));
    std::uint64_t received = 0;
    Step step = Step::kGoOn;
    // The loop ends on a stop, at the range's end (kEnd) or on a failure, and only a failure makes
    // it return false.
    while (step == Step::kGoOn && !m_stop.load()) {
        step = FetchPart(request, file, buffer, received, failure);
    }
    return step != Step::kFailed;
}

CDownloadPartWorker::Step CDownloadPartWorker::FetchPart(DownloadRequest& request, CTaskFile& file,
                                                         CPartBuffer& buffer,
                                                         std::uint64_t& received,
                                                         Failure& failure) {
    const std::uint64_t current = m_current.load();
    // Parts are cut from m_current, so after a split lowers m_end the last part is short: with
    // current 8 MiB, end 9 MiB and 4 MiB parts, the part is 1 MiB.
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_partSize, m_end.load() - current));
    buffer.Reserve(length);
    // ReadPiece returns kGoOn only with a whole part in the buffer; on a stop it returns kEnd and
    // nothing is written.
    const Step read = ReadPiece(request, buffer.Data(), length, received);
    if (read == Step::kFailed) {
        ClassifyReadFailure(request, failure);
    }
    if (read != Step::kGoOn) {
        return read;
    }
    // The part is written at the offset taken before the read, so its place in the file follows
    // the range, not the order in which workers finish.
    const Step written = WritePart(file, buffer.Data(), length, current, failure);
    if (written != Step::kGoOn) {
        return written;
    }
    // Reports the parts already synced without forcing a sync; a failed background sync fails the
    // run here.
    if (!ReportWritten(file, false, failure)) {
        return Step::kFailed;
    }
    // Checked under the lock, so a concurrent split either lands before this check or is refused.
    return LeaveIfDone(false) ? Step::kEnd : Step::kGoOn;
}

CDownloadPartWorker::Step CDownloadPartWorker::ReadPiece(DownloadRequest& request, char* data,
                                                         std::size_t length,
                                                         std::uint64_t& received) {
    std::size_t filled = 0;
    while (filled < length && !m_stop.load()) {
        // Each read is timed from just before it, so the speed meter gets the bytes together with
        // their start time.
        const std::uint64_t started = EngineNow();
        const int read = ReadSome(request, data + filled, length - filled);
        if (read == 0) {
            // The body ended early. A 206 that sent nothing at all is the service's way of
            // refusing the file; a stream cut after some bytes is a broken connection.
            request.result = received == 0 && request.status == 206
                                 ? service_code::kNotFound
                                 : platform_error::kConnectionAborted;
        }
        if (read <= 0) {
            return Step::kFailed;
        }
        GetEngineContext().speedMeter.RecordSample(m_taskId, started,
                                                   static_cast<std::uint32_t>(read));
        filled += static_cast<std::size_t>(read);
        // received counts bytes over the whole request, not this part, so the 206 test above
        // applies only to a request that delivered nothing.
        received += static_cast<std::uint64_t>(read);
    }
    // A stop leaves the part unfinished: nothing of it is written.
    return m_stop.load() || filled < length ? Step::kEnd : Step::kGoOn;
}

void CDownloadPartWorker::ClassifyReadFailure(const DownloadRequest& request, Failure& failure) {
    int errorState = 0;
    std::string errorCode;
    failure.code = request.result;
    // A kNotFound from an empty 206 has no answer body to classify and is kept as it is.
    if (failure.code != service_code::kNotFound) {
        failure.code = ClassifyFailure(request, failure.message, errorState, errorCode);
    }
    // A stop cancels the read: that is no failed download.
    if (!m_stop.load() && failure.code != platform_error::kCancelled) {
        DebugTrace("%d dlerror: [%s] \r\n", m_number, failure.message.c_str());
        // Reported once per failed read, before any retry, with the error object's state and code
        // when the answer had one.
        ReportFailure(kActionDownloadFailed, m_subTaskPath, errorState, errorCode);
    }
}

CDownloadPartWorker::Step CDownloadPartWorker::WritePart(CTaskFile& file, const char* data,
                                                         std::size_t length, std::uint64_t offset,
                                                         Failure& failure) {
    const WrittenPart written = file.WriteAt(data, length, offset);
    // Another worker finishing the file makes this part pointless, so the run ends without an
    // error.
    if (written.fileFinished) {
        return Step::kEnd; // the file was completed by others: this worker is done
    }
    if (written.bytes != static_cast<std::int64_t>(length)) {
        DebugTrace("%d write error! \r\n", m_number);
        // The platform error is taken at once, before other calls can change it.
        TakeFileError(failure);
        if (failure.message.empty()) {
            failure.message = WriteFailedText();
        }
        return Step::kFailed;
    }
    m_unreported.push_back(
        {static_cast<std::size_t>((offset + length - 1) / m_partSize), written.sequence});
    // m_current advances only after a full write, so a retry starts at the first part not written.
    m_current.store(offset + length);
    return Step::kGoOn;
}

void CDownloadPartWorker::TakeFileError(Failure& failure) {
    const int err = LastFileError();
    failure.code = MapErrno(err);
    failure.message = ErrnoText(err, PlatformTextsInEnglish());
}

void CDownloadPartWorker::AdoptReplyValidator(const DownloadRequest& request) {
    // Learned only once: nothing changes when a validator was already sent or when the reply
    // carried none.
    if (!request.ifRange.empty() || request.validator.empty()) {
        return;
    }
    auto learned = std::make_unique<CChangerSubTaskProgress>(m_taskId, m_subTaskPath);
    learned->validator = request.validator;
    learned->validatorLearned = true;
    QueueChange(std::move(learned));
    std::lock_guard lock(m_splitMutex);
    // Written under the lock because copies made by SplitAt read it through Validator().
    m_validator = request.validator;
}

bool CDownloadPartWorker::ReportWritten(CTaskFile& file, bool force, Failure& failure) {
    if (m_unreported.empty()) {
        return true;
    }
    const std::uint64_t newest = m_unreported.back().sequence;
    // A forced report, made at the end of reading, syncs anything still unsynced; a sync that
    // already failed for the oldest part is retried in either case.
    if ((force && !file.IsSynced(newest)) || file.SyncFailedFor(m_unreported.front().sequence)) {
        if (!file.SyncThrough(newest)) {
            TakeFileError(failure);
            // Parts not known to be on the disk are fetched again by the retry copy.
            m_current.store(
                std::min<std::uint64_t>(m_current.load(), m_unreported.front().bit * m_partSize));
            m_unreported.clear();
            return false;
        }
    }
    // Sequences grow along the list, so the synced parts are a prefix of it.
    const auto unsynced =
        std::find_if(m_unreported.begin(), m_unreported.end(),
                     [&file](const UnreportedPart& part) { return !file.IsSynced(part.sequence); });
    PartBitmap synced;
    for (auto it = m_unreported.begin(); it != unsynced; ++it) {
        synced.Set(it->bit);
    }
    m_unreported.erase(m_unreported.begin(), unsynced);
    // Parts still waiting request a background sync when one is due, and are reported on a later
    // call.
    if (!m_unreported.empty() && file.SyncDue()) {
        file.RequestSync();
    }
    if (!synced.Any()) {
        return true;
    }
    auto progress = std::make_unique<CChangerSubTaskProgress>(m_taskId, m_subTaskPath);
    progress->doneParts = std::move(synced);
    progress->state = kStateWorking;
    // Each progress change carries the validator current at the time it is queued.
    progress->validator = m_validator;
    QueueChange(std::move(progress));
    return true;
}

void CDownloadPartWorker::HandleFailure(Failure failure) {
    if (failure.code == platform_error::kCancelled) {
        return; // the engine shuts down
    }
    DebugTrace("===========CDownloadPartWorker::DoWork( %d ) error\r\n", m_number);
    EngineLogF(kEngineLogError,
               "CDownloadPartWorker error, task:%s, subTask:%s, start:%lld end:%lld cur:%lld, "
               "retryLeft:%d",
               m_taskId.c_str(), MaskSecrets(m_subTaskPath).c_str(),
               static_cast<long long>(m_start / m_partSize),
               static_cast<long long>(m_end.load() / m_partSize),
               static_cast<long long>(m_current.load() / m_partSize), m_retriesLeft);
    // A failure already handed on, such as by the file attach, is only logged here, so it is not
    // reported twice.
    if (failure.reported) {
        return;
    }
    // A token is renewed at most once until a request succeeds, since OpenRequest clears
    // m_tokenRenewed again.
    if (failure.code == service_code::kSessionInvalid && !m_tokenRenewed.load() &&
        CanRenewToken(m_boxFile.metaurl)) {
        // Returns when a copy with the new token has started or when stopping; a renewal that
        // failed otherwise keeps its code and gets no plain retry.
        if (RenewToken(failure) || m_stop.load() || failure.code == platform_error::kCancelled) {
            return;
        }
        failure.noRetry = true;
    }
    // kNotFound covers both a refused file (an empty 206) and a server not-found code; it is shown
    // as a permission text and never retried.
    if (failure.code == service_code::kNotFound) {
        failure.message = NoDownloadPermissionText();
        failure.noRetry = true;
    } else {
        if (failure.message.empty()) {
            failure.message = kDownloadErrorText;
        }
        // These three codes fail the sub-task at once; any other code, such as a broken
        // connection, goes to a retry while retries are left.
        if (failure.code == service_code::kOtherError ||
            failure.code == service_code::kSessionInvalid ||
            failure.code == service_code::kForbidden) {
            failure.noRetry = true;
        }
    }
    RetryOrFail(std::move(failure));
}

void CDownloadPartWorker::RetryOrFail(Failure failure) {
    // With m_retriesLeft at 1, one more copy starts with 0 left; at 0 the sub-task fails.
    if (!failure.noRetry && m_retriesLeft >= 1) {
        StartRetryCopy(failure.code);
        return;
    }
    QueueNew<CChangerSubTaskError>(m_taskId, m_subTaskPath, failure.code,
                                   std::move(failure.message));
}

bool CDownloadPartWorker::RenewToken(Failure& failure) {
    // m_stop is passed so that the renewal can see a stop of this worker.
    TokenRenewal renewal = RenewTaskToken(m_taskId, m_boxFile.metaurl, m_stop);
    if (renewal.code != 0) {
        failure.code = renewal.code;
        failure.message = std::move(renewal.message);
        return false;
    }
    StartRetryCopy(service_code::kSessionInvalid, &renewal.token);
    return true;
}

void CDownloadPartWorker::StartRetryCopy(int code, const std::string* token) {
    // With nothing left to fetch, no copy starts and no error is queued; the parts already written
    // stand.
    if (m_current.load() >= m_end.load()) {
        return; // nothing left to fetch
    }
    // Registered before this worker's stop flag is looked at again: a stop of the task either
    // reached this worker already or reaches the copy. A renewed token is no retry of the range.
    auto* copy =
        new CDownloadPartWorker(*this, m_current.load(), m_end.load(),
                                token != nullptr ? m_retriesLeft : m_retriesLeft - 1, token);
    // When stopping or when HTTP is shutting down, the copy is dropped without being started and
    // no error is queued.
    if (m_stop.load() || IsHttpShutdown()) {
        delete copy;
        return;
    }
    if (!copy->Start()) {
        delete copy;
        // Without a thread for the rest of the range, the sub-task fails with the code of the
        // failure that led here.
        QueueNew<CChangerSubTaskError>(m_taskId, m_subTaskPath, code, GetErrorText(code));
    }
}
