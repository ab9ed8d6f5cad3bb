/*
 * Implements the task and sub-task records. Reset returns a record to its defaults for reuse, and
 * MakeTaskInfo builds a new download task along with its id. A task's reported progress is its
 * completed bytes plus an in-flight count, read through a function pointer held at namespace scope
 * that the network layer installs.
 */
#include "model/task_info.h"

#include "base/engine_clock.h"
#include "base/hex_text.h"
#include "base/message_digest.h"
#include "model/part_layout.h"

#include <atomic>

namespace {

// Atomic, so the network layer can install the source while other threads read it in
// UpdateReportedBytes.
std::atomic<InFlightBytesSource> g_inFlightSource{nullptr};

} // namespace

void SetInFlightBytesSource(InFlightBytesSource source) {
    g_inFlightSource.store(source);
}

void CTaskInfoBase::Reset() {
    task_id.clear();
    is_folder = false;
    is_upload = false;
    size = 0;
    state = kStateNone;
    error_code = 0;
    part_size.clear();
    // The metadata and remaining-count addresses survive: they belong to the link, not the run.
    box_file.size = 0;
    box_file.path.clear();
    box_file.pathtype.clear();
    box_file.neid.clear();
    box_file.prefixneid.clear();
    box_file.from.clear();
    box_file.rev.clear();
    local_file = LocalFileInfo();
    send_bytes = 0;
    complete_bytes = 0;
    used_time = 0;
}

void CTaskInfo::Reset() {
    CTaskInfoBase::Reset();
    add_time = 0;
    priority = 0;
    sub_task_count = 0;
    complete_sub_task_count = 0;
    sub_folder_count = 0;
    complete_sub_folder_count = 0;
    reported_bytes = 0;
    error_info.clear();
}

void CTaskInfo::SetState(std::uint32_t newState) {
    if (newState == kStateWorking && state != kStateWorking) {
        // Starting again from 0 lets a new run report less than the last run did; after that,
        // UpdateReportedBytes only raises the value.
        reported_bytes = 0;
    }
    state = newState;
}

std::uint64_t CTaskInfo::UpdateReportedBytes() {
    const InFlightBytesSource source = g_inFlightSource.load();
    const std::uint64_t inFlight = source != nullptr ? source(task_id) : 0;
    const std::uint64_t value = complete_bytes + inFlight;
    // Example: 500 complete bytes and 300 in flight give 800; if the in-flight count then drops to
    // 0, the value stays at 800 until the complete bytes pass it.
    if (value > reported_bytes) {
        reported_bytes = value;
    }
    return reported_bytes;
}

std::string CTaskInfo::MakeTaskId() const {
    // A file whose download address comes later (counted downloads) has no service path yet:
    // its local path, unique among the tasks, keeps two of them added at one moment apart.
    const std::string& path = box_file.path.empty() ? local_file.path : box_file.path;
    // The add time keeps two tasks on the same path apart; without it they would share one id and
    // so one folder.
    const std::string text = box_file.pathtype + path + ";" + std::to_string(add_time);
    CMD5 md5;
    md5.AddData(text.data(), text.size());
    return MakeHex(md5.FinalDigest());
}

CTaskInfo MakeTaskInfo(const BoxFileInfo& box, std::string_view localPath) {
    CTaskInfo task;
    task.box_file = box;
    task.local_file.path = localPath;
    if (box.path.find("/?source_path=/") != std::string::npos) {
        task.local_file.path += ".eod";
    } else if (box.path.find("/GetWatermarkFile?url") != std::string::npos) {
        task.local_file.path += ".pdf";
    }
    task.local_file.size = 0;
    task.local_file.time.clear();
    task.add_time = EngineNow();
    // The id hashes add_time, so it can only be made after the time is set.
    task.task_id = task.MakeTaskId();
    task.state = kStateWaitPreparing;
    return task;
}

void CSubTaskInfo::Reset() {
    CTaskInfoBase::Reset();
    hash_bitmap = PartBitmap();
    validator.clear();
}

std::uint64_t CSubTaskInfo::CompleteBytes() const {
    // The record's own size, not the bitmap's length, bounds the count, so bits past the last part
    // are ignored.
    return ::CompleteBytes(trans_bitmap, size, PartSizeFor(is_upload));
}

bool CSubTaskInfo::HasAllParts() const {
    return ::HasAllParts(trans_bitmap, size, PartSizeFor(is_upload));
}
